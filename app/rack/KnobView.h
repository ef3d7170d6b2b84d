// The one rotary control: a dial (or a frame of a picture strip) with a title and the value's text
// beneath. It owns no value: the caller passes a KnobLook in and applies what the callbacks report.
//
// - A vertical drag turns it (KnobDrag): onBegin at the first movement, onChange at every movement,
//   onEnd at the release. Alt or Shift turn it finely.
// - A double click resets it to its default (onAdjust), when it has one.
// - With the keyboard focus the arrow keys step it by 0.05 of its travel and Return asks for a typed
//   value; each step is one onAdjust.
// - Its context menu offers "Type a value…" (inside an area that takes typed values) and "Reset to …",
//   then the caller's further items. A typed value is asked for 0.35 s after the menu command.
// - Assistive technology sees one adjustable dial with the title as its name, the value's text as its
//   value, and the actions "Type a value" and "Reset to …", then the caller's further actions.
//
// Threads: main thread.
#pragma once

#include "app/rack/KnobDrag.h"
#include "app/rack/KnobEntry.h"
#include "app/ui/FrameTicker.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/Task.h"

#include <QWidget>

#include <functional>
#include <vector>

class QMenu;

namespace vl {

class KnobView : public QWidget {
    Q_OBJECT

public:
    static constexpr double askDelaySeconds = 0.35;
    static constexpr int spacing = 6;

    explicit KnobView(QWidget* parent = nullptr, FrameTicker& ticker = FrameTicker::shared());
    ~KnobView() override;

    // What the knob shows; repaints only when it differs.
    void setLook(KnobLook look);
    const KnobLook& look() const { return look_; }

    std::function<void()> onBegin;
    std::function<void(float)> onChange;
    std::function<void()> onEnd;
    std::function<void(float)> onAdjust;
    // Further items after the knob's own: in the context menu (submenus allowed), and flat among
    // the accessibility actions.
    std::function<void(QMenu& menu)> moreMenu;
    struct Action {
        QString title;
        std::function<void()> run;
    };
    std::function<std::vector<Action>()> moreActions;
    // The asking action of the area of knobs around it; none: no typing offered.
    std::function<void(KnobEntry)> askValue;
    // Whether the knob draws its spotlight ring itself; a container with room around its knobs for
    // the ring's glow (a module card) draws it instead.
    void setDrawsSpotlight(bool draws);

    // "Type a value…": asks for a typed value after the menu's delay.
    void askToType();
    // The named actions for assistive technology, in order.
    QStringList accessibleActions() const;
    void triggerAccessibleAction(const QString& action);

    const KnobDrag& drag() const { return drag_; }
    // The dial's square in the widget's coordinates.
    QRectF dialRect() const;
    // How many times it painted (for benchmarks and tests).
    int paintCount() const { return paintCount_; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    // The height of a knob with a dial of the side given.
    static int heightFor(double dial);
    // The font of the title under the dial; a knob as wide as its title's advance in it shows the
    // title whole.
    static QFont titleFont();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    void adjust(int direction);
    void updateSpotlight();
    void paintDial(QPainter& painter, const QRectF& box) const;

    KnobLook look_;
    KnobDrag drag_;
    QPointF pressAt_;
    bool pressed_ = false;
    FrameTicker& ticker_;
    FrameTicker::Subscription frames_;
    Clock::Instant spotlitSince_{};
    double pulse_ = 0;
    Task asking_;
    int paintCount_ = 0;
    bool drawsSpotlight_ = true;
};

} // namespace vl
