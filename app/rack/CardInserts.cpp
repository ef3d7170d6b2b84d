/*
 * Implements the application's registry and the placeholder. make tries a registered factory
 * first, then falls back by kind. The placeholder draws a dim dashed box holding a sentence built
 * from the kind's name.
 */
#include "app/rack/CardInserts.h"

#include "app/ui/Theme.h"

#include <QPainter>
#include <QPainterPath>

namespace vl {

CardInserts& CardInserts::shared() {
    // A function-local static, built on first use and returned to every caller.
    static CardInserts inserts;
    return inserts;
}

QWidget* CardInserts::make(InsertKind kind, QWidget* parent, SynthModel& model, const std::string& id) const {
    if (const auto found = factories_.find(kind); found != factories_.end()) return found->second(parent, model, id);
    // Scope and breadcrumb get no placeholder, so the caller receives null for them.
    if (kind == InsertKind::scope || kind == InsertKind::breadcrumb) return nullptr;
    return new InsertPlaceholder(kind, parent);
}

InsertPlaceholder::InsertPlaceholder(InsertKind kind, QWidget* parent) : QWidget(parent), kind_(kind) {
    setObjectName(QStringLiteral("placeholder"));
    setAccessibleName(text());
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
}

QString InsertPlaceholder::text() const {
    // Plural names take "are": "The step bars are not available yet", but "The analyzer is not
    // available yet".
    const bool plural = kind_ == InsertKind::pluginBody || kind_ == InsertKind::stepBars;
    return QString::fromUtf8(insertName(kind_).data(), qsizetype(insertName(kind_).size())) +
           (plural ? QStringLiteral(" are not available yet") : QStringLiteral(" is not available yet"));
}

QSize InsertPlaceholder::sizeHint() const {
    // One footnote line high plus 16 pixels of room, at least 160 pixels wide.
    return {160, int(QFontMetricsF(Theme::font(TextStyle::footnote)).height()) + 16};
}

void InsertPlaceholder::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Inset by half a pixel so the one-pixel dashed pen lands on whole pixels and is not clipped
    // at the edges.
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    QPainterPath frame;
    frame.addRoundedRect(box, 8, 8);
    painter.fillPath(frame, QColor(255, 255, 255, 10));
    painter.setPen(QPen(Theme::separator(), 1, Qt::DashLine));
    painter.drawPath(frame);
    painter.setFont(Theme::font(TextStyle::footnote));
    painter.setPen(Theme::tertiaryText());
    // The text keeps ten pixels of room on each side, which is why the elision width is the box
    // width minus 20.
    painter.drawText(box.adjusted(10, 0, -10, 0), Qt::AlignCenter,
                     QFontMetricsF(painter.font()).elidedText(text(), Qt::ElideRight, box.width() - 20));
}

} // namespace vl
