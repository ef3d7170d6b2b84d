// The FM operator, measured on rendered tones: sidebands of a modulated carrier at the Bessel
// amplitudes, the feedback ceiling, the fade near half the rate, key scaling and the depth limiter.
#include "modules/fm/FmOperatorModule.h"

#include "tests/modules/ModuleHarness.h"
#include "testsupport/SignalMeasures.h"

#include <cmath>
#include <cstring>
#include <gtest/gtest.h>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace {

using se::graph::FmOperatorModule;
using vltest::ModuleHarness;

// The first sample of an operator started at phase 90°: level × amp × fade × sin(π/2) in single precision.
constexpr float quarterTurn = 0.99999988f;

TEST(FmOperator, ModulatedCarrierShowsBesselSidebands) {
    for (double rate : {48000.0, 96000.0}) {
        // Note 69: a modulator of ratio 0.5 at level 0.25 (a quarter cycle, π/2 radians of deviation)
        // into a carrier of ratio 2.
        const auto frames = int64_t(rate);
        ModuleHarness modulator("fm.op@1", rate), carrier("fm.op@1", rate);
        modulator.set("ratio", 0.5f);
        modulator.set("level", 0.25f);
        carrier.set("ratio", 2);
        carrier.input("pm", modulator.render(frames)["out"]);
        const auto out = carrier.render(frames)["out"];
        const auto settled = std::span<const float>(out).subspan(out.size() / 4);
        struct Line {
            double hz, amplitude;
        };
        // J0, J1 and J2 of π/2, the lower sidebands as strong as the upper ones.
        for (const Line& line :
             {Line{880, 0.4720}, Line{1100, 0.5668}, Line{660, 0.5668}, Line{1320, 0.2497}, Line{440, 0.2497}})
            EXPECT_NEAR(vltest::toneAmplitude(settled, line.hz, rate), line.amplitude, 0.02 * line.amplitude)
                << line.hz << " Hz at " << rate;
    }
}

TEST(FmOperator, FeedbackSettlesAtItsCeiling) {
    struct Case {
        float hz, feedback;
        double amount;
    };
    // 440 Hz is 0.00917 of 48 kHz, where the ceiling is 0.23; at 55 Hz the ceiling (0.27) is above
    // the largest amount, 0.25; from 0.349 of the rate on there is none.
    for (const Case& c : {Case{440, 1, 0.2300}, Case{55, 1, 0.25}, Case{55, 0.5f, 0.125}, Case{100, 1, 0.25},
                          Case{5000, 1, 0.08456}, Case{16752, 1, 0}, Case{20000, 1, 0}}) {
        ModuleHarness bench("fm.op@1");
        bench.set("feedback", c.feedback);
        bench.input("freq", c.hz);
        bench.render(4800);
        EXPECT_NEAR(bench.as<FmOperatorModule>().core().feedbackOf(0), c.amount, 1e-4) << c.hz << " Hz";
    }
    EXPECT_EQ(se::dsp::feedbackCeiling(0.001), 0.27);
    EXPECT_EQ(se::dsp::feedbackCeiling(0.349), 0);
    EXPECT_NEAR(se::dsp::feedbackCeiling(0.0436), 0.15, 1e-12);
}

// The output fades from 0.44 of the rate to silence at 0.475, by the magnitude of the frequency.
TEST(FmOperator, FadesNearHalfTheRate) {
    struct Case {
        double share; // of the rate
        float scale;
    };
    for (double rate : {44100.0, 48000.0})
        for (const Case& c : {Case{0.2, 1}, Case{0.44, 1}, Case{0.46, 0.4286f}, Case{-0.46, 0.4286f},
                              Case{0.475, 0}, Case{0.49, 0}, Case{3, 0}}) {
            ModuleHarness bench("fm.op@1", rate);
            bench.set("phase", 90);
            bench.input("freq", float(c.share * rate));
            const auto out = bench.render(256)["out"];
            EXPECT_NEAR(out[0], c.scale * quarterTurn, 1e-4) << c.share << " of " << rate;
            if (c.scale == 0) {
                EXPECT_EQ(vltest::peak(out), 0.0f) << c.share << " of " << rate;
            }
        }
}

