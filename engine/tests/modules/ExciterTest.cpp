// The exciter: the shape and length of its bursts, when its gate triggers them, and its filter.
#include "modules/strings/ExciterModule.h"

#include "tests/modules/ModuleHarness.h"
#include "testsupport/SignalMeasures.h"

#include <cmath>
#include <cstdint>
#include <gtest/gtest.h>
#include <vector>

namespace {

using se::graph::ExciterModule;
using vltest::ModuleHarness;

TEST(Exciter, BurstLengthAndAttackFollowTheLengthAndTheRate) {
    struct Case {
        double rate;
        float length;
        int32_t burst, attack;
    };
    const Case cases[] = {
        {48000, 0.0005f, 24, 3},   // an eighth of 24
        {48000, 0.004f, 192, 14},  // held to 0.3 ms
        {48000, 0.0f, 24, 3},      // lengths clamp to 0.5 ms
        {8000, 0.0005f, 4, 1},     // fewer than 16 samples: one-sample attack
        {1000, 0.0005f, 1, 1},     // never shorter than one sample
        {96000, 1.0f, 9600, 28},   // lengths clamp to 100 ms
    };
    for (const Case& c : cases) {
        ModuleHarness bench("exciter@1", c.rate);
        bench.set("length", c.length);
        bench.start(1);
        bench.render(1);
        const auto& exciter = bench.as<ExciterModule>();
        EXPECT_EQ(exciter.burstLength(), c.burst) << c.rate << " / " << c.length;
        EXPECT_EQ(exciter.attack(), c.attack) << c.rate << " / " << c.length;
    }
}

TEST(Exciter, EveryRisingGateEdgeRestartsTheBurstAtItsFrameAndAHeldGateDoesNotRetrigger) {
    const double rate = 48000;
    ModuleHarness bench("exciter@1", rate);
    bench.set("length", 0.002f); // 96 samples
    bench.set("brightness", 1);
    // Gate high from frame 0 (the note), low at 100, high again at 150 and at 300 of one 512 block.
    std::vector<float> gate(512, 1.0f);
    for (int k = 100; k < 150; ++k) gate[size_t(k)] = 0;
    for (int k = 250; k < 300; ++k) gate[size_t(k)] = 0;
    bench.input("gate", gate);
    bench.start(1);
    const auto out = bench.render(512, 512)["out"];
    const auto& exciter = bench.as<ExciterModule>();
    EXPECT_EQ(exciter.position(), exciter.burstLength());
    // Each burst ends 96 frames after its edge: quiet shortly after (the filter rings out fast).
    auto energy = [&](int from, int to) {
        double e = 0;
        for (int k = from; k < to; ++k) e += double(out[size_t(k)]) * out[size_t(k)];
        return e;
    };
    for (int edge : {0, 150, 300}) {
        EXPECT_GT(energy(edge, edge + 96), 1e-3) << "a burst at " << edge;
        if (edge > 0) {
            EXPECT_LT(energy(edge - 40, edge), 1e-6) << "silence before " << edge;
        }
    }
    EXPECT_LT(energy(300 + 96 + 40, 512), 1e-6) << "the last burst ended 96 frames after its edge";
    // The next block keeps the gate high: no further burst.
    bench.input("gate", 1.0f);
    bench.render(512, 512);
    EXPECT_EQ(exciter.position(), exciter.burstLength());
    const auto quiet = bench.render(512, 512)["out"];
    EXPECT_LT(vltest::peak(quiet), 1e-4f);
    EXPECT_FALSE(bench.busy());

    // A gate already high in the block after start triggers only once, from the note.
    ModuleHarness held("exciter@1", rate);
    held.set("length", 0.002f);
    held.input("gate", 1.0f);
    held.start(1);
    held.render(50, 50);
    EXPECT_EQ(held.as<ExciterModule>().position(), 50);
    // And an empty block still takes a pending note.
    held.start(0);
    const float* inputs[1] = {nullptr};
    float sink[1];
    float* outputs[1] = {sink};
    const float settings[4] = {0, 0.002f, 0.7f, 0.7f};
    held.module().process({inputs, outputs, settings, 0, &held.voice, 50, true});
    EXPECT_EQ(held.as<ExciterModule>().position(), 0);
}

TEST(Exciter, AThumpIsOneHalfSineAndNoiseStaysWithinItsEnvelope) {
    const double rate = 48000;
    ModuleHarness thump("exciter@1", rate), noise("exciter@1", rate);
    thump.set("shape", 1);
    for (ModuleHarness* b : {&thump, &noise}) {
        b->set("length", 0.01f);
        b->set("brightness", 1);
        b->set("velocity", 0);
        b->start(1);
    }
    const auto t = thump.render(4800)["out"];
    const auto n = noise.render(4800)["out"];
    // The thump is smooth and positive, peaking near the middle of its 480 samples.
    size_t top = 0;
    for (size_t k = 0; k < t.size(); ++k)
        if (t[k] > t[top]) top = k;
    EXPECT_NEAR(double(top), 240, 20);
    EXPECT_NEAR(t[top], 1.0, 0.05);
    EXPECT_LT(vltest::peak(std::span<const float>(t).subspan(800)), 1e-3f);
    // Noise has no offset and falls silent after the burst.
    EXPECT_GT(vltest::rms(std::span<const float>(n).first(480)), 0.1);
    EXPECT_LT(vltest::peak(std::span<const float>(n).subspan(800)), 1e-3f);
    for (float v : n) ASSERT_LE(std::fabs(v), 1.5f);
}

} // namespace
