// A sine of a phase in cycles, in single precision, from an odd polynomial of degree 11 over a
// quarter turn: cheap enough for every modulated delay read, exact to about 1e-7.
#pragma once

#include <numbers>

namespace se::dsp {

// sin(2π × (phase − 0.5)) for a phase in [0, 1]: the sine half a turn on, so −sin(2π × phase).
[[gnu::always_inline]] inline float sineHalfATurnOn(float phase) {
    float x = phase - 0.5f;
    if (x > 0.25f) {
        x = 0.5f - x;
    } else if (x < -0.25f) {
        x = -0.5f - x;
    }
    x *= 2 * std::numbers::pi_v<float>;
    const float x2 = x * x;
    return x * (1 + x2 * (-1.0f / 6 + x2 * (1.0f / 120 + x2 * (-1.0f / 5040 + x2 * (1.0f / 362880 + x2 * (-1.0f / 39916800))))));
}

// sineHalfATurnOn on every lane of a GCC vector of floats, lane by lane the same arithmetic.
template <class V>
[[gnu::always_inline]] inline V sineHalfATurnOnLanes(const V& phase) {
    const V centred = phase - 0.5f;
    V x = centred > 0.25f ? 0.5f - centred : centred;
    x = centred < -0.25f ? -0.5f - centred : x;
    x = x * (2 * std::numbers::pi_v<float>);
    const V x2 = x * x;
    return x * (1.0f + x2 * (-1.0f / 6 + x2 * (1.0f / 120 + x2 * (-1.0f / 5040 + x2 * (1.0f / 362880 + x2 * (-1.0f / 39916800))))));
}

// sin(2π × phase) for a phase in [0, 1].
[[gnu::always_inline]] inline float sineOfCycles(float phase) { return -sineHalfATurnOn(phase); }

} // namespace se::dsp
