/*
 * Multiplies the input by both gain inputs and by a level setting. The level glides toward its
 * target sample by sample, so a change in the setting doesn't step.
 */
#include "modules/amp/Vca.h"

#include <cmath>
#include <utility>

namespace se::graph {

void Vca::prepare(double sampleRate) {
    // At 48 kHz this is 1 − e^(−1/480) ≈ 0.00208, so the level covers about 63% of a step in 480
    // samples.
    coefficient_ = 1.0 - std::exp(-1.0 / (0.01 * sampleRate));
}

void Vca::process(const ProcessBlock& block) {
    const double target = block.settings[Level];
    if (!started_) {
        level_ = target;
        started_ = true;
    }
    const float* in = block.inputs[In];
    const float* gain = block.inputs[Gain];
    const float* gain2 = block.inputs[Gain2];
    float* out = block.outputs[Out];
    for (int32_t i = 0; i < block.frames; ++i) {
        if (level_ != target) {
            level_ += (target - level_) * coefficient_;
            // Snaps onto the target once it is close, so the approach ends and later samples skip
            // the glide.
            if (std::fabs(target - level_) < 1e-7) level_ = target;
        }
        out[i] = static_cast<float>(level_) * ((in[i] * gain[i]) * gain2[i]);
    }
}

void Vca::swapState(Module& other) {
    auto& that = static_cast<Vca&>(other);
    std::swap(coefficient_, that.coefficient_);
    std::swap(level_, that.level_);
    std::swap(started_, that.started_);
}

} // namespace se::graph
