// The lane kernel of "osc.basic@1": the basic oscillator for eight voices side by side.
#pragma once

#include "lanes/LaneKernel.h"
#include "modules/oscillators/BasicOscillatorVoices.h"

namespace se::graph {

// Renders each lane exactly as the per-voice `BasicOscillator` renders its voice: the periodic waves
// band-limited and 12 samples late, noise at once. Follows the song clock.
class OscillatorLanes : public LaneKernelOf<OscillatorLanes> {
public:
    // Every call writes every lane of the width, inactive lanes too: the ring of every lane is read out
    // (a lane outside the mask gets no new corrections), and noise steps every lane's generator.
    static constexpr bool writesEveryLane = true;
    // Loading thread: shared tables, rate and coefficients; every lane at phase 0 with an empty ring.
    void prepare(double sampleRate) override;
    // Audio thread: a start from silence resets the lane at its next rendered chunk; every start
    // recomputes the lane's lock offset.
    void start(int lane, bool fromSilence) override;
    // Audio thread: exchanges every lane's state; each kernel keeps its own clock.
    void swapState(LaneKernel& other) override;
    void setClock(const se_host_transport* transport) override;
    bool isClocked() override;
    // Loading thread: the lane's generator of "Free" start phases.
    void seed(int lane, uint64_t value) override;

    // Audio thread: one block of W lanes (LaneKernelOf).
    template <int W>
    void render(const LaneBlock& block);

private:
    BasicOscillatorVoices<8> voices_;
    const se_host_transport* clock_ = nullptr;
};

} // namespace se::graph
