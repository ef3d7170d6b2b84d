// The hall reverb: the measured decay time, the damping shelf, the pre-delay at every rate, fixed
// delays without modulation, repeatable and wide output, the mix ramp, the hand-over, and its lines
// side by side against each line alone.
#include "modules/effects/Reverb2Fx.h"

#include "tests/modules/HallReverbReference.h"
#include "tests/modules/HandOver.h"
#include "tests/modules/ModuleHarness.h"
#include "tests/modules/TestSignals.h"
#include "testsupport/SignalMeasures.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <complex>
#include <cstdint>
#include <gtest/gtest.h>
#include <numbers>
#include <span>
#include <utility>
#include <vector>

namespace {

using se::graph::Reverb2Fx;
using vltest::ModuleHarness;
using vltest::noise;

// The gain in dB of a line's damping filter at a frequency.
double shelfDb(const Reverb2Fx::Line& line, double hz, double rate) {
    // z stands for e^(-jω) with ω = 2π·hz/rate, a point on the unit circle; at 4517 Hz and 48 kHz,
    // ω is about 0.591 rad.
    const std::complex<double> z = std::polar(1.0, -2 * std::numbers::pi * hz / rate);
    // The line's biquad response, with z in the place of z⁻¹: (b0 + b1 z + b2 z²) / (1 + a1 z + a2
    // z²). The magnitude of this complex ratio is the filter's gain at hz.
    const auto h = (line.b0 + line.b1 * z + line.b2 * z * z) / (1.0 + line.a1 * z + line.a2 * z * z);
    // A gain of exactly 1 reads 0 dB, which is what a flat filter must give.
    return 20 * std::log10(std::abs(h));
}

// Each case sends an impulse through a fully wet hall and measures the reverberation time of the
// left output against the decay setting.
TEST(Reverb2Fx, TheMeasuredDecayFollowsTheDecaySetting) {
    struct Case {
        double rate;
        float decay, size;
    };
    // The cases cover three rates, both ends of size (0 and 1), and decays from 1 to 8 seconds.
    for (Case c : {Case{48000, 3.5f, 0.6f}, Case{44100, 1, 0.3f}, Case{96000, 2, 0.8f}, Case{48000, 1, 0},
                   Case{44100, 8, 1}}) {
        SCOPED_TRACE(testing::Message() << "decay " << c.decay << " size " << c.size << " at " << c.rate);
        ModuleHarness bench("fx.reverb@2", c.rate);
        bench.set("decay", c.decay);
        bench.set("size", c.size);
        // Tone 1 leaves every damping filter flat, as the next test checks, so the measured decay
        // is not shortened by it.
        bench.set("tone", 1);
        bench.set("mix", 1);
        bench.set("lowCut", 20);
        // No predelay, so the tail starts at once.
        bench.set("predelay", 0);
        // 0.9·decay + 0.4 seconds of output; for decay 3.5 at 48 kHz that is (3.15 + 0.4)·48000 =
        // 170400 frames.
        const auto frames = int64_t(c.rate * (0.9 * c.decay + 0.4));
        bench.input("left", vltest::impulse(size_t(frames)));
        const auto out = bench.render(frames, 512);
        // The tolerance is a quarter of the setting: for decay 8, anything from 6 to 10 seconds
        // passes.
        EXPECT_NEAR(vltest::reverberationTime(out["left"], c.rate), c.decay, 0.25 * c.decay);
    }
}

TEST(Reverb2Fx, ToneOneIsFlatAndToneZeroAShelfOfMinus14DecibelsAt4517Hz) {
    for (double rate : {44100.0, 48000.0, 96000.0}) {
        ModuleHarness flat("fx.reverb@2", rate), dark("fx.reverb@2", rate);
        flat.set("tone", 1);
        dark.set("tone", 0);
        // Both instances render a little before their coefficients are read, so the tone setting
        // has reached the lines.
        flat.render(32);
        dark.render(32);
        // At tone 1, every line of both channels must be flat to 1e-9 dB at 50 Hz, at the corner,
        // and at 0.45·rate.
        for (int32_t c = 0; c < 2; ++c)
            for (const auto& line : flat.as<Reverb2Fx>().channel(c).lines.views())
                for (double hz : {50.0, 4517.0, 0.45 * rate}) ASSERT_NEAR(shelfDb(line, hz, rate), 0, 1e-9) << hz;
        // A second-order shelf of 14 dB whose corner is 4517 Hz: at the corner it stands at
        // -10 log10((1 + V²) / 2) dB, with V the shelf's gain ratio.
        const double v = std::pow(10.0, 14.0 / 20);
        const auto line = dark.as<Reverb2Fx>().channel(1).lines.line(7);
        // Far below the corner, at 20 Hz, the shelf stays within 0.01 dB of unity.
        EXPECT_NEAR(shelfDb(line, 20, rate), 0, 0.01) << rate;
        EXPECT_NEAR(shelfDb(line, 4517, rate), -10 * std::log10((1 + v * v) / 2), 1e-6) << rate;
        // Just under Nyquist the full 14 dB cut must be reached, give or take 0.3 dB.
        EXPECT_NEAR(shelfDb(line, 0.49 * rate, rate), -14, 0.3) << rate;
    }
}

TEST(Reverb2Fx, TheLongestPredelayFitsAtEveryRateAndHoldsBackTheTail) {
    // The rates run from 22050 to 192000, so the predelay buffer has to hold 250 ms at the highest
    // of them.
    for (double rate : {22050.0, 44100.0, 48000.0, 96000.0, 192000.0}) {
        ModuleHarness bench("fx.reverb@2", rate);
        bench.set("predelay", 250);
        bench.set("mix", 1);
        // 0.6 seconds leaves 0.35 seconds of tail after the 250 ms predelay.
        const auto frames = int64_t(0.6 * rate);
        bench.input("left", vltest::impulse(size_t(frames)));
        const auto out = bench.render(frames, 512);
        const auto& channel = bench.as<Reverb2Fx>().channel(0);
        // The base delay is 0.25·rate truncated to whole frames: 11025 at 44100 and 5512 at 22050.
        EXPECT_EQ(channel.delay.base, int32_t(250 * 0.001 * rate)) << rate;
        // At least four frames of the predelay buffer must stay beyond the base delay.
        EXPECT_LE(channel.delay.base, int32_t(channel.predelay.size()) - 4) << rate;
        // No output above zero may come before 0.25 seconds have passed.
        EXPECT_GE(vltest::firstAbove(out["left"], 0), size_t(0.25 * rate)) << rate;
        // The tail must still arrive within the render.
        EXPECT_GT(vltest::peak(out["left"]), 1e-3f) << rate;
    }
}

TEST(Reverb2Fx, ModulationZeroFixesEveryDelaySoTheAnswerNeverDrifts) {
    // Without modulation an impulse answers the same whenever it comes; with it, the answer moves.
    for (float modulation : {0.0f, 0.5f}) {
        ModuleHarness early("fx.reverb@2"), late("fx.reverb@2");
        for (ModuleHarness* b : {&early, &late}) {
            b->set("modulation", modulation);
            b->set("mix", 1);
        }
        early.input("left", vltest::impulse(20000));
        // The late bench gets the same impulse 40000 frames into a 60000-frame input.
        late.input("left", vltest::impulse(60000, 40000));
        const auto a = early.render(20000)["left"];
        const auto b = late.render(60000)["left"];
        // The early answer is compared exactly with the 20000 frames that follow the late impulse.
        const bool same = std::equal(a.begin(), a.end(), b.begin() + 40000);
        // The answers must match exactly when modulation is 0 and must differ at 0.5, where the
        // delays move over time.
        EXPECT_EQ(same, modulation == 0) << modulation;
        if (modulation == 0) {
            for (int32_t c = 0; c < 2; ++c) {
                const auto& channel = late.as<Reverb2Fx>().channel(c);
                // The diffuser stages must not sway, so they stay fixed, like the line delays
                // checked below.
                for (const auto& stage : channel.diffuser) EXPECT_FALSE(stage.swaying);
                for (const auto& line : channel.lines.views()) {
                    // Each line's current delay equals its base, whole and with no fractional
                    // part.
                    EXPECT_EQ(line.delay.whole, line.delay.base);
                    EXPECT_EQ(line.delay.fraction, 0.0f);
                    for (const auto& stage : line.stages) EXPECT_FALSE(stage.swaying);
                }
            }
        }
    }
}

TEST(Reverb2Fx, TwoInstancesAgreeAndAMonoInputComesOutWide) {
    for (double rate : {44100.0, 96000.0}) {
        // Half a second of noise with seed 21, the same on both inputs, making a mono signal.
        const auto in = noise(size_t(rate / 2), 21);
        ModuleHarness one("fx.reverb@2", rate), two("fx.reverb@2", rate);
        for (ModuleHarness* b : {&one, &two}) {
            b->set("mix", 1);
            b->input("left", in);
            b->input("right", in);
        }
        // Blocks of 512 and of 100 must give identical output, so the result does not depend on
        // the block size.
        const auto a = one.render(int64_t(in.size()), 512), b = two.render(int64_t(in.size()), 100);
        EXPECT_EQ(a["left"], b["left"]) << rate;
        EXPECT_EQ(a["right"], b["right"]) << rate;
        double difference = 0;
        // The mean absolute left-minus-right difference must exceed 30 % of the left RMS, so the
        // identical inputs come out decorrelated.
        for (size_t i = 0; i < in.size(); ++i) difference += std::fabs(a["left"][i] - a["right"][i]);
        EXPECT_GT(difference / double(in.size()), 0.3 * vltest::rms(a["left"])) << rate;
    }
}

TEST(Reverb2Fx, AMixChangeRampsOverOneBlockAndMixZeroIsTheInput) {
    const auto in = noise(3000, 22);
    ModuleHarness dry("fx.reverb@2"), wet("fx.reverb@2"), moved("fx.reverb@2");
    dry.set("mix", 0);
    wet.set("mix", 1);
    moved.set("mix", 0);
    for (ModuleHarness* b : {&dry, &wet, &moved}) b->input("left", in);
    // References: the input at mix 0, and the fully wet output at mix 1, both in blocks of 100.
    const auto d = dry.render(3000, 100)["left"];
    const auto w = wet.render(3000, 100)["left"];
    // A mix fixed from the start gives the input bit for bit.
    EXPECT_EQ(d, in) << "the first block starts at its mix, with no ramp";
    // 2000 frames at mix 0 come first; the mix then goes to 1.
    moved.render(2000, 100);
    moved.set("mix", 1);
    const auto m = moved.render(1000, 100)["left"];
    for (size_t j = 0; j < 100; ++j) {
        // Within the first block after the change, frame j uses mix (j+1)/100: frame 49 gets 0.5
        // and frame 99 gets the full 1. The wet part equals w, so the reverb kept running while
        // the mix was 0.
        const float mix = float(j + 1) / 100;
        ASSERT_NEAR(m[j], in[2000 + j] * (1 - mix) + mix * w[2000 + j], 1e-6f) << j;
    }
    // After that one block the output matches the fully wet render exactly.
    for (size_t j = 100; j < 1000; ++j) ASSERT_EQ(m[j], w[2000 + j]) << j;
}

TEST(Reverb2Fx, ANewInstanceTakesOverTheTailAndItsSettings) {
    vltest::expectHandOverGoesOn("fx.reverb@2", {{"mix", 1}, {"predelay", 0}}, 12000, 3000);
}

// The hall renders what its scalar form renders (each line alone over the block, as it ran before the
// lines went side by side), bit for bit: at rates from 8 to 192 kHz, in blocks of 1 to 512 frames,
// through setting changes that stop and start the sway of every delay, past the end of every ring and
// into a silent tail.
TEST(Reverb2Fx, TheLinesSideBySideSoundBitForBitAsEachLineAlone) {
    // Each case pairs a rate with a block size, from 8 kHz in single frames to 192 kHz in blocks
    // of 100.
    struct Case {
        double rate;
        int32_t block;
    };
    // Settings from each fifth of the render on; the last fifth is silent.
    const std::vector<std::vector<std::pair<const char*, float>>> phases = {
        {},
        {{"modulation", 0}, {"mix", 1}},
        {{"modulation", 1}, {"size", 1}, {"decay", 30}, {"tone", 0}, {"predelay", 0}},
        {{"modulation", 0.5f}, {"size", 0}, {"decay", 0.2f}, {"lowCut", 1000}},
        {{"modulation", 0.2f}, {"size", 0.7f}, {"decay", 8}, {"tone", 1}, {"predelay", 250}, {"mix", 0.6f}},
    };
    // The registered parameter list gives both the defaults and the index of each named setting.
    const se::graph::ModuleInfo* info = se::graph::findModuleInfo("fx.reverb@2");
    ASSERT_NE(info, nullptr);
    for (Case c : {Case{48000, 256}, Case{44100, 37}, Case{96000, 512}, Case{8000, 1}, Case{192000, 100},
                   Case{22050, 64}}) {
        SCOPED_TRACE(testing::Message() << c.rate << " Hz in blocks of " << c.block);
        Reverb2Fx hall;
        vltest::ScalarHallReverb reference;
        // The hall and the scalar reference are prepared at the same rate and later read the same
        // settings array.
        hall.prepare(c.rate);
        reference.prepare(c.rate);
        std::vector<float> settings;
        // The settings start at every parameter's default, in the order of info->params.
        for (const auto& param : info->params) settings.push_back(param.defaultValue);
        // 1.25 seconds of input, for example 60000 frames at 48 kHz, so each of the five phases
        // covers 12000 frames.
        const auto frames = int64_t(1.25 * c.rate);
        const auto left = noise(size_t(frames), 41), right = noise(size_t(frames), 42);
        std::vector<float> out[2][2];
        for (auto& module : out)
            for (auto& channel : module) channel.assign(size_t(c.block), 0.0f);
        size_t phase = 0;
        for (int64_t at = 0; at < frames; at += c.block) {
            // This enters each phase whose start, phase·frames/5, this block has reached, applying
            // its settings. At 48 kHz in blocks of 256, phase 1 begins at 12000, so it is first
            // applied to the block at 12032. A block longer than a phase applies several phases at
            // once, and the later phases override the earlier ones.
            for (; phase < phases.size() && at >= int64_t(phase) * frames / int64_t(phases.size()); ++phase)
                for (auto [name, value] : phases[phase]) settings[size_t(info->findSetting(name))] = value;
            // The last block can be short: 60000 frames in blocks of 256 end with a block of 96 at
            // frame 59904.
            const auto n = int32_t(std::min<int64_t>(c.block, frames - at));
            // Once all five phases have been entered, phase equals phases.size() and the input is
            // silence.
            const bool silent = phase == phases.size();
            std::vector<float> inLeft(size_t(n), 0.0f), inRight(size_t(n), 0.0f);
            if (!silent) {
                std::copy_n(left.begin() + at, n, inLeft.begin());
                std::copy_n(right.begin() + at, n, inRight.begin());
            }
            const float* inputs[2] = {inLeft.data(), inRight.data()};
            se::graph::Module* modules[2] = {&hall, &reference};
            for (int m = 0; m < 2; ++m) {
                float* outputs[2] = {out[m][0].data(), out[m][1].data()};
                // Both modules get the same input pointers, settings, frame count and frame
                // position.
                modules[m]->process({inputs, outputs, settings.data(), n, nullptr, uint64_t(at), false});
            }
            // Comparing bit patterns means +0 against -0 counts as a difference, so only exact
            // agreement passes.
            for (int channel = 0; channel < 2; ++channel)
                for (int32_t i = 0; i < n; ++i)
                    ASSERT_EQ(std::bit_cast<uint32_t>(out[0][channel][size_t(i)]),
                              std::bit_cast<uint32_t>(out[1][channel][size_t(i)]))
                        << "channel " << channel << " frame " << at + i << ": " << out[0][channel][size_t(i)]
                        << " against " << out[1][channel][size_t(i)];
        }
    }
}

TEST(Reverb2Fx, MemoryFollowsTheRate) {
    const auto at48 = Reverb2Fx::bytesFor(48000);
    // At 48 kHz the whole module must take between 4 and 6.5 MB.
    EXPECT_GT(at48, 4'000'000u);
    EXPECT_LT(at48, 6'500'000u);
    // Apart from the object itself, the memory doubles from 48 to 96 kHz, to within 0.1 % of the
    // 48 kHz total.
    EXPECT_NEAR(double(Reverb2Fx::bytesFor(96000) - sizeof(Reverb2Fx)), 2.0 * double(at48 - sizeof(Reverb2Fx)),
                0.001 * double(at48));
}

} // namespace
