// The lane kernel of "filter.svf@1": the state-variable filter for eight voices side by side.
#pragma once

#include "lanes/LaneKernel.h"
#include "modules/dsp/Vectorize.h"

#include <cstdint>

namespace se::graph {

// Computes per lane what the per-voice `Filter` computes for its voice, with the same expressions in
// the same order (dsp::Svf and its mappings). Cutoff and Q are read once per 16 frames of the sample
// clock, and besides at the first frame of a call after a start from silence, `prepare` or an event;
// g and k ramp linearly to the values read, landing on them at the 16-frame boundary.
class SvfLanes : public LaneKernelOf<SvfLanes> {
public:
    // Every call writes every lane of the width, inactive lanes too (their buffers may be shared).
    static constexpr bool writesEveryLane = true;
    // Port and setting indices, in registry order.
    enum Input { In, Env, Mod };
    enum Output { Out };
    enum Setting { Cutoff, Resonance, EnvAmount, Mode, KeyTrack };

    SvfLanes();

    // Loading thread (a new kernel): the glide coefficient; every lane starts from the initial cutoff and Q.
    void prepare(double sampleRate) override;
    // Audio thread: a start from silence restarts the lane at its next active call.
    void start(int lane, bool fromSilence) override;
    // Audio thread: exchanges every lane's filter with the other graph's kernel.
    void swapState(LaneKernel& other) override;

    // Audio thread: one block of W lanes (LaneKernelOf). Every lane of the width is computed; only the
    // active lanes keep what was computed.
    template <int W>
    void render(const LaneBlock& block);

private:
    // The body of render for one response (0 low-pass .. 3 notch), compiled for more than one
    // instruction set. Called only from its own file, where its copies live.
    template <int W, int Response>
    SE_VECTOR_CLONES void renderResponse(const LaneBlock& block);

    // A read of `lane` at element `at` of the block's buffers: the values g and k reach at the step's
    // end, `rest` frames away, and the per-frame steps from g and k to them.
    void read(const LaneBlock& block, int lane, int32_t at, int32_t rest, float keyTrack, double g, double k,
              double& dg, double& dk);

    double rate_ = 48000;
    // The glides of cutoff (in octaves) and Q toward the call's settings: one coefficient, the same for
    // both and every lane, and each lane's values.
    double glide_ = 1;
    alignas(64) double cutoff_[8];
    alignas(64) double q_[8];
    alignas(64) double g_[8] = {};
    alignas(64) double k_[8] = {};
    alignas(64) double ic1_[8] = {};
    alignas(64) double ic2_[8] = {};
    alignas(64) double gEnd_[8] = {};
    alignas(64) double kEnd_[8] = {};
    alignas(64) double dg_[8] = {};
    alignas(64) double dk_[8] = {};
    uint8_t snap_[8];
    uint8_t readPending_[8] = {};
};

} // namespace se::graph
