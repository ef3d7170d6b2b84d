// A spring that carries a value to its target like a mass on a damped spring: `response` is the
// time of one undamped swing in seconds, `dampingFraction` 1 comes to rest as fast as possible
// without overshooting, below 1 it overshoots and swings back, above 1 it creeps in. The motion is
// solved exactly, so it does not depend on the frame rate. Pure; any thread.
#pragma once

namespace vl {

struct Spring {
    double response = 0.5;        // seconds, above 0
    double dampingFraction = 0.825;

    struct Motion {
        double value;
        double velocity; // per second
    };

    // Where the value is `seconds` after it was at `from`, moving at `velocity`, pulled to `target`.
    Motion motion(double seconds, double from, double velocity, double target) const;
};

} // namespace vl
