// The classic attack, decay, sustain, release envelope with straight-line segments.
#pragma once

#include "modules/Module.h"

namespace se::graph {

// "env.adsr@1". A gate above 0.5 opens it; decay and release can be note lengths of the song's tempo.
// Keeps its voice busy until the release has reached 0.
class Adsr : public ClockedModule {
public:
    // Port and setting indices, in registry order.
    enum Input { Gate };
    enum Output { Out };
    enum Setting { Attack, Decay, Sustain, Release, DecaySync, ReleaseSync };

    enum Stage : int32_t { Idle = 0, Attacking = 1, Decaying = 2, Releasing = 3 };

    // Loading thread: stores the rate.
    void prepare(double sampleRate) override;
    // Audio thread: every note restarts the attack from the present level, whatever the flags.
    void start(int32_t flags) override;
    // Audio thread: true until the release has reached 0.
    bool busy() override;
    // Audio thread.
    void process(const ProcessBlock& block) override;
    // Audio thread: exchanges rate, level, stage and gate memory; each module keeps its own transport.
    void swapState(Module& other) override;

private:
    double sampleRate_ = 48000;
    double level_ = 0;
    int32_t stage_ = Idle;
    bool previousGate_ = false;
};

} // namespace se::graph
