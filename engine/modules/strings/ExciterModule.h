// The exciter of a resonator: a short burst of noise or a smooth thump on every note and on every
// rising edge of its gate, through a low-pass.
#pragma once

#include <cstdint>

#include "modules/Module.h"

namespace se::graph {

// "exciter@1". A burst lasts "length" seconds (0.5 ms .. 100 ms, at least one sample). Noise rises
// over its attack (an eighth of the burst, at most 0.3 ms) and falls along a half cosine; a thump is
// one half sine. "velocity" sets how much the note's velocity scales the level and opens the filter;
// "brightness" sets the two-pole low-pass's cutoff, 120 Hz .. about 20 kHz.
class ExciterModule : public Module {
public:
    // Port and setting indices, in registry order.
    enum Input { Gate };
    enum Output { Out };
    enum Setting { Shape, Length, Brightness, Velocity };

    // Loading thread: keeps the rate, ends any burst and clears the filter.
    void prepare(double sampleRate) override;
    // Audio thread: the next block bursts at its frame 0.
    void start(int32_t flags) override;
    // Audio thread: true during a burst and while the filter still rings.
    bool busy() override;
    // Audio thread.
    void process(const ProcessBlock& block) override;
    // Audio thread: exchanges every field with the other exciter.
    void swapState(Module& other) override;

    // ---- Readings -------------------------------------------------------------------------------
    int32_t burstLength() const { return length_; }
    int32_t attack() const { return attack_; }
    int32_t position() const { return position_; }

private:
    void trigger(const ProcessBlock& block);
    void renderBurst(float* out, int32_t count);

    double sampleRate_ = 48000;
    int32_t thump_ = 0;
    int32_t position_ = 0;
    int32_t length_ = 0;
    int32_t attack_ = 1;
    float level_ = 1;
    float k1_ = 1, k2_ = 0, k3_ = 0;
    float s1_ = 0, s2_ = 0;
    uint32_t noise_ = 625341585u;
    bool triggerPending_ = false;
    bool gateWasHigh_ = false;
};

} // namespace se::graph
