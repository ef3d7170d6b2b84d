// The phaser of the effect section: six first-order all-pass stages a channel, swept by a sine.
#pragma once

#include <cstdint>

#include "modules/Module.h"
#include "modules/dsp/Smoother.h"

namespace se::graph {

// "fx.phaser@1". Each channel runs through six all-pass stages whose corner sweeps from 200 Hz up
// to 200 × 2^(4.5 × depth) Hz (never above 0.45 of the rate), the right channel a quarter cycle
// ahead, with the chain's output fed back. At "mix" 1 the output is half dry and half chain; at 0 the
// input passes bit for bit. The sweep and the mix are worked out once per 16 frames of the engine's
// sample clock, so how the audio is cut into blocks does not change the sound; at the end of each
// such segment the chains drop denormal, infinite and NaN values.
class PhaserFx : public Module {
public:
    enum Input { InLeft, InRight };
    enum Output { OutLeft, OutRight };
    enum Setting { Rate, Depth, Feedback, Mix };
    static constexpr int32_t stages = 6;
    static constexpr uint64_t segment = 16;

    void prepare(double sampleRate) override;
    void process(const ProcessBlock& block) override;
    // Audio thread: exchanges all state, the started flag included.
    void swapState(Module& other) override;

    double coefficient(int32_t channel) const { return coefficient_[channel]; }
    double segmentMix() const { return segmentMix_; }

private:
    void clearChains();
    void update(uint64_t length);

    double sampleRate_ = 48000;
    dsp::Smoother mix_{1, 0.5, 0.5};
    double phase_ = 0;
    double rate_ = 0.4, depth_ = 0.7, feedback_ = 0.3;
    double state_[2][stages] = {};
    double last_[2] = {};
    double segmentMix_ = 0.5;
    double coefficient_[2] = {};
    bool updatePending_ = true;
    bool started_ = false;
};

} // namespace se::graph
