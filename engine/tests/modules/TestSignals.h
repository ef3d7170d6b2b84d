// Input signals for module tests (seeded white noise, sines, a single impulse), and the few readings of
// what comes out that several of them take (decibels, cents, a window, a decay time).
#pragma once

#include "testsupport/SignalMeasures.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <numbers>
#include <random>
#include <span>
#include <vector>

namespace vltest {

// Uniform noise in -0.5..0.5, the same for the same seed.
inline std::vector<float> noise(size_t frames, uint32_t seed) {
    std::mt19937 random(seed);
    std::uniform_real_distribution<float> uniform(-0.5f, 0.5f);
    std::vector<float> out(frames);
    for (float& v : out) v = uniform(random);
    return out;
}

// A sine at `hz` starting at phase 0, scaled by `amplitude` before it is rounded to float.
inline std::vector<float> sine(double hz, double amplitude, double rate, size_t frames) {
    std::vector<float> out(frames);
    for (size_t i = 0; i < frames; ++i)
        out[i] = float(amplitude * std::sin(2 * std::numbers::pi * hz * double(i) / rate));
    return out;
}

// The filter tests' sine: rounded to float first and then scaled by `amplitude` in float.
inline std::vector<float> floatSine(double frequency, double sampleRate, int64_t frames, float amplitude) {
    std::vector<float> out(static_cast<size_t>(frames));
    for (size_t i = 0; i < out.size(); ++i)
        out[i] = amplitude * float(std::sin(2 * std::numbers::pi * frequency * double(i) / sampleRate));
    return out;
}

// A unit impulse at `at`, silence elsewhere.
inline std::vector<float> impulse(size_t frames, size_t at = 0) {
    std::vector<float> out(frames, 0.0f);
    if (at < frames) out[at] = 1;
    return out;
}

// The equal-tempered frequency of a MIDI note, A4 (69) at 440 Hz.
inline double keyFrequency(double note) {
    return 440 * std::exp2((note - 69) / 12);
}

// An amplitude ratio in dB.
inline double decibels(double ratio) {
    return 20 * std::log10(ratio);
}

// How far a measured frequency lies from the expected one, in cents.
inline double cents(double measured, double expected) {
    return 1200 * std::log2(measured / expected);
}

// `seconds` of a signal from `from` seconds on.
inline std::span<const float> window(const std::vector<float>& signal, double rate, double from,
                                     double seconds) {
    return std::span<const float>(signal).subspan(size_t(from * rate), size_t(seconds * rate));
}

// The time the component at `hz` takes to fall 60 dB, from its level in two 0.1 s windows starting at
// t1 and t2.
inline double decayTime(const std::vector<float>& out, double rate, double hz, double t1, double t2) {
    const double span = 0.1;
    const double a1 = toneAmplitude(window(out, rate, t1, span), hz, rate);
    const double a2 = toneAmplitude(window(out, rate, t2, span), hz, rate);
    const double dbPerSecond = 20 * std::log10(a1 / a2) / (t2 - t1);
    return 60 / dbPerSecond;
}

} // namespace vltest
