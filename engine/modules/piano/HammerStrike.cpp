/*
 * Simulates a felt hammer hitting a string at four times the sample rate and stores the results
 * for later playback. simulate drives a felt force k * d^p against two delay lines, one for each
 * side of the strike point. It averages that force down to the audio rate, smooths it with four
 * one-pole lowpasses, and forms the output through a comb that subtracts a copy delayed by the
 * strike point's share of the period. playOutput and addKnock resume reading where they stopped,
 * so one strike can span many blocks. prepare must run first because it sizes every buffer for the
 * rate.
 */
#include "modules/piano/HammerStrike.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstddef>
#include <numbers>
#include <utility>

namespace se::dsp {
namespace {

struct Sizes {
    uint64_t line, force, output, knock, combLimit;
};

// The delay lines hold a 20 Hz period at 4x the rate, rounded up to a power of two so that indices
// wrap by mask; at 48000 Hz, bit_ceil(9608) = 16384. The force and knock buffers hold 46 ms.
Sizes sizesFor(double rate) {
    const auto comb = uint64_t(std::floor(rate / 20)) + 8;
    const auto contact = uint64_t(std::ceil(0.046 * rate));
    return {std::bit_ceil(uint64_t(std::floor(4 * rate / 20)) + 8), contact + 8, contact + comb + 8, contact + 8,
            comb};
}

// NaN goes to the lower bound instead of passing through clamp.
double limited(double v, double lo, double hi) { return std::isnan(v) ? lo : std::clamp(v, lo, hi); }

} // namespace

void HammerStrike::prepare(double sampleRate) {
    sampleRate_ = sampleRate;
    const Sizes s = sizesFor(sampleRate);
    left_.assign(s.line, 0);
    right_.assign(s.line, 0);
    mask_ = s.line - 1;
    written_ = 0;
    force_.assign(s.force, 0);
    output_.assign(s.output, 0);
    knock_.assign(s.knock, 0);
    combLimit_ = int64_t(s.combLimit);
    knockRead_ = knockLength_ = outputRead_ = outputLength_ = 0;
}

uint64_t HammerStrike::bytesFor(double sampleRate) {
    const Sizes s = sizesFor(sampleRate);
    return 2 * s.line * sizeof(double) + (s.force + s.output + s.knock) * sizeof(float);
}

void HammerStrike::simulate(const HammerStrikeParams& params) {
    const double sr = sampleRate_;
    const double beta = limited(params.position, 0.02, 0.5);
    const double f = limited(params.fundamental, 20, 0.45 * sr);
    const double p = limited(params.exponent, 1.5, 4);
    const double mass = std::max(0.0001, limited(params.mass, 0.0001, 1e9));
    const double z = std::max(0.1, limited(params.impedance, 0.1, 1e30));
    const double k = std::max(1.0, limited(params.stiffness, 1, 1e30));
    const double rate = 4 * sr;
    const auto maxDelay = int64_t(mask_);
    // Delays in 4x-rate samples from the strike point to each end; at 48000 Hz, f 100 Hz and beta
    // 0.1 they are 1728 and 192.
    const int64_t far = std::clamp(int64_t(std::trunc((1 - beta) * rate / f)), int64_t(1), maxDelay);
    const int64_t near = std::clamp(int64_t(std::trunc(beta * rate / f)), int64_t(1), maxDelay);

    // Only what the last strike wrote needs clearing: the lines start at index 0 every time.
    std::fill(left_.begin(), left_.begin() + std::ptrdiff_t(written_), 0.0);
    std::fill(right_.begin(), right_.begin() + std::ptrdiff_t(written_), 0.0);
    written_ = 0;
    std::fill(force_.begin(), force_.end(), 0.0f);
    // At most 16 ms of contact is simulated, and the loop stops sooner once the hammer moves back
    // and the force has been zero for over 2 ms.
    const auto steps = int64_t(std::trunc(0.016 * rate));
    const auto quietLimit = int64_t(std::trunc(0.002 * rate));
    double yh = 0, ys = 0, v = std::max(0.0, limited(params.speed, 0, 1e3));
    const double dt = 1 / rate;
    uint64_t w = 0;
    int64_t quiet = 0, last = 0;
    double sum = 0;
    const auto forceLength = int64_t(force_.size());
    for (int64_t i = 0; steps > 0; ++i) {
        // Each wave returns after its delay, inverted and scaled by 0.97.
        const double a = -0.97 * left_[(w - uint64_t(far)) & mask_];
        const double b = -0.97 * right_[(w - uint64_t(near)) & mask_];
        const double delta = yh - ys;
        const double force = delta > 0 ? k * std::pow(delta, p) : 0;
        // String velocity at the contact: the force over 2z plus both returning waves.
        const double u = force / (2 * z) + a + b;
        left_[w] = u - a;
        right_[w] = u - b;
        written_ = std::max(written_, w + 1);
        sum += force;
        // Every four substeps the mean force becomes one audio-rate sample, and last tracks the
        // final one stored.
        if ((i + 1) % 4 == 0) {
            const int64_t at = i / 4;
            if (at < forceLength) {
                force_[size_t(at)] = float(sum / 4);
                last = at;
            }
            sum = 0;
        }
        // The force slows the hammer; the hammer and string positions then advance by one Euler
        // step each.
        v -= force / mass * dt;
        quiet = force > 0 ? 0 : quiet + 1;
        if ((i >= 33 && v < 0 && quiet > quietLimit) || i + 1 >= steps) break;
        w = (w + 1) & mask_;
        yh += v * dt;
        ys += u * dt;
    }

    const int64_t count = last + 1;
    // The knock is the averaged force before smoothing, scaled by 0.25 / (2z).
    const double scale = 0.25 / (2 * z);
    knockLength_ = std::min(count, int64_t(knock_.size()));
    for (int64_t i = 0; i < knockLength_; ++i) knock_[size_t(i)] = float(force_[size_t(i)] * scale);
    knockRead_ = 0;

    // The output runs 30 ms past the contact so that the filters' tails fit, limited to the force
    // buffer.
    const int64_t n = std::min(count + int64_t(std::trunc(0.03 * sr)), forceLength);
    if (params.cutoff < 0.45 * sr) {
        // Four cascaded one-poles with pole c, skipped when the cutoff reaches 0.45 of the rate.
        const double c = std::exp(-2 * std::numbers::pi * std::max(20.0, params.cutoff) / sr);
        double y1 = 0, y2 = 0, y3 = 0, y4 = 0;
        for (int64_t i = 0; i < n; ++i) {
            y1 = c * y1 + (1 - c) * force_[size_t(i)];
            y2 = c * y2 + (1 - c) * y1;
            y3 = c * y3 + (1 - c) * y2;
            y4 = c * y4 + (1 - c) * y3;
            force_[size_t(i)] = float(y4);
        }
    }

    // The strike-point delay at the audio rate, held to 1..combLimit_-1: 48000 Hz, f 100 Hz and
    // beta 0.1 give 48.
    int64_t g = std::lround(beta * sr / f);
    if (g <= 0) g = 1;
    g = std::min(g, combLimit_ - 1);
    outputLength_ = std::min(n + g + 1, int64_t(output_.size()));
    auto at = [&](int64_t i) { return i >= 0 && i < forceLength ? double(force_[size_t(i)]) : 0.0; };
    // Each sample minus the one g earlier, with zero outside the buffer.
    for (int64_t i = 0; i < outputLength_; ++i) output_[size_t(i)] = float((at(i) - at(i - g)) * scale);
    outputRead_ = 0;
}

void HammerStrike::playOutput(float* out, int32_t frames) {
    for (int32_t i = 0; i < frames; ++i)
        out[i] = outputRead_ < outputLength_ ? output_[size_t(outputRead_++)] : 0.0f;
}

void HammerStrike::addKnock(float* out, int32_t frames, float gain) {
    for (int32_t i = 0; i < frames && knockRead_ < knockLength_; ++i) out[i] += knock_[size_t(knockRead_++)] * gain;
}

// The peak of the whole output, which HammerModule uses to scale the ring.
float HammerStrike::outputPeak() const {
    float peak = 0;
    for (int64_t i = 0; i < outputLength_; ++i) peak = std::max(peak, std::fabs(output_[size_t(i)]));
    return peak;
}

void HammerStrike::swap(HammerStrike& other) noexcept {
    std::swap(sampleRate_, other.sampleRate_);
    left_.swap(other.left_);
    right_.swap(other.right_);
    std::swap(mask_, other.mask_);
    std::swap(written_, other.written_);
    force_.swap(other.force_);
    output_.swap(other.output_);
    knock_.swap(other.knock_);
    std::swap(knockRead_, other.knockRead_);
    std::swap(knockLength_, other.knockLength_);
    std::swap(combLimit_, other.combLimit_);
    std::swap(outputRead_, other.outputRead_);
    std::swap(outputLength_, other.outputLength_);
}

} // namespace se::dsp
