// The phaser: the response of its six stages against the all-pass formula, the sweep's range and
// lead, coefficients that move only on the 16-frame grid of the sample clock, recovery from NaN and
// infinity, a tail that ends in exact silence, and the hand-over to a new instance.
#include "modules/effects/PhaserFx.h"

#include "tests/modules/HandOver.h"
#include "tests/modules/ModuleHarness.h"
#include "tests/modules/TestSignals.h"
#include "testsupport/SignalMeasures.h"

#include <cmath>
#include <complex>
#include <gtest/gtest.h>
#include <limits>
#include <numbers>
#include <span>
#include <vector>

namespace {

using se::graph::PhaserFx;
using vltest::ModuleHarness;
using vltest::noise;
using vltest::sine;

// The corner frequency an all-pass coefficient stands for.
double cornerOf(double a, double rate) { return std::atan((1 + a) / (1 - a)) * rate / std::numbers::pi; }

// Mix 0 must return the input bit for bit, even with feedback at 0.9, at both rates and in blocks
// of 100.
TEST(PhaserFx, MixZeroPassesTheInputBitForBit) {
    for (double rate : {44100.0, 96000.0}) {
        ModuleHarness bench("fx.phaser@1", rate);
        bench.set("mix", 0);
        bench.set("feedback", 0.9f);
        const auto left = noise(6000, 3), right = noise(6000, 4);
        bench.input("left", left);
        bench.input("right", right);
        const auto out = bench.render(6000, 100);
        EXPECT_EQ(out["left"], left) << rate;
        EXPECT_EQ(out["right"], right) << rate;
    }
}

// Feedback is 0, so the output is the weighted sum of the dry input and the six-stage all-pass
// chain.
TEST(PhaserFx, SixStagesCancelAtTheCornerAndMixHalfDryHalfChain) {
    struct Case {
        double rate, hz;
        float mix;
    };
    // Depth 0 holds the corner at 200 Hz, where the six stages turn the phase by 540 degrees.
    for (Case c : {Case{44100, 200, 1}, Case{96000, 200, 1}, Case{48000, 200, 0.5f}, Case{44100, 20, 1},
                   Case{48000, 600, 1}, Case{96000, 3000, 0.7f}}) {
        SCOPED_TRACE(testing::Message() << c.hz << " Hz at " << c.rate << ", mix " << c.mix);
        ModuleHarness bench("fx.phaser@1", c.rate);
        bench.set("depth", 0);
        bench.set("feedback", 0);
        bench.set("mix", c.mix);
        // One second of a sine at amplitude 0.5 is rendered.
        const size_t frames = size_t(c.rate);
        bench.input("left", sine(c.hz, 0.5, c.rate, frames));
        const auto out = bench.render(int64_t(frames), 256)["left"];
        // Each stage with its corner at 200 Hz turns the phase by
        // 2·atan(tan(π·hz/rate)/tan(π·200/rate)). At 200 Hz the ratio is 1, so each stage turns by
        // π/2, and six stages turn by 3π.
        const double turn = 6 * 2 * std::atan(std::tan(std::numbers::pi * c.hz / c.rate) /
                                              std::tan(std::numbers::pi * 200 / c.rate));
        // The gain is |(1 − mix/2) + (mix/2)·e^(−i·turn)|. At 200 Hz with mix 1 this is 0.5 − 0.5
        // = 0; with mix 0.5 it is 0.75 − 0.25 = 0.5.
        const double expected =
            std::abs(std::complex<double>(1 - 0.5 * c.mix) + 0.5 * c.mix * std::polar(1.0, -turn));
        // Only the second half of the second is measured, after the chain has settled.
        const std::span<const float> settled(out.data() + frames / 2, frames / 2);
        EXPECT_NEAR(vltest::toneAmplitude(settled, c.hz, c.rate), 0.5 * expected, 0.005);
    }
}

TEST(PhaserFx, TheSweepSpansItsRangeWithTheRightChannelAQuarterCycleAhead) {
    struct Case {
        double rate;
        float depth;
        double top; // Hz
    };
    // Depth 1 spans 4.5 octaves above 200 Hz (about 4525 Hz), and depth 0.5 spans 2.25 octaves. At
    // 8000 Hz that top would pass 0.45 × rate, so the test expects 3600 Hz instead.
    for (Case c : {Case{48000, 1, 200 * std::exp2(4.5)}, Case{44100, 0.5f, 200 * std::exp2(2.25)},
                   Case{8000, 1, 0.45 * 8000}}) {
        SCOPED_TRACE(testing::Message() << c.rate << " Hz, depth " << c.depth);
        ModuleHarness bench("fx.phaser@1", c.rate);
        bench.set("rate", 2);
        bench.set("depth", c.depth);
        std::vector<double> left, right;
        // The test takes one sweep cycle at rate 2 to be half a second of frames. At 48000 Hz that
        // is 1500 readings, one every 16 frames.
        const auto period = int64_t(c.rate / 2);
        for (int64_t i = 0; i < period; i += 16) {
            bench.render(16, 16);
            left.push_back(bench.as<PhaserFx>().coefficient(0));
            right.push_back(bench.as<PhaserFx>().coefficient(1));
        }
        const auto [lowL, highL] = std::minmax_element(left.begin(), left.end());
        const auto [lowR, highR] = std::minmax_element(right.begin(), right.end());
        // cornerOf turns each coefficient back into Hz. The low end must be 200 Hz within 1 Hz,
        // and the top within 0.2 %.
        EXPECT_NEAR(cornerOf(*lowL, c.rate), 200, 1);
        EXPECT_NEAR(cornerOf(*highL, c.rate), c.top, c.top * 0.002);
        EXPECT_NEAR(cornerOf(*lowR, c.rate), 200, 1);
        // When the top is clamped, the maximum is held over a stretch of readings, so its position
        // is not used to measure the lead.
        if (c.top < 0.45 * c.rate) {
            const auto steps = int64_t(left.size());
            // Adding steps before the modulo keeps the lead non-negative. A quarter cycle of 1500
            // readings is 375, and the test allows ±2.
            const int64_t lead = ((highL - left.begin()) - (highR - right.begin()) + steps) % steps;
            EXPECT_NEAR(double(lead), double(steps) / 4, 2);
        }
    }
}

TEST(PhaserFx, CoefficientsMoveOnlyOnTheSixteenFrameGridWhateverTheBlocks) {
    ModuleHarness grid("fx.phaser@1"), blocks("fx.phaser@1");
    for (ModuleHarness* b : {&grid, &blocks}) {
        b->set("rate", 7);
        b->set("mix", 1);
        b->input("left", noise(4000, 5));
        b->input("right", noise(4000, 6));
    }
    double previous = 0;
    std::vector<float> frameByFrame;
    // Frames are rendered one at a time. Any change in the coefficient must show up on a frame
    // that is a multiple of 16.
    for (int64_t t = 0; t < 4000; ++t) {
        frameByFrame.push_back(grid.render(1, 1)["left"][0]);
        const double now = grid.as<PhaserFx>().coefficient(0);
        if (t > 0 && now != previous) {
            ASSERT_EQ(t % 16, 0) << "the sweep moved at frame " << t;
        }
        previous = now;
    }
    std::vector<float> pieces;
    // These block sizes add up to 4000, so this run covers the same frames as the frame-by-frame
    // run, cut differently.
    for (int64_t n : {7, 13, 512, 1, 100, 33, 2000, 1334}) {
        const auto out = blocks.render(n, int32_t(n))["left"];
        pieces.insert(pieces.end(), out.begin(), out.end());
    }
    EXPECT_EQ(pieces, frameByFrame);
}

TEST(PhaserFx, ANonFiniteValueInTheFeedbackIsGoneAfterOneSegment) {
    struct Case {
        double rate;
        float bad;
        size_t at;
    };
    for (Case c : {Case{48000, std::numeric_limits<float>::quiet_NaN(), 100},
                   Case{44100, std::numeric_limits<float>::infinity(), 37}}) {
        ModuleHarness bench("fx.phaser@1", c.rate);
        bench.set("feedback", 0.9f);
        bench.set("mix", 1);
        auto in = noise(3000, 7);
        in[c.at] = c.bad;
        bench.input("left", in);
        const auto out = bench.render(3000, 512)["left"];
        // clean is the end of the 16-frame segment that holds the bad sample (100 → 112, 37 → 48).
        // Frames from the bad sample up to that point are not checked.
        const size_t clean = (c.at / 16 + 1) * 16;
        for (size_t i = 0; i < out.size(); ++i)
            if (i < c.at || i >= clean) {
                ASSERT_TRUE(std::isfinite(out[i])) << c.rate << " frame " << i;
            }
    }
}

TEST(PhaserFx, ATailEndsInExactSilenceWithoutDenormals) {
    ModuleHarness bench("fx.phaser@1", 44100);
    bench.set("feedback", 0.9f);
    bench.set("mix", 1);
    auto in = noise(4410, 8);
    // 0.1 s of noise is followed by zeros, for 3 s in all at 44100 Hz.
    in.resize(4410 * 30, 0.0f);
    bench.input("left", in);
    bench.input("right", in);
    const auto out = bench.render(int64_t(in.size()), 512);
    for (const auto& channel : out.outputs) {
        for (float v : channel) ASSERT_NE(std::fpclassify(v), FP_SUBNORMAL);
        // The last 0.1 s must be exactly zero, not merely small.
        EXPECT_EQ(vltest::peak(std::span(channel).last(4410)), 0.0f);
    }
}

TEST(PhaserFx, ANewInstanceTakesOverTheSweepAndTheChains) {
    vltest::expectHandOverGoesOn("fx.phaser@1", {{"rate", 3}, {"mix", 1}}, 9000, 2500);
}

} // namespace
