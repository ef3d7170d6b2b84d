// A plug-in effect of the host inside a patch: the plug-in processes the two channels in place.
#pragma once

#include "modules/hosted/HostedInstrumentModule.h"

namespace se::graph {

// "au.effect@1". Shares the instrument's fields; renders with no events and passes its input
// through unchanged when no render function is bound.
class HostedEffectModule : public HostedInstrumentModule {
public:
    // Port indices, in registry order (the outputs are the instrument's Left and Right).
    enum Input { InLeft, InRight };

    ~HostedEffectModule() override = default;

    // Audio thread: copies the inputs to the outputs and lets the plug-in process them in place.
    void process(const ProcessBlock& block) override;
    // Audio thread: an effect holds no notes; does nothing.
    void release(float* left, float* right, int32_t frames) override;
};

} // namespace se::graph
