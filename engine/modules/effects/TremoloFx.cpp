/*
 * Multiplies each channel by a gain driven by a sine whose phase counts cycles from 0 to 1.
 * prepare derives the per-frame coefficient of the depth glide from the rate. The first process
 * call snaps depth to its target and starts the phase at 0; later calls glide toward the target.
 */
#include "modules/effects/TremoloFx.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <utility>

namespace se::graph {

void TremoloFx::prepare(double sampleRate) {
    sampleRate_ = sampleRate;
    // A one-pole step for a 10 ms time constant: at 48 kHz, 1 - e^(-1/480) ≈ 0.002081 per frame.
    coefficient_ = 1 - std::exp(-1 / (0.01 * sampleRate));
}

void TremoloFx::process(const ProcessBlock& block) {
    const float* s = block.settings;
    double rate = double(s[Rate]);
    rate = rate >= 0.1 ? std::min(rate, 12.0) : 0.1; // NaN too
    const double increment = rate / sampleRate_;
    double target = double(s[Depth]);
    target = target >= 0 ? std::min(target, 1.0) : 0.0;
    const bool autoPan = s[Mode] >= 0.5f;
    if (!started_) {
        depth_ = target;
        phase_ = 0;
        started_ = true;
    }
    const float* inL = block.inputs[InLeft];
    const float* inR = block.inputs[InRight];
    float* outL = block.outputs[OutLeft];
    float* outR = block.outputs[OutRight];
    for (int32_t j = 0; j < block.frames; ++j) {
        const double sine = std::sin(2 * std::numbers::pi * phase_);
        depth_ += (target - depth_) * coefficient_;
        // Depth 0.6 swings this gain from 1 at the sine's trough to 0.4 at its crest.
        const double gainLeft = 1 - depth_ * (1 + sine) * 0.5;
        const double gainRight = autoPan ? 1 - depth_ * (1 - sine) * 0.5 : gainLeft;
        const float l = std::isfinite(inL[j]) ? inL[j] : 0.0f;
        const float r = std::isfinite(inR[j]) ? inR[j] : 0.0f;
        outL[j] = float(gainLeft * double(l));
        outR[j] = float(gainRight * double(r));
        phase_ += increment;
        // Keeps the phase within [0, 1) however long the tremolo runs.
        phase_ -= std::floor(phase_);
    }
}

void TremoloFx::swapState(Module& other) {
    auto& that = static_cast<TremoloFx&>(other);
    std::swap(sampleRate_, that.sampleRate_);
    std::swap(coefficient_, that.coefficient_);
    std::swap(depth_, that.depth_);
    std::swap(phase_, that.phase_);
    std::swap(started_, that.started_);
}

} // namespace se::graph
