// The lane kernel of "vca@1": the voice amplifier for eight voices side by side.
#pragma once

#include "modules/dsp/Vectorize.h"
#include "lanes/LaneKernel.h"

namespace se::graph {

// "vca@1": in x gain x gain2 x a level that glides over 10 ms when the "level" setting changes. A lane
// takes the level at once on its first rendered block. Computes per lane what the per-voice `Vca`
// computes for its voice.
class VcaLanes : public LaneKernelOf<VcaLanes> {
public:
    // Every call writes every lane of the width, inactive lanes too (their buffers may be shared).
    static constexpr bool writesEveryLane = true;
    // Port and setting indices, in registry order.
    enum Input { In, Gain, Gain2 };
    enum Output { Out };
    enum Setting { Level };

    // Loading thread: derives the 10 ms glide coefficient.
    void prepare(double sampleRate) override;
    // Audio thread: exchanges coefficient, levels and started flags.
    void swapState(LaneKernel& other) override;
    // Plan building: every input is read from frame 0 alone when it holds.
    bool takesSteadyInput(int input) const override {
        (void)input;
        return true;
    }

    // Audio thread: one block of W lanes (LaneKernelOf); only active lanes keep their level.
    template <int W>
    void render(const LaneBlock& block);

private:
    // The body of render, compiled for more than one instruction set. Called only from its own file,
    // where its copies live.
    template <int W>
    SE_VECTOR_CLONES void renderVectorized(const LaneBlock& block);

    double glide_ = 0;
    double level_[8] = {};
    uint8_t started_[8] = {};
};

} // namespace se::graph
