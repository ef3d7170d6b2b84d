// The per-voice amplifier: in × gain × gain2 × a smoothed level.
#pragma once

#include "modules/Module.h"

namespace se::graph {

// "vca@1". The level setting glides with a 10 ms one-pole; the first block starts on it with no ramp.
class Vca : public Module {
public:
    // Port and setting indices, in registry order.
    enum Input { In, Gain, Gain2 };
    enum Output { Out };
    enum Setting { Level };

    // Loading thread: derives the 10 ms smoothing coefficient.
    void prepare(double sampleRate) override;
    // Audio thread.
    void process(const ProcessBlock& block) override;
    // Audio thread: exchanges coefficient, level and started flag, so a ramp continues in a new graph.
    void swapState(Module& other) override;

private:
    double coefficient_ = 0;
    double level_ = 0;     // smoothed value of the level setting
    bool started_ = false; // false until the first block
};

} // namespace se::graph
