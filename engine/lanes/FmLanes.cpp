#include "lanes/FmLanes.h"

// The recurrence's helpers return vectors; they are always inlined, so no vector crosses a call between
// copies compiled for different instruction sets and the warning on vector results does not apply.
#pragma GCC diagnostic ignored "-Wpsabi"

namespace se::graph {

void FmLanes::prepare(double sampleRate) {
    lanes_.prepare(sampleRate);
}

void FmLanes::start(int lane, bool fromSilence) {
    lanes_.start(lane, fromSilence ? 1 : 0);
}

void FmLanes::swapState(LaneKernel& other) {
    lanes_.swap(static_cast<FmLanes&>(other).lanes_);
}

template <int W>
void FmLanes::render(const LaneBlock& block) {
    const float* table = block.laneTable->values;
    lanes_.render<W>(block.inputs, block.outputs[0], block.settings, block.frames, block.activeLanes, table + 2 * 8,
                     table + 4 * 8, block.sampleTime, block.eventPlayed);
}

template void FmLanes::render<1>(const LaneBlock&);
template void FmLanes::render<2>(const LaneBlock&);
template void FmLanes::render<4>(const LaneBlock&);
template void FmLanes::render<8>(const LaneBlock&);

} // namespace se::graph
