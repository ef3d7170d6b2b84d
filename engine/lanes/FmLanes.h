// The lane kernel of "fm.op@1": the FM operator for eight voices side by side.
#pragma once

#include "lanes/LaneKernel.h"
#include "modules/fm/FmOperatorLanes.h"

namespace se::graph {

// Renders each lane exactly as the per-voice `FmOperatorModule` renders its voice; width 4 steps four
// lanes to a vector, width 8 eight (with AVX-512) or twice four, with the recurrence's state in
// registers across the call.
class FmLanes : public LaneKernelOf<FmLanes> {
public:
    // Every call writes every lane of the width, inactive lanes too: they run at a level of 0 and keep
    // none of their state.
    static constexpr bool writesEveryLane = true;
    // Loading thread: the rate's constants; every lane back at rest.
    void prepare(double sampleRate) override;
    // Audio thread: a start from silence resets the lane at its next active call.
    void start(int lane, bool fromSilence) override;
    // Audio thread: exchanges every lane's state with the other graph's kernel.
    void swapState(LaneKernel& other) override;

    // Audio thread: one block of W lanes (LaneKernelOf).
    template <int W>
    void render(const LaneBlock& block);

    const FmOperatorLanes<8>& core() const { return lanes_; }
    // For tests and benchmarks (their switches).
    FmOperatorLanes<8>& core() { return lanes_; }

private:
    FmOperatorLanes<8> lanes_;
};

} // namespace se::graph
