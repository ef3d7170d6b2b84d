/*
 * Runs a host effect in place: the inputs are copied to the outputs, parameter changes are sent,
 * then the plug-in renders over those buffers with no events.
 */
#include "modules/hosted/HostedEffectModule.h"

#include <algorithm>

namespace se::graph {

void HostedEffectModule::process(const ProcessBlock& block) {
    const int32_t frames = block.frames;
    float* left = block.outputs[Left];
    float* right = block.outputs[Right];
    if (frames > 0) {
        std::copy_n(block.inputs[InLeft], frames, left);
        std::copy_n(block.inputs[InRight], frames, right);
    }
    sendParameterChanges(frames);
    if (render != nullptr && frames > 0)
        render(userData, nullptr, 0, transport, left, right, static_cast<uint32_t>(frames));
    // Events queued for this node are dropped unheard each block.
    eventCount = 0;
}

void HostedEffectModule::release(float* left, float* right, int32_t frames) {
    (void)left;
    (void)right;
    (void)frames;
}

} // namespace se::graph
