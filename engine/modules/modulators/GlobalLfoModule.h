// One low-frequency oscillator for the whole patch.
#pragma once

#include "modules/Module.h"

namespace se::graph {

// "lfo.global@1": runs once in the effect section; its output moves settings of effects through setting
// wires. Six shapes, the last a smooth random drift; random and drift depend only on the cycle number, so
// synced to the song they repeat with the song position.
class GlobalLfoModule : public ClockedModule {
public:
    enum Output { Out };
    enum Setting { Shape, Rate, Depth, Sync, Phase };

    // Loading thread.
    void prepare(double sampleRate) override;
    // Audio thread.
    void process(const ProcessBlock& block) override;
    // Audio thread: takes the other's position and depth over (the other keeps them).
    void swapState(Module& other) override;

    // The random value of cycle k, -1..1.
    static float cycleValue(int64_t k);

private:
    double sampleRate_ = 48000;
    double position_ = 0; // in cycles
    float depth_ = 0;
    bool depthStarted_ = false;
};

} // namespace se::graph
