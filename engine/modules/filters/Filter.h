// The per-voice state-variable filter: low-pass, band-pass, high-pass or notch, its cutoff moved by
// an envelope, a modulation input and key tracking.
#pragma once

#include "modules/Module.h"
#include "modules/dsp/Svf.h"

namespace se::graph {

// "filter.svf@1". Cutoff and Q are read once per 16-frame step of the sample clock; g and k ramp
// linearly across the step, so the sound is the same whatever the block sizes.
class Filter : public Module {
public:
    enum Input { In, Env, Mod };
    enum Output { Out };
    enum Setting { Cutoff, Resonance, EnvAmount, Mode, KeyTrack };

    void prepare(double sampleRate) override;
    void start(int32_t flags) override;
    void process(const ProcessBlock& block) override;
    void swapState(Module& other) override;

    const dsp::Svf& core() const { return svf_; }

private:
    dsp::Svf svf_;
    bool restart_ = true;
};

} // namespace se::graph
