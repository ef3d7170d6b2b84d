/*
 * A widget that paints the StepBarsModel's sixteen tracks and level bars and passes left-button
 * press, move and release to the model's gesture. It repaints on every patch change, so the
 * model's own edits during a drag show at once. Assistive technology sees one graphic whose value
 * is the model's "x."-pattern.
 */
#include "app/ownmodules/StepBarsView.h"

#include "app/model/SynthModel.h"
#include "app/rack/CardInserts.h"
#include "app/rack/ModuleTint.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

namespace vl {

StepBarsView::StepBarsView(SynthModel& model, std::string node, QWidget* parent)
    : QWidget(parent), bars_(model, std::move(node)) {
    setObjectName(QStringLiteral("stepBars"));
    setAccessibleName(QStringLiteral("Steps pattern"));
    // The minimum height plus the fixed vertical policy keep the view at 72 points tall, while its
    // width follows the layout.
    setMinimumHeight(int(StepBarsModel::height));
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    setCursor(Qt::PointingHandCursor);
    installAccessibility();
    connect(&model, &SynthModel::patchChanged, this, [this] { update(); });
}

std::vector<AccessibleElement> StepBarsView::accessibleElements() const {
    AccessibleElement element;
    element.identifier = QString::fromStdString("stepBars." + bars_.node());
    element.role = QAccessible::Graphic;
    element.name = QStringLiteral("Steps pattern");
    // The value is rebuilt from the patch on each query, so it tracks edits without caching.
    element.value = QString::fromStdString(bars_.accessibilityValue());
    element.rect = QRectF(rect());
    return {element};
}

void StepBarsView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    const double w = width();
    const double h = height();
    const auto levels = bars_.levels();
    const int length = bars_.patternLength();
    // The tint comes from the fixed "mod.steps@1" type, not from the node's own type.
    QColor tint = moduleTint("mod.steps@1");
    for (int bar = 0; bar < StepBarsModel::bars; ++bar) {
        QPainterPath track;
        track.addRoundedRect(StepBarsModel::trackRect(bar, w, h), StepBarsModel::corner, StepBarsModel::corner);
        // Every fourth track is a little brighter, marking groups of four.
        painter.fillPath(track, QColor::fromRgbF(1, 1, 1, bar % 4 == 0 ? 0.1f : 0.06f));
        const QRectF level = StepBarsModel::levelRect(bar, levels[std::size_t(bar)], w, h);
        if (level.isEmpty()) continue;
        // Bars past the pattern length still show their level, faded to 0.25.
        tint.setAlphaF(bar < length ? 0.9f : 0.25f);
        QPainterPath shape;
        shape.addRoundedRect(level, StepBarsModel::corner, StepBarsModel::corner);
        painter.fillPath(shape, tint);
    }
}

void StepBarsView::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return QWidget::mousePressEvent(event);
    bars_.press(event->position().x(), event->position().y(), width(), height());
}

void StepBarsView::mouseMoveEvent(QMouseEvent* event) {
    // Moves count only while the left button is held.
    if (!(event->buttons() & Qt::LeftButton)) return QWidget::mouseMoveEvent(event);
    bars_.move(event->position().x(), event->position().y());
}

void StepBarsView::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return QWidget::mouseReleaseEvent(event);
    // Applies the release position first. A release beyond the dead zone with no move before it
    // therefore still becomes a drag, and a drag ends on the final level.
    bars_.move(event->position().x(), event->position().y());
    bars_.release();
}

void registerStepBarsInsert() {
    CardInserts::shared().add(InsertKind::stepBars, [](QWidget* parent, SynthModel& model, const std::string& id) -> QWidget* {
        return new StepBarsView(model, id, parent);
    });
}

} // namespace vl