TEST(FmOperator, LevelFollowsKeyAndVelocity) {
    struct Case {
        float note, keyScale, velocity, sensitivity, level;
        float scale;
    };
    for (const Case& c : {Case{72, 1, 1, 0, 1, 0.5f}, Case{84, 1, 1, 0, 1, 0.25f}, Case{48, 1, 1, 0, 0.4f, 0.8f},
                          Case{36, 1, 1, 0, 0.4f, 0.8f}, Case{-5, 1, 1, 0, 0.2f, 0.4f}, Case{72, 0.5f, 1, 0, 1, 0.7071f},
                          Case{NAN, 1, 1, 0, 1, 1}, Case{60, 0, 0.2f, 0, 1, 1}, Case{60, 0, 0.2f, 1, 1, 0.2f},
                          Case{60, 0, 0, 1, 1, 0}, Case{48, 1, 1, 0, 1, 1}}) {
        ModuleHarness bench("fm.op@1");
        bench.set("phase", 90);
        bench.set("keyScale", c.keyScale);
        bench.set("velocity", c.sensitivity);
        bench.set("level", c.level);
        bench.voice.note = c.note;
        bench.voice.velocity = c.velocity;
        EXPECT_NEAR(bench.render(16)["out"][0], c.scale * quarterTurn, 1e-4)
            << "note " << c.note << " key scale " << c.keyScale << " velocity " << c.velocity;
    }
}

// A constant phase offset starts at the sine of its quarter turn; a reset operator starts at 0.
TEST(FmOperator, StartsAtItsPhaseAndTracksItsFrequency) {
    ModuleHarness bench("fm.op@1");
    const auto out = bench.render(48000)["out"];
    EXPECT_EQ(out[0], 0.0f);
    EXPECT_NEAR(vltest::estimatePitch(out, 48000), 440, 0.5);
    struct Case {
        float ratio, fine, pitch;
        double hz;
    };
    for (const Case& c : {Case{0.3f, 0, 0, 220}, Case{20, 0, 0, 7040}, Case{1, 100, 0, 466.16},
                          Case{1, 0, -1, 220}, Case{1, 0, -12, 440.0 / 1024}, Case{3, -100, 1, 2491.83}}) {
        ModuleHarness tuned("fm.op@1");
        tuned.set("ratio", c.ratio);
        tuned.set("fine", c.fine);
        tuned.input("pitch", c.pitch);
        const auto tone = tuned.render(48000)["out"];
        EXPECT_GT(vltest::toneAmplitude(tone, c.hz, 48000), 0.95) << c.ratio << ' ' << c.fine << ' ' << c.pitch;
    }
}

// The limiter waits 4 ms: a burst of deep, fast modulation that short passes whole, a longer one is
// scaled down within about a millisecond of the wait and released over about 20 ms.
TEST(FmOperator, LimiterLeavesModulationOfFourMillisecondsAlone) {
    for (double rate : {48000.0, 96000.0}) {
        const auto hold = int64_t(0.004 * rate);
        for (int64_t burst : {hold, 3 * hold}) {
            ModuleHarness bench("fm.op@1", rate);
            bench.input("freq", 3000);
            std::vector<float> pm(static_cast<size_t>(burst));
            for (size_t i = 0; i < pm.size(); ++i) pm[i] = float(2 * std::sin(double(i) * 0.4));
            pm.push_back(0);
            bench.input("pm", pm);
            double lowest = 1;
            for (int64_t i = 0; i < burst; ++i) {
                bench.render(1, 1);
                lowest = std::min(lowest, bench.as<FmOperatorModule>().core().depthOf(0));
            }
            if (burst == hold) {
                EXPECT_EQ(lowest, 1.0) << rate;
            } else {
                EXPECT_LT(lowest, 0.5) << rate;
                bench.input("pm", 0.0f);
                bench.render(int64_t(0.2 * rate));
                bench.input("pm", 0.01f);
                bench.render(int64_t(0.1 * rate));
                EXPECT_NEAR(bench.as<FmOperatorModule>().core().depthOf(0), 1.0, 1e-3) << "released at " << rate;
            }
        }
    }
}

