#include "modules/oscillators/Phasor.h"

#include <cmath>
#include <utility>

namespace se::graph {

void Phasor::prepare(double sampleRate) {
    sampleRate_ = sampleRate;
}

void Phasor::start(int32_t flags) {
    if (flags != 0) phase_ = 0;
}

void Phasor::process(const ProcessBlock& block) {
    const float* freq = block.inputs[Freq];
    float* out = block.outputs[Out];
    for (int32_t i = 0; i < block.frames; ++i) {
        out[i] = static_cast<float>(phase_);
        phase_ += static_cast<double>(freq[i]) / sampleRate_;
        phase_ -= std::floor(phase_);
        // A tiny negative phase wraps to 1 - tiny, which rounds to 1: that is the start of the cycle.
        // A frequency that is not finite restarts the cycle rather than leaving the phase NaN for good.
        if (!(phase_ >= 0 && phase_ < 1.0)) phase_ = 0;
    }
}

void Phasor::swapState(Module& other) {
    auto& that = static_cast<Phasor&>(other);
    std::swap(sampleRate_, that.sampleRate_);
    std::swap(phase_, that.phase_);
}

} // namespace se::graph
