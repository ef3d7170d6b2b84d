/*
 * Produces per-voice pitch variance from a 64-bit generator seeded per voice: seed draws the fixed
 * offset and the walk's first target, and process draws a new target every 64 frames, ramping
 * linearly from the previous target to it.
 */
#include "modules/modulators/VarianceModule.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace se::graph {

namespace {

constexpr int32_t walkStep = 64; // frames from one target of the walk to the next

double withinThree(double x) {
    return std::clamp(x, -3.0, 3.0);
}

} // namespace

void VarianceModule::prepare(double sampleRate) {
    sampleRate_ = sampleRate;
}

double VarianceModule::uniform() {
    uint64_t s = state_;
    s ^= s >> 12;
    s ^= s << 25;
    s ^= s >> 27;
    state_ = s;
    // Keeps the top 53 bits scaled by 2^-53, a double in [0, 1).
    return double((s * 0x2545f4914f6cdd1dULL) >> 11) * 0x1p-53;
}

double VarianceModule::normal() {
    const double u1 = uniform(), u2 = uniform();
    // The floor on u1 avoids log 0 and bounds a draw near 7.4 deviations before the clamp.
    return std::cos(2 * 3.141592653589793 * u2) * std::sqrt(-2 * std::log(std::max(u1, 1e-12)));
}

void VarianceModule::seed(uint64_t value) {
    // Setting bit 0 keeps the state non-zero; a zero state would stay zero.
    state_ = value | 1;
    offset_ = withinThree(normal());
    target_ = previous_ = withinThree(normal());
}

void VarianceModule::process(const ProcessBlock& block) {
    const float* settings = block.settings;
    // Per-step correlation for time constant Time (at least 50 ms); e.g. 48 kHz and 1 s give
    // exp(−64/48000) ≈ 0.9987, and the innovation √(1 − c²) ≈ 0.052 keeps unit variance.
    const double correlation = std::exp(-double(walkStep) / sampleRate_ / std::max(double(settings[Time]), 0.05));
    const double innovation = std::sqrt(1 - correlation * correlation);
    const auto offset = float(double(settings[Spread]) * offset_ / 1200);
    const float wander = settings[Wander] / 1200;
    float* out = block.outputs[Out];
    float* offsets = block.outputs[Offset];
    float* drifts = block.outputs[Drift];
    for (int32_t i = 0; i < block.frames; ++i) {
        // counter_ persists across blocks, so targets stay 64 frames apart whatever the block
        // size.
        if (counter_ == 0) {
            previous_ = target_;
            target_ = withinThree(normal() * innovation + target_ * correlation);
        }
        const float t = float(counter_) * (1.0f / walkStep);
        const double x = double(t) * (target_ - previous_) + previous_;
        const float drift = float(x) * wander;
        drifts[i] = drift;
        offsets[i] = offset;
        out[i] = drift + offset;
        counter_ = (counter_ + 1) % walkStep;
    }
}

void VarianceModule::swapState(Module& other) {
    auto& that = static_cast<VarianceModule&>(other);
    std::swap(sampleRate_, that.sampleRate_);
    std::swap(state_, that.state_);
    std::swap(offset_, that.offset_);
    std::swap(target_, that.target_);
    std::swap(previous_, that.previous_);
    std::swap(counter_, that.counter_);
}

} // namespace se::graph
