// Per-voice variance: a fixed random offset and a slow random walk, as the tuning of an analog
// polyphonic instrument differs from voice to voice.
#pragma once

#include "modules/Module.h"

#include <cstdint>

namespace se::graph {

// "mod.variance@1". The offset (in standard deviations, fixed per node and voice by the seed) and the
// walk (a first-order autoregressive process of unit variance, one step per 64 frames, its targets joined
// by straight lines) are both held within three standard deviations; `spread` and `wander` give their
// standard deviations in cents. Outputs are in octaves: `out` = `offset` + `drift`.
class VarianceModule : public Module {
public:
    enum Output { Out, Offset, Drift };
    enum Setting { Spread, Wander, Time };

    // Loading thread.
    void prepare(double sampleRate) override;
    // Loading thread: the voice's generator, its offset and the walk's first target.
    void seed(uint64_t value) override;
    // Audio thread.
    void process(const ProcessBlock& block) override;
    // Audio thread: exchanges everything.
    void swapState(Module& other) override;

    double offsetDeviations() const { return offset_; }

private:
    double normal();
    double uniform();

    double sampleRate_ = 48000;
    uint64_t state_ = 0x9e3779b97f4a7c15u;
    double offset_ = 0;
    double target_ = 0;
    double previous_ = 0;
    int32_t counter_ = 0;
};

} // namespace se::graph
