// A drum envelope: every hit jumps to full level, holds a few milliseconds and falls exponentially.
#pragma once

#include "modules/Module.h"

namespace se::graph {

// "env.hit@1". A note or a rising gate edge hits; key up is ignored. The level falls by 60 dB in
// the decay time (or the note length of `sync`), and the output is the level times `amount`.
class HitEnvelope : public ClockedModule {
public:
    // Port and setting indices, in registry order.
    enum Input { Gate };
    enum Output { Out };
    enum Setting { Hold, Decay, Amount, Sync };

    // Loading thread: stores the rate.
    void prepare(double sampleRate) override;
    // Audio thread: every note hits at the next block, also on a voice that still sounds.
    void start(int32_t flags) override;
    // Audio thread: true while the level is above 1e-5.
    bool busy() override;
    // Audio thread.
    void process(const ProcessBlock& block) override;
    // Audio thread: exchanges the running state; each module keeps its own transport.
    void swapState(Module& other) override;

private:
    double sampleRate_ = 48000;
    double level_ = 0;
    int64_t holdCount_ = 0; // frames still to hold at full level
    uint8_t startFlag_ = 0; // 1: the next block begins with a hit
    bool previousGate_ = false;
};

} // namespace se::graph
