/*
 * Draws the bar that shows the path of open modules of your own as a row of crumb buttons. The row
 * is led by either an up-one-level button or a decorative arrow, with chevrons between the crumbs.
 * ModuleBreadcrumbModel in state_ supplies the crumbs and handles presses and going up. refresh
 * runs on changes to the open modules, the patch and what is opened, and rebuilds the widgets only
 * when the crumb list changes. Showing is animated through appearance_, which paintEvent turns
 * into opacity and a slide; shownChanged tells the owner when the bar appears or goes.
 */
#include "app/ownmodules/ModuleBreadcrumb.h"

#include "app/model/SynthModel.h"
#include "app/ownmodules/ModuleOfYourOwnRow.h"
#include "app/ownmodules/ModuleSymbols.h"
#include "app/ui/Accessibility.h"
#include "app/ui/LessonAnchorModifier.h"
#include "app/ui/Theme.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QPainter>
#include <QToolButton>
#include <QVariantAnimation>

namespace vl {
namespace {

// A symbol drawn alone: the arrow that leads the bar and the chevrons between crumbs. Decoration.
class SymbolMark : public QWidget {
public:
    SymbolMark(std::string name, QColor colour, double side, IconWeight weight, QWidget* parent)
        : QWidget(parent), name_(std::move(name)), colour_(colour), side_(side), weight_(weight) {
        // The widget is a square of the side rounded up, while the symbol is painted at the exact
        // side.
        setFixedSize(int(std::ceil(side)), int(std::ceil(side)));
        hideFromAccessibility(this);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        paintModuleSymbol(painter, name_, QRectF(0, 0, side_, side_), colour_, weight_);
    }

private:
    std::string name_;
    QColor colour_;
    double side_;
    IconWeight weight_;
};

QString styleFor(bool current) {
    // The current crumb is drawn in the module tint and the others in secondary text; hovering
    // turns any crumb to primary text.
    const QColor colour = current ? moduleOfYourOwnTint() : Theme::secondaryText();
    return QStringLiteral("QToolButton { color: %1; border: none; background: transparent; padding: 2px 2px; }"
                          "QToolButton:hover { color: %2; }")
        .arg(colour.name(QColor::HexArgb), Theme::primaryText().name(QColor::HexArgb));
}

} // namespace

ModuleBreadcrumb::ModuleBreadcrumb(SynthModel& model, QWidget* parent, bool showsBack)
    : QWidget(parent), state_(model), showsBack_(showsBack), row_(new QHBoxLayout(this)),
      animation_(new QVariantAnimation(this)) {
    setObjectName(QStringLiteral("breadcrumb"));
    new LessonAnchorModifier(this, objectName());
    // Click focus lets the bar receive Escape in keyPressEvent once it has been clicked.
    setFocusPolicy(Qt::ClickFocus);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    row_->setContentsMargins(14, 0, 14, 1);
    row_->setSpacing(4);
    animation_->setDuration(fadeMilliseconds);
    animation_->setEasingCurve(QEasingCurve::OutCubic);
    connect(animation_, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        appearance_ = value.toDouble();
        update();
    });
    hide();
    connect(&model, &SynthModel::openModulesChanged, this, &ModuleBreadcrumb::refresh);
    connect(&model, &SynthModel::patchChanged, this, &ModuleBreadcrumb::refresh);
    connect(&model, &SynthModel::openedChanged, this, &ModuleBreadcrumb::refresh);
    // Running refresh and then finishAnimation means a bar that has crumbs from the start appears
    // at full opacity without fading in.
    refresh();
    finishAnimation();
}

void ModuleBreadcrumb::setSong(std::optional<std::string> song) {
    if (song == state_.song()) return;
    state_.setSong(std::move(song));
    // Emptying shown_ makes the next refresh rebuild the widgets even if the new crumbs compare
    // equal to the old ones.
    shown_.clear();
    refresh();
}

void ModuleBreadcrumb::finishAnimation() {
    animation_->stop();
    // Jumps to the animation's end state: fully drawn when shown, invisible when hidden.
    appearance_ = wasShown_ ? 1 : 0;
    update();
}

void ModuleBreadcrumb::clearCrumbs() {
    // A crumb may be the sender of the change that rebuilds the bar: the old parts go afterwards.
    for (QWidget* part : parts_) {
        row_->removeWidget(part);
        part->hide();
        part->deleteLater();
    }
    while (QLayoutItem* item = row_->takeAt(0)) delete item;
    parts_.clear();
    buttons_.clear();
    back_ = nullptr;
}

