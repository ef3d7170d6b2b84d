// The instrument body: which model a setting selects, where its resonances ring at several rates and
// sizes, changes while it rings, the dry/wet mix, and when it stops being busy.
#include "modules/strings/BodyModule.h"

#include "tests/modules/ModuleHarness.h"
#include "tests/modules/TestSignals.h"
#include "testsupport/SignalMeasures.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <gtest/gtest.h>
#include <limits>
#include <numbers>
#include <string>
#include <utility>
#include <span>
#include <vector>

namespace {

using se::graph::BodyModule;
using vltest::impulse;
using vltest::ModuleHarness;

// Noise of a fixed LCG sequence, scaled to -amplitude..amplitude.
std::vector<float> lcgNoise(size_t frames, float amplitude) {
    // A fixed seed makes every call with the same length and amplitude return the same samples, so
    // runs and renders can be compared exactly.
    std::vector<float> x(frames);
    uint32_t state = 22222;
    for (float& v : x) {
        state = state * 1664525u + 1013904223u;
        // The top 24 bits of the state span 0..2^24-1, and scaling by 2^-23 maps them onto 0..2;
        // subtracting one gives -1..1. For example, 8388608 maps to 0.
        v = amplitude * (float(state >> 8) * 0x1p-23f - 1);
    }
    return x;
}

// The lowest spectral peak of the body's ringing that reaches a fifth of the strongest.
double lowestResonance(std::span<const float> signal, double rate) {
    const auto peaks = vltest::spectralPeaks(signal, rate, 100, 20);
    double lowest = 1e9;
    for (const auto& p : peaks)
        if (p.amplitude > 0.2 * peaks.front().amplitude) lowest = std::min(lowest, p.frequency);
    return lowest;
}

TEST(Body, TheModelSettingRoundsToTheNearestOfTheFourAndTheLowestResonanceFollowsModelAndSize) {
    struct Case {
        float model, size;
        int32_t expected;
        double lowestHz;
    };
    // The model rounds to the nearest of 0..3 and clamps outside that range: 0.49 gives 0, 0.5
    // gives 1, 2.6 gives 3, -3 gives 0 and 99 gives 3. The lowest resonance scales inversely with
    // size: model 1 at 72 Hz halves to 36 at size 2, and model 3 at 275 Hz becomes 183.3 at 1.5
    // and 1100 at 0.25.
    const Case cases[] = {
        {0, 1, 0, 98},        {-3, 1, 0, 98},   {0.49f, 1, 0, 98}, {0.5f, 1, 1, 72},   {1, 2, 1, 36},
        {2, 1, 2, 210},       {2, 0.5f, 2, 420}, {2.6f, 1, 3, 275}, {3, 1.5f, 3, 183.3}, {99, 1, 3, 275},
        {3, 0.25f, 3, 1100},
    };
    for (double rate : {44100.0, 96000.0}) {
        for (const Case& c : cases) {
            ModuleHarness bench("body@1", rate);
            bench.set("model", c.model);
            bench.set("size", c.size);
            bench.input("in", impulse(16));
            const auto out = bench.render(int64_t(rate))["out"];
            EXPECT_EQ(bench.as<BodyModule>().model(), c.expected) << c.model;
            // A 3% tolerance absorbs the spectral bin spacing and the rate's effect on the filters
            // at both 44.1 and 96 kHz.
            EXPECT_NEAR(lowestResonance(out, rate), c.lowestHz, 0.03 * c.lowestHz)
                << "model " << c.model << ", size " << c.size << " at " << rate;
        }
    }
}

TEST(Body, EachResonancePeaksAtItsGainOverTheDryShare) {
    // A sine at a well separated resonance: the output is its gain plus the dry share, times the
    // model's output gain, give or take the neighbours' skirts.
    const double rate = 48000;
    struct Case {
        int model, mode;
    };
    // Each pair is a model index and a mode index into that model's table, chosen so the mode
    // stands apart from its neighbours.
    for (const Case& c : {Case{0, 0}, Case{0, 11}, Case{1, 9}, Case{2, 0}, Case{3, 0}}) {
        const auto& body = BodyModule::models[c.model];
        const auto& mode = body.modes[c.mode];
        ModuleHarness bench("body@1", rate);
        bench.set("model", float(c.model));
        std::vector<float> tone(static_cast<size_t>(rate));
        for (size_t i = 0; i < tone.size(); ++i)
            tone[i] = float(0.1 * std::sin(2 * std::numbers::pi * mode.frequency * double(i) / rate));
        bench.input("in", tone);
        const auto out = bench.render(int64_t(rate))["out"];
        // The first half second is skipped so the resonance has settled. Dividing by the 0.1 input
        // amplitude turns the measured amplitude into a gain.
        const double gain = vltest::toneAmplitude(std::span<const float>(out).subspan(24000), mode.frequency, rate) / 0.1;
        // For example, a mode gain of 2 with a dry share of 0.5 and an output gain of 0.8 expects
        // (2 + 0.5) * 0.8 = 2.
        const double expected = (mode.gain + body.directGain) * body.outputGain;
        EXPECT_NEAR(gain, expected, 0.25 * expected) << body.name << " mode " << c.mode + 1;
    }
}

TEST(Body, AModelOrSizeChangeTakesEffectAtTheNextBlockAndKeepsTheResonancesRinging) {
    const double rate = 48000;
    for (auto [setting, value] : {std::pair{"model", 3.0f}, std::pair{"size", 0.5f}}) {
        ModuleHarness bench("body@1", rate);
        bench.input("in", lcgNoise(256, 0.5f));
        bench.render(256);
        // The input goes silent before the change, so whatever comes out afterwards is the ringing
        // carried across it.
        bench.input("in", 0);
        const float before = bench.as<BodyModule>().ringing();
        bench.set(setting, value);
        const auto next = bench.render(64)["out"];
        EXPECT_EQ(bench.as<BodyModule>().model(), setting == std::string("model") ? 3 : 0);
        EXPECT_EQ(bench.as<BodyModule>().size(), setting == std::string("size") ? 0.5f : 1.0f);
        EXPECT_GT(before, 0.0f);
        // A nonzero first frame shows the filter state survives the switch instead of being reset.
        EXPECT_GT(std::fabs(next[0]), 1e-4f) << setting << ": the first frame after the change still rings";
        EXPECT_GT(vltest::rms(next), 1e-3) << setting;
        // From here the tail rings at the new body's lowest resonance.
        const auto tail = bench.render(int64_t(rate))["out"];
        // The expected 275 Hz matches model 3 at size 1 in the first test; 196 Hz is model 0's 98
        // Hz doubled by halving the size.
        EXPECT_NEAR(lowestResonance(tail, rate), setting == std::string("model") ? 275 : 196, 8) << setting;
    }
}

TEST(Body, MixZeroPassesTheInputBitForBitAndHalfMixesDryAndBody) {
    std::vector<float> in = lcgNoise(4000, 0.8f);
    // Exact float equality treats -0 and +0 as equal, so the signbit check below is what proves
    // the sign of negative zero passes through. 1e-30, -3 and the largest float check that extreme
    // values pass unchanged too.
    for (size_t i = 10; i < in.size(); i += 50) in[i] = -0.0f; // whatever the body's sign at that moment
    in[11] = 1e-30f;
    in[12] = -3.0f;
    in[13] = std::numeric_limits<float>::max();
    ModuleHarness dry("body@1");
    dry.set("mix", 0);
    dry.input("in", in);
    const auto out = dry.render(int64_t(in.size()), 100)["out"];
    ASSERT_EQ(out.size(), in.size());
    for (size_t i = 0; i < in.size(); ++i)
        ASSERT_EQ(std::signbit(out[i]), std::signbit(in[i])) << i;
    EXPECT_EQ(out, in);

    const auto signal = lcgNoise(4000, 0.3f);
    auto rendered = [&](float mix) {
        ModuleHarness bench("body@1");
        bench.set("mix", mix);
        bench.input("in", signal);
        return bench.render(int64_t(signal.size()))["out"];
    };
    const auto wet = rendered(1), half = rendered(0.5f);
    // Half mix equals the average of the dry input and the fully wet output, so mix is a linear
    // crossfade between them.
    for (size_t i = 0; i < signal.size(); ++i) ASSERT_NEAR(half[i], 0.5f * (signal[i] + wet[i]), 1e-5f) << i;
}

TEST(Body, BusyWhileItRingsNotAfterAndAStartFromSilenceClearsIt) {
    ModuleHarness bench("body@1");
    EXPECT_FALSE(bench.busy());
    bench.input("in", lcgNoise(512, 0.5f));
    bench.render(512);
    bench.input("in", 0);
    EXPECT_TRUE(bench.busy());
    // A start with flags 0 is a retrigger, which leaves the ringing in place; half a second later
    // the tail has decayed below the busy threshold.
    bench.start(0);
    EXPECT_GT(bench.as<BodyModule>().ringing(), 0.0f) << "a retrigger keeps the body ringing";
    bench.render(int64_t(0.5 * 48000));
    EXPECT_FALSE(bench.busy());
    EXPECT_LT(bench.as<BodyModule>().level(), 0.0001f);

    bench.input("in", lcgNoise(512, 0.5f));
    bench.render(512);
    // A start with flag 1 comes from silence and clears the ringing at once, so the module is no
    // longer busy even right after loud input.
    bench.start(1);
    EXPECT_EQ(bench.as<BodyModule>().ringing(), 0.0f);
    EXPECT_FALSE(bench.busy());
}

TEST(Body, StaysFiniteAtTheSmallestSizeAndALowRate) {
    for (double rate : {16000.0, 22050.0}) {
        ModuleHarness bench("body@1", rate);
        bench.set("model", 2);
        // At size 0.25, model 2's lowest resonance is 840 Hz, which is high relative to 16 kHz.
        // Full-scale noise must still give finite output with peaks below 50.
        bench.set("size", 0.25f);
        bench.input("in", lcgNoise(size_t(rate), 1));
        const auto out = bench.render(int64_t(rate))["out"];
        for (float v : out) ASSERT_TRUE(std::isfinite(v)) << rate;
        EXPECT_LT(vltest::peak(out), 50.0f) << rate;
    }
}

} // namespace
