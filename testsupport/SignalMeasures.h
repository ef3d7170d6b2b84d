// Measures of rendered sound: level, energy at a frequency, pitch and spectrum.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <vector>

namespace vltest {

// FNV-1a over the bits of the samples, carried on from `hash`: equal digests, the same samples bit for
// bit (what a change that must not alter a sound is checked with).
inline constexpr uint64_t digestStart = 0xcbf29ce484222325ull;
uint64_t digest(uint64_t hash, std::span<const float> samples);

// Whether two samples are the same bit for bit: a NaN equals the same NaN, and 0 is not -0.
inline bool sameBits(float a, float b) {
    return std::memcmp(&a, &b, sizeof a) == 0;
}

// Largest absolute sample (0 for an empty signal).
float peak(std::span<const float> signal);

// Root mean square (0 for an empty signal).
double rms(std::span<const float> signal);

// Goertzel power of the signal at a frequency: |X(f)|^2 of the plain (unwindowed) sum.
double goertzelPower(std::span<const float> signal, double frequency, double sampleRate);

// Amplitude of the sine component at a frequency, measured through a Hann window: a sine of
// amplitude A at exactly that frequency gives about A, wherever its frequency falls between bins.
double toneAmplitude(std::span<const float> signal, double frequency, double sampleRate);

// The fundamental frequency in Hz of a periodic signal (normalised difference function with
// parabolic interpolation), or 0 when no period between minHz and maxHz is found.
double estimatePitch(std::span<const float> signal, double sampleRate, double minHz = 20, double maxHz = 5000);

// Index of the first sample whose magnitude exceeds the threshold, or the signal's size.
size_t firstAbove(std::span<const float> signal, float threshold);

// Magnitude spectrum through a Hann window, bins 0..n/2 of the first power-of-two n samples that fit.
// Bin k lies at k * sampleRate / n; a sine of amplitude A at a bin's frequency reads about A there.
std::vector<double> magnitudeSpectrum(std::span<const float> signal);

// The reverberation time in seconds of an impulse response: the time its energy takes to fall by
// 60 dB, from the slope of the backward-integrated energy between -5 and -35 dB (0 when it never
// falls that far).
double reverberationTime(std::span<const float> response, double sampleRate);

// A peak of the magnitude spectrum, its frequency and amplitude interpolated between bins.
// Energy of the spectrum's bins that lie away from every harmonic below the Nyquist frequency of every
// fundamental given: more than 20 bins from each, beyond the window's leakage. What a band-limited
// oscillator folds back below half the rate shows here.
double aliasEnergy(std::span<const float> signal, std::span<const double> fundamentals, double sampleRate);

struct SpectralPeak {
    double frequency = 0; // Hz
    double amplitude = 0; // a sine of amplitude A reads about A
};

// The `count` strongest peaks (local maxima) of the magnitude spectrum at or above minHz, strongest
// first. Each is refined from the ratio of its bin to its larger neighbour through the shape of the
// Hann window's main lobe, which is exact for a lone sine.
std::vector<SpectralPeak> spectralPeaks(std::span<const float> signal, double sampleRate, size_t count,
                                        double minHz = 0);

} // namespace vltest
