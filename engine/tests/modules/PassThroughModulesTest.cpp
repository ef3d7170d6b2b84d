// The taps copy their signals through; the sinks, sources and visual steps leave their outputs alone.
#include "tests/modules/ModuleHarness.h"

#include <cmath>
#include <gtest/gtest.h>
#include <vector>

namespace {

using vltest::ModuleHarness;

// Xorshift noise in -1..1, the same for the same seed.
std::vector<float> xorshiftNoise(size_t frames, uint32_t seed) {
    std::vector<float> out(frames);
    for (auto& v : out) {
        seed ^= seed << 13;
        seed ^= seed >> 17;
        seed ^= seed << 5;
        v = float(seed) / 4294967296.0f * 2 - 1;
    }
    return out;
}

TEST(Taps, AnalyzerAndXYPlotCopyTheirInputsSampleForSample) {
    struct Case {
        const char* type;
        const char* input;
        const char* output;
    };
    const Case cases[] = {
        {"analyzer@1", "in", "out"}, {"xyplot@1", "x", "x"}, {"xyplot@1", "y", "y"}, {"xyplot@1", "z", "z"}};
    for (const Case& c : cases) {
        ModuleHarness bench(c.type, 48000);
        uint32_t seed = 1;
        for (const auto& port : bench.info().inputs) bench.input(port.name, xorshiftNoise(700, seed++));
        const auto in = xorshiftNoise(700, uint32_t(bench.info().findInput(c.input)) + 1);
        const auto out = bench.render(700, 129);
        EXPECT_EQ(out[c.output], in) << c.type << '.' << c.output;
    }
}

TEST(Taps, XYPlotLeavesItsVisualOutputUnwritten) {
    ModuleHarness bench("xyplot@1", 48000);
    bench.input("x", 0.5f);
    for (float v : bench.render(100)["visual"]) ASSERT_TRUE(std::isnan(v));
}

// Kinds whose module does nothing on the audio thread: the runtime reads or fills their ports itself.
TEST(Sinks, ProcessLeavesEveryOutputUntouched) {
    for (const char* type : {"out@1", "screen@1", "voices@1", "art.kaleido@1", "art.rotate@1", "art.repeat@1",
                             "art.rings@1", "art.glow@1", "art.palette@1", "art.layers@1"}) {
        ModuleHarness bench(type, 48000);
        for (const auto& port : bench.info().inputs) bench.input(port.name, 0.5f);
        const auto out = bench.render(64);
        for (const auto& output : out.outputs)
            for (float v : output) ASSERT_TRUE(std::isnan(v)) << type;
        EXPECT_FALSE(bench.busy()) << type;
    }
}

} // namespace
