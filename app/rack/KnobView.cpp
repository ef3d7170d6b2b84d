/*
 * Draws one knob and turns mouse, keyboard, menu and accessibility input into the caller's
 * callbacks; the only value it keeps is the last KnobLook it was given. Dragging is split between
 * the press, which records where it began, and KnobDrag, which each move asks for the new shown
 * position and whether the drag has just begun; the release ends it. Steps, resets and typed
 * values all arrive as single onAdjust calls, typed ones after a KnobEntry is handed to askValue
 * by a delayed task. A FrameTicker subscription drives the spotlight pulse only while the knob is
 * spotlit and draws its own ring.
 */
#include "app/rack/KnobView.h"

#include "app/rack/FilmstripFrame.h"
#include "app/rack/SpotlightRing.h"
#include "app/ui/Accessibility.h"
#include "app/ui/Icons.h"
#include "app/ui/Theme.h"

#include <QAccessibleWidget>
#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>

namespace vl {
namespace {

// Room above the dial for the spotlight ring.
constexpr double topRoom = 12;

// Used both to measure in heightFor and to draw, so the measured height matches the drawn value
// line.
QFont valueFont() { return Theme::font(TextStyle::caption2); }

// Either key alone is enough for a fine drag.
bool fineKeyHeld(Qt::KeyboardModifiers modifiers) {
    return (modifiers & (Qt::AltModifier | Qt::ShiftModifier)) != 0;
}

// The knob as assistive technology sees it: one adjustable dial.
class KnobAccessible final : public QAccessibleWidget {
public:
    explicit KnobAccessible(KnobView* knob) : QAccessibleWidget(knob, QAccessible::Dial) {}
    KnobView* knob() const { return static_cast<KnobView*>(widget()); }

