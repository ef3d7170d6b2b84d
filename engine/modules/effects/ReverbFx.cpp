/*
 * Builds a stereo reverb. The two inputs are summed to mono and passed through four all-pass
 * diffusers. The result then feeds eight feedback delay lines that are mixed each sample by a
 * Hadamard matrix and damped by one-pole low-passes. `prepare` sizes every buffer to a prime
 * length and resets the state. `process` maps the settings to smoother targets, then cuts the
 * block into pieces on a fixed `segment` grid. Decay and damping are re-derived only at segment
 * starts, while the mix glides per frame. `run` does the audio work, and `swapState` exchanges all
 * of it with another instance.
 */
#include "modules/effects/ReverbFx.h"

#include "modules/dsp/Flush.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace se::graph {

namespace {

constexpr double lineMilliseconds[ReverbFx::lines] = {31.7, 37.3, 41.9, 47.1, 53.5, 59.3, 67.1, 73.9};
constexpr double diffuserSeconds[ReverbFx::diffusers] = {0.00477, 0.00359, 0.01273, 0.00931};
constexpr float diffuserGain[ReverbFx::diffusers] = {0.75f, 0.75f, 0.625f, 0.625f};

} // namespace

// Rounds `x` (to at least 2), then tests each following integer by trial division up to its square
// root. Example: 31.7 ms at 48000 Hz gives 1521.6, which rounds to 1522; 1522 is even, and 1523 is
// prime, so the result is 1523.
int32_t ReverbFx::primeAtLeast(double x) {
    auto n = int64_t(std::max(2.0, std::round(x)));
    for (;; ++n) {
        bool prime = true;
        for (int64_t d = 2; d * d <= n; ++d)
            if (n % d == 0) {
                prime = false;
                break;
            }
        if (prime) return int32_t(n);
    }
}

// The eight line lengths come first, then the four diffuser lengths. `prepare` splits the array in
// that order.
std::array<int32_t, ReverbFx::lines + ReverbFx::diffusers> ReverbFx::lengths(double sampleRate) {
    std::array<int32_t, lines + diffusers> result{};
    for (int i = 0; i < lines; ++i) result[size_t(i)] = primeAtLeast(lineMilliseconds[i] * 0.001 * sampleRate);
    for (int i = 0; i < diffusers; ++i) result[size_t(lines + i)] = primeAtLeast(diffuserSeconds[i] * sampleRate);
    return result;
}

// Each buffer is counted at `length + 4` samples through `lengthFor`, the same size `prepare` asks
// for, so the estimate matches what `prepare` allocates.
uint64_t ReverbFx::bytesFor(double sampleRate) {
    uint64_t bytes = sizeof(ReverbFx);
    for (int32_t length : lengths(sampleRate))
        bytes += uint64_t(dsp::DelayLine::lengthFor(uint64_t(length) + 4)) * sizeof(float);
    return bytes;
}

void ReverbFx::prepare(double sampleRate) {
    sampleRate_ = sampleRate;
    const auto all = lengths(sampleRate);
    for (int i = 0; i < lines; ++i) {
        lineLength_[i] = all[size_t(i)];
        line_[i].size(uint64_t(lineLength_[i]) + 4);
    }
    for (int i = 0; i < diffusers; ++i) {
        diffuserLength_[i] = all[size_t(lines + i)];
        diffuser_[i].size(uint64_t(diffuserLength_[i]) + 4);
    }
    // Caps a piece at the shortest buffer length, so that no read within a piece reaches a sample
    // written in that same piece. `run` splits any longer piece.
    shortest_ = std::min<int32_t>(int32_t(segment), *std::min_element(all.begin(), all.end()));
    decay_.prepare(sampleRate, 0.05);
    damping_.prepare(sampleRate, 0.02);
    mix_.prepare(sampleRate, 0.01);
    reset();
}

void ReverbFx::reset() {
    for (auto& line : line_) line.clear();
    for (auto& line : diffuser_) line.clear();
    for (float& z : z_) z = 0;
    // Snaps each smoother to its target so that the first coefficients already match the settings,
    // with no glide from stale values.
    for (dsp::Smoother* s : {&decay_, &damping_, &mix_}) s->value = s->target;
    coefficients();
}

