// The kernels that size their vectors by the instruction set they run on give the same bits on every
// instruction set this processor runs: the lanes' sine, the phasor's steady step with its sines, and a
// voice of both rendered through the graph.
#include "core/Graph.h"
#include "lanes/PhaseLanes.h"
#include "modules/dsp/Vectorize.h"
#include "testsupport/SignalMeasures.h"

#include <cmath>
#include <cstdint>
#include <gtest/gtest.h>
#include <limits>
#include <random>
#include <string>
#include <vector>

namespace {

using se::dsp::VectorTarget;
using vltest::sameBits;

constexpr VectorTarget allTargets[] = {VectorTarget::baseline, VectorTarget::v2, VectorTarget::v3, VectorTarget::v4};

std::string nameOf(VectorTarget target) {
    static const char* const names[] = {"x86-64", "x86-64-v2", "x86-64-v3", "x86-64-v4"};
    return names[int(target)];
}

// The targets this processor runs, each chosen in turn; the processor's own again afterwards.
class VectorTargets : public ::testing::Test {
protected:
    void TearDown() override { se::dsp::chooseVectorTarget(se::dsp::nativeVectorTarget()); }

    static std::vector<VectorTarget> runnable() {
        std::vector<VectorTarget> targets;
        for (VectorTarget target : allTargets)
            if (se::dsp::chooseVectorTarget(target)) targets.push_back(target);
        return targets;
    }
};

float librarySine(float phase) {
    return float(std::sin(6.283185307179586 * double(phase)));
}

TEST_F(VectorTargets, TheProcessorsOwnTargetAndEveryOneBelowItCanBeChosen) {
    const VectorTarget native = se::dsp::nativeVectorTarget();
    for (VectorTarget target : allTargets) {
        // Without copies every target's code is built for the build's own instruction set.
        const bool runs = !SE_VECTOR_COPIES || target <= native;
        EXPECT_EQ(se::dsp::chooseVectorTarget(target), runs) << nameOf(target);
        if (runs) {
            EXPECT_EQ(se::dsp::vectorTarget(), target) << nameOf(target);
        }
    }
    EXPECT_FALSE(se::dsp::chooseVectorTarget(VectorTarget(4)));
    EXPECT_FALSE(se::dsp::chooseVectorTarget(VectorTarget(-1)));
}

// A grid around the cycle, wide random phases (some past where the kernel leaves the sine to the
// library), special values, and a count that ends inside a vector on every width.
TEST_F(VectorTargets, SineLanesGiveTheLibrarySineOnEveryTarget) {
    std::vector<float> phases;
    for (int32_t k = -(1 << 17); k < (1 << 17); ++k) phases.push_back(float(k) / float(1 << 16));
    std::mt19937 random(2024);
    std::uniform_real_distribution<float> wide(-1100.0f, 1100.0f);
    for (int i = 0; i < 1 << 16; ++i) phases.push_back(wide(random));
    for (float special : {0.0f, -0.0f, 0.25f, 0.5f, 0.75f, 1.0f, 1023.75f, 1024.0f, 1e-40f, 3e9f,
                          std::numeric_limits<float>::infinity(), -std::numeric_limits<float>::infinity(),
                          std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::denorm_min()})
        phases.push_back(special);
    phases.push_back(0.3f); // 2^18 + 2^16 + 15 phases: one past a whole vector of 2, 4 and 8
    ASSERT_EQ(phases.size() % 8, 7u);
    for (VectorTarget target : runnable()) {
        ASSERT_TRUE(se::dsp::chooseVectorTarget(target));
        std::vector<float> out(phases.size() + 1, 7.0f);
        se::graph::PhaseSineLanes::renderAll(phases.data(), out.data(), int32_t(phases.size()));
        size_t differences = 0;
        for (size_t i = 0; i < phases.size(); ++i)
            if (!sameBits(out[i], librarySine(phases[i])) && differences++ < 5)
                ADD_FAILURE() << nameOf(target) << ", phase " << phases[i] << ": " << out[i] << " instead of "
                              << librarySine(phases[i]);
        EXPECT_EQ(differences, 0u) << nameOf(target);
        EXPECT_EQ(out.back(), 7.0f) << nameOf(target) << ": wrote past the end";
    }
}

// The phasor's eight lanes on steady steps (tiny, ordinary, just below 1, and 0) over runs of frames
// that end at odd places: the phases as the phasor steps them, their sines the library's, the same
// state after every run; with and without the sines.
TEST_F(VectorTargets, SteadyPhasorStepsAndItsSinesAreTheSameOnEveryTarget) {
    const double steps[8] = {1e-7, 440.0 / 48000, 0.25, 0.9999999, 0.0, 1.0 / 3, 12000.0 / 44100, 0.5 - 1e-12};
    const int32_t runs[] = {1, 7, 256, 33, 512};
    for (VectorTarget target : runnable()) {
        ASSERT_TRUE(se::dsp::chooseVectorTarget(target));
        for (bool withSines : {true, false}) {
            double phase[8] = {0, 0.5, 0.999, 0.25, 0.7, 0, 0.1, 0.9};
            double expected[8];
            std::memcpy(expected, phase, sizeof phase);
            for (int32_t frames : runs) {
                std::vector<float> phases(size_t(frames) * 8), sines(phases.size());
                se::graph::PhaseSineLanes::renderSteadyPhasor(steps, phase, phases.data(),
                                                              withSines ? sines.data() : nullptr, frames);
                for (int32_t f = 0; f < frames; ++f) {
                    for (int l = 0; l < 8; ++l) {
                        const float y = float(expected[l]);
                        const size_t at = size_t(f) * 8 + size_t(l);
                        ASSERT_TRUE(sameBits(phases[at], y))
                            << nameOf(target) << ", frame " << f << " lane " << l << ": " << phases[at] << " not " << y;
                        if (withSines) {
                            ASSERT_TRUE(sameBits(sines[at], librarySine(y)))
                                << nameOf(target) << ", frame " << f << " lane " << l << ": sine " << sines[at];
                        }
                        const double next = expected[l] + steps[l];
                        expected[l] = next >= 1 ? next - 1 : next;
                    }
                }
                for (int l = 0; l < 8; ++l) EXPECT_EQ(phase[l], expected[l]) << nameOf(target) << " lane " << l;
            }
        }
    }
}

// Eight voices of phasor → sine → output, at two rates, in the lane runtime: the same bits on every
// target, and a tone (not silence) from each.
TEST_F(VectorTargets, PhasorSineVoicesRenderTheSameBitsOnEveryTarget) {
    se::graph::PatchBuilder b;
    b.addNode("voice", "voice@1");
    b.addNode("phasor", "osc.phasor@1");
    b.addNode("sine", "osc.sine@1");
    b.addNode("out", "out@1");
    b.addLink("1", "voice", "freq", "phasor", "freq");
    b.addLink("2", "phasor", "out", "sine", "phase");
    b.addLink("3", "sine", "out", "out", "in");
    for (double rate : {44100.0, 96000.0}) {
        std::vector<float> first;
        for (VectorTarget target : runnable()) {
            ASSERT_TRUE(se::dsp::chooseVectorTarget(target));
            se::graph::LoadError error;
            const auto graph = se::graph::compile(b, 256, error, se::graph::Runtime::Lanes, rate);
            ASSERT_NE(graph, nullptr) << error.detail;
            for (int v = 0; v < 8; ++v) graph->voices().noteOn(v, 45 + 5 * v, 0.8f);
            // Pieces of 256, 255 and 254 frames, so that blocks start off every grid.
            std::vector<float> left(256 * 40, 0.0f), right(left.size(), 0.0f);
            size_t at = 0;
            for (int32_t piece = 0; piece < 40; ++piece) {
                const int32_t frames = 256 - piece % 3;
                graph->renderVoices(left.data() + at, right.data() + at, frames, 0, uint64_t(at));
                at += size_t(frames);
            }
            left.resize(at);
            EXPECT_GT(vltest::rms(left), 0.1) << nameOf(target) << " at " << rate;
            if (first.empty()) {
                first = left;
                continue;
            }
            size_t differences = 0;
            for (size_t i = 0; i < left.size(); ++i) differences += sameBits(left[i], first[i]) ? 0 : 1;
            EXPECT_EQ(differences, 0u) << nameOf(target) << " at " << rate << " against the first target";
        }
    }
}

} // namespace
