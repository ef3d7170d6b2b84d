// The two ladder filters, measured on rendered tones: four poles at the cutoff, the drive stage, the
// feedback and cutoff limits, key tracking, the oversampled ladder's lower aliasing, the cutoff's
// step and silence. What all three filters share (block sizes, recovery, hand-over) is tested with
// the state-variable filter.
#include "modules/filters/LadderFilters.h"
#include "tests/modules/ModuleHarness.h"
#include "tests/modules/TestSignals.h"
#include "testsupport/SignalMeasures.h"

#include <cmath>
#include <cstdint>
#include <gtest/gtest.h>
#include <limits>
#include <numbers>
#include <span>
#include <string>
#include <vector>

namespace {

using se::graph::LadderBase;
using vltest::decibels;
using vltest::floatSine;
using vltest::ModuleHarness;

const double ladderRates[] = {44100.0, 48000.0, 96000.0};
const char* const kinds[] = {"filter.ladder@1", "filter.ladder@2"};
constexpr float quietNaN = std::numeric_limits<float>::quiet_NaN();

std::span<const float> secondHalf(const std::vector<float>& v) {
    return std::span<const float>(v).subspan(v.size() / 2);
}

// Gain in dB of a quiet steady sine at `frequency`, measured after it settled.
double quietGain(ModuleHarness& bench, double frequency) {
    const double rate = bench.sampleRate();
    const auto in = floatSine(frequency, rate, int64_t(rate), 0.01f);
    bench.input("in", in);
    const auto out = bench.render(int64_t(rate))["out"];
    return decibels(vltest::toneAmplitude(secondHalf(out), frequency, rate) /
                    vltest::toneAmplitude(secondHalf(in), frequency, rate));
}

const LadderBase& front(ModuleHarness& bench) {
    return bench.as<LadderBase>();
}

TEST(LadderFilters, WithoutResonanceTheCutoffLiesFourPolesBelowThePassband) {
    for (const char* kind : kinds)
        for (double rate : ladderRates)
            for (double cutoff : {300.0, 2500.0}) {
                ModuleHarness bench(kind, rate);
                bench.set("cutoff", float(cutoff));
                bench.set("resonance", 0);
                const double passband = quietGain(bench, cutoff / 16);
                // The passband is measured at a sixteenth of the cutoff, where four prewarped one-pole
                // stages already lose a little.
                const double expectedPassband =
                    -40 * std::log10(std::hypot(1.0, std::tan(std::numbers::pi * cutoff / 16 / rate) /
                                                         std::tan(std::numbers::pi * cutoff / rate)));
                EXPECT_NEAR(quietGain(bench, cutoff) - passband, -12.04 - expectedPassband, 0.1)
                    << kind << " at " << cutoff << " Hz, " << rate;
            }
}

// The classic ladder's drive stage maps x to tanh(x × drive) / tanh(drive): a sample of 1 stays 1 at
// any drive, and a drive below 1 (or not a number) acts as 1. A steady input settles there.
TEST(LadderFilters, DriveStageOfTheClassicLadder) {
    struct Case {
        float drive, x;
        double expected;
    };
    const Case cases[] = {{1, 1, 1.0},
                          {1, 0.5f, std::tanh(0.5) / std::tanh(1.0)},
                          {10, 1, 1.0},
                          {10, 0.05f, std::tanh(0.5) / std::tanh(10.0)},
                          {0.2f, 0.5f, std::tanh(0.5) / std::tanh(1.0)},
                          {40, 0.05f, std::tanh(0.5) / std::tanh(10.0)},
                          {quietNaN, 0.5f, std::tanh(0.5) / std::tanh(1.0)},
                          {3, -0.2f, std::tanh(-0.6) / std::tanh(3.0)}};
    for (double rate : {44100.0, 96000.0})
        for (const Case& c : cases) {
            ModuleHarness bench("filter.ladder@1", rate);
            bench.set("resonance", 0);
            bench.set("drive", c.drive);
            bench.input("in", c.x);
            const auto out = bench.render(int64_t(rate / 4))["out"];
            EXPECT_NEAR(out.back(), c.expected, 2e-7)
                << "drive " << c.drive << ", input " << c.x << " at " << rate;
        }
}

TEST(LadderFilters, ResonanceSetsTheFeedbackAndDriveIsHeldInRange) {
    struct Case {
        const char* kind;
        float resonance, drive;
        double k, heldDrive;
    };
    const Case cases[] = {
        {"filter.ladder@1", 1, 1, 4, 1},    {"filter.ladder@2", 1, 1, 4.25, 1},
        {"filter.ladder@1", 0.5f, 5, 2, 5}, {"filter.ladder@2", 2, 12, 4.25, 10},
        {"filter.ladder@1", -1, 0, 0, 1},   {"filter.ladder@2", -0.1f, quietNaN, 0, 1},
        {"filter.ladder@1", 0, 10, 0, 10},
    };
    for (const Case& c : cases) {
        ModuleHarness bench(c.kind);
        bench.set("resonance", c.resonance);
        bench.set("drive", c.drive);
        bench.render(8);
        EXPECT_EQ(front(bench).feedback(), c.k) << c.kind << " resonance " << c.resonance;
        EXPECT_EQ(front(bench).drive(), c.heldDrive) << c.kind << " drive " << c.drive;
    }
}

// g is computed from 10 Hz up to 0.45 × rate, whatever the modulation; the oversampled ladder's stages
// run at twice the rate, so its g is that of half the frequency.
TEST(LadderFilters, CutoffStaysBetweenTenHertzAndTheLimit) {
    struct Case {
        float cutoff, env, envAmount, mod;
        double hertz; // the frequency g is computed for, as a share of the rate when below 1
    };
    const Case cases[] = {
        {0, 0, 0, 0, 10},           {1000, 0, 0, -20, 10},
        {1000, 1, -8, -3, 10},      {60000, 0, 0, 0, 0.45},
        {2000, 1, 8, 0, 0.45},      {1000, 0, 0, quietNaN, 10},
        {1000, quietNaN, 1, 0, 10}, {1000, 0.5f, 2, 0, 2000},
        {1000, 0, 0, 1, 2000},      {1000, 0, 0, INFINITY, 0.45},
    };
    for (const char* kind : kinds)
        for (double rate : ladderRates)
            for (const Case& c : cases) {
                ModuleHarness bench(kind, rate);
                bench.set("cutoff", c.cutoff);
                bench.set("envAmount", c.envAmount);
                bench.input("env", c.env);
                bench.input("mod", c.mod);
                bench.render(64);
                const double f = c.hertz < 1 ? c.hertz * rate : c.hertz;
                const double stages = std::string(kind) == "filter.ladder@2" ? 2 : 1;
                EXPECT_NEAR(front(bench).g(), std::tan(std::numbers::pi * f / (stages * rate)), 1e-12)
                    << kind << ": " << c.cutoff << " Hz shifted " << c.env * c.envAmount + c.mod
                    << " octaves at " << rate;
            }
}

TEST(LadderFilters, OversampledLadderTracksTheNote) {
    for (double rate : ladderRates) {
        struct Case {
            float keyTrack, frequency;
            double hertz;
        };
        for (const Case& c : {Case{1, 2 * 261.6256f, 2000}, Case{0.5f, 4 * 261.6256f, 2000},
                              Case{-1, 2 * 261.6256f, 500}, Case{1, 0, 1000}, Case{0, 2000, 1000}}) {
            ModuleHarness bench("filter.ladder@2", rate);
            bench.set("keyTrack", c.keyTrack);
            bench.voice.frequency = c.frequency;
            bench.render(64);
            EXPECT_NEAR(front(bench).g(), std::tan(std::numbers::pi * c.hertz / (2 * rate)), 1e-9)
                << "key tracking " << c.keyTrack << " of " << c.frequency << " Hz at " << rate;
        }
        // The same shift heard: the cutoff an octave up for a note an octave above middle C.
        ModuleHarness tracked("filter.ladder@2", rate), moved("filter.ladder@2", rate);
        tracked.set("keyTrack", 1);
        tracked.voice.frequency = 2 * 261.6256f;
        moved.set("cutoff", 2000);
        EXPECT_NEAR(quietGain(tracked, 2000), quietGain(moved, 2000), 0.01) << rate;
    }
}

// Driven hard by a 7 kHz sine at 48 kHz, the fifth harmonic (35 kHz) folds to 13 kHz; the oversampled
// ladder saturates at 96 kHz and filters before it decimates, so far less of it comes back.
TEST(LadderFilters, OversampledLadderAliasesLessWhenDriven) {
    const double rate = 48000;
    double aliasOf[2];
    for (int i = 0; i < 2; ++i) {
        ModuleHarness bench(kinds[i], rate);
        bench.set("cutoff", 20000);
        bench.set("resonance", 0);
        bench.set("drive", 10);
        bench.input("in", floatSine(7000, rate, 24000, 1));
        const auto out = bench.render(24000)["out"];
        const auto tail = secondHalf(out);
        aliasOf[i] =
            decibels(vltest::toneAmplitude(tail, 13000, rate) / vltest::toneAmplitude(tail, 7000, rate));
    }
    EXPECT_GT(aliasOf[0], -30) << "the classic ladder aliases audibly";
    EXPECT_LT(aliasOf[1], aliasOf[0] - 20)
        << "classic " << aliasOf[0] << " dB, oversampled " << aliasOf[1] << " dB";
}

TEST(LadderFilters, SilenceAfterAResonantNoteClearsEveryState) {
    for (const char* kind : kinds)
        for (double rate : {48000.0, 96000.0}) {
            ModuleHarness bench(kind, rate);
            bench.set("resonance", 0.9f);
            bench.set("cutoff", 300);
            bench.set("drive", 4);
            bench.input("in", floatSine(300, rate, int64_t(rate / 2), 1));
            bench.render(int64_t(rate / 2));
            bench.input("in", 0);
            bench.render(int64_t(10 * rate), 512);
            int nonZero = 0;
            if (std::string(kind) == "filter.ladder@1") {
                for (int s = 0; s < 4; ++s) nonZero += bench.as<se::graph::LadderFilter>().stages()[s] != 0;
            } else {
                bench.as<se::graph::VintageLadderFilter>().forEachState([&](double v) { nonZero += v != 0; });
            }
            EXPECT_EQ(nonZero, 0) << kind << " at " << rate;
            for (float v : bench.render(512)["out"]) ASSERT_EQ(v, 0.0f) << kind;
        }
}

// g holds for a whole step: a new cutoff applies from the next step's first frame, after 8 glide steps.
TEST(LadderFilters, CutoffGlidesAtStepStartsAndAppliesFromTheStepsFirstFrame) {
    for (const char* kind : kinds) {
        ModuleHarness bench(kind, 48000);
        bench.render(61);
        const double before = front(bench).g();
        bench.set("cutoff", 4000);
        bench.render(3);
        EXPECT_EQ(front(bench).g(), before) << kind << ": the step in progress keeps its g";
        bench.render(1);
        const double coefficient = 1 - std::exp(-1 / (0.005 * 48000));
        const double octaves =
            std::log2(4000.0) - std::pow(1 - coefficient, 8) * (std::log2(4000.0) - std::log2(1000.0));
        const double stages = std::string(kind) == "filter.ladder@2" ? 2 : 1;
        EXPECT_NEAR(front(bench).g(), std::tan(std::numbers::pi * std::exp2(octaves) / (stages * 48000)),
                    1e-12)
            << kind;
    }
}

} // namespace
