/*
 * Scales each lane as level times in times gain times gain2. The level is a one-pole glide toward
 * the Level setting, kept per lane across calls. A steady input is read through a stride of 0, so
 * frame 0 serves every frame. When every lane already sits on the target, the plain product runs:
 * one flat loop, eight-lane vectors, or per-lane loops. Otherwise each sample steps the glide.
 * Only active lanes keep their level and are marked started.
 */
#include "lanes/VcaLanes.h"

#include <cmath>
#include <cstring>
#include <utility>

namespace se::graph {

// A one-pole coefficient whose time constant is 0.01 s of samples: at 48000 Hz that is 480
// samples, giving about 0.00208.
void VcaLanes::prepare(double sampleRate) {
    glide_ = 1.0 - std::exp(-1.0 / (0.01 * sampleRate));
}

void VcaLanes::swapState(LaneKernel& other) {
    auto& that = static_cast<VcaLanes&>(other);
    std::swap(glide_, that.glide_);
    std::swap(level_, that.level_);
    std::swap(started_, that.started_);
}

template <int W>
void VcaLanes::renderVectorized(const LaneBlock& block) {
    const double target = block.settings[Level];
    const float* in = block.inputs[In];
    const float* gain = block.inputs[Gain];
    const float* gain2 = block.inputs[Gain2];
    float* out = block.outputs[Out];
    const int32_t frames = block.frames;
    // A steady input has frame 0 alone: every frame reads it.
    const auto strideOf = [&](int input) {
        // A null steadyInputs means every input has a full W floats per frame.
        return block.steadyInputs != nullptr && block.steadyInputs[input] != 0 ? 0 : W;
    };
    const int32_t strideIn = strideOf(In), strideGain = strideOf(Gain), strideGain2 = strideOf(Gain2);

    double level[W];
    bool settled = true;
    for (int l = 0; l < W; ++l) {
        // An unstarted lane begins on the target rather than gliding toward it.
        level[l] = started_[l] ? level_[l] : target;
        // The fast path runs only when every lane of the width, inactive ones too, is on the
        // target.
        settled = settled && level[l] == target;
    }
    if (settled) {
        // The plain product with the constant level. The runtime never lets an output overlap an input,
        // so the loop needs no test of it.
        const float g = float(target);
        const float* __restrict a = in;
        const float* __restrict b = gain;
        const float* __restrict c = gain2;
        float* __restrict y = out;
        // With no steady input, the interleaved buffers are contiguous, and frames * W products
        // run in one loop.
        if (strideIn == W && strideGain == W && strideGain2 == W) {
            const int32_t total = frames * W;
            for (int32_t i = 0; i < total; ++i) y[i] = g * ((a[i] * b[i]) * c[i]);
        } else if constexpr (W == 8) {
            // Eight lanes a vector, a steady input's one frame loaded again each frame.
            using Frame = float __attribute__((vector_size(32)));
            // Each load reads eight floats at f * stride, so a stride of 0 rereads frame 0.
            for (int32_t f = 0; f < frames; ++f) {
                Frame x, u, v;
                se::dsp::loadVector(x, a + f * strideIn);
                se::dsp::loadVector(u, b + f * strideGain);
                se::dsp::loadVector(v, c + f * strideGain2);
                const Frame product = g * ((x * u) * v);
                se::dsp::storeVector(y + f * 8, product);
            }
        } else {
            for (int32_t f = 0; f < frames; ++f)
                for (int l = 0; l < W; ++l)
                    y[f * W + l] = g * ((a[f * strideIn + l] * b[f * strideGain + l]) * c[f * strideGain2 + l]);
        }
    } else {
        // The product is grouped as in the settled path, so a level that reaches the target gives
        // the same output.
        for (int32_t f = 0; f < frames; ++f) {
            for (int l = 0; l < W; ++l) {
                // A level on its target stays there: the step moves it by 0 and then snaps.
                const double moved = level[l] + (target - level[l]) * glide_;
                // A target of 1 and a moved level of 0.99999995 differ by under 1e-7, so the level
                // becomes exactly 1.
                level[l] = std::fabs(target - moved) < 1e-7 ? target : moved;
                out[f * W + l] = float(level[l]) * ((in[f * strideIn + l] * gain[f * strideGain + l]) *
                                                    gain2[f * strideGain2 + l]);
            }
        }
    }
    for (int l = 0; l < W; ++l) {
        if (!(block.activeLanes & (1u << l))) continue;
        level_[l] = level[l];
        started_[l] = 1;
    }
}

template <int W>
void VcaLanes::render(const LaneBlock& block) {
    renderVectorized<W>(block);
}

template void VcaLanes::render<1>(const LaneBlock&);
template void VcaLanes::render<2>(const LaneBlock&);
template void VcaLanes::render<4>(const LaneBlock&);
template void VcaLanes::render<8>(const LaneBlock&);

} // namespace se::graph