// The damping filters from the decay time and the damping: each line keeps gain g at 0 Hz, the
// gain that takes a signal circling through it down 60 dB in the decay time, and g^(1 + p) at half
// the sample rate.
void ReverbFx::coefficients() {
    const double seconds = decay_.value;
    // p is 0 at damping 0 and about 0.74 at damping 0.5. At damping 1 it is about 5.67, so high
    // frequencies fade far sooner than low ones.
    const double p = 1 / (1 - 0.85 * damping_.value) - 1;
    for (int i = 0; i < lines; ++i) {
        // Example: L = 1523, T = 3 s, fs = 48000 gives g = 10^(−0.0317) ≈ 0.930 per pass, so about
        // 94.5 passes reach −60 dB.
        const double g = std::pow(10.0, -3 * double(lineLength_[i]) / (seconds * sampleRate_));
        const double h = std::pow(g, p);
        // With a = (1 − h)/(1 + h), the filter y = g(1 − a)·x + a·y has a gain of g at 0 Hz and
        // g·h at half the sample rate. At damping 0, h = 1 and a = 0, which leaves the filter flat
        // at g.
        const double a = (1 - h) / (1 + h);
        pole_[i] = float(a);
        gain_[i] = float(g * (1 - a));
    }
}

void ReverbFx::process(const ProcessBlock& block) {
    const float* s = block.settings;
    const double size = double(s[Size]);
    // Size 0 gives a 0.3 s decay and size 1 gives 12 s (0.3 × 40). Negative or NaN sizes fail `>=
    // 0` and fall back to 0.3 s. Damping and mix are clamped the same way to 0..1.
    decay_.target = std::clamp(size >= 0 ? 0.3 * std::pow(40.0, std::min(1.0, size)) : 0.3, 0.3, 12.0);
    const double damping = double(s[Damping]);
    damping_.target = damping >= 0 ? std::min(damping, 1.0) : 0.0;
    const double mix = double(s[Mix]);
    mix_.target = mix >= 0 ? std::min(mix, 1.0) : 0.0;
    if (!started_) {
        reset();
        started_ = true;
    }

    const float* inL = block.inputs[InLeft];
    const float* inR = block.inputs[InRight];
    float* outL = block.outputs[OutLeft];
    float* outR = block.outputs[OutRight];
    const auto frames = uint64_t(block.frames);
    for (uint64_t k = 0; k < frames;) {
        // The position is measured from the absolute sample time, so segment starts fall on the
        // same samples whatever the host's block size.
        const uint64_t pos = (block.sampleTime + k) % segment;
        const uint64_t piece = std::min(segment - pos, frames - k);
        // Moves each smoother a whole segment's worth of steps at once, stopping early at the
        // target. The coefficients are then recomputed once for the segment rather than per
        // sample.
        if (pos == 0 && (decay_.value != decay_.target || damping_.value != damping_.target)) {
            for (uint64_t i = 0; i < segment && decay_.value != decay_.target; ++i) decay_.step();
            for (uint64_t i = 0; i < segment && damping_.value != damping_.target; ++i) damping_.step();
            coefficients();
        }
        run(inL + k, inR + k, outL + k, outR + k, int32_t(piece));
        k += piece;
    }
}

