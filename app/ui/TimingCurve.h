// A timing curve of an animation: progress over time, both 0 to 1, as a cubic Bézier from (0, 0)
// to (1, 1) through two control points. Pure; any thread.
#pragma once

namespace vl {

class TimingCurve {
public:
    TimingCurve(double x1, double y1, double x2, double y2) : x1_(x1), y1_(y1), x2_(x2), y2_(y2) {}

    // Slow at both ends: (0.42, 0) and (0.58, 1).
    static TimingCurve easeInOut() { return {0.42, 0, 0.58, 1}; }
    // Quick at first, slowing to a stop: (0, 0) and (0.58, 1).
    static TimingCurve easeOut() { return {0, 0, 0.58, 1}; }
    static TimingCurve linear() { return {0, 0, 1, 1}; }

    // The progress at a time from 0 to 1 (clamped).
    double value(double time) const;

private:
    double x1_, y1_, x2_, y2_;
};

} // namespace vl
