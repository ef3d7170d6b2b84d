/*
 * A stereo phaser whose control values are recomputed only at the start of each 16-frame segment
 * of the absolute sample clock. process clamps the settings, walks the block in pieces that end on
 * segment borders and calls update at each segment start. The audio then runs through each
 * channel's all-pass chain with the chain output fed back. Chain state is cleaned at each
 * completed segment end.
 */
#include "modules/effects/PhaserFx.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <utility>

namespace se::graph {

namespace {

// A chain value that is not a number, infinite or too small to matter becomes 0.
inline double cleaned(double x) { return std::isfinite(x) && std::fabs(x) >= 1e-15 ? x : 0.0; }

} // namespace

// Restarts the sweep at phase 0 with empty chains and the mix at its target. The pending flag
// makes the next piece of audio recompute the coefficients, wherever it falls in a segment.
void PhaserFx::prepare(double sampleRate) {
    sampleRate_ = sampleRate;
    mix_.prepare(sampleRate, 0.02);
    mix_.value = mix_.target;
    phase_ = 0;
    clearChains();
    updatePending_ = true;
}

void PhaserFx::clearChains() {
    for (int c = 0; c < 2; ++c) {
        for (double& s : state_[c]) s = 0;
        last_[c] = 0;
    }
}

// The control work of one segment of `length` frames: the mix glide, the two sweep corners and the
// phase that moves on by the segment.
void PhaserFx::update(uint64_t length) {
    // The mix glides by up to one step a frame of the segment, stopping early once it arrives; the
    // whole segment then uses the one value reached.
    for (uint64_t i = 0; i < length && mix_.value != mix_.target; ++i) mix_.step();
    segmentMix_ = mix_.value;
    const double top = 0.45 * sampleRate_;
    for (int c = 0; c < 2; ++c) {
        // The right channel's phase is a quarter cycle ahead. The sine's −1..1 becomes 0..1 and
        // sets the octave: at depth 1 the peak is 200·2^4.5, about 4525 Hz, and at depth 0.7 about
        // 1775 Hz.
        const double sine = std::sin(2 * std::numbers::pi * (phase_ + 0.25 * c));
        const double hz = std::min(top, 200 * std::exp2((0.5 * sine + 0.5) * 4.5 * depth_));
        const double t = std::tan(std::numbers::pi * hz / sampleRate_);
        // First-order all-pass coefficient from t = tan(π·hz/rate); at a quarter of the rate t is
        // 1 and the coefficient is 0.
        coefficient_[c] = (t - 1) / (t + 1);
    }
    // The phase moves by the whole segment even when the block ends inside it, so the sweep stays
    // tied to the sample clock.
    phase_ += double(length) * rate_ / sampleRate_;
    phase_ -= std::floor(phase_);
    updatePending_ = false;
}

void PhaserFx::process(const ProcessBlock& block) {
    const float* s = block.settings;
    const double rate = double(s[Rate]);
    // A NaN fails both comparisons and becomes 0.01 Hz.
    rate_ = rate > 10 ? 10.0 : (rate >= 0.01 ? rate : 0.01); // NaN too
    const double depth = double(s[Depth]);
    // Depth, feedback and mix read a NaN or a negative value as 0.
    depth_ = depth >= 0 ? std::min(depth, 1.0) : 0.0;
    const double feedback = double(s[Feedback]);
    feedback_ = feedback >= 0 ? std::min(feedback, 0.9) : 0.0;
    const double mix = double(s[Mix]);
    mix_.target = mix >= 0 ? std::min(mix, 1.0) : 0.0;
    if (!started_) {
        mix_.value = mix_.target;
        phase_ = 0;
        clearChains();
        updatePending_ = true;
        started_ = true;
    }

    const float* in[2] = {block.inputs[InLeft], block.inputs[InRight]};
    float* out[2] = {block.outputs[OutLeft], block.outputs[OutRight]};
    const auto frames = uint64_t(block.frames);
    for (uint64_t k = 0; k < frames;) {
        // The position inside the segment comes from the absolute sample time. For example,
        // sampleTime 40 gives pos 8, so this piece runs at most 8 frames up to the segment border
        // at 48.
        const uint64_t pos = (block.sampleTime + k) % segment;
        const uint64_t length = segment - pos;
        const uint64_t size = std::min(length, frames - k);
        // update gets the full remaining segment length, so the glide and the phase cover the
        // segment even when it ends in the next block.
        if (pos == 0 || updatePending_) update(length);
        const double m = segmentMix_;
        const double dry = 1 - 0.5 * m;
        const double wet = 0.5 * m;
        for (int c = 0; c < 2; ++c) {
            const double a = coefficient_[c];
            double* st = state_[c];
            double last = last_[c];
            for (uint64_t j = k; j < k + size; ++j) {
                const double input = double(in[c][j]);
                // The chain input is the new sample plus feedback times the chain's previous
                // output.
                double x = input + feedback_ * last;
                for (int i = 0; i < stages; ++i) {
                    // Transposed first-order all-pass: y = a·x + s, then s = x − a·y.
                    const double y = a * x + st[i];
                    st[i] = x - a * y;
                    x = y;
                }
                last = x;
                // The exact comparison to zero lets the input pass bit for bit when the mix is
                // off.
                out[c][j] = m == 0 ? in[c][j] : float(input * dry + x * wet);
            }
            last_[c] = last;
        }
        // Cleaning happens only when this piece reaches the segment border, so results do not
        // depend on where blocks split.
        if (frames - k >= length) {
            for (int c = 0; c < 2; ++c) {
                for (double& v : state_[c]) v = cleaned(v);
                last_[c] = cleaned(last_[c]);
            }
        }
        k += size;
    }
}

void PhaserFx::swapState(Module& other) {
    // The other module must be a PhaserFx.
    auto& that = static_cast<PhaserFx&>(other);
    std::swap(sampleRate_, that.sampleRate_);
    std::swap(mix_, that.mix_);
    std::swap(phase_, that.phase_);
    std::swap(rate_, that.rate_);
    std::swap(depth_, that.depth_);
    std::swap(feedback_, that.feedback_);
    std::swap(state_, that.state_);
    std::swap(last_, that.last_);
    std::swap(segmentMix_, that.segmentMix_);
    std::swap(coefficient_, that.coefficient_);
    std::swap(updatePending_, that.updatePending_);
    std::swap(started_, that.started_);
}

} // namespace se::graph
