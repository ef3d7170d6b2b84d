// The chorus: mix 0 passes the input untouched, the classic voices sweep at the set rate, the
// bucket-brigade modes keep their own rate and depth, and the voices carry into a new instance.
#include "modules/effects/ChorusFx.h"

#include "tests/modules/ModuleHarness.h"
#include "tests/modules/TestSignals.h"
#include "testsupport/SignalMeasures.h"

#include <cmath>
#include <gtest/gtest.h>
#include <random>
#include <vector>

namespace {

using se::graph::ChorusFx;
using vltest::ModuleHarness;

using vltest::noise;

// Each rate and mode gets a fresh harness, so nothing carries between cases. EXPECT_EQ on whole
// vectors demands bit-for-bit equality, not closeness.
TEST(ChorusFx, MixZeroPassesTheInputBitForBitInEveryMode) {
    for (double rate : {44100.0, 96000.0})
        for (float mode : {0.0f, 1.0f, 2.0f, 3.0f}) {
            ModuleHarness bench("fx.chorus@1", rate);
            bench.set("mix", 0);
            bench.set("mode", mode);
            // Seeds 1 and 2 give the channels different noise, so swapped or mixed channels would
            // fail the comparison.
            const auto left = noise(5000, 1), right = noise(5000, 2);
            bench.input("left", left);
            bench.input("right", right);
            const auto out = bench.render(5000);
            EXPECT_EQ(out["left"], left) << rate << " mode " << mode;
            EXPECT_EQ(out["right"], right) << rate << " mode " << mode;
        }
}

TEST(ChorusFx, BbdModesIgnoreRateAndDepthOnceTheirCrossfadeEnds) {
    for (double rate : {44100.0, 48000.0}) {
        // Each run warms up 2000 frames in mode 0, then switches mode and sets rate and depth at
        // the same frame. It renders a second so the crossfade settles, checks bucketAmount has
        // reached 1 (0 for mode 0), and returns the next 4000 frames.
        const auto run = [&](float mode, float chorusRate, float depth) {
            ModuleHarness bench("fx.chorus@1", rate);
            bench.set("mode", 0);
            bench.input("left", noise(60000, 4));
            bench.input("right", noise(60000, 5));
            bench.render(2000);
            bench.set("mode", mode);
            bench.set("rate", chorusRate);
            bench.set("depth", depth);
            bench.render(int64_t(rate)); // a second: far past the 20 ms crossfade
            EXPECT_EQ(bench.as<ChorusFx>().bucketAmount(), mode > 0 ? 1.0 : 0.0);
            return bench.render(4000);
        };
        for (float mode : {1.0f, 2.0f, 3.0f}) {
            // The two runs use opposite extremes, rate 0.1 at depth 0 against rate 9 at depth 1;
            // identical outputs show the bucket modes ignore both settings.
            const auto a = run(mode, 0.1f, 0), b = run(mode, 9, 1);
            EXPECT_EQ(a["left"], b["left"]) << rate << " mode " << mode;
            EXPECT_EQ(a["right"], b["right"]) << rate << " mode " << mode;
        }
        // The same extremes in mode 0 must change the output, so the equality above is not an
        // artefact of the harness.
        const auto a = run(0, 0.1f, 0), b = run(0, 9, 1);
        EXPECT_NE(a["left"], b["left"]) << "the classic mode follows them";
    }
}

TEST(ChorusFx, TheClassicSweepRepeatsAtTheSetRateAndStandsStillAtDepthZero) {
    // Impulses one sweep period apart meet the voices at the same delays and so give the same
    // response; half a period later the delays differ, unless the depth is 0.
    for (double rate : {44100.0, 48000.0}) {
        // At 2 Hz one period is half a second. At 48000 Hz the period is 24000 frames, so impulses
        // sit at 2000, 14000 and 26000 in a 28000-frame input. The output is cut into a 1000-frame
        // window from each impulse.
        const auto responses = [&](float depth) {
            const size_t period = size_t(rate / 2); // 2 Hz
            const size_t at[3] = {2000, 2000 + period / 2, 2000 + period};
            std::vector<float> input(at[2] + 2000, 0.0f);
            for (size_t t : at) input[t] = 1;
            ModuleHarness bench("fx.chorus@1", rate);
            bench.set("mix", 1);
            bench.set("rate", 2);
            bench.set("depth", depth);
            bench.input("left", input);
            const auto out = bench.render(int64_t(input.size()))["left"];
            std::vector<std::vector<float>> windows;
            for (size_t t : at) windows.emplace_back(out.begin() + long(t), out.begin() + long(t + 1000));
            return windows;
        };
        // Largest absolute sample difference; both windows are 1000 frames long.
        const auto difference = [](const std::vector<float>& a, const std::vector<float>& b) {
            float most = 0;
            for (size_t i = 0; i < a.size(); ++i) most = std::max(most, std::fabs(a[i] - b[i]));
            return most;
        };
        const auto swept = responses(1);
        // A real response must exist, or the near-equality below would hold for two silent
        // windows.
        EXPECT_GT(vltest::peak(swept[0]), 0.1f);
        EXPECT_LT(difference(swept[0], swept[2]), 1e-4f) << rate << ": one period later";
        EXPECT_GT(difference(swept[0], swept[1]), 0.05f) << rate << ": half a period later";
        const auto still = responses(0);
        EXPECT_LT(difference(still[0], still[1]), 1e-6f) << rate;
        // with the sweep stopped the voices sit at their centres: the first reaches 8.3 ms late
        EXPECT_EQ(vltest::firstAbove(still[0], 1e-6f), size_t(std::floor(0.0083 * rate)) - 1) << rate;
    }
}

// One harness renders 20000 frames straight through. Another renders the first 10000, and its
// state moves into a third instance fed the second half. The third's output must equal the
// reference's last 10000 frames exactly.
TEST(ChorusFx, ANewInstanceTakesOverTheVoices) {
    const auto input = noise(20000, 9);
    const auto setUp = [&](ModuleHarness& bench) {
        bench.set("mode", 1);
        bench.input("left", input);
        bench.input("right", input);
    };
    ModuleHarness straight("fx.chorus@1");
    setUp(straight);
    const auto reference = straight.render(20000);
    ModuleHarness before("fx.chorus@1");
    setUp(before);
    before.render(10000);
    ModuleHarness after("fx.chorus@1");
    setUp(after);
    // The harness plays input from its own first frame, so this slice lines the new instance up
    // with frame 10000 of the reference.
    after.input("left", std::vector<float>(input.begin() + 10000, input.end()));
    after.input("right", std::vector<float>(input.begin() + 10000, input.end()));
    after.swapStateWith(before);
    const auto second = after.render(10000);
    // ASSERT stops at the first mismatch and reports its index.
    for (size_t i = 0; i < 10000; ++i) ASSERT_EQ(second["left"][i], reference["left"][10000 + i]) << i;
}

} // namespace
