// The lane kernel of "filter.ladder@2": the oversampled ladder for eight voices, one voice at a time.
#pragma once

#include "lanes/LaneKernel.h"
#include "lanes/PerLane.h"
#include "modules/filters/LadderFilters.h"

#include <utility>

namespace se::graph {

// Renders each lane as the per-voice `VintageLadderFilter` renders its voice, through the same code;
// what the voices share (the rate and the glide's coefficient) is kept once, and what a call reads
// from its settings lives on the stack of the call, so that a lane keeps only its voice's state.
class VintageLadderLanes : public LaneKernel {
public:
    // Every call writes every lane of the width: an inactive lane's output is silent.
    static constexpr bool writesEveryLane = true;

    // Loading thread: the rate; every lane restarts from the initial cutoff with its filter cleared.
    void prepare(double sampleRate) override {
        rate_.prepare(sampleRate);
        for (Lane& lane : lanes_) {
            lane.front.cutoff = LadderFront{}.cutoff;
            lane.front.recompute = true;
            lane.filter.clear();
        }
    }
    // Audio thread: a start from silence restarts the lane at its next call.
    void start(int lane, bool fromSilence) override {
        if (fromSilence) lanes_[lane].front.restart = true;
    }
    // Audio thread: exchanges every lane's state with the other graph's kernel.
    void swapState(LaneKernel& other) override {
        auto& that = static_cast<VintageLadderLanes&>(other);
        std::swap(rate_, that.rate_);
        std::swap(lanes_, that.lanes_);
    }
    // Audio thread: the active lanes in order, each as one voice (renderLaneByLane).
    void process(const LaneBlock* block) override {
        renderLaneByLane(block, 3, 1, [this](int l, const ProcessBlock& voice) {
            VintageLadderFilter::render(lanes_[l].front, lanes_[l].filter, rate_, voice);
        });
    }

private:
    struct Lane {
        LadderFront front;
        VintageLadderVoice filter;
    };

    LadderRate rate_;
    Lane lanes_[8];
};

} // namespace se::graph
