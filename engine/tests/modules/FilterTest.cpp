// The state-variable filter, measured on rendered tones: gain at and around the cutoff for every
// response, the cutoff's limits and shifts, block-size independence, recovery and silence.
#include "modules/filters/Filter.h"

#include "modules/dsp/Svf.h"
#include "tests/modules/ModuleHarness.h"
#include "tests/modules/TestSignals.h"
#include "testsupport/SignalMeasures.h"

#include <cmath>
#include <cstdint>
#include <gtest/gtest.h>
#include <limits>
#include <numbers>
#include <span>
#include <vector>

namespace {

using vltest::decibels;
using vltest::floatSine;
using vltest::ModuleHarness;

// Every filter test repeats at these three rates, so errors that depend on how the cutoff is
// prewarped show at more than one rate.
const double filterRates[] = {44100.0, 48000.0, 96000.0};

// Gain in dB of a steady sine at `frequency` through the bench, measured after it settled.
double measuredGain(ModuleHarness& bench, double frequency) {
    const double rate = bench.sampleRate();
    // One second of tone; only the second half is measured, after the start transient and any
    // cutoff glide have died away.
    const auto frames = int64_t(rate);
    const auto in = floatSine(frequency, rate, frames, 0.1f);
    bench.input("in", in);
    const auto out = bench.render(frames)["out"];
    const auto tail = [&](const std::vector<float>& v) {
        return std::span<const float>(v).subspan(v.size() / 2);
    };
    // Output amplitude over input amplitude at the tone's frequency, so the 0.1 input level
    // cancels out.
    return decibels(vltest::toneAmplitude(tail(out), frequency, rate) /
                    vltest::toneAmplitude(tail(in), frequency, rate));
}

// The response of the trapezoidal filter: the analog prototype at the prewarped frequency.
double expectedGain(int mode, double q, double cutoff, double frequency, double rate) {
    // w is the tone's prewarped frequency over the prewarped cutoff, so a tone at the cutoff gives
    // w = 1 at any rate.
    const double w =
        std::tan(std::numbers::pi * frequency / rate) / std::tan(std::numbers::pi * cutoff / rate);
    // The magnitude of 1 − w² + j·w/q, the second-order denominator; at w = 1 it is 1/q.
    const double d = std::sqrt((1 - w * w) * (1 - w * w) + (w / q) * (w / q));
    // Modes 0 to 3 pick numerators 1, w, w² and |1 − w²|; at w = 1 the first three give a gain of
    // q and the last gives 0.
    const double n[] = {1.0, w, w * w, std::fabs(1 - w * w)};
    return decibels(n[mode] / d);
}

TEST(Filter, GainAtTheCutoffIsQ) {
    struct Case {
        float resonance;
        double decibels;
    };
    // The decibels are those of q: −3.01 dB is q ≈ 0.707, and 29.54 dB is q = 30. Mode 3 is left
    // out because its gain at the cutoff is zero.
    const Case cases[] = {{0.0847f, -3.01}, {0.15f, -0.69}, {1.0f, 29.54}};
    for (double rate : filterRates)
        for (const Case& c : cases)
            for (int mode : {0, 1, 2}) {
                ModuleHarness bench("filter.svf@1", rate);
                bench.set("cutoff", 1000);
                bench.set("resonance", c.resonance);
                bench.set("mode", float(mode));
                EXPECT_NEAR(measuredGain(bench, 1000), c.decibels, 0.05)
                    << "mode " << mode << " resonance " << c.resonance << " at " << rate;
            }
}

TEST(Filter, ResponsesAroundTheCutoff) {
    struct Case {
        int mode;
        double ratio; // tone frequency / cutoff
    };
    const Case cases[] = {{0, 0.25}, {0, 4},     {0, 8}, {1, 0.25}, {1, 4},
                          {2, 0.25}, {2, 0.125}, {2, 4}, {3, 0.5},  {3, 2}};
    for (double rate : filterRates)
        for (float resonance : {0.0847f, 0.5f})
            for (const Case& c : cases) {
                ModuleHarness bench("filter.svf@1", rate);
                bench.set("cutoff", 1000);
                bench.set("resonance", resonance);
                bench.set("mode", float(c.mode));
                // Q comes from the module's own mapping, so only the response, not the resonance
                // curve, is checked against expectedGain.
                const double q = se::dsp::svfQ(resonance);
                EXPECT_NEAR(measuredGain(bench, 1000 * c.ratio),
                            expectedGain(c.mode, q, 1000, 1000 * c.ratio, rate), 0.1)
                    << "mode " << c.mode << " at " << c.ratio << " × cutoff, resonance " << resonance << ", "
                    << rate;
            }
    // Slopes: 12 dB per octave far from the cutoff.
    ModuleHarness low("filter.svf@1", 96000), high("filter.svf@1", 96000);
    for (auto* bench : {&low, &high}) {
        bench->set("cutoff", 400);
        bench->set("resonance", 0.0847f);
    }
    high.set("mode", 2);
    // 3200 and 6400 Hz are 8 and 16 times the 400 Hz cutoff, one octave apart, where mode 0 falls
    // by 12 dB. At 96 kHz, prewarping barely bends these frequencies.
    EXPECT_NEAR(measuredGain(low, 3200) - measuredGain(low, 6400), 12, 0.3);
    // For mode 2, 50 and 25 Hz are an eighth and a sixteenth of the cutoff, and the gain falls 12
    // dB over that octave.
    EXPECT_NEAR(measuredGain(high, 50) - measuredGain(high, 25), 12, 0.3);
}

TEST(Filter, NotchNullsTheCutoff) {
    for (double rate : filterRates) {
        ModuleHarness bench("filter.svf@1", rate);
        bench.set("cutoff", 1500);
        bench.set("mode", 3);
        // The measured tone never gives an exact null, so the test only asks for 40 dB of
        // rejection.
        EXPECT_LT(measuredGain(bench, 1500), -40) << rate;
    }
}

TEST(Filter, ModeRoundsAndLimits) {
    struct Case {
        float mode;
        uint8_t response;
    };
    // svfResponse rounds to the nearest mode, with halves going up (0.5 → 1, 2.5 → 3). It clamps
    // to 0..3, and NaN gives 0.
    for (const Case& c : {Case{2.4f, 2},
                          {3.7f, 3},
                          {-0.7f, 0},
                          {0.49f, 0},
                          {0.5f, 1},
                          {2.5f, 3},
                          {9, 3},
                          {3e9f, 3},
                          {-3e9f, 0},
                          {std::numeric_limits<float>::quiet_NaN(), 0}})
        EXPECT_EQ(se::dsp::svfResponse(c.mode), c.response) << c.mode;
    struct QCase {
        float resonance;
        double q;
    };
    // svfQ maps resonance 0..1 onto 0.5..30 and clamps values outside that range.
    for (const QCase& c : {QCase{0, 0.5}, {1, 30}, {-3, 0.5}, {2, 30}})
        EXPECT_EQ(se::dsp::svfQ(c.resonance), c.q);
}

TEST(Filter, KeyTrackingFollowsTheNote) {
    for (double rate : filterRates) {
        ModuleHarness bench("filter.svf@1", rate);
        bench.set("cutoff", 1000);
        bench.set("resonance", 1);
        bench.set("keyTrack", 1);
        // A note frequency one octave above 261.6256 Hz moves the 1000 Hz cutoff up an octave, so
        // the 29.54 dB peak appears at 2000 Hz.
        bench.voice.frequency = 2 * 261.6256f;
        EXPECT_NEAR(measuredGain(bench, 2000), 29.54, 0.05) << "the resonance peak an octave up at " << rate;
        ModuleHarness silent("filter.svf@1", rate);
        silent.set("keyTrack", 1);
        silent.voice.frequency = 0;
        silent.render(64);
        // The cutoff is never set here, and g must equal exactly the coefficient for 2000 Hz: a
        // zero note frequency leaves it unshifted.
        EXPECT_EQ(silent.as<se::graph::Filter>().core().g, se::dsp::svfG(std::log2(2000.0), rate))
            << "no shift without a note frequency";
    }
}

TEST(Filter, CutoffStaysBetweenTenHertzAndNearlyHalfTheRate) {
    struct Case {
        float cutoff, env, envAmount, mod;
        // Example: 0.49 at 48 kHz is 23520 Hz. The shift in octaves is env × envAmount + mod, so
        // 1000 Hz with 0.5 × 2 becomes 2000 Hz, and −8 + 8 stays at 1000 Hz.
        double hertz; // the frequency g is computed for, as a share of the rate when below 1
    };
    const Case cases[] = {
        {0, 0, 0, 0, 10},
        {5, 0, 0, 0, 10},
        {1000, 0, 0, -20, 10},
        {1000, 1, -8, -3, 10},
        {60000, 0, 0, 0, 0.49},
        {2000, 1, 8, 0, 0.49},
        {2000, 0, 0, 40, 0.49},
        {1000, 0.5f, 2, 0, 2000},
        {1000, 0, 0, 1, 2000},
        {1000, 1, -8, 8, 1000},
        // A modulation that is not a number acts as 10 Hz, an infinite one as the limit.
        {1000, 0, 0, std::numeric_limits<float>::quiet_NaN(), 10},
        {1000, 0, 0, INFINITY, 0.49},
    };
    for (double rate : filterRates)
        for (const Case& c : cases) {
            ModuleHarness bench("filter.svf@1", rate);
            bench.set("cutoff", c.cutoff);
            bench.set("envAmount", c.envAmount);
            bench.input("env", c.env);
            bench.input("mod", c.mod);
            bench.render(64);
            const double f = c.hertz < 1 ? c.hertz * rate : c.hertz;
            // g is tan(π f / rate), the prewarped coefficient of the clamped frequency, checked to
            // within 1e-12.
            EXPECT_NEAR(bench.as<se::graph::Filter>().core().g, std::tan(std::numbers::pi * f / rate), 1e-12)
                << c.cutoff << " Hz shifted " << c.env * c.envAmount + c.mod << " octaves at " << rate;
        }
}

// The three filters, with what sets them apart in the tests that all of them pass: the step on which
// their coefficients change, and a drive where they have one.
struct FilterKind {
    const char* type;
    // The number of frames between coefficient updates, on the sample clock.
    int32_t step;
    // Whether the filter has a drive setting to exercise.
    bool driven;
};
const FilterKind filterKinds[] = {
    {"filter.svf@1", 16, false}, {"filter.ladder@1", 8, true}, {"filter.ladder@2", 8, true}};

// Coefficients move on the sample clock's grid, so how the frames are split into blocks never shows.
TEST(Filter, BlockSizesDoNotChangeTheSound) {
    for (const FilterKind& kind : filterKinds) {
        // Each block size gets a fresh bench with identical inputs, so the outputs can be compared
        // bit for bit.
        const auto render = [&kind](int32_t block) {
            ModuleHarness bench(kind.type, 48000);
            bench.set("resonance", 0.7f);
            bench.set("envAmount", 4);
            if (kind.driven) bench.set("drive", 3);
            std::vector<float> env(6000), in(6000);
            for (size_t i = 0; i < env.size(); ++i) {
                // The envelope decays with a 1500-sample time constant and, through envAmount 4,
                // sweeps the cutoff. The input is a sawtooth with a period of 100 samples, running
                // from −0.5 to 0.5.
                env[i] = float(std::exp(-double(i) / 1500));
                in[i] = float(std::fmod(double(i) * 0.01, 1.0) - 0.5);
            }
            bench.input("env", env);
            bench.input("in", in);
            return bench.render(6000, block)["out"];
        };
        const auto reference = render(64);
        // Blocks of 1, 7 and 37 do not divide a step of 8 or 16, so step boundaries fall inside
        // blocks.
        for (int32_t block : {1, 7, 16, 37, 512})
            EXPECT_EQ(render(block), reference) << kind.type << ", blocks of " << block;
        // This keeps two silent outputs from passing as equal.
        EXPECT_GT(vltest::rms(reference), 0.01) << kind.type;
    }
}

// A sample that is not a number spoils a filter only until the end of its step, where its states are
// cleared (in the oversampled ladder, its resamplers' sections too).
TEST(Filter, RecoversFromANonFiniteSampleAtTheNextStep) {
    for (const FilterKind& kind : filterKinds)
        for (double rate : {44100.0, 96000.0}) {
            ModuleHarness bench(kind.type, rate);
            bench.set("resonance", 0.8f);
            auto in = floatSine(440, rate, 4000, 0.5f);
            in[1605] = std::numeric_limits<float>::quiet_NaN();
            bench.input("in", in);
            // Blocks of 100 put the NaN at frame 1605 mid-block, and the step boundary after it is
            // not a block boundary either.
            const auto out = bench.render(4000, 100)["out"];
            EXPECT_TRUE(std::isnan(out[1605])) << kind.type;
            // Example: with a step of 16, 1605 / 16 = 100, so the next step starts at 1616; with a
            // step of 8 it starts at 1608.
            const size_t nextStep = size_t((1605 / kind.step + 1) * kind.step);
            for (size_t i = nextStep; i < out.size(); ++i)
                ASSERT_TRUE(std::isfinite(out[i])) << kind.type << " frame " << i;
            // By frame 3000 the 0.5 sine must come through again at an audible level.
            EXPECT_GT(vltest::peak(std::span<const float>(out).subspan(3000)), 0.05f)
                << kind.type << " sounds again";
        }
}

// A patch replaced while it plays continues the sound: the incoming filter takes every state over.
TEST(Filter, SwapStateContinuesTheSound) {
    for (const FilterKind& kind : filterKinds) {
        const auto play = [&kind](ModuleHarness& bench, bool before) {
            bench.set("resonance", 0.8f);
            if (kind.driven) bench.set("drive", 2);
            // The incoming bench plays the same number of frames with another cutoff, so its clock
            // matches but its states differ.
            if (!before) bench.set("cutoff", 300);
            bench.input("in", floatSine(220, 48000, 1000, 0.5f));
            bench.render(1000, 100);
            // All three end with cutoff 300, so after the swap only the states can make the
            // outputs differ.
            bench.set("cutoff", 300);
        };
        ModuleHarness old(kind.type), reference(kind.type), incoming(kind.type);
        play(old, true);
        play(reference, true);
        play(incoming, false); // same position on the clock, another sound
        incoming.swapStateWith(old);
        // Exact equality: the incoming filter, holding the old filter's states, must render what
        // the uninterrupted reference renders.
        EXPECT_EQ(incoming.render(2000)["out"], reference.render(2000)["out"]) << kind.type;
    }
}

TEST(Filter, SilenceAfterAResonantNoteClearsEveryState) {
    for (double rate : {48000.0, 96000.0}) {
        ModuleHarness bench("filter.svf@1", rate);
        bench.set("resonance", 1);
        bench.set("cutoff", 300);
        bench.input("in", floatSine(300, rate, int64_t(rate / 2), 1));
        bench.render(int64_t(rate / 2));
        bench.input("in", 0);
        // Ten seconds of zeros in blocks of 512; the states must reach exactly zero, not merely
        // tiny values.
        bench.render(int64_t(10 * rate), 512);
        const auto& core = bench.as<se::graph::Filter>().core();
        EXPECT_EQ(core.ic1, 0.0);
        EXPECT_EQ(core.ic2, 0.0);
        for (float v : bench.render(512)["out"]) ASSERT_EQ(v, 0.0f);
    }
}

TEST(Filter, CutoffAndResonanceGlideAtStepStarts) {
    ModuleHarness bench("filter.svf@1", 48000);
    // Settles at the default cutoff, which the expected value below takes to be 2000 Hz.
    bench.render(64);
    bench.set("cutoff", 4000);
    bench.render(16);
    const auto& core = bench.as<se::graph::Filter>().core();
    const double coefficient = 1 - std::exp(-1 / (0.005 * 48000));
    const double target = std::log2(4000.0);
    // The glide is one-pole in octaves with a 5 ms time constant, applied 16 times at the step
    // start. (1 − c)^16 = exp(−16/240) ≈ 0.936, so about 0.94 of the one-octave gap remains.
    const double expected = target - std::pow(1 - coefficient, 16) * (target - std::log2(2000.0));
    EXPECT_NEAR(core.cutoff.value, expected, 1e-9) << "16 glide steps in one step";
    bench.render(48000);
    // Exact equality: after a second the glide must sit on the target, not just approach it.
    EXPECT_EQ(core.cutoff.value, std::log2(4000.0)) << "lands on the target";
}

TEST(Filter, StartFromSilenceSnapsAndClears) {
    ModuleHarness bench("filter.svf@1", 48000);
    bench.input("in", 0.5f);
    // A constant 0.5 input charges the filter's states, which start(1) must later clear.
    bench.render(64);
    bench.set("cutoff", 500);
    bench.start(0);
    bench.render(16);
    const auto& core = bench.as<se::graph::Filter>().core();
    EXPECT_NE(core.cutoff.value, std::log2(500.0)) << "a retrigger glides";
    bench.start(1);
    bench.input("in", 0);
    bench.render(16);
    // Here start(1) with silent input snaps the cutoff instead of gliding, and the checks below
    // show both integrator states are zeroed.
    EXPECT_EQ(core.cutoff.value, std::log2(500.0));
    EXPECT_EQ(core.ic1, 0.0);
    EXPECT_EQ(core.ic2, 0.0);
}

} // namespace