void ModuleBreadcrumb::refresh() {
    const std::vector<Crumb> crumbs = state_.crumbs();
    const bool shown = !crumbs.empty();
    setAccessibleName(shown ? QString::fromStdString(state_.accessibleLabel()) : QString());
    // Rebuilds when the crumb list differs from the one shown, or when widgets exist for an empty
    // list or are missing for a non-empty one.
    if (crumbs != shown_ || parts_.empty() != crumbs.empty()) {
        shown_ = crumbs;
        clearCrumbs();
        if (shown) {
            if (showsBack_) {
                back_ = new QToolButton(this);
                back_->setObjectName(QStringLiteral("crumb.up"));
                back_->setAccessibleName(QString::fromUtf8(ModuleBreadcrumbModel::upOneLevelText));
                back_->setIcon(moduleSymbolIcon("chevron.left", moduleOfYourOwnTint()));
                back_->setIconSize(QSize(16, 20));
                back_->setStyleSheet(styleFor(false));
                back_->setCursor(Qt::PointingHandCursor);
                // The back button asks the model to go up one level; the model's change signals
                // then lead back to refresh.
                connect(back_, &QToolButton::clicked, this, [this] { state_.upOneLevel(); });
                row_->addWidget(back_);
                row_->addSpacing(4);
                parts_.push_back(back_);
            } else {
                auto* lead = new SymbolMark("arrow.turn.down.right", moduleOfYourOwnTint(),
                                            Theme::fontSize(TextStyle::caption), IconWeight::bold, this);
                row_->addWidget(lead);
                parts_.push_back(lead);
            }
            for (std::size_t i = 0; i < crumbs.size(); ++i) {
                const Crumb& crumb = crumbs[i];
                // A chevron goes before every crumb but the first, so three crumbs get two
                // chevrons.
                if (i > 0) {
                    auto* separator = new SymbolMark("chevron.right", Theme::tertiaryText(),
                                                     Theme::fontSize(TextStyle::caption2), IconWeight::bold, this);
                    row_->addWidget(separator);
                    parts_.push_back(separator);
                }
                auto* button = new QToolButton(this);
                button->setObjectName(QString::fromStdString(crumb.identifier));
                new LessonAnchorModifier(button, button->objectName());
                button->setText(QString::fromStdString(crumb.title));
                button->setAccessibleName(QString::fromStdString(crumb.title));
                button->setAccessibleDescription(QString::fromStdString(crumb.hint));
                button->setToolTip(QString::fromStdString(crumb.hint));
                button->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
                const QColor colour = crumb.current ? moduleOfYourOwnTint() : Theme::secondaryText();
                button->setIcon(moduleSymbolIcon(crumb.symbol, colour));
                button->setIconSize(QSize(12, 12));
                button->setFont(Theme::font(TextStyle::caption, crumb.current ? FontWeight::bold : FontWeight::medium));
                button->setStyleSheet(styleFor(crumb.current));
                button->setCursor(Qt::PointingHandCursor);
                // The current level carries the selected trait.
                button->setCheckable(crumb.current);
                button->setChecked(crumb.current);
                // The crumb is captured by value, so the handler keeps its own copy after shown_
                // is replaced.
                connect(button, &QToolButton::clicked, this, [this, crumb] {
                    if (crumb.current) {
                        // Pressing where you are changes nothing (and keeps the trait).
                        if (auto* self = qobject_cast<QToolButton*>(sender())) self->setChecked(true);
                        return;
                    }
                    // Pressing another level goes through the model; the resulting change signal
                    // rebuilds the bar while this button is still the sender, which is why
                    // clearCrumbs defers deletion.
                    state_.press(crumb);
                });
                row_->addWidget(button);
                parts_.push_back(button);
                buttons_.push_back(button);
            }
            // The trailing stretch keeps the crumbs packed at the left.
            row_->addStretch(1);
        }
    }
    // Visibility and the animation change only when the bar goes from shown to hidden or back.
    // Hiding is immediate, with appearance_ set to 0 and no fade out.
    if (shown != wasShown_) {
        wasShown_ = shown;
        setVisible(shown);
        animation_->stop();
        if (shown) {
            animation_->setStartValue(0.0);
            animation_->setEndValue(1.0);
            animation_->start();
        } else {
            appearance_ = 0;
        }
        // sizeHint depends on wasShown_, so the layout is asked to measure again.
        updateGeometry();
        Q_EMIT shownChanged(shown);
    }
}

QSize ModuleBreadcrumb::sizeHint() const {
    // A hidden bar asks for no room. A shown bar's height depends on whether it leads with the
    // back button.
    if (!wasShown_) return {0, 0};
    return {QWidget::sizeHint().width(), showsBack_ ? backBarHeight : barHeight};
}

QSize ModuleBreadcrumb::minimumSizeHint() const {
    // The width may shrink to zero while the height stays that of sizeHint.
    return {0, sizeHint().height()};
}

void ModuleBreadcrumb::keyPressEvent(QKeyEvent* event) {
    // Escape goes up one level while there are crumbs; otherwise the key takes the default path.
    if (event->key() == Qt::Key_Escape && !state_.crumbs().empty()) {
        state_.upOneLevel();
        return;
    }
    QWidget::keyPressEvent(event);
}

void ModuleBreadcrumb::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    // Fades in and slides down from the top edge as it appears.
    painter.setOpacity(appearance_);
    // Example: with appearance_ 0.5 and a height of 30, the bar is drawn at half opacity and moved
    // up 7.5 pixels; at 1 it sits in place.
    painter.translate(0, -(1 - appearance_) * height() * 0.5);
    // The window background goes down first so the translucent material has an opaque base.
    painter.fillRect(rect(), Theme::windowBackground());
    painter.fillRect(rect(), Theme::material(Theme::Material::regular));
    QColor line = moduleOfYourOwnTint();
    line.setAlphaF(0.55f);
    // The 1-pixel line along the bottom edge is the module tint at 55% opacity.
    painter.fillRect(QRectF(0, height() - 1, width(), 1), line);
}

} // namespace vl
