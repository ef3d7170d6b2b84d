// The per-voice delay line: its read position from the time setting, the time input and one period of
// the frequency input, its interpolation, its limit, and how long it keeps its voice busy.
#include "modules/delays/DelayModule.h"

#include "tests/modules/ModuleHarness.h"

#include <cmath>
#include <gtest/gtest.h>
#include <vector>

namespace {

using se::graph::DelayModule;
using vltest::ModuleHarness;

// The frame at which a unit impulse at frame 0 comes out (the largest output), and its value.
std::pair<size_t, float> echoOf(ModuleHarness& bench, size_t frames) {
    std::vector<float> impulse(frames, 0.0f);
    impulse[0] = 1;
    bench.input("in", impulse);
    const auto out = bench.render(int64_t(frames), 100)["out"];
    size_t at = 0;
    for (size_t i = 1; i < out.size(); ++i)
        if (std::fabs(out[i]) > std::fabs(out[at])) at = i;
    return {at, out[at]};
}

TEST(DelayLine, ReadsTheSetTimeBack) {
    struct Case {
        double rate;
        float time, input, freq, trim;
        size_t frame;
    };
    for (const Case& c : {Case{48000, 250, 0, 0, 0, 12000}, Case{44100, 250, 0, 0, 0, 11025},
                          Case{96000, 250, 0, 0, 0, 24000}, Case{48000, 10, 0.01f, 0, 0, 960},
                          Case{48000, 250, 0, 480, 0, 100}, Case{48000, 250, 0, 480, -3, 97},
                          Case{48000, 1000, 5, 0, 0, 65529},
                          Case{96000, 1000, 5, 0, 0, 131065}, Case{48000, 250, 0, -40, 0, 12000}}) {
        ModuleHarness bench("delay@1", c.rate);
        bench.set("time", c.time);
        bench.set("trim", c.trim);
        bench.input("time", c.input);
        bench.input("freq", c.freq);
        const auto [frame, value] = echoOf(bench, c.frame + 200);
        EXPECT_EQ(frame, c.frame) << c.time << " ms at " << c.rate;
        EXPECT_EQ(value, 1.0f) << c.time << " ms at " << c.rate;
    }
}

// Between samples: cubic from two frames on, linear below.
TEST(DelayLine, InterpolatesBetweenSamples) {
    ModuleHarness period("delay@1");
    period.input("freq", 440); // 109.09 frames
    std::vector<float> ramp(400);
    for (size_t i = 0; i < ramp.size(); ++i) ramp[i] = float(i) * 0.01f;
    period.input("in", ramp);
    const auto out = period.render(400)["out"];
    EXPECT_NEAR(out[300], (300 - 48000.0 / 440) * 0.01, 1e-4) << "one period of 440 Hz back";
    ModuleHarness close("delay@1");
    close.set("time", 0.03f); // 1.44 frames
    close.input("in", ramp);
    EXPECT_NEAR(close.render(50)["out"][40], (40 - 1.44) * 0.01, 1e-5);
}

// The voice stays busy until the last loud input has left the line, plus four frames.
TEST(DelayLine, BusyUntilTheLineHasPassedItsInputOn) {
    ModuleHarness bench("delay@1");
    bench.set("time", 10); // 480 frames, a span of 481
    std::vector<float> burst(100, 0.5f);
    burst.push_back(0);
    bench.input("in", burst);
    bench.start(1);
    EXPECT_FALSE(bench.busy()) << "an empty line";
    bench.render(100, 1);
    EXPECT_TRUE(bench.busy());
    EXPECT_EQ(bench.as<DelayModule>().span(), 481);
    int64_t silentFrames = 0;
    while (bench.busy() && silentFrames < 2000) {
        bench.render(1, 1);
        ++silentFrames;
    }
    EXPECT_EQ(silentFrames, 481 + 4 + 1);
    bench.start(0);
    EXPECT_FALSE(bench.busy()) << "a retrigger keeps the line and its count";
}

// A start from silence empties the line; a retrigger keeps it.
TEST(DelayLine, StartFromSilenceEmptiesTheLine) {
    for (int32_t flags : {1, 0}) {
        ModuleHarness bench("delay@1");
        bench.set("time", 1);
        bench.input("in", 1.0f);
        bench.render(100);
        bench.input("in", 0.0f);
        bench.start(flags);
        const auto out = bench.render(10)["out"];
        EXPECT_EQ(out[0], flags == 1 ? 0.0f : 1.0f) << flags;
    }
}

} // namespace
