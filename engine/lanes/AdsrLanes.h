// The lane kernel of "env.adsr@1": linear attack, decay, sustain and release for eight voices.
#pragma once

#include "lanes/LaneKernel.h"
#include "modules/dsp/Vectorize.h"

namespace se::graph {

// Computes per lane what the per-voice `Adsr` computes for its voice: a gate above 0.5 opens it,
// every start restarts the attack from the present level, decay and release may be note lengths of the
// song's tempo. A lane stays busy until its release has reached 0. Follows the song clock.
class AdsrLanes : public LaneKernelOf<AdsrLanes> {
public:
    // Every call writes every lane of the width, inactive lanes too (their buffers may be shared).
    static constexpr bool writesEveryLane = true;
    // Port and setting indices, in registry order.
    enum Input { Gate };
    enum Output { Out };
    enum Setting { Attack, Decay, Sustain, Release, DecaySync, ReleaseSync };

    // Loading thread: stores the rate.
    void prepare(double sampleRate) override;
    // Audio thread: the lane attacks from its present level, whatever the flag.
    void start(int lane, bool fromSilence) override;
    // Audio thread: true until the lane's release has reached 0.
    bool busy(int lane) override;
    // Audio thread: exchanges rate, levels, stages and gate memories; each kernel keeps its clock.
    void swapState(LaneKernel& other) override;
    void setClock(const se_host_transport* transport) override;
    bool isClocked() override;
    // Plan building: the gate is read from frame 0 alone when it holds.
    bool takesSteadyInput(int input) const override { return input == Gate; }

    // Audio thread: one block of W lanes (LaneKernelOf). Every lane of the width is computed; only the
    // active lanes keep what was computed.
    template <int W>
    void render(const LaneBlock& block);

private:
    // The body of render, compiled for more than one instruction set. Called only from its own file,
    // where its copies live.
    template <int W>
    SE_VECTOR_CLONES void renderVectorized(const LaneBlock& block);

    // Inlined into renderVectorized's copies, so that it has their instruction set.
    template <int W>
    [[gnu::always_inline]] static inline bool steady(const float* gate, int32_t frames, const double* level,
                                                     const double* stage, const double* open, double hold);

    // Stages, held as doubles like the level so that all lanes step together.
    static constexpr double idle = 0, attacking = 1, decaying = 2, releasing = 3;

    const se_host_transport* clock_ = nullptr;
    double rate_ = 48000;
    alignas(64) double level_[8] = {};
    alignas(64) double stage_[8] = {};
    alignas(64) double open_[8] = {}; // 1 when the gate was above 0.5 at the lane's last rendered frame
};

} // namespace se::graph