// Leaving the limiter's goal out of a chunk, where the chunk's bounds show it to be 1 throughout, must
// not change a bit. Each lane's modulation swings around the depth at which the limiter starts to act,
// so that chunks fall on both sides of it; every form of the operator (one lane, eight as one vector,
// eight as two) renders once with the goal left out where it may be and once with it worked out at
// every sample, and all agree sample for sample and in the depth.
TEST(FmOperator, LeavingTheLimiterOutChangesNoBit) {
    using se::graph::FmOperatorLanes;
    struct Case {
        const char* what;
        float ratio, fine, feedback, phase;
        bool twoTone; // a third harmonic in the modulation, so that the mean squares raise the estimate
        bool wild;    // samples that are not finite, and frequencies far too high
        bool skips;   // whether one-lane chunks may be left out at all
    };
    const Case cases[] = {
        {"a sine's modulation", 1, 0, 0, 0, false, false, true},
        {"with a third harmonic", 2, 7, 0.6f, 30, true, false, true},
        {"with samples that are not finite", 16, 0, 1, 0, false, true, true},
        // A multiplier that overflows: increments infinite, or not a number at 0 Hz.
        {"with increments that are not finite", 1, 2e6f, 0, 0, false, true, false},
    };
    // Lane by lane, as shares of the rate: the modulator's frequency and the carrier's.
    constexpr double modulator[8] = {0.004, 0.01, 0.03, 0.06, 0.1, 0.15, 0.02, 0.005};
    constexpr double carrier[8] = {0.01, 0.05, 0.1, 0.02, 0.05, 0.01, 0.3, 0.2};
    constexpr double turn = 6.283185307179586;
    const auto same = [](const auto& a, const auto& b) { return std::memcmp(&a, &b, sizeof a) == 0; };
    for (double rate : {44100.0, 48000.0, 96000.0}) {
        for (const Case& c : cases) {
            const std::string where = std::string(c.what) + " at " + std::to_string(int(rate));
            // Eight lanes: as one vector and as two, each with the goal left out and worked out.
            auto eight = std::make_unique<FmOperatorLanes<8>[]>(4);
            auto one = std::make_unique<FmOperatorLanes<1>[]>(16); // lane l, then lane l worked out
            for (int v = 0; v < 4; ++v) {
                eight[v].prepare(rate);
                eight[v].useWideVectors(v < 2);
                eight[v].limitEverySample(v % 2 == 1);
            }
            for (int v = 0; v < 16; ++v) {
                one[v].prepare(rate);
                one[v].limitEverySample(v >= 8);
            }
            const float settings[7] = {c.ratio, c.fine, 1, c.feedback, 0, 0, c.phase};
            const float velocity[8] = {1, 1, 1, 1, 1, 1, 1, 1}, note[8] = {60, 60, 60, 60, 60, 60, 60, 60};
            const double multiplier = c.ratio * std::exp2(c.fine / 1200.0);
            const double sweep = 0.05 * rate; // the modulation's depth swings over 50 ms
            bool limited = false;
            uint64_t time = 0;
            for (int block = 0; time < uint64_t(0.6 * rate); ++block) {
                const int32_t frames = 61 + 97 * (block % 4);
                std::vector<float> in[4], lane[4], out[4], alone[2];
                for (auto& buffer : in) buffer.assign(size_t(frames) * 8, 0);
                for (int32_t f = 0; f < frames; ++f) {
                    const double t = double(time + uint64_t(f));
                    for (int l = 0; l < 8; ++l) {
                        // About where the carrier's increment, twice the modulator's frequency and the
                        // slope of the modulation fill 0.45 cycles per sample.
                        const double ceiling = (0.45 - carrier[l] - 2 * modulator[l]) / (turn * modulator[l]) /
                                               (c.twoTone ? 2.2 : 1.0);
                        const double depth = ceiling * (1 + 0.1 * std::sin(turn * t / sweep));
                        double pm = depth * std::sin(turn * modulator[l] * t);
                        if (c.twoTone) pm += 0.4 * depth * std::sin(3 * turn * modulator[l] * t + 0.5);
                        float hz = float(carrier[l] * rate / multiplier), modulation = float(pm);
                        if (c.wild && l == 2 && int64_t(t) % 301 == 7) modulation = NAN;
                        if (c.wild && l == 3 && int64_t(t) % 1000 < 20) hz = 3e38f;
                        if (c.wild && l == 4 && int64_t(t) % 777 == 5) hz = INFINITY;
                        if (c.fine > 1e5f && l % 2 == 0) hz = 0;
                        in[0][size_t(f) * 8 + size_t(l)] = hz;
                        in[1][size_t(f) * 8 + size_t(l)] = modulation;
                        in[2][size_t(f) * 8 + size_t(l)] = 1;
                    }
                }
                const float* inputs[4] = {in[0].data(), in[1].data(), in[2].data(), in[3].data()};
                for (int v = 0; v < 4; ++v) {
                    out[v].assign(size_t(frames) * 8, 0);
                    eight[v].render<8>(inputs, out[v].data(), settings, frames, 0xFFu, velocity, note, time, block == 0);
                }
                for (int v = 1; v < 4; ++v)
                    ASSERT_TRUE(std::memcmp(out[0].data(), out[v].data(), out[0].size() * sizeof(float)) == 0)
                        << where << ", eight lanes, form " << v << ", block " << block;
                for (int l = 0; l < 8; ++l) {
                    for (int i = 0; i < 4; ++i) {
                        lane[i].resize(size_t(frames));
                        for (int32_t f = 0; f < frames; ++f) lane[i][size_t(f)] = in[i][size_t(f) * 8 + size_t(l)];
                    }
                    const float* laneInputs[4] = {lane[0].data(), lane[1].data(), lane[2].data(), lane[3].data()};
                    for (int k = 0; k < 2; ++k) {
                        alone[k].assign(size_t(frames), 0);
                        one[l + 8 * k].render<1>(laneInputs, alone[k].data(), settings, frames, 1u, &velocity[l], &note[l],
                                                 time, block == 0);
                    }
                    for (int32_t f = 0; f < frames; ++f) {
                        ASSERT_TRUE(same(alone[0][size_t(f)], out[0][size_t(f) * 8 + size_t(l)]) &&
                                    same(alone[1][size_t(f)], alone[0][size_t(f)]))
                            << where << ", lane " << l << ", frame " << time + uint64_t(f);
                    }
                    const double depth = eight[0].depthOf(l);
                    for (int v = 1; v < 4; ++v) ASSERT_TRUE(same(eight[v].depthOf(l), depth)) << where << ", lane " << l;
                    for (int k = 0; k < 2; ++k) ASSERT_TRUE(same(one[l + 8 * k].depthOf(0), depth)) << where << ", lane " << l;
                    limited = limited || depth < 0.999;
                }
                time += uint64_t(frames);
            }
            // Both sides were taken: the limiter acted, and chunks were left out as well as worked out.
            uint64_t skipped = 0, evaluated = 0;
            for (int l = 0; l < 8; ++l) {
                skipped += one[l].limiterCounts().skipped;
                evaluated += one[l].limiterCounts().evaluated;
            }
            EXPECT_GT(evaluated, 0u) << where;
            if (c.skips) {
                EXPECT_TRUE(limited) << where;
                EXPECT_GT(skipped, 0u) << where;
            } else {
                EXPECT_EQ(skipped, 0u) << where;
            }
        }
    }
}