    QString text(QAccessible::Text t) const override {
        if (t == QAccessible::Name) return QString::fromStdString(knob()->look().title.str());
        if (t == QAccessible::Value) return QString::fromStdString(knob()->look().accessibilityValue());
        return QAccessibleWidget::text(t);
    }
    int childCount() const override { return 0; }
    QAccessibleInterface* child(int) const override { return nullptr; }
    QStringList actionNames() const override {
        // Increase and decrease come first, then the named actions; triggerAccessibleAction
        // matches the same strings.
        return QStringList{increaseAction(), decreaseAction()} + knob()->accessibleActions();
    }
    void doAction(const QString& action) override { knob()->triggerAccessibleAction(action); }
    QStringList keyBindingsForAction(const QString&) const override { return {}; }
};

// Qt tries each installed factory for every object and uses the first interface returned; nullptr
// leaves non-knobs and hidden knobs to the others.
QAccessibleInterface* knobFactory(const QString&, QObject* object) {
    // A knob hidden from assistive technology (on a card being selected) is left to the hiding.
    if (auto* knob = qobject_cast<KnobView*>(object); knob != nullptr && !isHiddenFromAccessibility(knob))
        return new KnobAccessible(knob);
    return nullptr;
}

} // namespace

KnobView::KnobView(QWidget* parent, FrameTicker& ticker) : QWidget(parent), ticker_(ticker) {
    // A function-local static runs its initializer once, so only the first knob built installs the
    // factory.
    static const bool installed = [] {
        QAccessible::installFactory(knobFactory);
        return true;
    }();
    (void)installed;
    // Strong focus takes both Tab and clicks, which the arrow keys and Return need.
    setFocusPolicy(Qt::StrongFocus);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

KnobView::~KnobView() = default;

void KnobView::setLook(KnobLook look) {
    // An equal look returns before anything is restarted or repainted.
    if (look == look_) return;
    const bool wasSpotlit = look_.spotlit;
    look_ = std::move(look);
    // The pulse restarts only when spotlit flips, so further looks while spotlit keep its phase.
    if (look_.spotlit != wasSpotlit) updateSpotlight();
    // Only a look whose dial changes the height asks the layout to recompute.
    if (sizeHint().height() != height()) updateGeometry();
    update();
}

QFont KnobView::titleFont() { return Theme::font(TextStyle::caption, FontWeight::semibold); }

// For a 58 dial the fixed parts add 12 + 58 + 6 + 3 + 2 = 81, plus the title and value font
// heights, rounded up.
int KnobView::heightFor(double dial) {
    return int(std::ceil(topRoom + dial + spacing + QFontMetricsF(titleFont()).height() + spacing / 2.0 +
                         QFontMetricsF(valueFont()).height() + 2));
}

QSize KnobView::sizeHint() const {
    // The hint leaves 12 px on each side of the dial; the minimum leaves 4.
    return {int(std::ceil(look_.dial + 24)), heightFor(look_.dial)};
}

QSize KnobView::minimumSizeHint() const {
    return {int(std::ceil(look_.dial + 8)), heightFor(look_.dial)};
}

QRectF KnobView::dialRect() const {
    return {(width() - look_.dial) / 2.0, topRoom, look_.dial, look_.dial};
}

void KnobView::paintDial(QPainter& painter, const QRectF& box) const {
    // During a drag the drag's own position wins, so the dial follows the pointer before the
    // caller's next look arrives; s is used as 0 at the left stop and 1 at the right.
    const double s = drag_.position().value_or(look_.shownPosition());
    if (look_.strip) {
        FilmstripFrame::paint(painter, box, *look_.strip, s);
        return;
    }
    const double line = 6;
    // The circle is inset by half the stroke so the 6 px line stays inside the box.
    const QRectF circle = box.adjusted(line / 2, line / 2, -line / 2, -line / 2);
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(QColor(255, 255, 255, int(0.12 * 255)), line, Qt::SolidLine, Qt::FlatCap));
    painter.drawEllipse(circle);
    // Qt angles count sixteenths of a degree, counterclockwise; s = 0.5 gives a span of −2160,
    // 135° clockwise from 225°, ending straight up.
    if (s > 0) {
        painter.setPen(QPen(look_.tint, line, Qt::SolidLine, Qt::RoundCap));
        // From the lower left, clockwise through at most 270°.
        painter.drawArc(circle, 225 * 16, -int(std::lround(270 * 16 * s)));
    }
    painter.save();
    painter.translate(box.center());
    // s = 0 turns the pointer to −135° (lower left), 0.5 to straight up, 1 to 135° (lower right).
    painter.rotate(270 * s - 135);
    QPainterPath pointer;
    // A 3 × 14 bar whose far end lies 25 px from the centre.
    pointer.addRoundedRect(QRectF(-1.5, -18 - 7, 3, 14), 1.5, 1.5);
    painter.fillPath(pointer, Qt::white);
    painter.restore();
}

void KnobView::paintEvent(QPaintEvent*) {
    ++paintCount_;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF dial = dialRect();
    // An idle knob draws its dial at 35 % opacity; the focus ring and spotlight stay at full.
    painter.setOpacity(look_.idle ? 0.35 : 1);
    paintDial(painter, dial);
    painter.setOpacity(1);
    if (hasFocus()) Theme::paintFocusRing(painter, dial.adjusted(-2, -2, 2, 2), dial.width() / 2 + 2);
    // A container that draws the ring itself turns drawsSpotlight_ off so it is not drawn twice.
    if (look_.spotlit && drawsSpotlight_)
        SpotlightRing::paint(painter, dial.adjusted(-8, -8, 8, 8), std::nullopt, pulse_);

    const QFontMetricsF titleMetrics(titleFont());
    const QRectF titleBox(0, dial.bottom() + spacing, width(), titleMetrics.height());
    painter.setFont(titleFont());
    // While a fine drag runs the title reads "Fine" in the knob's tint.
    painter.setPen(drag_.fine() ? look_.tint : look_.idle ? Theme::secondaryText() : Theme::primaryText());
    const QString title = drag_.fine() ? QStringLiteral("Fine") : QString::fromStdString(look_.title.str());
    painter.drawText(titleBox, Qt::AlignHCenter | Qt::AlignTop,
                     titleMetrics.elidedText(title, Qt::ElideRight, width()));

    const QFontMetricsF valueMetrics(valueFont());
    const QRectF valueBox(0, titleBox.bottom() + spacing / 2.0, width(), valueMetrics.height());
    painter.setFont(valueFont());
    painter.setPen(look_.idle ? Theme::tertiaryText() : Theme::secondaryText());
    painter.drawText(valueBox, Qt::AlignHCenter | Qt::AlignTop,
                     valueMetrics.elidedText(QString::fromStdString(look_.valueLine()), Qt::ElideRight, width()));
}

void KnobView::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return QWidget::mousePressEvent(event);
    pressed_ = true;
    // The drag's translation is measured from this point, not from the previous move.
    pressAt_ = event->position();
    // A drag whose release never came (the grab was lost) ends here, so its change still becomes a step.
    if (drag_.end() && onEnd) onEnd();
}

void KnobView::mouseMoveEvent(QMouseEvent* event) {
    // Moves without a left press, such as hovering, are ignored.
    if (!pressed_) return;
    const QPointF translation = event->position() - pressAt_;
    const bool fine = fineKeyHeld(event->modifiers());
    const bool wasFine = drag_.fine();
    const auto move = drag_.move(translation.x(), translation.y(), fine, look_.shownPosition());
    // No move reported by the drag means no callback fires.
    if (!move) return;
    if (move->began && onBegin) onBegin();
    // The shown position is turned into a value on the knob's scale before it is reported.
    if (onChange) onChange(look_.scale.valueAtShown(move->position));
    // Only a change of fine mode repaints here; the value's repaint waits for the caller's
    // setLook.
    if (drag_.fine() != wasFine) update();
}

void KnobView::mouseReleaseEvent(QMouseEvent* event) {
    // A release without a matching left press goes to QWidget untouched.
    if (event->button() != Qt::LeftButton || !pressed_) return QWidget::mouseReleaseEvent(event);
    pressed_ = false;
    if (drag_.end()) {
        update();
        if (onEnd) onEnd();
    }
}

