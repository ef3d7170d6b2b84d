// The lane kernel of "voice@1": the voices' note values as signals, eight voices side by side.
#pragma once

#include "modules/dsp/Vectorize.h"
#include "lanes/LaneKernel.h"

namespace se::graph {

// For each active lane: the frequency with pitch bend and portamento, the gate, the velocity, the note
// number and the mod wheel, computed exactly as the per-voice `VoiceSource` computes them. Bend, mod
// and velocity glide with a 1 ms one-pole; the pitch glides in octaves over the "glide" time. A lane
// started from silence takes every value at once.
class VoiceLanes : public LaneKernel {
public:
    // Every call writes every lane of the width, inactive lanes too (their buffers may be shared).
    static constexpr bool writesEveryLane = true;
    // Port and setting indices, in registry order.
    enum Output { Freq, Gate, Velocity, Note, Mod };
    enum Setting { ModeSetting, Glide };

    // Every lane at bend ratio 1, with a snap pending.
    VoiceLanes();

    // Loading thread: stores the rate and derives the 1 ms smoothing coefficient.
    void prepare(double sampleRate) override;
    // Audio thread: a start from silence makes the lane's next block begin on its targets.
    void start(int lane, bool fromSilence) override;
    // Audio thread: active lanes only, any width.
    void process(const LaneBlock* block) override;
    // Audio thread: exchanges every field with the outgoing graph's VoiceLanes.
    void swapState(LaneKernel& other) override;

private:
    // The body of process, compiled for more than one instruction set. Called only from its own file,
    // where its copies live.
    SE_VECTOR_CLONES void render(const LaneBlock& block);

    double rate_ = 48000;
    double smoothing_ = 1.0; // before prepare, the values follow their targets at once
    double ratio_[8];        // smoothed frequency factor of the pitch bend
    double wheel_[8];        // smoothed mod wheel
    double octaves_[8];      // gliding pitch, log2 of Hz
    double strength_[8];     // smoothed velocity
    uint8_t snap_[8];        // 1: the next block jumps every value to its target
    // The last bend and frequency (NaN before the first block) and what they give: exp2(bend / 12)
    // and log2 of the frequency.
    float bendKey_[8];
    float frequencyKey_[8];
    double bendRatio_[8];
    double frequencyOctaves_[8];
};

} // namespace se::graph
