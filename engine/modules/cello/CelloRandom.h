// What the three per-voice kinds of the cello family share: a small deterministic generator reseeded
// at every note from a note counter and the note number, the smoothstep their envelopes use, the sine
// of their slow modulations and the limits of their settings. A performance played again on freshly
// built modules draws the same numbers, bit for bit.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <numbers>

#include "modules/dsp/SineOfCycles.h"

namespace se::graph::cello {

// A 32-bit xorshift (13, 17, 5) with the family's two ways of reading it.
struct CelloRandom {
    uint32_t state = 1;

    uint32_t step() {
        uint32_t x = state;
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        state = x;
        return x;
    }
    // A value in [-1, 1), computed in single precision.
    float uniform() { return float(step() >> 8) * 0x1p-23f - 1.0f; }
    // A value in [0, 1).
    double unit() { return (double(uniform()) + 1.0) * 0.5; }

    // Reseeds from the note counter (before it counts this note) and the note number; `salt` tells
    // the kinds apart (0xB0B bow, 0x5791 string, 0x71B4 vibrato).
    void reseed(uint32_t counter, float note, uint32_t salt) {
        const auto n = std::isfinite(note) ? uint32_t(int32_t(std::clamp(note, -1e9f, 1e9f))) : 0u;
        uint32_t v = ((counter + 1u) * 0x85EBCA77u) ^ (n * 0x9E3779B1u);
        v = v ^ (v >> 15) ^ salt;
        uint32_t h = v * 0x2C1B3C6Du;
        h ^= h >> 12;
        state = h == 0 ? 1u : h;
    }
};

// Smoothstep u² (3 − 2u) of a value already limited to [0, 1].
inline double smoothstep(double u) {
    return u * u * (3 - 2 * u);
}

// Smoothstep of x limited to [0, 1] first.
inline double smoothClamped(double x) {
    return smoothstep(std::clamp(x, 0.0, 1.0));
}

// 2^x of a slowly moving x: exact at the last anchor, and within `reach` of it the second-order series,
// whose relative error is at most (ln 2 × reach)³ / 6 × 2^reach; further away x becomes the anchor.
struct SlowExp2 {
    double at = 0, value = 1;

    double operator()(double x, double reach) {
        if (!(std::fabs(x - at) <= reach)) {
            at = x;
            value = std::exp2(x);
        }
        const double y = std::numbers::ln2 * (x - at);
        return value * (1 + y * (1 + 0.5 * y));
    }
};

// A setting limited to [lo, hi]; a value that is not a number takes lo.
inline double setting(const float* settings, int index, double lo, double hi) {
    const double v = settings[index];
    return std::isnan(v) ? lo : std::clamp(v, lo, hi);
}

// sin(2π × cycles + radians) of a slow modulation, in single precision (exact to about 1e-7).
inline double modulationSine(double cycles, double radians = 0) {
    const double turns = cycles + radians * (0.5 * std::numbers::inv_pi);
    // The fraction of a turn; the phases here are never negative, so truncation floors them.
    const double whole = turns >= 0 && turns < 0x1p62 ? double(int64_t(turns)) : std::floor(turns);
    return dsp::sineOfCycles(float(turns - whole));
}

} // namespace se::graph::cello
