// The amplifier: in × gain × gain2 × a level that glides over 10 ms.
#include "tests/modules/ModuleHarness.h"

#include <algorithm>
#include <cmath>
#include <gtest/gtest.h>
#include <vector>

namespace {

using vltest::ModuleHarness;

TEST(Vca, FirstBlockIsTheProductWithoutARamp) {
    struct Case {
        float level, in, gain, gain2;
    };
    const Case cases[] = {{0.5f, 0.8f, 0.5f, 0.25f}, {1, -0.3f, 1, 1}, {0.7f, 0.9f, -2, 0.6f}, {0, 1, 1, 1}};
    for (const Case& c : cases) {
        ModuleHarness bench("vca@1", 48000);
        bench.set("level", c.level);
        bench.input("in", c.in);
        bench.input("gain", c.gain);
        bench.input("gain2", c.gain2);
        const auto out = bench.render(256)["out"];
        // Frames are compared exactly, so the expected value keeps the grouping level × ((in ×
        // gain) × gain2); float products taken in another order may differ in the last bit.
        for (float v : out) ASSERT_EQ(v, c.level * ((c.in * c.gain) * c.gain2)) << c.level;
    }
}

TEST(Vca, UnlinkedGainsPassInTimesLevel) {
    ModuleHarness bench("vca@1", 48000);
    bench.set("level", 0.6f);
    std::vector<float> in(300);
    for (size_t i = 0; i < in.size(); ++i) in[i] = std::sin(0.1f * float(i));
    bench.input("in", in);
    // Gain and gain2 are left unlinked, and the output must equal 0.6 × in exactly, as if both
    // were 1. Blocks of 77 leave a last block of 69 frames.
    const auto out = bench.render(300, 77)["out"];
    for (size_t i = 0; i < in.size(); ++i) ASSERT_EQ(out[i], 0.6f * in[i]) << i;
}

TEST(Vca, LevelChangeGlidesWithATenMillisecondTimeConstant) {
    for (double rate : {48000.0, 96000.0}) {
        ModuleHarness bench("vca@1", rate);
        bench.input("in", 1);
        // The first 100 frames run at the initial level; the check out[0] > 0.99 below expects
        // that level to be about 1.
        bench.render(100);
        bench.set("level", 0);
        const auto out = bench.render(int64_t(rate), 512)["out"];
        // This is 480 frames at 48 kHz and 960 at 96 kHz. Frame tau - 1 ends the first 10 ms,
        // where a glide from 1 to 0 stands at e^-1, about 0.368.
        const auto tau = size_t(0.01 * rate);
        EXPECT_NEAR(out[tau - 1], std::exp(-1.0), 1e-5) << "within 1/e after 10 ms at " << rate;
        EXPECT_GT(out[0], 0.99f) << "no jump";
        // The glide must reach exactly 0 within the second, from a last nonzero frame below
        // 1.1e-7, and then stay at 0.
        const size_t firstZero = size_t(std::find(out.begin(), out.end(), 0.0f) - out.begin());
        ASSERT_LT(firstZero, out.size()) << "snaps to exactly 0";
        EXPECT_GT(out[firstZero - 1], 0.0f);
        EXPECT_LT(out[firstZero - 1], 1.1e-7f) << "the snap happens once within 1e-7";
        for (size_t i = firstZero; i < out.size(); ++i) ASSERT_EQ(out[i], 0.0f);
    }
}

TEST(Vca, SwapStateContinuesTheRamp) {
    auto rampingBench = [](ModuleHarness& bench) {
        bench.input("in", 1);
        bench.render(64);
        bench.set("level", 0.2f);
        bench.render(150);
    };
    ModuleHarness old("vca@1", 48000), reference("vca@1", 48000), incoming("vca@1", 48000);
    rampingBench(old);
    rampingBench(reference);
    incoming.input("in", 1);
    incoming.set("level", 0.2f);
    // The incoming module's own level is already 0.2, so only the swapped state can make it start
    // mid-glide. 150 frames after the change the reference is near 0.2 + 0.8 × e^(-150/480), about
    // 0.79.
    incoming.swapStateWith(old);
    const auto continued = incoming.render(1000)["out"];
    EXPECT_EQ(continued, reference.render(1000)["out"]);
    EXPECT_GT(continued[0], 0.5f) << "mid-ramp, not started afresh at the setting";
}

} // namespace
