// The stereo echo: echo times from milliseconds and note lengths at several rates, feedback and
// ping-pong measured on impulses, the tape character's crossfade, and the echoes carried into a new
// instance.
#include "modules/effects/DelayFx.h"

#include "tests/modules/ModuleHarness.h"
#include "tests/modules/TestSignals.h"
#include "testsupport/SignalMeasures.h"

#include <cmath>
#include <gtest/gtest.h>
#include <numbers>
#include <vector>

namespace {

using se::graph::DelayFx;
using vltest::impulse;
using vltest::ModuleHarness;
using vltest::noise;

// Only the echo: no dry part, no repeats, no bouncing.
void echoOnly(ModuleHarness& bench) {
    // Mix 1 leaves only the wet signal; feedback and ping-pong at 0 leave a single echo per
    // impulse on its own channel.
    bench.set("mix", 1);
    bench.set("feedback", 0);
    bench.set("pingPong", 0);
}

// Frames from the first frame to the first nonzero sample.
int64_t firstNonzero(const std::vector<float>& signal) {
    // Exact comparison with zero, so even a tiny early leak counts; returns -1 for an all-zero
    // signal.
    for (size_t i = 0; i < signal.size(); ++i)
        if (signal[i] != 0) return int64_t(i);
    return -1;
}

// Expected frames follow from tempo and rate. A quarter at 120 BPM is 0.5 s: 24000 frames at 48000
// Hz, 22050 at 44100. Dotted eighth at 100 BPM is 0.45 s, 19845 at 44100. Six beats at 90 BPM is 4
// s, 192000 at 48000. Two bars of four at 30 BPM would be 16 s, so they are cut to the line's
// limit.
TEST(DelayFx, EchoTimeFromMillisecondsOrANoteLengthAtEveryRate) {
    struct Case {
        const char* what;
        double rate;
        float time, sync;
        double tempo; // 0: no clock linked
        int32_t bar;
        int64_t frames; // the echo's distance from the impulse
    };
    const Case cases[] = {
        {"a quarter at 120 BPM", 48000, 375, 9, 120, 4, 24000},
        {"a quarter at 120 BPM", 44100, 375, 9, 120, 4, 22050},
        {"a quarter at 120 BPM", 96000, 375, 9, 120, 4, 48000},
        {"two bars of three at 90 BPM", 48000, 375, 15, 90, 3, 192000},
        {"no clock: 4/4 at 120 BPM, one bar", 48000, 375, 14, 0, 4, 96000},
        {"a bar below two beats counts as one beat", 48000, 375, 14, 60, 1, 48000},
        {"dotted 1/8 at 100 BPM", 44100, 375, 7, 100, 4, 19845},
        {"time 1 ms", 48000, 1, 0, 120, 4, 48},
        {"time 1 ms", 44100, 1, 0, 120, 4, 43}, // 44.1 samples: the curve reaches one frame ahead
        {"time 250 ms", 96000, 250, 0, 120, 4, 24000},
        {"time 0 is two samples", 48000, 0, 0, 120, 4, 2},
        {"two bars at 30 BPM are cut to the line", 48000, 375, 15, 30, 4, 262144 - 4},
        {"two bars at 30 BPM are cut to the line", 96000, 375, 15, 30, 4, 524288 - 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.what << " at " << c.rate);
        ModuleHarness bench("fx.delay@1", c.rate);
        // With tempo 0 no transport is linked, which the cases expect to behave as 4/4 at 120 BPM.
        if (c.tempo > 0) bench.linkTransport(c.tempo, c.bar);
        echoOnly(bench);
        bench.set("time", c.time);
        bench.set("sync", c.sync);
        bench.input("left", impulse(2));
        const auto out = bench.render(c.frames + 100, 512)["left"];
        EXPECT_EQ(firstNonzero(out), c.frames);
        // The 43-frame case is a fractional delay, so its peak is spread and not exactly 1; every
        // other case lands on whole samples.
        if (c.frames != 43) {
            EXPECT_FLOAT_EQ(out[size_t(c.frames)], 1.0f) << "a whole-sample delay is exact";
        }
    }
}

TEST(DelayFx, FeedbackRepeatsAndPingPongBouncesBetweenTheChannels) {
    for (double rate : {44100.0, 48000.0}) {
        SCOPED_TRACE(rate);
        // 441 frames at 44100 Hz and 480 at 48000 Hz.
        const auto d = size_t(std::lround(0.01 * rate)); // 10 ms
        {
            ModuleHarness bench("fx.delay@1", rate);
            echoOnly(bench);
            bench.set("time", 10);
            bench.set("feedback", 0.5f);
            bench.input("right", impulse(2));
            const auto out = bench.render(int64_t(4 * d + 10));
            // Normal: each echo stays on its side, halved each time.
            for (size_t n = 1; n <= 3; ++n) {
                // With feedback 0.5, echo n has amplitude 0.5^(n-1): 1, 0.5, 0.25.
                EXPECT_NEAR(out["right"][n * d], std::pow(0.5, n - 1), 0.02) << "echo " << n;
                EXPECT_EQ(out["left"][n * d], 0.0f);
            }
        }
        {
            ModuleHarness bench("fx.delay@1", rate);
            echoOnly(bench);
            bench.set("time", 10);
            bench.set("feedback", 0.5f);
            bench.set("pingPong", 1);
            bench.input("right", impulse(2));
            const auto out = bench.render(int64_t(4 * d + 10));
            // The right-only input enters the left line as half of a mono sum; the echoes then bounce.
            EXPECT_NEAR(out["left"][d], 0.5, 0.01);
            EXPECT_EQ(out["right"][d], 0.0f);
            // Each bounce crosses to the other channel and is halved by the feedback: 0.5, 0.25,
            // 0.125, alternating left and right.
            EXPECT_NEAR(out["right"][2 * d], 0.25, 0.01);
            EXPECT_EQ(out["left"][2 * d], 0.0f);
            EXPECT_NEAR(out["left"][3 * d], 0.125, 0.01);
            EXPECT_EQ(out["right"][3 * d], 0.0f);
        }
    }
}

// At 1 ms each echo is 48 frames apart at the default rate. Frame 480 holds the tenth echo, which
// has passed through feedback nine times, so a clamped gain gives 0.95^9, about 0.630.
TEST(DelayFx, FeedbackAbove095IsTreatedAs095) {
    ModuleHarness bench("fx.delay@1");
    echoOnly(bench);
    bench.set("time", 1);
    bench.set("feedback", 3);
    bench.input("left", impulse(2));
    const auto out = bench.render(48 * 11)["left"];
    EXPECT_FLOAT_EQ(out[48 * 10], std::pow(0.95f, 9.0f));
}

TEST(DelayFx, DigitalModeIgnoresTheTapeSettingsAndTapeColoursTheEcho) {
    const auto input = noise(24000, 7);
    // Each run renders the same noise on both channels with feedback 0.6 and returns the output
    // with the delay's noise state.
    const auto run = [&](float mode, float wow, float flutter, float drive, float tone) {
        ModuleHarness bench("fx.delay@1");
        bench.set("mode", mode);
        bench.set("wow", wow);
        bench.set("flutter", flutter);
        bench.set("drive", drive);
        bench.set("tone", tone);
        bench.set("feedback", 0.6f);
        bench.input("left", input);
        bench.input("right", input);
        auto out = bench.render(24000);
        return std::make_pair(std::move(out), bench.as<DelayFx>().noiseState());
    };
    const auto [digital, digitalNoise] = run(0, 0.5f, 0.4f, 0.3f, 0.5f);
    // In mode 0, two opposite tape settings must reproduce the middle setting exactly.
    for (const auto& other : {run(0, 1, 1, 1, 0), run(0, 0, 0, 0, 1)}) {
        EXPECT_EQ(other.first["left"], digital["left"]);
        EXPECT_EQ(other.first["right"], digital["right"]);
    }
    EXPECT_EQ(digitalNoise, 625341585u) << "the noise generator stands still";

    // Tape at tone 0 takes the highs off the echoes: compare the wet part above 6 kHz.
    const auto [tape, tapeNoise] = run(1, 0.5f, 0.4f, 0.3f, 0);
    // Tape mode must advance the noise generator away from the value it holds in digital mode.
    EXPECT_NE(tapeNoise, 625341585u);
    // Takes the last 6000 left frames and subtracts 0.7 times the input as the dry part, then
    // measures power at 9000 Hz, assuming a 48000 Hz rate.
    const auto highs = [&](const vltest::Rendered& out) {
        std::vector<float> wet(out["left"].begin() + 18000, out["left"].end());
        for (size_t i = 0; i < wet.size(); ++i) wet[i] -= 0.7f * input[18000 + i];
        return vltest::goertzelPower(wet, 9000, 48000);
    };
    // The tape echo must keep under 5 percent of the digital echo's power there.
    EXPECT_LT(highs(tape), 0.05 * highs(digital));
}

TEST(DelayFx, SwitchingToTapeCrossfadesOverTwentyMilliseconds) {
    for (double rate : {44100.0, 96000.0}) {
        ModuleHarness bench("fx.delay@1", rate);
        const auto& delay = bench.as<DelayFx>();
        bench.render(100);
        // Before the switch the tape amount sits at exactly 0.
        EXPECT_EQ(delay.tapeAmount(), 0.0);
        bench.set("mode", 1);
        bench.render(1);
        EXPECT_GT(delay.tapeAmount(), 0.0);
        EXPECT_LT(delay.tapeAmount(), 0.01);
        // With the first frame this makes 20 ms: 882 frames at 44100 Hz, 1920 at 96000 Hz.
        // Reaching about 0.632 there marks a 20 ms time constant.
        bench.render(int64_t(std::lround(0.02 * rate)) - 1);
        EXPECT_NEAR(delay.tapeAmount(), 1 - std::exp(-1.0), 0.01) << rate << ": one time constant";
        bench.render(int64_t(rate));
        // After a further second the amount is exactly 1, not just close.
        EXPECT_EQ(delay.tapeAmount(), 1.0);
    }
}

TEST(DelayFx, TheWobbleNeverReadsPastTheEndOfTheLongestDelay) {
    // Two bars at 30 BPM ask for 16 s: the echo is cut to the line, and the wobble on top of it may
    // not carry the read round into the newest samples.
    ModuleHarness bench("fx.delay@1");
    bench.linkTransport(30, 4);
    echoOnly(bench);
    bench.set("sync", 15);
    bench.set("mode", 1);
    bench.set("wow", 1);
    bench.set("flutter", 1);
    bench.input("left", impulse(2));
    // The echo lies 262144 - 4 frames away; 200 extra frames let it appear even if the wobble
    // shifts it late.
    const auto out = bench.render(262144 + 200, 512)["left"];
    const int64_t first = firstNonzero(out);
    // The wobble may pull the echo up to 200 frames early, but no sooner.
    EXPECT_GT(first, 262144 - 4 - 200) << "nothing reaches the output before the echo";
    EXPECT_LE(first, 262144 - 4);
    // Every sample must be finite, whatever the wobble reads.
    for (float v : out) ASSERT_TRUE(std::isfinite(v));
}

TEST(DelayFx, ANewInstanceTakesOverTheEchoesAndAnAddedOneStartsSilentAtItsSettings) {
    for (double rate : {44100.0, 48000.0}) {
        SCOPED_TRACE(rate);
        auto input = noise(4800, 3);
        input.push_back(0); // the harness holds the last sample
        const auto setUp = [&](ModuleHarness& bench) {
            bench.set("mode", 1);
            bench.set("feedback", 0.7f);
            bench.set("time", 40);
            bench.input("left", input);
        };
        ModuleHarness straight("fx.delay@1", rate);
        setUp(straight);
        // The reference renders 30000 frames in one instance; the split below must match its
        // frames 10000 to 29999.
        const auto reference = straight.render(30000);

        ModuleHarness before("fx.delay@1", rate);
        setUp(before);
        before.render(10000);
        ModuleHarness after("fx.delay@1", rate);
        setUp(after);
        after.swapStateWith(before);
        // the harness plays its own input from its start; the old input has ended by now
        after.input("left", 0.0f);
        const auto second = after.render(20000);
        // Makes sure the compared section is not two silent signals.
        ASSERT_GT(vltest::peak(std::span(second["left"]).subspan(0, 5000)), 0.01f) << "the echoes ring on";
        for (size_t i = 0; i < 20000; ++i) {
            // Both channels are compared, though only the left has input.
            ASSERT_EQ(second["left"][i], reference["left"][10000 + i]) << i;
            ASSERT_EQ(second["right"][i], reference["right"][10000 + i]) << i;
        }
    }

    // An instance that starts on a playing signal: no glide from zero, no echo before its time.
    ModuleHarness added("fx.delay@1");
    // With mix 0.6 and a constant 0.5 input, the first 480 frames (10 ms at the default rate) come
    // before any echo. Each must already equal 0.5 times 0.4, with no glide.
    added.set("mix", 0.6f);
    added.set("time", 10);
    added.input("left", 0.5f);
    const auto out = added.render(480)["left"];
    for (float v : out) ASSERT_FLOAT_EQ(v, 0.5f * 0.4f);
}

TEST(DelayFx, ADecayingTailStaysFiniteAndLeavesNoDenormalsInTheLines) {
    ModuleHarness bench("fx.delay@1", 44100);
    bench.set("mode", 1);
    bench.set("feedback", 0.5f);
    bench.set("time", 20);
    bench.input("left", noise(4410, 11));
    bench.input("right", noise(4410, 12));
    // A tenth of a second of noise fills both lines, then ten seconds of silence let the tail
    // decay through feedback 0.5.
    bench.render(4410);
    bench.input("left", 0.0f);
    bench.input("right", 0.0f);
    const auto tail = bench.render(44100 * 10, 512);
    for (const auto& channel : tail.outputs)
        for (float v : channel) ASSERT_TRUE(std::isfinite(v));
    // Only the left line is checked for subnormal values.
    for (float v : bench.as<DelayFx>().leftLine().buffer) ASSERT_FALSE(std::fpclassify(v) == FP_SUBNORMAL);
    // The last second of the tail must be exactly zero.
    EXPECT_EQ(vltest::peak(std::span(tail["left"]).subspan(tail["left"].size() - 44100)), 0.0f) << "silent at last";
}

TEST(DelayFx, MemoryFollowsTheRate) {
    // The registry entry must size memory with DelayFx::bytesFor.
    const auto* info = se::graph::findModuleInfo("fx.delay@1");
    ASSERT_NE(info, nullptr);
    ASSERT_EQ(info->bytesFor, &DelayFx::bytesFor);
    // At 48000 Hz two lines of 262144 floats need 2097152 bytes, with under 4096 bytes more for
    // the rest. At 96000 Hz the lines double.
    EXPECT_GE(DelayFx::bytesFor(48000), 2u * 262144 * sizeof(float));
    EXPECT_LT(DelayFx::bytesFor(48000), 2u * 262144 * sizeof(float) + 4096);
    EXPECT_GE(DelayFx::bytesFor(96000), 2u * 524288 * sizeof(float));
}

} // namespace
