// The pointer a lesson draws over the window as it acts its cues out: where it is (none: not drawn),
// whether it is pressed, the short label beside it (a menu path such as "Add › Oscillator") and the
// wire it pulls from an output while it drags one. The lesson's performer writes these; the pointer
// overlay draws them. Also the motion every glide and turn shares: the ease-in-out curve, the arc a
// glide bows up by, where a pointer that was not drawn yet starts, and the geometry the overlay lays
// out (the wire's curve, the chip's place, the arrow's box). Points are in the window's coordinates.
//
// Observable values are assigned only when they change, each change told once through `changed`.
//
// Threads: main thread.
#pragma once

#include <QObject>
#include <QPointF>
#include <QRectF>
#include <QString>

#include <optional>
#include <utility>

namespace vl {

class LessonPointer : public QObject {
    Q_OBJECT

public:
    // ---- Motion -----------------------------------------------------------------------------
    static constexpr double frame = 1.0 / 60;     // one pointer update
    static constexpr double longestFrame = 0.05;  // the most lesson time one frame advances a motion
    static constexpr double shortestGlide = 0.001;
    static constexpr double startRight = 160, startDown = 120; // a pointer not drawn yet starts there
    static constexpr double arcShare = 0.12, highestArc = 40;
    static constexpr double dragTravel = 70; // a knob's full turn drags the pointer this far up

    // Ease in-out cubic: 4t³ below 0.5, 1 − (2 − 2t)³ / 2 from there, exactly 1 from t = 1.
    static double ease(double t);
    // Where a glide from `start` to `target` stands at eased progress e: on the straight line, bowed
    // up (smaller y) by 0.12 × the distance (at most 40) at its middle; exactly on the target at e = 1.
    static QPointF glidePoint(QPointF start, QPointF target, double e);
    // Where a glide starts: the pointer, or, with none drawn, 160 right of and 120 below the target.
    static QPointF glideStart(std::optional<QPointF> pointer, QPointF target);

    // ---- Geometry the overlay draws ---------------------------------------------------------
    // The wire's two control points from w (its output) to p (the pointer): it leaves to the right
    // and enters from the left, sagging max(30, |Δx| / 4).
    static std::pair<QPointF, QPointF> wireControls(QPointF from, QPointF to);
    // The centre of the chip beside a pointer at p.
    static QPointF chipCentre(QPointF p) { return {p.x() + 90, p.y() + 34}; }
    // The arrow's box, its tip at p (scaled about the tip while pressed).
    static QRectF arrowBox(QPointF p, bool pressed);
    static constexpr double ringDiameter = 26;

    explicit LessonPointer(QObject* parent = nullptr);

    const std::optional<QPointF>& position() const { return position_; }
    bool pressed() const { return pressed_; }
    const std::optional<QString>& chip() const { return chip_; }
    const std::optional<QPointF>& wireFrom() const { return wireFrom_; }

    void setPosition(std::optional<QPointF> position);
    void setPressed(bool pressed);
    void setChip(std::optional<QString> chip);
    void setWireFrom(std::optional<QPointF> from);
    // Not pressed, no chip, no wire (what a cancelled step leaves); the position stays.
    void release();
    // Not drawn at all.
    void reset();

Q_SIGNALS:
    void changed();

private:
    std::optional<QPointF> position_;
    bool pressed_ = false;
    std::optional<QString> chip_;
    std::optional<QPointF> wireFrom_;
};

} // namespace vl
