// The main per-voice oscillator: band-limited sine, saw, pulse and triangle, and white noise.
#pragma once

#include "modules/Module.h"
#include "modules/oscillators/BasicOscillatorVoices.h"

namespace se::graph {

// "osc.basic@1". Follows the song clock for its "beat" offset and "lock" detune. The periodic waves
// run 12 samples late (the band-limiting corrections reach 12 samples back); noise has no delay.
// Renders one voice exactly as one lane of the lane kernel `OscillatorLanes`.
class BasicOscillator : public ClockedModule {
public:
    // Port indices, in registry order; settings as BasicOscillatorVoices::Setting.
    enum Input { Freq, Pitch };
    enum Output { Out };

    // Loading thread: builds the shared tables on first use, stores the rate, holds the frequency to
    // 0..0.45 x rate and restarts the wave at phase 0 with an empty ring.
    void prepare(double sampleRate) override;
    // Audio thread: flags 1 (from silence) restarts the wave at the next block; every start recomputes
    // the lock offset.
    void start(int32_t flags) override;
    // Audio thread.
    void process(const ProcessBlock& block) override;
    // Audio thread: exchanges the whole running state; each module keeps its own transport.
    void swapState(Module& other) override;
    // Loading thread: seeds the generator of "Free" start phases.
    void seed(uint64_t value) override;

private:
    BasicOscillatorVoices<1> voice_;
};

} // namespace se::graph
