// The two-pole state-variable filter in the trapezoidal (topology-preserving) form, and the mappings
// both runtimes share: settings to targets, and octaves to the per-sample frequency coefficient g.
// The classic module and the lane kernel use these same expressions, so they compute the same numbers.
#pragma once

#include "modules/dsp/Smoother.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <numbers>

namespace se::dsp {

// Coefficients are recomputed once per step of this many frames of the engine's sample clock.
inline constexpr int32_t svfStep = 16;
// Cutoff and Q glide towards their settings with this time constant (seconds).
inline constexpr double svfGlideSeconds = 0.005;
// Integrator states below this magnitude are flushed to 0 at step ends.
inline constexpr double filterFlush = 1e-15f;

// The response from the `mode` setting, rounded: 0 low-pass, 1 band-pass, 2 high-pass, 3 notch. A mode
// that is not a number gives low-pass.
inline uint8_t svfResponse(float mode) {
    const float value = mode + 0.5f;
    if (!(value >= 1)) return 0;
    if (value >= 3) return 3;
    return uint8_t(int(value));
}

// The cutoff setting in octaves (log2 of Hz), never below 10 Hz.
inline double cutoffOctaves(float cutoff) {
    return std::log2(std::max(10.0, double(cutoff)));
}

// Q from the resonance setting: 0.5 at 0, 30 at 1, exponential between.
inline double svfQ(float resonance) {
    const double q = resonance < 0 ? 0.5 : 0.5 * std::pow(60.0, std::min(1.0, double(resonance)));
    return std::clamp(q, 0.5, 30.0);
}

// g for a cutoff in octaves: tan(π F / (rateScale × rate)) with F = 2^octaves held between 10 Hz and
// `limit` × rate; a cutoff that is not a number (a modulation input gone wrong) acts as 10 Hz.
inline double filterG(double octaves, double sampleRate, double limit, double rateScale = 1.0) {
    const double fc = std::exp2(octaves);
    const double f = !(fc >= 10) ? 10.0 : std::min(fc, limit * sampleRate);
    return std::tan(std::numbers::pi * f / (rateScale * sampleRate));
}
inline double svfG(double octaves, double sampleRate) {
    return filterG(octaves, sampleRate, 0.49);
}

// The voice's key tracking in octaves: keyTrack × log2(f / middle C), 0 without tracking or note.
inline float keyTrackOctaves(float keyTrack, float frequency) {
    if (keyTrack == 0 || !(frequency > 0)) return 0;
    return keyTrack * std::log2(frequency / 261.6256f);
}

// One frame of the filter for response 0 (low-pass) .. 3 (notch), of one voice when T is double or of
// four side by side when T is a vector of four doubles, with the same expressions in the same order.
// Vectors pass by reference only, so that none crosses between copies compiled for different
// instruction sets.
template <int Response, class T>
[[gnu::always_inline]] inline void svfTick(const T& input, T& g, T& k, const T& dg, const T& dk, T& ic1,
                                           T& ic2, T& output) {
    g += dg;
    k += dk;
    const T a1 = 1.0 / (1.0 + g * (g + k));
    const T a2 = g * a1;
    const T a3 = g * a2;
    const T s = input - ic2;
    const T band = a1 * ic1 + a2 * s;
    const T low = (ic2 + a2 * ic1) + a3 * s;
    ic1 = 2.0 * band - ic1;
    ic2 = 2.0 * low - ic2;
    if constexpr (Response == 0)
        output = low;
    else if constexpr (Response == 1)
        output = band;
    else if constexpr (Response == 2)
        output = (input - k * band) - low;
    else
        output = ((input - k * band) - low) + low;
}

// One voice's filter core. Cutoff and Q glide at step starts; g and k ramp linearly across a step.
struct Svf {
    double sampleRate = 48000;
    Smoother cutoff{1.0, 9.965784284662087, 9.965784284662087};
    Smoother q{1.0, 0.7071067811865476, 0.7071067811865476};
    double g = 0, k = 1.414213562373095;
    double gEnd = 0, kEnd = 1.414213562373095;
    double dg = 0, dk = 0;
    double ic1 = 0, ic2 = 0;
    bool recompute = true;
    uint8_t response = 0;

    void prepare(double rate) {
        sampleRate = rate;
        cutoff.prepare(rate, svfGlideSeconds);
        q.prepare(rate, svfGlideSeconds);
        cutoff.value = cutoff.target;
        q.value = q.target;
        ic1 = ic2 = 0;
        g = svfG(cutoff.value, sampleRate);
        k = 1 / q.value;
        recompute = true;
    }

    // Snaps the glides to their targets and clears the integrators (a voice starting from silence).
    void restart() {
        cutoff.value = cutoff.target;
        q.value = q.target;
        ic1 = ic2 = 0;
        g = svfG(cutoff.target, sampleRate);
        k = 1 / q.target;
        recompute = true;
    }

    // The values g and k reach at the end of the step, `rest` frames away, for a cutoff shift.
    void computeEnd(double shift, int32_t rest) {
        gEnd = svfG(cutoff.value + shift, sampleRate);
        kEnd = 1 / q.value;
        dg = (gEnd - g) / rest;
        dk = (kEnd - k) / rest;
        recompute = false;
    }

    void glide() {
        for (int32_t i = 0; i < svfStep; ++i) cutoff.step();
        for (int32_t i = 0; i < svfStep; ++i) q.step();
    }

    // Lands the ramp exactly and cleans the integrators.
    void endStep() {
        g = gEnd;
        k = kEnd;
        if (!std::isfinite(ic1) || !std::isfinite(ic2)) {
            ic1 = ic2 = 0;
            return;
        }
        if (std::fabs(ic1) < filterFlush) ic1 = 0;
        if (std::fabs(ic2) < filterFlush) ic2 = 0;
    }

    // One frame.
    [[gnu::always_inline]] float tick(float input) {
        const double x = input;
        double out;
        switch (response) {
        case 0:
            svfTick<0>(x, g, k, dg, dk, ic1, ic2, out);
            break;
        case 1:
            svfTick<1>(x, g, k, dg, dk, ic1, ic2, out);
            break;
        case 2:
            svfTick<2>(x, g, k, dg, dk, ic1, ic2, out);
            break;
        default:
            svfTick<3>(x, g, k, dg, dk, ic1, ic2, out);
            break;
        }
        return float(out);
    }
};

} // namespace se::dsp
