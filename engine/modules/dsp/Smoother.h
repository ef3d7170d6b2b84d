// A one-pole glide of a setting in double precision: the value moves toward its target by a fixed
// share of the distance every frame, with the time constant given in seconds.
#pragma once

#include <cmath>

namespace se::dsp {

// Only what a glide needs from frame to frame: the rate and the time constant go into the coefficient
// and are not kept (a voice module holds one of these for each of its voices).
struct Smoother {
    double coefficient = 1; // share of the distance covered per frame, 0..1
    double value = 0;       // current value
    double target = 0;

    // Loading thread: the coefficient for a rate and a time constant; 1 (no glide) when their
    // product is not above 0.
    void prepare(double rate, double seconds) {
        const double frames = seconds * rate;
        coefficient = frames > 0 ? 1 - std::exp(-1 / frames) : 1;
    }

    // One frame. A step that leaves the value within a billionth of the target lands on it, so the
    // glide ends instead of creeping forever.
    [[gnu::always_inline]] void step() { step(value, target, coefficient); }

    // The same frame for a value kept apart from its target and coefficient (which voices that glide
    // alike may share).
    [[gnu::always_inline]] static void step(double& value, double target, double coefficient) {
        if (value == target) return;
        value += (target - value) * coefficient;
        if (std::fabs(target - value) <= (std::fabs(target) + 0.001) * 1e-9) value = target;
    }
};

} // namespace se::dsp
