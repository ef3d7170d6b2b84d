// The classic reverb: its prime lengths at two rates, the first arrival of an impulse, the decay
// time it is set to, a wide answer to a mono input, decay steps on the 32-frame grid, mix 0 and 1,
// a tail that ends without denormals, and the hand-over to a new instance.
#include "modules/effects/ReverbFx.h"

#include "tests/modules/HandOver.h"
#include "tests/modules/ModuleHarness.h"
#include "tests/modules/TestSignals.h"
#include "testsupport/SignalMeasures.h"

#include <array>
#include <cmath>
#include <gtest/gtest.h>
#include <span>
#include <vector>

namespace {

using se::graph::ReverbFx;
using vltest::ModuleHarness;
using vltest::noise;

TEST(ReverbFx, LinesAndDiffusersHavePrimeLengthsAtEveryRate) {
    // Twelve lengths per rate: eight long ones first, then four short ones.
    const std::array<int32_t, 12> at44100 = {1399, 1657, 1861, 2081, 2371, 2617, 2963, 3259, 211, 163, 563, 419};
    const std::array<int32_t, 12> at48000 = {1523, 1801, 2011, 2267, 2579, 2851, 3221, 3547, 229, 173, 613, 449};
    EXPECT_EQ(ReverbFx::lengths(44100), at44100);
    EXPECT_EQ(ReverbFx::lengths(48000), at48000);
    for (double rate : {22050.0, 96000.0, 192000.0})
        for (int32_t length : ReverbFx::lengths(rate)) {
            // Trial division up to the square root shows that every length at the other rates is
            // prime.
            for (int32_t d = 2; d * d <= length; ++d) ASSERT_NE(length % d, 0) << length << " at " << rate;
        }
    // primeAtLeast rounds first: 0.2 rounds to 0, and the answer is still 2, the smallest prime.
    EXPECT_EQ(ReverbFx::primeAtLeast(0.2), 2);
    EXPECT_EQ(ReverbFx::primeAtLeast(7.5), 11) << "7.5 rounds to 8";
    // Twelve lines of powers of two: 3 × 2048 + 5 × 4096 + 256 + 256 + 1024 + 512 floats at 48 kHz.
    EXPECT_EQ(ReverbFx::bytesFor(48000), sizeof(ReverbFx) + (3 * 2048 + 5 * 4096 + 2048) * sizeof(float));
}

// A fully wet impulse on both sides must first show on each output at exactly the first length's
// frame, 1523 at 48 kHz.
TEST(ReverbFx, AnImpulseFirstReachesTheWetOutputAfterTheFirstLine) {
    for (double rate : {44100.0, 48000.0, 96000.0}) {
        ModuleHarness bench("fx.reverb@1", rate);
        bench.set("mix", 1);
        bench.input("left", vltest::impulse(8000));
        bench.input("right", vltest::impulse(8000));
        const auto out = bench.render(8000, 128);
        const auto first = size_t(ReverbFx::lengths(rate)[0]);
        EXPECT_EQ(vltest::firstAbove(out["left"], 0), first) << rate;
        EXPECT_EQ(vltest::firstAbove(out["right"], 0), first) << rate;
    }
}

TEST(ReverbFx, TheMeasuredDecayFollowsTheSize) {
    struct Case {
        double rate;
        float size;
    };
    for (Case c : {Case{48000, 0.5f}, Case{44100, 0.5f}, Case{44100, 0}, Case{96000, 0.25f}, Case{48000, 1},
                   Case{48000, 3}}) {
        // The expected decay is 0.3·40^size with size capped at 1: size 0 gives 0.3 s, 0.5 gives
        // about 1.90 s, and both 1 and 3 give 12 s.
        const double expected = 0.3 * std::pow(40.0, std::min(1.0f, c.size));
        ModuleHarness bench("fx.reverb@1", c.rate);
        bench.set("size", c.size);
        // Damping 0, since damping shortens the top of the tail, as the next test shows.
        bench.set("damping", 0);
        bench.set("mix", 1);
        // 0.8·expected + 0.3 seconds of output; for 12 s at 48 kHz that is 475200 frames.
        const auto frames = int64_t(c.rate * (0.8 * expected + 0.3));
        bench.input("left", vltest::impulse(size_t(frames)));
        const auto out = bench.render(frames, 512);
        EXPECT_NEAR(vltest::reverberationTime(out["left"], c.rate), expected, 0.1 * expected)
            << "size " << c.size << " at " << c.rate;
        // The reported decay equals the capped formula itself, not only the measured tail.
        EXPECT_NEAR(bench.as<ReverbFx>().decaySeconds(), expected, 1e-9);
    }
}

TEST(ReverbFx, DampingShortensTheTopMoreThanTheBass) {
    ModuleHarness bench("fx.reverb@1");
    bench.set("damping", 1);
    // Rendering before reading lets the line filters take up damping 1.
    bench.render(64);
    for (int32_t i = 0; i < ReverbFx::lines; ++i) {
        // a and b form a one-pole filter b / (1 - a z⁻¹): its gain is b/(1-a) at DC and b/(1+a) at
        // Nyquist.
        const double a = bench.as<ReverbFx>().linePole(i), b = bench.as<ReverbFx>().lineGain(i);
        const double bass = b / (1 - a), top = b / (1 + a);
        // g is the loss per pass through a line for a 60 dB fall over the decay time,
        // 10^(-3·length/(T·48000)); with length 1523 and T = 2 s it is about 0.896.
        const double g = std::pow(10.0, -3 * ReverbFx::lengths(48000)[size_t(i)] / (bench.as<ReverbFx>().decaySeconds() * 48000));
        EXPECT_NEAR(bass, g, 1e-6) << i;
        // log(top)/log(g) = 1/0.15 ≈ 6.67, so the top falls 6.67 times as many dB per pass: its
        // decay time is 0.15 of the setting.
        EXPECT_NEAR(std::log(top) / std::log(g), 1 / (1 - 0.85), 1e-3) << i;
    }
}

TEST(ReverbFx, AMonoInputComesOutWideAndMixSetsTheWetShare) {
    const auto in = noise(20000, 11);
    ModuleHarness dry("fx.reverb@1"), wet("fx.reverb@1"), half("fx.reverb@1");
    dry.set("mix", 0);
    wet.set("mix", 1);
    half.set("mix", 0.5f);
    for (ModuleHarness* b : {&dry, &wet, &half}) {
        b->input("left", in);
        b->input("right", in);
    }
    // All three instances get the same mono noise, seed 11, in blocks of 300.
    const auto d = dry.render(20000, 300), w = wet.render(20000, 300), h = half.render(20000, 300);
    EXPECT_EQ(d["left"], in);
    EXPECT_EQ(d["right"], in);
    double difference = 0;
    for (size_t i = 0; i < in.size(); ++i) {
        difference += std::fabs(w["left"][i] - w["right"][i]);
        // At mix 0.5 each output frame is an even blend of the input and the fully wet output.
        ASSERT_FLOAT_EQ(h["left"][i], 0.5f * in[i] + 0.5f * w["left"][i]) << i;
    }
    // The mean left-right difference must exceed 0.05, so the mono input comes out wide.
    EXPECT_GT(difference / double(in.size()), 0.05);
    EXPECT_GT(vltest::rms(w["left"]), 0.05);
}

TEST(ReverbFx, ASizeChangeLandsOnTheThirtyTwoFrameGrid) {
    ModuleHarness bench("fx.reverb@1", 44100);
    bench.render(1000, 100); // 1000 is not on the grid
    // Frame by frame after the change, any move in the decay must fall on a multiple of 32.
    bench.set("size", 1);
    double previous = bench.as<ReverbFx>().decaySeconds();
    int changes = 0;
    for (int64_t t = 1000; t < 3000; ++t) {
        bench.render(1, 1);
        const double now = bench.as<ReverbFx>().decaySeconds();
        if (now != previous) {
            ASSERT_EQ(t % 32, 0) << "the decay moved at frame " << t;
            ++changes;
        }
        previous = now;
    }
    // Frames 1000 to 2999 hold the multiples of 32 from 1024 to 2976, which is 62 of them, equal
    // to 2000/32 in integer division, so the decay moves at every grid point.
    EXPECT_EQ(changes, 2000 / 32);
    // The decay glides up toward size 1's 12 s and has passed 2 s by frame 3000.
    EXPECT_GT(previous, 2.0);
}

TEST(ReverbFx, ATailDiesIntoExactZerosWithoutDenormals) {
    for (double rate : {44100.0, 96000.0}) {
        ModuleHarness bench("fx.reverb@1", rate);
        // Size 0 is the shortest decay, 0.3 s by the formula above.
        bench.set("size", 0);
        bench.set("damping", 0.5f);
        bench.set("mix", 1);
        auto in = noise(size_t(rate / 10), 12);
        // 0.1 seconds of noise is followed by silence up to 12 seconds.
        in.resize(size_t(rate * 12), 0.0f);
        bench.input("left", in);
        bench.input("right", in);
        const auto out = bench.render(int64_t(in.size()), 512);
        for (const auto& channel : out.outputs) {
            // No sample in either channel may be subnormal at any point of the tail.
            for (float v : channel) ASSERT_NE(std::fpclassify(v), FP_SUBNORMAL) << rate;
            // The last second must be exactly zero.
            EXPECT_EQ(vltest::peak(std::span(channel).last(size_t(rate))), 0.0f) << rate;
        }
    }
}

TEST(ReverbFx, ANewInstanceTakesOverTheTail) {
    vltest::expectHandOverGoesOn("fx.reverb@1", {{"mix", 1}, {"size", 0.8f}}, 12000, 3000);
}

} // namespace
