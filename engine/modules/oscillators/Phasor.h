// A ramp from 0 up to 1 at the frequency of its input: the phase source of the two-module sine voice.
#pragma once

#include "modules/Module.h"

namespace se::graph {

// "osc.phasor@1".
class Phasor : public Module {
public:
    // Port indices, in registry order.
    enum Input { Freq };
    enum Output { Out };

    // Loading thread: stores the rate.
    void prepare(double sampleRate) override;
    // Audio thread: a start from silence restarts the ramp at 0; a retrigger leaves it running.
    void start(int32_t flags) override;
    // Audio thread: writes the phase of each frame before it advances by freq / rate.
    void process(const ProcessBlock& block) override;
    // Audio thread: exchanges rate and phase with the outgoing graph's Phasor.
    void swapState(Module& other) override;

private:
    double sampleRate_ = 48000;
    double phase_ = 0; // cycles, in [0, 1)
};

} // namespace se::graph
