// The body of a string instrument: twelve resonances of a guitar, harp, box or violin body mixed
// with the dry string.
#pragma once

#include <cstdint>

#include "modules/Module.h"

namespace se::graph {

// "body@1". Twelve band-passes (trapezoidal state-variable filters), each peaking at its resonance's
// gain, are summed with a share of the dry input and scaled by the model's output gain; "mix" fades
// from the dry input (0, passed through unchanged) to the body (1). "size" scales the body: the
// resonances lie at their model frequency divided by it. A change of model or size takes effect at
// the next block and keeps the resonances ringing.
class BodyModule : public Module {
public:
    // Port and setting indices, in registry order.
    enum Input { In };
    enum Output { Out };
    enum Setting { Model, Size, Mix };

    static constexpr int modeCount = 12;

    struct Resonance {
        float frequency, q, gain;
    };
    struct BodyModel {
        const char* name;
        float directGain, outputGain;
        Resonance modes[modeCount];
    };
    // Guitar, Harp, Box, Violin.
    static const BodyModel models[4];

    // Loading thread: keeps the rate; the next block designs the resonances afresh.
    void prepare(double sampleRate) override;
    // Audio thread: a start from silence clears the resonances.
    void start(int32_t flags) override;
    // Audio thread: true while the peak-hold level is above 0.0001.
    bool busy() override;
    // Audio thread.
    void process(const ProcessBlock& block) override;
    // Audio thread: exchanges every field with the other body.
    void swapState(Module& other) override;

    // ---- Readings -------------------------------------------------------------------------------
    int32_t model() const { return model_; }
    float size() const { return size_; }
    float level() const { return level_; }
    // Sum of the magnitudes of every resonance's state: zero once the body is silent.
    float ringing() const;

private:
    void clear();

    double sampleRate_ = 48000;
    int32_t model_ = -1;
    float size_ = 1;
    float directGain_ = 0.3f;
    float outputGain_ = 1;
    // Per resonance, each quantity in an array of its own so that one sample's twelve filters run side
    // by side: the coefficients a1, a2, g and the band's weight; the two states.
    float a1_[modeCount] = {}, a2_[modeCount] = {}, g_[modeCount] = {}, weight_[modeCount] = {};
    float s1_[modeCount] = {}, s2_[modeCount] = {};
    float level_ = 0;
};

} // namespace se::graph
