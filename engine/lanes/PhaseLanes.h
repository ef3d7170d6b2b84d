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

// "osc.phasor@1": each lane writes its phase and then advances it by freq / rate, keeping the fraction,
// exactly as `Phasor` does; a lane started from silence restarts at phase 0.
template <>
class PerLane<Phasor> : public LaneKernel {
public:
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
        const int32_t frames = block.frames;
        double phase[W];
        for (int l = 0; l < W; ++l) phase[l] = phase_[l];
        if constexpr (W == 8) {
            if (steadyPhases(freq, out, frames, phase, rate_)) {
                for (int l = 0; l < W; ++l)
                    if (block.activeLanes & (1u << l)) phase_[l] = phase[l];
                return;
            }
        }
        // With every frequency in 0..rate the advanced phase stays in 0..2, where its floor is its
        // integer part; anything else takes the general step.
        int outside = 0;
        for (int32_t i = 0; i < frames * W; ++i) {
            const double hz = freq[i];
            outside |= (hz >= 0 ? 0 : 1) | (hz < rate_ ? 0 : 1);
        }
        for (int32_t f = 0; f < frames; ++f) {
            float hz[W], y[W];
            std::memcpy(hz, freq + f * W, sizeof hz);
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

// sin(6.283185307179586 x) rounded to single precision, the result `PhaseSine` computes through the
// library's sine, for many phases together: a reduction by pi in three parts (33, 33 and 53 bits of
// pi) and one odd polynomial on -pi/2..pi/2 give the sine within 2^-36 of its value. Where an
// uncertainty of that size could round to either of two floats (about one sample in a few thousand), or
// the phase is far from 0..1 or not a number, the library's sine decides, so the float is always the
// library's.
struct PhaseSineLanes {
    // Frames of one pass.
    static constexpr int32_t part = 16;

    // out[i] = float(sin(2 pi phase[i])) for i < count (count <= part).
    SE_VECTOR_CLONES static void render(const float* phase, float* out, int32_t count) {
        if (count == part) {
            renderPart(phase, out);
            return;
        }
        float x[part] = {}, y[part];
        for (int32_t i = 0; i < count; ++i) x[i] = phase[i];
        renderPart(x, y);
        for (int32_t i = 0; i < count; ++i) out[i] = y[i];
    }

    // The same for a whole buffer of `total` frames, in one call: whole parts straight from the buffer,
    // so that the values stay in registers from the load to the store.
    SE_WIDE_VECTOR_CLONES static void renderAll(const float* phase, float* out, int32_t total) {
        int32_t done = 0;
        for (; done + part <= total; done += part) renderPart(phase + done, out + done);
        if (done == total) return;
        float x[part] = {}, y[part];
        for (int32_t i = 0; done + i < total; ++i) x[i] = phase[done + i];
        renderPart(x, y);
        for (int32_t i = 0; done + i < total; ++i) out[done + i] = y[i];
    }

private:
    // One whole part; out may not overlap phase.
    [[gnu::always_inline]] static inline void renderPart(const float* phase, float* out) {
        float x[part], y[part];
        int32_t unsure[part];
        // Far phases (and NaN) are left to the library; a stand-in of 0 keeps the quadrant count an int.
        for (int32_t i = 0; i < part; ++i) {
            const float turns = phase[i];
            const bool near = std::fabs(turns) < 1024.0f;
            unsure[i] = near ? 0 : 1;
            x[i] = near ? turns : 0.0f;
        }
        double reduced[part], sines[part];
        int32_t odds[part];
        for (int32_t i = 0; i < part; ++i) {
            const double t = 6.283185307179586 * double(x[i]);
            const double half = t < 0 ? -0.5 : 0.5;
            const int32_t n = int32_t(t * 3.18309886183790671538e-01 + half);
            const double fn = double(n);
            // t - n pi in three parts of pi: the first has 33 bits, so n times it is exact.
            const double r = ((t - fn * 3.14159265346825122833e+00) - fn * 1.21542010126079319532e-10) -
                             fn * 4.04453249759190126308e-21;
            const double z = r * r;
            // The Taylor series to r^15: on |r| <= pi/2 the rest is below (pi/2)^17 / 17! < 2^-37 of the
            // sine, and the rounding of the sum adds a few units of 2^-53.
            const double odd =
                r + (z * r) *
                        (-1.66666666666666666667e-01 +
                         z * (8.33333333333333333333e-03 +
                              z * (-1.98412698412698412698e-04 +
                                   z * (2.75573192239858906526e-06 +
                                        z * (-2.50521083854417187751e-08 +
                                             z * (1.60590438368216145994e-10 + z * -7.64716373181981647590e-13))))));
            reduced[i] = r;
            sines[i] = odd;
            odds[i] = n & 1;
        }
        for (int32_t i = 0; i < part; ++i) {
            // Below 2^-27 the sine is its argument to double precision (and keeps the sign of a zero).
            const double sine = std::fabs(reduced[i]) < 0x1p-27 ? reduced[i] : sines[i];
            // sin(t) = (-1)^n sin(r).
            const double s = sine * (odds[i] != 0 ? -1.0 : 1.0);
            const double margin = std::fabs(s) * 0x1p-36 + 0x1p-1000;
            const float low = float(s - margin), high = float(s + margin);
            y[i] = float(s);
            unsure[i] |= low == high ? 0 : 1;
        }
        int32_t any = 0;
        for (int32_t i = 0; i < part; ++i) any |= unsure[i];
        if (any != 0)
            for (int32_t i = 0; i < part; ++i)
                if (unsure[i] != 0) y[i] = float(std::sin(6.283185307179586 * double(phase[i])));
        for (int32_t i = 0; i < part; ++i) out[i] = y[i];
    }
};

// "osc.sine@1": each lane's sine of its phase input; no state.
template <>
class PerLane<PhaseSine> : public LaneKernel {
public:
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

} // namespace se::graph
