// The zoom, pan and pull-to-close state of one page of the picture viewer, without widgets. The
// page's gestures feed it; it keeps the values they set and animates the changes that spring (the
// end of a pinch, a double click, the spring back of a pull) on a clock, so tests step them.
//
//  - Unzoomed (scale 1), a drag is a pull to close: a mostly downward drag moves the picture down,
//    and one that ends more than 120 points down closes the viewer; any other springs back.
//  - Zoomed (scale above 1), a drag pans: the offset is where the last pan left it plus the drag.
//  - A pinch multiplies the scale it started from, kept between 1 and 4; one that ends at 1.01 or
//    less returns to 1, centred. A double click zooms to 2.5, or back to 1 when zoomed.
//
// Threads: main thread.
#pragma once

#include "platform/foundation/Clock.h"

#include <QSizeF>

#include <optional>

namespace vl {

class ManualZoom {
public:
    static constexpr double maxScale = 4;
    static constexpr double doubleClickScale = 2.5;
    static constexpr double snapScale = 1.01;
    static constexpr double closeDistance = 120;
    static constexpr double panMinimum = 10;  // points a drag moves before it pans
    static constexpr double pullMinimum = 20; // points a drag moves before it pulls
    // The spring: response 0.5 s, damping fraction 0.85; settled after this long.
    static constexpr double springResponse = 0.5;
    static constexpr double springDamping = 0.85;
    static constexpr Clock::Duration springSettle = std::chrono::milliseconds(1200);

    explicit ManualZoom(Clock& clock = Clock::current());

    // The values the gestures set (where springs are heading).
    double scale() const { return scale_.target; }
    QSizeF offset() const { return {offsetX_.target, offsetY_.target}; }
    double dismissDrag() const { return dismiss_.target; }
    bool zoomed() const { return scale_.target > 1; }

    // The values to draw now, springs included.
    double shownScale() const { return scale_.shown(clock_.now()); }
    QSizeF shownOffset() const;
    double shownDismissDrag() const { return dismiss_.shown(clock_.now()); }
    // Whether a spring still moves.
    bool animating() const;

    // A pinch under way: the magnification since it began; and its end.
    void pinchChanged(double magnification);
    void pinchEnded();
    // A drag under way (its translation since it began) and its end: a pan while zoomed, else a pull
    // to close. dragEnded answers whether the viewer is to close.
    void dragChanged(QSizeF translation);
    bool dragEnded(QSizeF translation);
    // A double click or double tap.
    void doubleClick();
    // The page shows another shot: unzoomed and centred at once.
    void shotChanged();

private:
    struct Value {
        double target = 0;
        double from = 0; // where the spring started
        Clock::Instant start{};
        bool springing = false;
        double shown(Clock::Instant now) const;
        void set(double value) {
            target = value;
            springing = false;
        }
        void springTo(double value, Clock::Instant now);
    };
    enum class Drag { none, pan, pull };

    Clock& clock_;
    Value scale_{1};
    Value offsetX_, offsetY_, dismiss_;
    std::optional<double> pinchBase_;
    std::optional<QSizeF> dragBase_;
    Drag drag_ = Drag::none;
};

} // namespace vl
