/*
 * Each block first turns the settings into smoother targets, and the first block after a start
 * also snaps the state. Per frame, three smoothers step, the classic taps and the bucket taps are
 * read, and the two results are crossfaded by the bucket amount. Only then is the input written
 * into the lines and the phases advanced. swapState moves every running field, including the
 * lines, into another instance, so a rebuilt graph continues where the old one left off.
 */
#include "modules/effects/ChorusFx.h"

#include "modules/dsp/Flush.h"
#include "modules/dsp/SineOfCycles.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <utility>

namespace se::graph {

namespace {

// Rate in cycles per second; centre and depth in milliseconds, turned into samples at prepare and
// on each settings update.
struct BucketMode {
    double rate, centreMs, depthMs;
};
// Modes 1..3: "BBD I", "BBD II", "BBD I+II".
constexpr BucketMode bucketModes[4] = {{0, 0, 0}, {0.513, 3.505, 1.845}, {0.863, 3.505, 1.845}, {9.75, 3.505, 0.2}};

} // namespace

// 17.7 ms covers the longest classic tap (13.7 ms) at full 4 ms depth, plus 8 frames; at 48 kHz
// this gives ceil(849.6) + 8 = 858.
uint64_t ChorusFx::lineCapacity(double sampleRate) { return uint64_t(std::ceil(0.0177 * sampleRate)) + 8; }

uint64_t ChorusFx::bytesFor(double sampleRate) {
    return sizeof(ChorusFx) + 3 * uint64_t(dsp::DelayLine::lengthFor(lineCapacity(sampleRate))) * sizeof(float);
}

void ChorusFx::prepare(double sampleRate) {
    sampleRate_ = sampleRate;
    const uint64_t capacity = lineCapacity(sampleRate);
    left_.size(capacity);
    right_.size(capacity);
    bucketLine_.size(capacity);
    depthSamples_.prepare(sampleRate, 0.02);
    mix_.prepare(sampleRate, 0.01);
    bucket_.prepare(sampleRate, 0.02);
    // One-pole low-pass at min(0.45 × rate, 8 kHz); at 48 kHz this is 1 − exp(−2π/6), about 0.65.
    bucketCoefficient_ = float(1 - std::exp(-2 * std::numbers::pi * std::min(0.45 * sampleRate, 8000.0) / sampleRate));
    rate_ = std::clamp(rate_, 0.0, 10.0);
    increment_ = rate_ / sampleRate;
    depth_ = std::clamp(depth_, 0.0, 1.0);
    // Depth 1 means 4 ms of sweep; at 48 kHz, depth 0.5 gives 96 samples.
    depthSamples_.target = depthSamples_.value = depth_ * 4 * 0.001 * sampleRate;
    centre_[0] = 0.0083 * sampleRate;
    centre_[1] = 0.0111 * sampleRate;
    centre_[2] = 0.0137 * sampleRate;
    // Mode 0 leaves the bucket sweep values as they were; entry 0 of the table is never read.
    if (mode_ > 0) {
        const BucketMode& m = bucketModes[mode_];
        bucketIncrement_ = m.rate / sampleRate;
        bucketCentre_ = m.centreMs * 0.001 * sampleRate;
        bucketDepth_ = m.depthMs * 0.001 * sampleRate;
    }
    mix_.value = mix_.target;
    bucket_.value = bucket_.target;
    phase_ = bucketPhase_ = 0;
    for (float& s : bucketState_) s = 0;
}

void ChorusFx::updateTargets(const float* s) {
    rate_ = std::clamp(double(s[Rate]), 0.0, 10.0);
    // std::clamp passes NaN through, so a NaN setting becomes 0 here.
    if (!(rate_ >= 0)) rate_ = 0;
    increment_ = rate_ / sampleRate_;
    depth_ = std::clamp(double(s[Depth]), 0.0, 1.0);
    if (!(depth_ >= 0)) depth_ = 0;
    depthSamples_.target = depth_ * 4 * 0.001 * sampleRate_;
    const double mix = std::clamp(double(s[Mix]), 0.0, 1.0);
    mix_.target = mix >= 0 ? mix : 0;
    // Rounds to the nearest mode: 1.4 gives trunc(1.9) = 1, and −0.7 gives 0; a NaN setting fails
    // both tests and selects mode 0.
    const double l = std::trunc(double(s[Mode]) + 0.5);
    mode_ = l >= 3 ? 3 : (l > 0 ? int32_t(l) : 0);
    // Any bucket mode fades the bucket path in fully; the 20 ms smoother makes the crossfade.
    bucket_.target = l > 0 ? 1 : 0;
    if (l > 0) {
        const BucketMode& m = bucketModes[mode_];
        bucketIncrement_ = m.rate / sampleRate_;
        bucketCentre_ = m.centreMs * 0.001 * sampleRate_;
        bucketDepth_ = m.depthMs * 0.001 * sampleRate_;
    }
}

void ChorusFx::snap() {
    left_.clear();
    right_.clear();
    bucketLine_.clear();
    depthSamples_.value = depthSamples_.target;
    mix_.value = mix_.target;
    bucket_.value = bucket_.target;
    phase_ = bucketPhase_ = 0;
    for (float& s : bucketState_) s = 0;
}

void ChorusFx::process(const ProcessBlock& block) {
    updateTargets(block.settings);
    // Snapping on the first processed block, not at prepare, makes the glides start at the first
    // block's settings instead of gliding in from defaults.
    if (!started_) {
        snap();
        started_ = true;
    }
    const float* inL = block.inputs[InLeft];
    const float* inR = block.inputs[InRight];
    float* outL = block.outputs[OutLeft];
    float* outR = block.outputs[OutRight];
    const float k = bucketCoefficient_;
    for (int32_t j = 0; j < block.frames; ++j) {
        depthSamples_.step();
        mix_.step();
        bucket_.step();
        const auto b = float(bucket_.value);
        const double depth = depthSamples_.value;
        float tL = 0, tR = 0;
        // The classic voices are skipped once the crossfade is wholly on the bucket path.
        if (b < 1) {
            for (int v = 0; v < 3; ++v) {
                // Voices sit a third of a cycle apart, and the right channel is a quarter cycle
                // ahead of the left.
                double pL = phase_ + v / 3.0;
                if (pL >= 1) pL -= 1;
                double pR = pL + 0.25;
                if (pR >= 1) pR -= 1;
                tL += left_.read(float(centre_[v] + depth * double(dsp::sineOfCycles(float(pL)))));
                tR += right_.read(float(centre_[v] + depth * double(dsp::sineOfCycles(float(pR)))));
            }
        }
        if (b > 0) {
            // Triangle in [−1, 1]: phase 0 gives 1, phase 0.5 gives −1; the two taps move in
            // opposite directions.
            const double tri = 4 * std::fabs(bucketPhase_ - 0.5) - 1;
            const float tap1 = bucketLine_.read(float(bucketCentre_ + tri * bucketDepth_));
            const float tap2 = bucketLine_.read(float(bucketCentre_ - tri * bucketDepth_));
            // Two one-pole stages per tap: states 0–1 feed the left output and states 2–3 the
            // right.
            bucketState_[0] += (tap1 - bucketState_[0]) * k;
            bucketState_[1] += (bucketState_[0] - bucketState_[1]) * k;
            bucketState_[2] += (tap2 - bucketState_[2]) * k;
            bucketState_[3] += (bucketState_[2] - bucketState_[3]) * k;
            for (float& s : bucketState_) s = dsp::flushed(s);
            // The bucket output is scaled by 3 because the mix below divides the sum of three
            // classic voices by 3.
            tL += b * (3 * bucketState_[1] - tL);
            tR += b * (3 * bucketState_[3] - tR);
        }
        const float l = inL[j], r = inR[j];
        // Input enters the lines only after this frame's taps are read.
        left_.put(l);
        right_.put(r);
        bucketLine_.put(0.5f * (l + r));
        left_.advance();
        right_.advance();
        bucketLine_.advance();
        phase_ += increment_;
        if (phase_ >= 1) phase_ -= 1;
        bucketPhase_ += bucketIncrement_;
        if (bucketPhase_ >= 1) bucketPhase_ -= 1;
        const auto m = float(mix_.value);
        // The separate branch keeps the input exact at mix 0, even if a tap held a non-finite
        // value.
        if (m != 0) {
            outL[j] = l * (1 - m) + m * tL * 0.33333334f;
            outR[j] = r * (1 - m) + m * tR * 0.33333334f;
        } else {
            outL[j] = l;
            outR[j] = r;
        }
    }
}

void ChorusFx::swapState(Module& other) {
    // The other module must be a ChorusFx.
    auto& that = static_cast<ChorusFx&>(other);
    std::swap(sampleRate_, that.sampleRate_);
    std::swap(mode_, that.mode_);
    std::swap(bucketPhase_, that.bucketPhase_);
    std::swap(bucketIncrement_, that.bucketIncrement_);
    std::swap(bucketCentre_, that.bucketCentre_);
    std::swap(bucketDepth_, that.bucketDepth_);
    std::swap(bucketCoefficient_, that.bucketCoefficient_);
    std::swap(bucketState_, that.bucketState_);
    bucketLine_.swap(that.bucketLine_);
    std::swap(bucket_, that.bucket_);
    std::swap(rate_, that.rate_);
    std::swap(increment_, that.increment_);
    std::swap(depth_, that.depth_);
    std::swap(phase_, that.phase_);
    std::swap(centre_, that.centre_);
    left_.swap(that.left_);
    right_.swap(that.right_);
    std::swap(depthSamples_, that.depthSamples_);
    std::swap(mix_, that.mix_);
    // Swapping the started flag keeps the receiving instance from snapping and clearing the lines
    // it just took over.
    std::swap(started_, that.started_);
}

} // namespace se::graph
