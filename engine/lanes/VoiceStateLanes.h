// The lane kernels of the voice kinds whose voices a lane renders one at a time, each lane keeping its
// own voice's state alone: the oversampled ladder and the shaper.
#pragma once

#include "lanes/PerLane.h"
#include "modules/filters/LadderFilters.h"
#include "modules/shapers/Shaper.h"

namespace se::graph {

// A lane of "filter.ladder@2": renders as the per-voice `VintageLadderFilter` renders its voice,
// through the same code; the rate and the glide's coefficient are shared, and what a call reads from
// its settings lives on the stack of the call.
struct VintageLadderLane {
    using Shared = LadderRate;
    static constexpr int32_t inputs = 3, outputs = 1;

    LadderFront front;
    VintageLadderVoice filter;

    // From the initial cutoff, the filter cleared.
    void prepare() {
        front.cutoff = LadderFront{}.cutoff;
        front.recompute = true;
        filter.clear();
    }
    // A start from silence restarts the lane at its next call.
    void start(bool fromSilence) {
        if (fromSilence) front.restart = true;
    }
    void process(const ProcessBlock& block, const LadderRate& rate) {
        VintageLadderFilter::render(front, filter, rate, block);
    }
};
using VintageLadderLanes = SharedRateLanes<VintageLadderLane>;

// A lane of "shaper@1": the per-voice `Shaper`'s states at the kernel's rate.
struct ShaperLane {
    struct Shared {
        double sampleRate = 48000;
        void prepare(double rate) { sampleRate = rate; }
    };
    static constexpr int32_t inputs = 1, outputs = 1;

    ShaperVoice voice;

    void prepare() {}
    void start(bool) {}
    void process(const ProcessBlock& block, const Shared& shared) { voice.process(block, shared.sampleRate); }
};
using ShaperLanes = SharedRateLanes<ShaperLane>;

} // namespace se::graph
