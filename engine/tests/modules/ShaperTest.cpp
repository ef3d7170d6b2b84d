// The shaper's curves, its dry path, its bias and DC blocker, its focus band and its anti-aliasing.
#include "tests/modules/ModuleHarness.h"
#include "tests/modules/TestSignals.h"
#include "testsupport/SignalMeasures.h"

#include <cmath>
#include <cstring>
#include <gtest/gtest.h>
#include <span>
#include <vector>

namespace {

using vltest::ModuleHarness;
using vltest::sine;
using Settings = std::vector<std::pair<const char*, float>>;

// Mix 0 gives back the input bit for bit, on the stateless path and on the full one.
TEST(Shaper, MixZeroReturnsTheInput) {
    const auto in = sine(330, 0.9, 48000, 4000);
    for (const Settings& path : {Settings{}, Settings{{"shape", 1}}, Settings{{"shape", 2}, {"drive", 7}},
                                 Settings{{"bias", 0.5f}}, Settings{{"smooth", 1}}, Settings{{"focus", 800}, {"shape", 1}}}) {
        ModuleHarness bench("shaper@1");
        bench.set("mix", 0);
        for (auto [name, value] : path) bench.set(name, value);
        bench.input("in", in);
        const auto out = bench.render(4000, 77)["out"];
        ASSERT_EQ(std::memcmp(out.data(), in.data(), in.size() * sizeof(float)), 0) << path.size();
    }
}

TEST(Shaper, CurvesAtTheirDrive) {
    struct Case {
        Settings settings;
        float in, out;
    };
    for (const Case& c : {Case{{{"drive", 1}}, 1, 1}, Case{{{"drive", 0.5f}}, 1, 1}, Case{{{"drive", 1}}, 0.5f, 0.6068f},
                          Case{{{"drive", 4}, {"shape", 1}}, 0.1f, 0.4f}, Case{{{"drive", 4}, {"shape", 1}}, 0.5f, 1},
                          Case{{{"drive", 1}, {"shape", 2.6f}}, 1, 1}, Case{{{"drive", 2}, {"shape", 2}}, 1, 0},
                          Case{{{"drive", 1}, {"shape", -0.3f}}, 1, 1}, Case{{{"mix", 0.5f}, {"shape", 1}, {"drive", 4}}, 0.5f, 0.75f}}) {
        ModuleHarness bench("shaper@1");
        for (auto [name, value] : c.settings) bench.set(name, value);
        bench.input("in", c.in);
        EXPECT_NEAR(bench.render(8)["out"][0], c.out, 1e-4) << c.in;
    }
}

// A bias makes the curve lopsided; what it adds in DC is taken out again.
TEST(Shaper, BiasLeavesNoOffset) {
    for (double rate : {44100.0, 96000.0})
        for (float shape : {0.0f, 1.0f, 2.0f}) {
            ModuleHarness bench("shaper@1", rate);
            bench.set("bias", 0.5f);
            bench.set("drive", 3);
            bench.set("shape", shape);
            const auto frames = size_t(rate * 1.5);
            bench.input("in", sine(220, 0.5, rate, frames));
            const auto out = bench.render(int64_t(frames))["out"];
            const std::span<const float> last(out.data() + size_t(rate), size_t(rate / 2));
            double mean = 0;
            for (float v : last) mean += v;
            mean /= double(last.size());
            EXPECT_LT(std::fabs(mean), 2e-3) << "shape " << shape << " at " << rate;
            EXPECT_GT(vltest::rms(last), 0.1);
        }
}

// Taking the hard clip through its antiderivative lowers what a 5 kHz sine folds back by 6 dB or more.
TEST(Shaper, SmoothingLowersTheAliases) {
    for (float shape : {1.0f, 0.0f}) {
        double energy[2];
        for (int smooth : {0, 1}) {
            ModuleHarness bench("shaper@1");
            bench.set("shape", shape);
            bench.set("drive", 8);
            bench.set("smooth", float(smooth));
            bench.input("in", sine(5000, 1, 48000, 16384));
            const auto out = bench.render(16384)["out"];
            const double fundamental[] = {5000};
            energy[smooth] = vltest::aliasEnergy(out, fundamental, 48000);
        }
        EXPECT_GE(10 * std::log10(energy[0] / energy[1]), 6) << "shape " << shape;
    }
}

// With a focus band only the content above it is shaped; at drive 1 its make-up gain is 0.
TEST(Shaper, FocusShapesOnlyTheHighs) {
    const auto in = sine(100, 0.8, 48000, 9600);
    ModuleHarness plain("shaper@1");
    plain.set("focus", 1000);
    plain.set("drive", 1);
    plain.input("in", in);
    EXPECT_EQ(plain.render(9600)["out"], in);
    ModuleHarness driven("shaper@1");
    driven.set("focus", 2000);
    driven.set("drive", 20);
    driven.input("in", in);
    const auto out = driven.render(9600)["out"];
    const std::span<const float> tail(out.data() + 4800, 4800), inTail(in.data() + 4800, 4800);
    EXPECT_NEAR(vltest::toneAmplitude(tail, 100, 48000), vltest::toneAmplitude(inTail, 100, 48000), 0.02)
        << "a low tone passes nearly untouched";
}

} // namespace
