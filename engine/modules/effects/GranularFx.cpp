/*
 * Runs a stereo grain cloud on the mono sum of the two inputs. Each block averages left and right
 * into a scratch buffer. It then builds the cloud's parameters from the settings and renders both
 * outputs, passing the untouched inputs along for the dry part. At most GrainCloud::maxFrames
 * frames are handled per call.
 */
#include "modules/effects/GranularFx.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace se::graph {

uint64_t GranularFx::bytesFor(double sampleRate) {
    return sizeof(GranularFx) + dsp::GrainCloud::bytesFor(sampleRate);
}

void GranularFx::prepare(double sampleRate) {
    sampleRate_ = sampleRate;
    cloud_.prepare(sampleRate);
}

void GranularFx::process(const ProcessBlock& block) {
    // The frame count is capped at the size of the mono buffer; an empty or negative block writes
    // nothing.
    const int32_t frames = std::min(block.frames, dsp::GrainCloud::maxFrames);
    if (frames <= 0) return;
    const float* left = block.inputs[InLeft];
    const float* right = block.inputs[InRight];
    for (int32_t j = 0; j < frames; ++j) mono_[size_t(j)] = (left[j] + right[j]) * 0.5f;

    // fromSettings reads the first seven settings straight from the array, so their indices must
    // stay 0..6.
    static_assert(Grain == 0 && Shimmer == 6, "the settings the grain cloud reads come first");
    const float* s = block.settings;
    const auto parameters = dsp::GrainCloud::fromSettings(s, s[Spread], s[Window], s[Freeze], s[Mix]);
    cloud_.render(mono_.data(), block.outputs[OutLeft], block.outputs[OutRight], frames, parameters, true, left,
                  right);
}

// The other module must be a GranularFx.
void GranularFx::swapState(Module& other) {
    auto& that = static_cast<GranularFx&>(other);
    std::swap(sampleRate_, that.sampleRate_);
    cloud_.swap(that.cloud_);
    std::swap(mono_, that.mono_);
}

} // namespace se::graph
