// The master: volume and a look-ahead limiter with a 0.966 ceiling.
#include "modules/effects/Master.h"

#include "tests/modules/ModuleHarness.h"
#include "tests/modules/TestSignals.h"
#include "testsupport/SignalMeasures.h"

#include <algorithm>
#include <cmath>
#include <gtest/gtest.h>
#include <vector>

namespace {

using vltest::ModuleHarness;
using vltest::sine;

// Quiet stereo input passes the limiter untouched, so the output is just the input shifted by the
// look-ahead and scaled by the volume, checked for exact equality frame by frame.
TEST(Master, QuietSignalsComeOutDelayedByTheLookAheadAndScaledByTheVolume) {
    struct Case {
        double rate;
        size_t lookAhead;
    };
    // The look-ahead lengths are 1.5 ms of frames, rounded and held between 8 and 255: 44100 ×
    // 0.0015 = 66.15 gives 66, 4000 gives 6 raised to 8, and 192000 gives 288 cut to 255.
    const Case cases[] = {{48000, 72}, {44100, 66}, {96000, 144}, {4000, 8}, {192000, 255}};
    for (const Case& c : cases) {
        ModuleHarness bench("master@1", c.rate);
        EXPECT_EQ(bench.as<se::graph::Master>().lookAhead(), int32_t(c.lookAhead));
        bench.set("volume", 0.7f);
        const auto left = sine(440, 0.9, c.rate, 3000);
        const auto right = sine(1000, -0.5, c.rate, 3000);
        bench.input("left", left);
        bench.input("right", right);
        const auto out = bench.render(3000, 100);
        for (size_t i = 0; i < 3000; ++i) {
            // Until the look-ahead has filled, the delayed frames are silence; after that, peaks
            // of 0.9 stay below the 0.966 ceiling, so the gain stays exactly 1.
            const float expectedLeft = i < c.lookAhead ? 0.0f : left[i - c.lookAhead] * 0.7f;
            const float expectedRight = i < c.lookAhead ? 0.0f : right[i - c.lookAhead] * 0.7f;
            ASSERT_EQ(out["left"][i], expectedLeft) << c.rate << " Hz rate, frame " << i;
            ASSERT_EQ(out["right"][i], expectedRight) << c.rate << " Hz rate, frame " << i;
        }
    }
}

TEST(Master, NothingLeavesLouderThanTheCeiling) {
    struct Case {
        const char* what;
        std::vector<float> left, right;
    };
    std::vector<float> spikes(48000, 0.05f);
    // The step of 997 is odd, so the spikes alternate in sign: frame 100 gets -30, frame 1097 gets
    // +30, and so on.
    for (size_t i = 100; i < spikes.size(); i += 997) spikes[i] = (i % 2 ? 30.0f : -30.0f);
    const Case cases[] = {
        {"full-scale sine", sine(100, 1, 48000, 48000), sine(100, 1, 48000, 48000)},
        {"loud sine on one side", sine(3000, 8, 48000, 48000), std::vector<float>(48000, 0.0f)},
        {"single-sample spikes", spikes, spikes},
        {"full-scale square", sine(50, 1e6, 48000, 48000), sine(70, -1e6, 48000, 48000)},
    };
    for (const Case& c : cases) {
        ModuleHarness bench("master@1", 48000);
        bench.set("volume", 1);
        bench.input("left", c.left);
        bench.input("right", c.right);
        const auto out = bench.render(48000, 512);
        EXPECT_LE(vltest::peak(out["left"]), 0.966f) << c.what;
        EXPECT_LE(vltest::peak(out["right"]), 0.966f) << c.what;
    }
}

// A spike in a quiet signal: both channels are turned down smoothly before the spike arrives, and
// come back with the 80 ms release once it has passed.
TEST(Master, ASpikeIsLimitedAheadAndTheGainRecoversOverEightyMilliseconds) {
    for (double rate : {48000.0, 44100.0}) {
        ModuleHarness bench("master@1", rate);
        // b is the look-ahead in frames, and so the delay from input to output.
        const size_t b = size_t(bench.as<se::graph::Master>().lookAhead());
        bench.set("volume", 1);
        const size_t spikeAt = 1000;
        std::vector<float> left(size_t(rate), 0.1f);
        left[spikeAt] = 4;
        bench.input("left", left);
        bench.input("right", 0.1f);
        const auto out = bench.render(int64_t(rate), 256);
        const auto& l = out["left"];
        const auto& r = out["right"];
        // The spike comes out b frames after it went in.
        const size_t spikeOut = spikeAt + b;
        EXPECT_LE(std::fabs(l[spikeOut]), 0.966f);
        // The frame just before the spike is output while the spike is not yet in the window, so
        // the gain is still 1.
        EXPECT_EQ(l[spikeAt - 1], 0.1f) << "untouched before the spike enters the look-ahead";
        // The gain falls over the b frames before the spike, the same on both channels.
        for (size_t i = spikeAt; i < spikeOut; ++i) {
            // The attack glide lowers the gain on every frame while the spike sits in the window,
            // so each output frame is strictly smaller than the one before.
            ASSERT_LT(l[i], l[i - 1]) << "frame " << i;
            ASSERT_EQ(l[i], r[i]) << "linked channels, frame " << i;
        }
        // The right channel is a steady 0.1, so r divided by 0.1 is the gain itself. The spike of
        // 4 needs about 0.966 / 4 ≈ 0.24.
        const double gainAtSpike = r[spikeOut] / 0.1;
        EXPECT_NEAR(gainAtSpike, 0.966 / 4, 0.01) << "about the gain the spike needs";
        // Recovery: the deficit shrinks by e^-1 in 80 ms.
        const size_t n = size_t(std::lround(0.08 * rate));
        const double deficit = 1 - r[spikeOut + n] / 0.1;
        EXPECT_NEAR(deficit, (1 - gainAtSpike) * std::exp(-1.0), 0.003) << rate;
        // And it comes all the way back: a second later the quiet signal passes unchanged again.
        EXPECT_EQ(l.back(), 0.1f) << rate;
        EXPECT_EQ(r.back(), 0.1f) << rate;
    }
}

TEST(Master, VolumeChangesFadeOverThreeMilliseconds) {
    for (double rate : {48000.0, 96000.0}) {
        ModuleHarness bench("master@1", rate);
        const size_t b = size_t(bench.as<se::graph::Master>().lookAhead());
        bench.set("volume", 0.8f);
        bench.input("left", 0.5f);
        bench.input("right", 0.5f);
        const auto before = bench.render(1000)["left"];
        // Before frame b the output is still delayed silence; at frame b, 0.5 × 0.8 = 0.4 shows
        // that no fade-in happened.
        EXPECT_EQ(before[b], 0.4f) << "the first block starts at the set volume";
        bench.set("volume", 0);
        const auto out = bench.render(int64_t(rate / 10))["left"];
        // n is 3 ms of frames, 144 at 48 kHz.
        const size_t n = size_t(0.003 * rate);
        EXPECT_GT(out[b], 0.39f) << "not at once";
        // After one time constant the fade has covered 1 - 1/e of the way to 0, leaving 0.4 × e^-1
        // ≈ 0.147.
        EXPECT_NEAR(out[b + n - 1], 0.4 * std::exp(-1.0), 2e-3) << rate;
        // A tenth of a second is about 33 time constants, so nearly nothing is left.
        EXPECT_LT(std::fabs(out.back()), 1e-6f);
    }
}

TEST(Master, SwapStateCarriesTheDelayedSignalOver) {
    ModuleHarness old("master@1", 48000), incoming("master@1", 48000);
    for (auto* bench : {&old, &incoming}) bench->set("volume", 0.5f);
    const auto signal = sine(300, 0.8, 48000, 200);
    old.input("left", signal);
    old.input("right", signal);
    old.render(200);
    incoming.input("left", 0.0f);
    incoming.input("right", 0.0f);
    // The swap hands over the stored frames, so the incoming master still outputs the old signal
    // held in its look-ahead.
    incoming.swapStateWith(old);
    // 72 frames is the look-ahead at 48 kHz. These outputs are the last 72 input frames of the old
    // master, scaled by its 0.5 volume.
    const auto out = incoming.render(72)["left"];
    for (size_t i = 0; i < 72; ++i) ASSERT_EQ(out[i], signal[200 - 72 + i] * 0.5f) << i;
}

} // namespace
