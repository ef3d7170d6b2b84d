// The lane kernel of "out@1", the voice section's sink.
#pragma once

#include "lanes/LaneKernel.h"

namespace se::graph {

// The engine reads the node's inputs itself and mixes every sounding lane into the stereo output with
// its pan; the kernel has no state and does nothing.
class OutLanes : public LaneKernel {
public:
    void prepare(double sampleRate) override { (void)sampleRate; }
    void process(const LaneBlock* block) override { (void)block; }
    void swapState(LaneKernel& other) override { (void)other; }
};

} // namespace se::graph
