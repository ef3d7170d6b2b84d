// The tremolo: its rate and depth measured on a steady input, auto-pan's opposite dips, the depth
// glide, and silence for non-finite input.
#include "modules/effects/TremoloFx.h"

#include "tests/modules/ModuleHarness.h"

#include <cmath>
#include <gtest/gtest.h>
#include <limits>
#include <vector>

namespace {

using se::graph::TremoloFx;
using vltest::ModuleHarness;

// Frames between successive lowest points of a gain curve: the period of the sweep.
double period(const std::vector<float>& gain) {
    // Lows are frames lower than the one before and no higher than the one after, so a flat bottom
    // counts once, at its first frame.
    std::vector<size_t> lows;
    for (size_t i = 1; i + 1 < gain.size(); ++i)
        if (gain[i] < gain[i - 1] && gain[i] <= gain[i + 1]) lows.push_back(i);
    // With fewer than two lows there is no period; the 0 returned then fails the caller's
    // comparison.
    if (lows.size() < 2) return 0;
    // The mean spacing is the span divided by the gaps: lows at 100, 300 and 500 give 400 / 2 =
    // 200 frames.
    return double(lows.back() - lows.front()) / double(lows.size() - 1);
}

TEST(TremoloFx, TheGainSwingsByTheDepthAtTheRateAndAutoPanDipsTheChannelsInTurn) {
    struct Case {
        double rate;
        float hz, depth, mode;
    };
    for (Case c : {Case{44100, 4.5f, 0.3f, 0}, Case{48000, 5, 1, 1}, Case{96000, 12, 0.6f, 1}}) {
        SCOPED_TRACE(testing::Message() << c.rate << " Hz, rate " << c.hz << " depth " << c.depth << " mode " << c.mode);
        ModuleHarness bench("fx.tremolo@1", c.rate);
        bench.set("rate", c.hz);
        bench.set("depth", c.depth);
        bench.set("mode", c.mode);
        // With both inputs held at 1, each output frame is the gain itself.
        bench.input("left", 1.0f);
        bench.input("right", 1.0f);
        const double hz = c.hz < 0.1f ? 0.1 : c.hz; // rate 0 is taken as 0.1 Hz
        // Rendering 2.2 periods ensures at least two lows. For example, 44100 Hz at 4.5 Hz renders
        // 21560 frames against a 9800-frame period, in blocks of 512.
        const auto out = bench.render(int64_t(c.rate * 2.2 / hz), 512);
        const auto& left = out["left"];
        const auto& right = out["right"];
        EXPECT_NEAR(period(left), c.rate / hz, 2);
        // The gain spans from 1 - depth up to 1, so depth 0.3 dips to 0.7.
        EXPECT_NEAR(*std::min_element(left.begin(), left.end()), 1 - c.depth, 1e-4);
        EXPECT_NEAR(*std::max_element(left.begin(), left.end()), 1, 1e-4);
        for (size_t i = 0; i < left.size(); ++i) {
            if (c.mode > 0.5f) {
                // In auto-pan the two gains sum to 2 - depth in every frame, so when one channel
                // is at its lowest the other is at 1.
                ASSERT_NEAR(left[i] + right[i], 2 - c.depth, 1e-5) << i << ": the dips are opposite";
            } else {
                ASSERT_EQ(left[i], right[i]) << i;
            }
        }
    }
}

TEST(TremoloFx, DepthZeroPassesTheInputAndADepthChangeGlides) {
    ModuleHarness bench("fx.tremolo@1");
    bench.set("depth", 0);
    std::vector<float> ramp(4800);
    for (size_t i = 0; i < ramp.size(); ++i) ramp[i] = float(i) * 1e-4f - 0.2f;
    bench.input("left", ramp);
    bench.input("right", ramp);
    const auto out = bench.render(4800);
    EXPECT_EQ(out["left"], ramp);
    EXPECT_EQ(out["right"], ramp);

    bench.set("depth", 1);
    bench.render(480); // one time constant of 10 ms
    // A glide from 0 toward 1 covers 1 - e^-1, about 0.632, of the step in one time constant.
    EXPECT_NEAR(bench.as<TremoloFx>().depth(), 1 - std::exp(-1.0), 0.01);
    // A further second is a hundred time constants; the depth must then be within 1e-4 of 1 yet
    // still below it.
    bench.render(48000);
    EXPECT_LT(bench.as<TremoloFx>().depth(), 1.0) << "the glide never snaps";
    EXPECT_GT(bench.as<TremoloFx>().depth(), 0.9999);
}

TEST(TremoloFx, NonFiniteInputIsSilenceAndANewInstanceTakesOverThePhase) {
    ModuleHarness bench("fx.tremolo@1");
    bench.input("left", std::numeric_limits<float>::infinity());
    bench.input("right", std::numeric_limits<float>::quiet_NaN());
    // Infinity on one side and NaN on the other must both give exact zeros on every output.
    for (const auto& channel : bench.render(100).outputs)
        for (float v : channel) ASSERT_EQ(v, 0.0f);

    ModuleHarness straight("fx.tremolo@1"), before("fx.tremolo@1"), after("fx.tremolo@1");
    for (ModuleHarness* b : {&straight, &before, &after}) {
        b->set("depth", 0.8f);
        b->input("left", 1.0f);
    }
    const auto reference = straight.render(6000)["left"];
    before.render(2500);
    // After 2500 frames the state moves to a fresh instance. Its next 3500 frames must match the
    // uninterrupted reference from frame 2500 on, so the sweep's phase carries over.
    after.swapStateWith(before);
    const auto second = after.render(3500)["left"];
    for (size_t i = 0; i < second.size(); ++i) ASSERT_EQ(second[i], reference[2500 + i]) << i;
}

} // namespace
