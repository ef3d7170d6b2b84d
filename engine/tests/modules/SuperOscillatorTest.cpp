// The supersaw and the metal oscillator: their partials and gains, detune, restart phases, octaves, the
// eight-lane core against seven (or six) single cores, and their aliasing against naive oscillators.
#include "modules/oscillators/SuperOscillator.h"

#include "tests/modules/ModuleHarness.h"
#include "testsupport/SignalMeasures.h"

#include <cmath>
#include <gtest/gtest.h>
#include <numbers>
#include <span>
#include <vector>

namespace {

using se::graph::MetalOscillator;
using se::graph::SuperOscillator;
using vltest::ModuleHarness;

constexpr double sawFundamental = 2 / std::numbers::pi;    // of a saw from -1 to 1
constexpr double squareFundamental = 4 / std::numbers::pi; // of a square of ±1

// The seven saws of a supersaw at `hz`, each at its level relative to a lone saw's fundamental.
TEST(Supersaw, MixBringsTheSideSawsUpAtConstantPower) {
    struct Case {
        float mix;
        double centre, side;
    };
    for (const Case& c : {Case{0, 1, 0}, Case{1, 0.55 / std::sqrt(6.3025), 1 / std::sqrt(6.3025)},
                          Case{0.6f, 0.73 / std::sqrt(0.73 * 0.73 + 6 * 0.36), 0.6 / std::sqrt(0.73 * 0.73 + 6 * 0.36)}}) {
        ModuleHarness bench("osc.super@1");
        bench.set("detune", 1);
        bench.set("mix", c.mix);
        bench.input("freq", 2000);
        const auto out = bench.render(48000 + 1000)["out"];
        const std::span<const float> settled(out.data() + 1000, 48000);
        for (int k = 0; k < SuperOscillator::saws; ++k) {
            const double hz = 2000 * std::exp2(50 * SuperOscillator::detuneShares[k] / 1200);
            const double expected = (k == 3 ? c.centre : c.side) * sawFundamental;
            EXPECT_NEAR(vltest::toneAmplitude(settled, hz, 48000), expected, 0.01) << "saw " << k << " mix " << c.mix;
        }
    }
    EXPECT_NEAR(0.55 / std::sqrt(6.3025), 0.219, 5e-4);
    EXPECT_NEAR(1 / std::sqrt(6.3025), 0.398, 5e-4);
}

// Detune 1 spreads the saws from -50 to +48.835 cents; a negative detune is 0; octave moves all.
TEST(Supersaw, DetuneSpreadsTheSaws) {
    struct Case {
        float detune, octave;
        double low, high; // cents of saws 0 and 6 from the note
        double base;      // Hz of the centre saw
    };
    for (const Case& c : {Case{1, 0, -50, 48.835, 440}, Case{-0.5f, 0, 0, 0, 440}, Case{0.25f, 0, -6.25, 6.1044, 440},
                          Case{1, -1.5f, -50, 48.835, 110}, Case{0, 2, 0, 0, 1760}}) {
        ModuleHarness bench("osc.super@1");
        bench.set("detune", c.detune);
        bench.set("octave", c.octave);
        bench.render(64);
        const auto& cores = bench.as<SuperOscillator>().cores();
        EXPECT_NEAR(cores.targetFrequency[3], c.base, 1e-9);
        EXPECT_NEAR(1200 * std::log2(cores.targetFrequency[0] / c.base), c.low, 1e-3) << c.detune;
        EXPECT_NEAR(1200 * std::log2(cores.targetFrequency[6] / c.base), c.high, 1e-3) << c.detune;
    }
}

// Each fresh note draws new phases for its saws; a retrigger of a sounding voice keeps them running.
TEST(Supersaw, FreshNotesStartAtDifferentPhases) {
    ModuleHarness bench("osc.super@1");
    bench.render(1);
    double first[7];
    for (int k = 0; k < 7; ++k) first[k] = bench.as<SuperOscillator>().cores().phase[k];
    bench.start(1);
    bench.render(1);
    int same = 0;
    for (int k = 0; k < 7; ++k) same += bench.as<SuperOscillator>().cores().phase[k] == first[k];
    EXPECT_EQ(same, 0);
    for (int k = 1; k < 7; ++k) EXPECT_NE(first[k], first[0]);
    const double before = bench.as<SuperOscillator>().cores().phase[2];
    bench.start(0);
    bench.render(1);
    EXPECT_NEAR(bench.as<SuperOscillator>().cores().phase[2], before + 440 * std::exp2(-0.1775 * 50 * std::pow(0.35, 1.5) / 1200) / 48000, 1e-9)
        << "a retrigger runs on";
}

// The eight-lane core gives, lane by lane, what a single core gives: the supersaw rendered from seven
// one-lane cores, each restarted and steered as the supersaw steers its lanes, sounds bit for bit alike.
TEST(Supersaw, EightLaneCoreIsSevenSingleCores) {
    for (double rate : {44100.0, 48000.0}) {
        ModuleHarness bench("osc.super@1", rate);
        bench.set("detune", 0.8f);
        bench.set("mix", 0.7f);
        std::vector<float> freq(6000);
        for (size_t i = 0; i < freq.size(); ++i) freq[i] = float(300 + 200 * std::sin(double(i) * 0.001));
        bench.input("freq", freq);
        const auto out = bench.render(6000, 37)["out"];

        se::dsp::BandLimitedOscillator cores[7];
        uint32_t generator = 0x1234567u;
        double ratios[7];
        for (int k = 0; k < 7; ++k) {
            se::dsp::prepareBandLimited(cores[k], rate);
            cores[k].shape[0] = se::dsp::sawWave;
            cores[k].frequency[0] = cores[k].targetFrequency[0];
            cores[k].width[0] = cores[k].previousWidth[0] = cores[k].targetWidth[0];
            cores[k].previousShape[0] = se::dsp::sawWave;
            cores[k].clearLane(0);
            cores[k].writePosition = 0;
            generator = 1664525u * generator + 1013904223u;
            cores[k].phase[0] = double(generator >> 8) * 0x1p-24;
            ratios[k] = std::exp2(50 * std::pow(double(0.8f), 1.5) * SuperOscillator::detuneShares[k] / 1200);
        }
        const float centre = 1 - 0.45f * 0.7f, norm = 1 / std::sqrt(centre * centre + 6 * 0.7f * 0.7f);
        std::vector<float> reference(6000, 0.0f);
        double base = 0;
        for (int32_t done = 0; done < 6000;) {
            const int32_t n = std::min(16 - done % 16, 6000 - done);
            if (done % 16 == 0 || done == 0) base = double(freq[size_t(done)]);
            for (int k = 0; k < 7; ++k) {
                const double target = base * ratios[k];
                cores[k].targetFrequency[0] = target > 0 ? std::min(target, 0.45 * rate) : 0.0;
                float scratch[16];
                se::dsp::renderBandLimited(cores[k], scratch, n);
                for (int32_t i = 0; i < n; ++i) reference[size_t(done + i)] += scratch[i] * (k == 3 ? centre * norm : 0.7f * norm);
            }
            done += n;
        }
        size_t first = 0;
        while (first < out.size() && out[first] == reference[first]) ++first;
        EXPECT_EQ(first, out.size()) << rate << ": " << (first < out.size() ? out[first] - reference[first] : 0.0f);
    }
}

TEST(Metal, SixSquaresAtTheirFrequencies) {
    for (float tune : {0.0f, 1.0f, -0.5f}) {
        ModuleHarness bench("osc.metal@1");
        bench.set("tune", tune);
        bench.voice.frequency = 1000; // the note plays no part
        const auto out = bench.render(48000 + 1000)["out"];
        const std::span<const float> settled(out.data() + 1000, 48000);
        for (double hz : MetalOscillator::frequencies)
            EXPECT_NEAR(vltest::toneAmplitude(settled, hz * std::exp2(tune), 48000), squareFundamental / 6, 0.006)
                << hz << " Hz, tune " << tune;
    }
    EXPECT_NEAR(squareFundamental / 6, 0.212, 5e-4);
    // A fresh note restarts the squares at phases 0, 1/6 ... 5/6.
    ModuleHarness bench("osc.metal@1");
    bench.render(100);
    bench.start(1);
    bench.render(1);
    for (int k = 0; k < 6; ++k)
        EXPECT_NEAR(bench.as<MetalOscillator>().cores().phase[k], double(k) / 6 + MetalOscillator::frequencies[k] / 48000, 1e-9);
}

// Against naive oscillators of the same frequencies and levels, 40 dB less folds back.
TEST(SuperAndMetal, FortyDecibelsLessAliasingThanNaiveOscillators) {
    struct Case {
        const char* type;
        float pitch;
    };
    for (const Case& c : {Case{"osc.super@1", 0}, Case{"osc.metal@1", 3.3f}}) {
        const bool super = std::string(c.type) == "osc.super@1";
        ModuleHarness bench(c.type);
        std::vector<double> hz;
        if (super) {
            bench.set("detune", 0);
            bench.input("freq", 4700);
            hz.push_back(4700);
        } else {
            bench.input("pitch", c.pitch);
            for (double f : MetalOscillator::frequencies) hz.push_back(f * std::exp2(c.pitch));
        }
        const auto out = bench.render(16384 + 2000)["out"];
        const std::span<const float> settled(out.data() + 2000, 16384);
        std::vector<float> naive(16384, 0.0f);
        for (size_t k = 0; k < (super ? 7u : 6u); ++k) {
            const double f = super ? 4700 : hz[k];
            double phase = 0.1 * double(k);
            for (float& sample : naive) {
                phase += f / 48000;
                phase -= std::floor(phase);
                sample += super ? float((2 * phase - 1) * (k == 3 ? 0.445 : 0.366)) : (phase < 0.5 ? 1.0f : -1.0f) / 6;
            }
        }
        const double reduction = 10 * std::log10(vltest::aliasEnergy(naive, hz, 48000) / vltest::aliasEnergy(settled, hz, 48000));
        EXPECT_GE(reduction, 40.0) << c.type;
    }
}

} // namespace