// Samples that are not finite count as 0: the operator plays on.
TEST(FmOperator, NonFiniteInputsCountAsZero) {
    ModuleHarness bench("fm.op@1");
    bench.set("feedback", 1);
    std::vector<float> wild(4000);
    for (size_t i = 0; i < wild.size(); ++i) wild[i] = i % 7 == 0 ? NAN : i % 11 == 0 ? INFINITY : 0.1f;
    for (const char* input : {"freq", "pm", "amp", "pitch"}) bench.input(input, wild);
    bench.voice.note = NAN;
    const auto out = bench.render(4000)["out"];
    for (float v : out) ASSERT_TRUE(std::isfinite(v));
}

} // namespace

// The vector form of the arcsine is called here from code built for the baseline instruction set, where a
// vector result is passed differently; both sides are built alike, so the warning does not apply.
#pragma GCC diagnostic ignored "-Wpsabi"

namespace {

// The limiter's arcsine keeps within a few units in the last place of the library's over 0..1, and the
// four-lane form gives the one-lane form's values.
TEST(FmOperator, ArcSineFollowsTheLibrary) {
    double worst = 0;
    for (int i = 0; i <= 1 << 20; ++i) {
        const double x = double(i) / (1 << 20);
        const double ours = se::dsp::arcSine(x), library = std::asin(x);
        worst = std::max(worst, std::fabs(ours - library) / std::max(library, 1e-300));
        if (i % 4 == 0) {
            const se::dsp::PhaseVector four = {x, x / 3, std::sqrt(x), 1 - x};
            const se::dsp::PhaseVector lanes = se::dsp::arcSine(four);
            for (int l = 0; l < 4; ++l) ASSERT_EQ(lanes[l], se::dsp::arcSine(four[l])) << four[l];
        }
    }
    EXPECT_LT(worst, 1e-15);
    EXPECT_LE(se::dsp::arcSine(1.0) / 3.141592653589793, 0.5);
}

} // namespace