void KnobView::mouseDoubleClickEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return;
    pressed_ = true; // the second press of the double click; a drag may follow it
    pressAt_ = event->position();
    // A reset is a single onAdjust, like a keyboard step.
    if (look_.defaultValue && onAdjust) onAdjust(*look_.defaultValue);
}

void KnobView::adjust(int direction) {
    // The look works out the stepped value; the knob only reports it.
    if (onAdjust) onAdjust(look_.steppedValue(direction));
}

void KnobView::keyPressEvent(QKeyEvent* event) {
    switch (event->key()) {
    case Qt::Key_Up:
    case Qt::Key_Right: adjust(+1); return;
    case Qt::Key_Down:
    case Qt::Key_Left: adjust(-1); return;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        // Without an asking action Return goes on to QWidget, so an enclosing widget can still
        // handle it.
        if (askValue) {
            askToType();
            return;
        }
        break;
    default: break;
    }
    QWidget::keyPressEvent(event);
}

void KnobView::contextMenuEvent(QContextMenuEvent* event) {
    QMenu menu(this);
    // The type and reset items appear only for knobs with a default value.
    if (look_.defaultValue) {
        if (askValue)
            menu.addAction(symbolIcon(Icon::keyboard, Theme::primaryText()), QStringLiteral("Type a value…"), this,
                           [this] { askToType(); });
        menu.addAction(symbolIcon(Icon::arrowCounterclockwise, Theme::primaryText()),
                       QString::fromStdString(look_.resetTitle()), this, [this] {
                           // Checked again when chosen, since the look may have changed while the
                           // menu was open.
                           if (look_.defaultValue && onAdjust) onAdjust(*look_.defaultValue);
                       });
    }
    if (moreMenu) moreMenu(menu);
    // exec blocks until the menu closes; an empty menu is not shown.
    if (!menu.isEmpty()) menu.exec(event->globalPos());
}

void KnobView::askToType() {
    if (!askValue) return;
    KnobEntry entry;
    entry.title = look_.title.str();
    entry.scale = look_.scale;
    entry.current = look_.value;
    // A typed value is applied as one onAdjust, like a step or a reset.
    entry.apply = [this](float value) {
        if (onAdjust) onAdjust(value);
    };
    // The delay runs on the ticker's clock in a task started with the knob as its owner and kept
    // in asking_; the entry is moved into the coroutine so it outlives this call.
    asking_ = Task::start(
        this,
        [entry = std::move(entry)](TaskContext<KnobView> task) mutable -> QCoro::Task<> {
            // The menu closes first. A newer request replaces this one.
            co_await task.sleep(std::chrono::milliseconds(350));
            KnobView& knob = task.owner();
            // askValue is checked again when the delay ends, since it may have been cleared
            // meanwhile.
            if (knob.askValue) knob.askValue(std::move(entry));
        },
        ticker_.clock());
}

// Same order and same default-value gate as the context menu, and the same titles
// triggerAccessibleAction compares against.
QStringList KnobView::accessibleActions() const {
    QStringList actions;
    if (look_.defaultValue) {
        if (askValue) actions << QStringLiteral("Type a value");
        actions << QString::fromStdString(look_.resetTitle());
    }
    if (moreActions)
        for (const Action& action : moreActions()) actions << action.title;
    return actions;
}

void KnobView::triggerAccessibleAction(const QString& action) {
    // "Type a value" is dispatched even without a default value; askToType itself returns when no
    // asking action is set.
    if (action == QAccessibleActionInterface::increaseAction()) adjust(+1);
    else if (action == QAccessibleActionInterface::decreaseAction()) adjust(-1);
    else if (action == QStringLiteral("Type a value")) askToType();
    else if (look_.defaultValue && action == QString::fromStdString(look_.resetTitle()) && onAdjust)
        onAdjust(*look_.defaultValue);
    else if (moreActions)
        for (const Action& more : moreActions())
            if (more.title == action && more.run) {
                // The first further action with a matching title runs; later duplicates are not
                // run.
                more.run();
                return;
            }
}

void KnobView::focusInEvent(QFocusEvent* event) {
    QWidget::focusInEvent(event);
    // Repaints so the focus ring appears or disappears.
    update();
}

void KnobView::focusOutEvent(QFocusEvent* event) {
    QWidget::focusOutEvent(event);
    update();
}

void KnobView::setDrawsSpotlight(bool draws) {
    drawsSpotlight_ = draws;
    updateSpotlight();
    update();
}

void KnobView::updateSpotlight() {
    // Stopping the subscription and zeroing the pulse leaves nothing animating while no ring is
    // drawn.
    if (!look_.spotlit || !drawsSpotlight_) {
        frames_.cancel();
        pulse_ = 0;
        return;
    }
    // Each start of the spotlight restarts the pulse from time zero.
    spotlitSince_ = ticker_.clock().now();
    frames_ = ticker_.subscribe([this](Clock::Instant now) {
        // The pulse depends only on seconds since the spotlight began, not on the number of
        // frames.
        pulse_ = SpotlightRing::pulseAt(std::chrono::duration<double>(now - spotlitSince_).count());
        update();
    });
}

} // namespace vl
