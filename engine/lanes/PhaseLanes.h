// The per-lane adapters of the two-module sine voice, "osc.phasor@1" and "osc.sine@1", with the
// classic classes' arithmetic carried out on all lanes of a block together instead of voice by voice.
#pragma once

#include "modules/dsp/Vectorize.h"
#include "lanes/PerLane.h"
#include "modules/oscillators/PhaseSine.h"
#include "modules/oscillators/Phasor.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <utility>

namespace se::graph {

// sin(6.283185307179586 x) rounded to single precision, the result `PhaseSine` computes through the
// library's sine, for many phases together: a reduction by pi in three parts and one odd polynomial on
// -pi/2..pi/2 give the sine within 2^-36 of its value. Where an uncertainty of that size could round
// to either of two floats (about one sample in a few thousand), or the phase is far from 0..1 or not a
// number, the library's sine decides, so the float is always the library's. (PhaseSineLanes.cpp)
struct PhaseSineLanes {
    // Frames of one pass of `render`.
    static constexpr int32_t part = 16;

    // out[i] = float(sin(2 pi phase[i])) for i < count (count <= part).
    static void render(const float* phase, float* out, int32_t count);

    // The same for a whole buffer of `total` frames, in one call; out may not overlap phase.
    static void renderAll(const float* phase, float* out, int32_t total);

    // The phasor's step for eight lanes whose frequencies hold through the block: for each of `frames`
    // frames writes the lanes' phases as floats to `phases` (interleaved by eight lanes), then advances
    // each phase by its step (frequency / rate, below 1) and wraps it into 0..1, as `Phasor` does. With
    // `sines`, also writes the sine of each float there (as renderAll), in the same pass.
    static void renderSteadyPhasor(const double* step, double* phase, float* phases, float* sines,
                                   int32_t frames);
};

// "osc.sine@1": each lane's sine of its phase input; no state.
template <>
class PerLane<PhaseSine> : public LaneKernel {
public:
    static constexpr bool writesEveryLane = true;
    PerLane(int32_t inputCount, int32_t outputCount) { (void)inputCount, (void)outputCount; }

    void prepare(double sampleRate) override { (void)sampleRate; }
    void swapState(LaneKernel& other) override { (void)other; }
    // Every lane of the width is computed: the sine has no state to keep.
    void process(const LaneBlock* block) override {
        const float* phase = block->inputs[PhaseSine::Phase];
        float* out = block->outputs[PhaseSine::Out];
        PhaseSineLanes::renderAll(phase, out, block->frames * block->laneWidth);
    }
};

// "osc.phasor@1": each lane writes its phase and then advances it by freq / rate, keeping the fraction,
// exactly as `Phasor` does; a lane started from silence restarts at phase 0. Leads a sine that reads
// its phases: the sines are computed as the phases are, which hides the phases' chain from frame to
// frame behind the sine's arithmetic.
template <>
class PerLane<Phasor> : public LaneKernel {
public:
    // Every lane of the width steps its phase (only the active lanes keep it), and a sine it leads is
    // computed on every lane.
    static constexpr bool writesEveryLane = true;
    PerLane(int32_t inputCount, int32_t outputCount) { (void)inputCount, (void)outputCount; }

    void prepare(double sampleRate) override { rate_ = sampleRate; }
    void start(int lane, bool fromSilence) override {
        if (fromSilence) phase_[lane] = 0;
    }
    void swapState(LaneKernel& other) override {
        auto& that = static_cast<PerLane&>(other);
        std::swap(rate_, that.rate_);
        std::swap(phase_, that.phase_);
    }
    bool leads(const LaneKernel& follower) override {
        return dynamic_cast<const PerLane<PhaseSine>*>(&follower) != nullptr;
    }
    bool takesSteadyInput(int input) const override { return input == Phasor::Freq; }
    void process(const LaneBlock* block) override {
        switch (block->laneWidth) {
        case 1:
            render<1>(*block);
            break;
        case 2:
            render<2>(*block);
            break;
        case 4:
            render<4>(*block);
            break;
        default:
            render<8>(*block);
            break;
        }
    }

private:
    template <int W>
    SE_VECTOR_CLONES void render(const LaneBlock& block) {
        const float* freq = block.inputs[Phasor::Freq];
        float* out = block.outputs[Phasor::Out];
        float* sines = block.followerOutputs ? block.followerOutputs[PhaseSine::Out] : nullptr;
        const int32_t frames = block.frames;
        // A steady frequency has frame 0 alone: every frame reads it.
        const bool held = block.steadyInputs != nullptr && block.steadyInputs[Phasor::Freq] != 0;
        const int32_t stride = held ? 0 : W;
        double phase[W];
        for (int l = 0; l < W; ++l) phase[l] = phase_[l];
        if constexpr (W == 8) {
            double step[8];
            if (steadySteps(freq, held ? 1 : frames, rate_, step)) {
                PhaseSineLanes::renderSteadyPhasor(step, phase, out, sines, frames);
                for (int l = 0; l < W; ++l)
                    if (block.activeLanes & (1u << l)) phase_[l] = phase[l];
                return;
            }
            if (!held && steadyPhases(freq, out, frames, phase, rate_)) {
                for (int l = 0; l < W; ++l)
                    if (block.activeLanes & (1u << l)) phase_[l] = phase[l];
                if (sines) PhaseSineLanes::renderAll(out, sines, frames * W);
                return;
            }
        }
        // With every frequency in 0..rate the advanced phase stays in 0..2, where its floor is its
        // integer part; anything else takes the general step.
        int outside = 0;
        for (int32_t i = 0; i < (held ? 1 : frames) * W; ++i) {
            const double hz = freq[i];
            outside |= (hz >= 0 ? 0 : 1) | (hz < rate_ ? 0 : 1);
        }
        for (int32_t f = 0; f < frames; ++f) {
            float hz[W], y[W];
            std::memcpy(hz, freq + f * stride, sizeof hz);
            if (outside == 0) {
                // next is below 2: its integer part is 1 exactly where next >= 1, which a comparison
                // tells sooner than a conversion to an integer and back.
                for (int l = 0; l < W; ++l) {
                    y[l] = float(phase[l]);
                    const double next = phase[l] + double(hz[l]) / rate_;
                    phase[l] = next - double(next >= 1.0);
                }
            } else {
                for (int l = 0; l < W; ++l) {
                    y[l] = float(phase[l]);
                    double next = phase[l] + double(hz[l]) / rate_;
                    next -= std::floor(next);
                    // A frequency that is not finite restarts the cycle rather than leaving it NaN.
                    phase[l] = next >= 0 && next < 1.0 ? next : 0.0;
                }
            }
            std::memcpy(out + f * W, y, sizeof y);
        }
        for (int l = 0; l < W; ++l)
            if (block.activeLanes & (1u << l)) phase_[l] = phase[l];
        if (sines) PhaseSineLanes::renderAll(out, sines, frames * W);
    }

