// The head of every voice: publishes the voice record as signals, with glide, bend and smoothing.
#pragma once

#include "modules/Module.h"

namespace se::graph {

// "voice@1". Reads the section record of each block and writes the gliding, bent frequency, the
// gate, the smoothed velocity, the note number and the smoothed mod wheel. The note allocation that
// the `mode` setting chooses is the engine's; this module never reads `mode` or its notes input.
class VoiceSource : public Module {
public:
    // Port and setting indices, in registry order.
    enum Output { Freq, Gate, Velocity, Note, Mod };
    enum Setting { ModeSetting, Glide };

    // Loading thread: stores the rate and derives the 1 ms smoothing coefficient.
    void prepare(double sampleRate) override;
    // Audio thread: a start from silence (flags 1) makes the next block begin on its targets.
    void start(int32_t flags) override;
    // Audio thread.
    void process(const ProcessBlock& block) override;
    // Audio thread: exchanges the whole running state with the outgoing graph's VoiceSource.
    void swapState(Module& other) override;

private:
    double sampleRate_ = 48000;
    double smoothing_ = 1.0; // one-pole coefficient of a 1 ms time constant
    double bendRatio_ = 1.0; // smoothed frequency factor of the pitch bend
    double mod_ = 0;         // smoothed mod wheel
    double logPitch_ = 0;    // gliding pitch, log2 of Hz
    double velocity_ = 0;    // smoothed velocity
    uint8_t snap_ = 1;       // 1: the next block jumps every smoothed value to its target
};

} // namespace se::graph