// One piece of at most 32 frames. Every delay is longer than a piece, so no read in it sees a value
// written in it: each diffuser can run over the whole piece before the next, and the lines' reads can
// be gathered up front; only the filters and the matrix go frame by frame, all eight lines at once.
SE_VECTOR_CLONES void ReverbFx::run(const float* inL, const float* inR, float* outL, float* outR, int32_t frames) {
    if (frames > shortest_) { // only at very low sample rates
        run(inL, inR, outL, outR, shortest_);
        run(inL + shortest_, inR + shortest_, outL + shortest_, outR + shortest_, frames - shortest_);
        return;
    }
    float x[segment];
    // Both channels feed the lines as one mono signal, and stereo width comes only from the output
    // taps.
    for (int32_t j = 0; j < frames; ++j) x[j] = 0.5f * (inL[j] + inR[j]);
    for (int i = 0; i < diffusers; ++i) {
        dsp::DelayLine& d = diffuser_[i];
        const float k = diffuserGain[i];
        const uint32_t length = uint32_t(diffuserLength_[i]);
        for (int32_t j = 0; j < frames; ++j) {
            // A Schroeder all-pass: it stores v = x + k·q and outputs q − k·v, which has unit gain
            // at every frequency.
            const float q = d.buffer[(d.write - length) & d.mask];
            const float v = x[j] + k * q;
            d.put(dsp::flushed(v));
            d.advance();
            x[j] = q - k * v;
        }
    }
    alignas(32) float read[segment][lines];
    for (int i = 0; i < lines; ++i) {
        const dsp::DelayLine& l = line_[i];
        const uint32_t from = l.write - uint32_t(lineLength_[i]);
        // This is safe up front because every line is at least `frames` long, so positions from −
        // L + j never reach this piece's writes.
        for (int32_t j = 0; j < frames; ++j) read[j][i] = l.buffer[(from + uint32_t(j)) & l.mask];
    }
    alignas(32) float z[lines], gain[lines], pole[lines];
    for (int i = 0; i < lines; ++i) {
        z[i] = z_[i];
        gain[i] = gain_[i];
        pole[i] = pole_[i];
    }
    constexpr float sign[lines] = {0.35f, -0.35f, -0.35f, 0.35f, -0.35f, 0.35f, 0.35f, 0.35f};
    alignas(32) float write[segment][lines];
    for (int32_t j = 0; j < frames; ++j) {
        alignas(32) float u[lines];
        for (int i = 0; i < lines; ++i) {
            const float y = gain[i] * read[j][i] + pole[i] * z[i];
            z[i] = dsp::flushed(y);
            u[i] = z[i];
        }
        // The normalised Hadamard matrix of order 8 in Sylvester order, as three butterfly passes.
        for (int span = 4; span >= 1; span >>= 1)
            for (int i = 0; i < lines; i += 2 * span)
                for (int m = i; m < i + span; ++m) {
                    const float a = u[m], b = u[m + span];
                    u[m] = a + b;
                    u[m + span] = a - b;
                }
        for (int i = 0; i < lines; ++i) {
            // 0.35355338 is 1/√8, which makes the butterfly matrix lossless. The signs spread the
            // input over the lines with differing polarity.
            const float v = 0.35355338f * u[i] + sign[i] * x[j];
            write[j][i] = dsp::flushed(v);
        }
    }
    for (int i = 0; i < lines; ++i) {
        z_[i] = z[i];
        dsp::DelayLine& l = line_[i];
        for (int32_t j = 0; j < frames; ++j) {
            l.put(write[j][i]);
            l.advance();
        }
    }
    for (int32_t j = 0; j < frames; ++j) {
        const float* r = read[j];
        // The mix glides per frame, unlike the decay and damping.
        mix_.step();
        const auto m = float(mix_.value);
        // Two different sign patterns over the same eight reads give left and right wet signals
        // that differ, widening the mono input.
        const float wetL = 0.35f * (r[0] - r[1] + r[2] - r[3] + r[4] - r[5] + r[6] - r[7]);
        const float wetR = 0.35f * (r[0] + r[1] - r[2] - r[3] + r[4] + r[5] - r[6] - r[7]);
        outL[j] = inL[j] * (1 - m) + wetL * m;
        outR[j] = inR[j] * (1 - m) + wetR * m;
    }
}

// Everything, including buffers, lengths, filter state and smoothers, is exchanged, so the other
// instance carries on exactly where this one was.
void ReverbFx::swapState(Module& other) {
    auto& that = static_cast<ReverbFx&>(other);
    std::swap(sampleRate_, that.sampleRate_);
    for (int i = 0; i < lines; ++i) line_[i].swap(that.line_[i]);
    for (int i = 0; i < diffusers; ++i) diffuser_[i].swap(that.diffuser_[i]);
    std::swap(lineLength_, that.lineLength_);
    std::swap(diffuserLength_, that.diffuserLength_);
    std::swap(shortest_, that.shortest_);
    std::swap(z_, that.z_);
    std::swap(pole_, that.pole_);
    std::swap(gain_, that.gain_);
    std::swap(decay_, that.decay_);
    std::swap(damping_, that.damping_);
    std::swap(mix_, that.mix_);
    std::swap(started_, that.started_);
}

} // namespace se::graph