    // Whether each of eight lanes holds one frequency, in 0..rate, through the block; then `step` takes
    // each lane's frequency / rate, the step of every frame.
    [[gnu::always_inline]] static inline bool steadySteps(const float* freq, int32_t frames, double rate,
                                                         double* step) {
        using Frame = float __attribute__((vector_size(32)));
        using Moved = int32_t __attribute__((vector_size(32)));
        Frame first;
        se::dsp::loadVector(first, freq);
        Moved moved = {};
        for (int32_t f = 1; f < frames; ++f) {
            Frame next;
            se::dsp::loadVector(next, freq + f * 8);
            moved |= next != first; // also where a frequency is not a number
        }
        int32_t any = 0;
        for (int l = 0; l < 8; ++l) {
            const double hz = freq[l];
            any |= moved[l] | (hz >= 0 ? 0 : 1) | (hz < rate ? 0 : 1);
        }
        if (any != 0) return false;
        for (int l = 0; l < 8; ++l) step[l] = double(freq[l]) / rate;
        return true;
    }

    // Eight lanes with every frequency in 0..rate, four to a vector: the loop of render below, with
    // the same values. Returns false, having changed nothing, when a frequency is outside 0..rate (or
    // not a number).
    [[gnu::noinline]] SE_VECTOR_CLONES static bool steadyPhases(const float* freq, float* out, int32_t frames,
                                                               double* phase, double rate) {
        using namespace se::dsp;
        const PhaseVector rates = {rate, rate, rate, rate}, zero = {0.0, 0.0, 0.0, 0.0}, one = {1.0, 1.0, 1.0, 1.0};
        WrapMask inside = {-1, -1, -1, -1};
        for (int32_t i = 0; i < frames * 8; i += 4) {
            SampleVector hz;
            loadVector(hz, freq + i);
            const PhaseVector wide = __builtin_convertvector(hz, PhaseVector);
            inside &= (wide >= zero) & (wide < rates);
        }
        if ((inside[0] & inside[1] & inside[2] & inside[3]) == 0) return false;
        PhaseVector low, high;
        loadVector(low, phase);
        loadVector(high, phase + 4);
        const WrapMask oneBits = __builtin_bit_cast(WrapMask, one);
        for (int32_t f = 0; f < frames; ++f) {
            SampleVector hzLow, hzHigh;
            loadVector(hzLow, freq + f * 8);
            loadVector(hzHigh, freq + f * 8 + 4);
            const SampleVector yLow = __builtin_convertvector(low, SampleVector);
            const SampleVector yHigh = __builtin_convertvector(high, SampleVector);
            storeVector(out + f * 8, yLow);
            storeVector(out + f * 8 + 4, yHigh);
            const PhaseVector nextLow = low + __builtin_convertvector(hzLow, PhaseVector) / rates;
            const PhaseVector nextHigh = high + __builtin_convertvector(hzHigh, PhaseVector) / rates;
            low = nextLow - __builtin_bit_cast(PhaseVector, (nextLow >= one) & oneBits);
            high = nextHigh - __builtin_bit_cast(PhaseVector, (nextHigh >= one) & oneBits);
        }
        storeVector(phase, low);
        storeVector(phase + 4, high);
        return true;
    }

    double rate_ = 48000;
    double phase_[8] = {};
};

} // namespace se::graph
