// The cello body: its mode table's structure and telling rows, the measured response with the wolf
// and its damping, size, the diffuse section's level and DC, mix and width, the state guard, block
// cuts and the state swap.
#include "modules/cello/CelloBodyFx.h"

#include "tests/modules/ModuleHarness.h"
#include "tests/modules/TestSignals.h"
#include "testsupport/SignalMeasures.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <gtest/gtest.h>
#include <limits>
#include <numbers>
#include <vector>

namespace {

using se::graph::CelloBodyFx;
using vltest::ModuleHarness;

using std::numbers::pi;

// The quantities the tests read from one row of the mode table, computed as if the table were
// built for 48 kHz.
struct Mode {
    double frequency, q, leftPeak, rightPeak, gain;
};

// The pole angle is in radians per sample, so f = angle·48000/(2π), and σ = −ln(radius)·48000 is
// the decay rate per second, giving Q = πf/σ. For example, f = 100 Hz with σ ≈ 10.37 gives Q ≈
// 30.3.
Mode modeOf(int32_t row) {
    const CelloBodyFx::ModeRow& m = CelloBodyFx::modeTable[row];
    const double f = m.angle * 48000 / (2 * pi);
    const double sigma = -std::log(m.radius) * 48000;
    // Each peak divides that channel's residue magnitude by 1 − radius, which is the resonance
    // height of a pole near the unit circle. Gain is the larger residue magnitude on its own,
    // without that division.
    return {f, pi * f / sigma, std::hypot(m.leftReal, m.leftImag) / (1 - m.radius),
            std::hypot(m.rightReal, m.rightImag) / (1 - m.radius),
            std::max(std::hypot(m.leftReal, m.leftImag), std::hypot(m.rightReal, m.rightImag))};
}

TEST(CelloBody, TheModeTableHasItsStructureAndItsTellingRows) {
    // 136 modes of quality 30.3 from 63.17 Hz to 5851.5 Hz, rising, 1/32 octave apart at the bottom.
    for (int32_t i = 0; i < 136; ++i) {
        const Mode m = modeOf(i);
        EXPECT_NEAR(m.q, 30.3, 0.01) << i;
        if (i > 0) {
            // This is the step in octaves from the previous row. Requiring it to lie between 0.02
            // and 0.1 also proves that the first 136 rows are sorted by rising frequency.
            const double step = std::log2(m.frequency / modeOf(i - 1).frequency);
            EXPECT_GT(step, 0.02) << i;
            EXPECT_LT(step, 0.1) << i;
        }
    }
    EXPECT_NEAR(modeOf(0).frequency, 63.17, 0.01);
    // 1/32 octave is about 0.03125, so row 1 sits near 63.17 × 2^(1/32) ≈ 64.55 Hz.
    EXPECT_NEAR(std::log2(modeOf(1).frequency / modeOf(0).frequency), 1.0 / 32, 0.001);
    EXPECT_NEAR(modeOf(135).frequency, 5851.5, 0.01);
    // 12 broad modes of quality 4, evenly in log frequency from 6 kHz to 19 kHz, with the largest gains.
    double largest = 0;
    // This is the largest gain among the 136 narrow rows. Every one of the 12 broad rows that
    // follow must exceed it.
    for (int32_t i = 0; i < 136; ++i) largest = std::max(largest, modeOf(i).gain);
    for (int32_t k = 0; k < 12; ++k) {
        const Mode m = modeOf(136 + k);
        EXPECT_NEAR(m.q, 4, 0.001);
        // The exponent k/11 puts the 12 rows evenly in log frequency: k = 0 gives 6000 Hz and k =
        // 11 gives 19000 Hz.
        EXPECT_NEAR(m.frequency, 6000 * std::pow(19000.0 / 6000, k / 11.0), 0.01);
        EXPECT_LE(m.gain, 0.56);
        EXPECT_GT(m.gain, largest);
    }
    struct Single {
        double frequency, q;
    };
    // Rows 148 to 153 hold the single modes in table order, not frequency order, so 96.84 Hz comes
    // fifth.
    const Single singles[] = {{279.92, 24.1}, {337.92, 31.4}, {446.39, 25.7}, {679.9, 22.2}, {96.84, 14.3},
                              {5889.76, 55.4}};
    for (int32_t k = 0; k < 6; ++k) {
        EXPECT_NEAR(modeOf(148 + k).frequency, singles[k].frequency, 0.005);
        EXPECT_NEAR(modeOf(148 + k).q, singles[k].q, 0.01);
    }
    // Telling rows by peak.
    auto find = [](double hz) {
        // The search covers only the first fixedModeCount rows and matches within 0.01 Hz. On a
        // miss it records a failure and returns a zeroed Mode, so the expectations that follow
        // fail instead of crashing.
        for (int32_t i = 0; i < CelloBodyFx::fixedModeCount; ++i)
            if (std::fabs(modeOf(i).frequency - hz) < 0.01) return modeOf(i);
        ADD_FAILURE() << "no mode at " << hz;
        return Mode{};
    };
    EXPECT_NEAR(find(183.58).leftPeak, 9.5, 0.01);
    EXPECT_NEAR(find(183.58).rightPeak, 7.3, 0.01);
    for (double hz : {187.62, 204.69, 209.19}) EXPECT_GT(find(hz).leftPeak, 2.5) << hz;
    EXPECT_NEAR(find(96.84).leftPeak, 2.6, 0.01);
    EXPECT_NEAR(find(96.84).rightPeak, 2.6, 0.01);
    EXPECT_NEAR(find(279.92).leftPeak, 2.6, 0.01);
    EXPECT_NEAR(find(679.9).leftPeak, 2.6, 0.01);
    // These are offsets into the broad rows, so the rows checked are 139, 140 and 143.
    for (int32_t k : {3, 4, 7}) {
        EXPECT_GE(modeOf(136 + k).leftPeak, 1.5);
        EXPECT_LE(modeOf(136 + k).leftPeak, 3.7 + 1e-9);
    }
}

// The left channel's response to an impulse, wet only.
std::vector<float> impulseResponse(double rate, float wolf, float size = 1, double seconds = 1.5) {
    ModuleHarness body("body.cello@1", rate);
    body.set("wolf", wolf);
    body.set("size", size);
    body.input("left", vltest::impulse(size_t(seconds * rate)));
    body.input("right", vltest::impulse(size_t(seconds * rate)));
    // The run is rendered in blocks of 512 frames, and only the left output is kept.
    return body.render(int64_t(seconds * rate), 512)["left"];
}

// The frequency of the strongest peak of a response between lo and hi Hz, and its height over the
// median of the response between 100 Hz and 1 kHz.
struct Peak {
    double frequency = 0, aboveMedian = 0;
};
// Bin k of a one-sided spectrum lies at k·rate/N, with N recovered as 2·(size − 1). With 32769
// bins at 48 kHz, N = 65536, so bin 250 lies at about 183.1 Hz. Bin 0 (DC) is skipped.
Peak strongest(const std::vector<float>& response, double rate, double lo, double hi) {
    const auto spectrum = vltest::magnitudeSpectrum(response);
    const double n = double(2 * (spectrum.size() - 1));
    Peak p;
    double top = 0;
    std::vector<double> band;
    for (size_t k = 1; k < spectrum.size(); ++k) {
        const double f = double(k) * rate / n;
        if (f >= lo && f <= hi && spectrum[k] > top) {
            top = spectrum[k];
            p.frequency = f;
        }
        if (f >= 100 && f <= 1000) band.push_back(spectrum[k]);
    }
    // This partial sort places the median of the 100 Hz to 1 kHz bins at the middle index without
    // fully sorting them.
    std::nth_element(band.begin(), band.begin() + long(band.size() / 2), band.end());
    // The height is in decibels: a peak ten times the median gives 20 dB.
    p.aboveMedian = 20 * std::log10(top / band[band.size() / 2]);
    return p;
}

TEST(CelloBody, TheWolfIsTheStrongestLowPeakAtEveryRateAndItsDampingTamesIt) {
    for (double rate : {44100.0, 48000.0, 96000.0}) {
        const auto free = impulseResponse(rate, 0);
        const Peak wolf = strongest(free, rate, 60, 1000);
        // The 1.5 Hz tolerance allows for the spacing between spectrum bins.
        EXPECT_NEAR(wolf.frequency, 183.58, 1.5) << rate;
        EXPECT_GT(wolf.aboveMedian, 10) << rate;
        // Damped fully, the modes around it decay four times faster: its peak falls well below.
        const auto damped = impulseResponse(rate, 1);
        const double before = vltest::toneAmplitude(free, 183.58, rate);
        const double after = vltest::toneAmplitude(damped, 183.58, rate);
        EXPECT_LT(after, 0.4 * before) << rate;
        // A mode outside the wolf's band is untouched.
        EXPECT_NEAR(vltest::toneAmplitude(damped, 96.84, rate) / vltest::toneAmplitude(free, 96.84, rate), 1, 0.05);
    }
    // The built poles: log radius four times larger inside 161.92..213.44 Hz, the same outside.
    CelloBodyFx body;
    // The body is prepared at 48 kHz to match the rate modeOf assumes, so each pole can be matched
    // to its table row by frequency.
    body.prepare(48000);
    std::vector<double> free(CelloBodyFx::fixedModeCount);
    body.setSizeAndWolf(1, 0);
    // Log radii are negative. If the damped pole has four times the free one's log radius, it
    // decays four times faster: a free radius of 0.999 becomes about 0.996.
    for (int32_t m = 0; m < CelloBodyFx::fixedModeCount; ++m) free[size_t(m)] = std::log(body.modeRadius(m));
    body.setSizeAndWolf(1, 1);
    for (int32_t m = 0; m < CelloBodyFx::fixedModeCount; ++m) {
        const double f = modeOf(m).frequency;
        // Both band edges are exclusive, so a mode exactly at 161.92 or 213.44 Hz is expected to
        // stay unchanged.
        const double expected = f > 161.92 && f < 213.44 ? 4 : 1;
        EXPECT_NEAR(std::log(body.modeRadius(m)) / free[size_t(m)], expected, 0.01) << f;
    }
}

TEST(CelloBody, ABiggerBodyLowersItsModes) {
    const double rate = 48000;
    // Size divides the mode frequencies. Size 1.25 moves the 183.58 Hz peak to about 146.86 Hz,
    // and size 0.8 moves it to about 229.48 Hz.
    EXPECT_NEAR(strongest(impulseResponse(rate, 0, 1.25f), rate, 60, 1000).frequency, 183.58 / 1.25, 1.5);
    EXPECT_NEAR(strongest(impulseResponse(rate, 0, 0.8f), rate, 60, 1000).frequency, 183.58 / 0.8, 1.5);
}

TEST(CelloBody, TheDiffuseSectionPassesDCAndKeepsTheAverageLevel) {
    for (double rate : {44100.0, 48000.0, 96000.0, 192000.0}) {
        CelloBodyFx body;
        body.prepare(rate);
        EXPECT_GT(body.diffuseCount(), 100) << rate;
        EXPECT_LE(body.diffuseCount(), 320) << rate;
        // DC: a constant settles to itself.
        std::vector<float> one(512, 1.0f), out(512);
        // This feeds about three seconds of the constant in 512-frame blocks (281 blocks at 48
        // kHz), and only the last block is checked.
        for (int i = 0; i < int(3 * rate / 512); ++i) body.diffuseStage(one.data(), out.data(), 512);
        for (float v : out) ASSERT_NEAR(v, 1.0f, 2e-3f) << rate;
        // Noise: the power between 2 and 12 kHz, above the crossover where the modes add and the shelf
        // takes away, is the power that went in, within a decibel and a half.
        body.prepare(rate);
        const auto noise = vltest::noise(size_t(rate), 7);
        std::vector<float> shaped(noise.size());
        for (size_t i = 0; i < noise.size(); i += 512)
            body.diffuseStage(noise.data() + i, shaped.data() + i, int32_t(std::min<size_t>(512, noise.size() - i)));
        const auto in = vltest::magnitudeSpectrum(noise), through = vltest::magnitudeSpectrum(shaped);
        double powerIn = 0, powerOut = 0;
        const double binHz = rate / double(2 * (in.size() - 1));
        // The sum runs over the bins from 2 kHz up to just below 12 kHz. The ratio is a power
        // ratio, hence 10·log10.
        for (size_t k = size_t(2000 / binHz); k < size_t(12000 / binHz); ++k) {
            powerIn += in[k] * in[k];
            powerOut += through[k] * through[k];
        }
        const double gain = 10 * std::log10(powerOut / powerIn);
        EXPECT_NEAR(gain, 0, 1.5) << rate;
    }
}

TEST(CelloBody, MixZeroIsTheMonoAverageAndWidthZeroMakesTheWetMono) {
    const auto left = vltest::noise(4096, 1), right = vltest::noise(4096, 2);
    {
        ModuleHarness body("body.cello@1");
        body.set("mix", 0);
        body.input("left", left);
        body.input("right", right);
        // 4096 frames in blocks of 100 make 40 full blocks and one block of 96.
        const auto out = body.render(4096, 100);
        for (size_t i = 0; i < left.size(); ++i) {
            // Exact equality requires each mixed sample to equal (left + right)·0.5f bit for bit.
            ASSERT_EQ(out["left"][i], (left[i] + right[i]) * 0.5f);
            ASSERT_EQ(out["right"][i], (left[i] + right[i]) * 0.5f);
        }
    }
    {
        ModuleHarness body("body.cello@1");
        body.set("width", 0);
        body.input("left", left);
        body.input("right", right);
        const auto out = body.render(4096, 100);
        EXPECT_EQ(out["left"], out["right"]);
        // The peak check shows the mono wet signal is not simply silence.
        EXPECT_GT(vltest::peak(out["left"]), 0.01f);
    }
    ModuleHarness body("body.cello@1");
    body.input("left", left);
    body.input("right", right);
    const auto out = body.render(4096, 100);
    EXPECT_NE(out["left"], out["right"]) << "the two pickups differ";
}

TEST(CelloBody, AStatePushedToInfinityIsClearedAfterTheBlockAndBlockCutsChangeNothing) {
    // Infinity, NaN and a huge finite value each spoil the state in turn.
    for (float bad : {std::numeric_limits<float>::infinity(), std::numeric_limits<float>::quiet_NaN(), 1e30f}) {
        ModuleHarness body("body.cello@1");
        body.input("left", vltest::noise(1000, 3));
        body.input("right", 0.0f);
        // Warming up with noise leaves the filters ringing before the spike arrives.
        body.render(1000);
        std::vector<float> spike(64, 0.0f);
        spike[5] = bad;
        body.input("left", spike);
        // The spoiled 64 frames are rendered as a single block. Every sample of that block must
        // then be exactly zero, not only those after the spike, and silent() must report the state
        // as cleared.
        const auto spoiled = body.render(64, 64);
        for (float v : spoiled["left"]) ASSERT_EQ(v, 0.0f) << bad;
        EXPECT_TRUE(body.as<CelloBodyFx>().silent()) << bad;
        body.input("left", vltest::noise(1000, 4));
        const auto after = body.render(1000);
        for (float v : after["left"]) ASSERT_TRUE(std::isfinite(v)) << bad;
        // Finite, audible output afterwards shows the module plays again from its cleared state.
        EXPECT_GT(vltest::peak(after["left"]), 0.01f) << bad;
    }
    auto renderIn = [](int32_t block) {
        ModuleHarness body("body.cello@1", 44100);
        body.input("left", vltest::noise(6000, 5));
        body.input("right", vltest::noise(6000, 6));
        return body.render(6000, block).outputs;
    };
    const auto whole = renderIn(512);
    // Blocks of 1, 33 and 100 must give bit-identical outputs to blocks of 512. Since 6000 =
    // 181·33 + 27, the final blocks are partial.
    for (int32_t block : {1, 33, 100}) EXPECT_EQ(renderIn(block), whole) << block;
}

TEST(CelloBody, StatesItsBytesAndSwapsItsWholeState) {
    // The registry's byte count at 44100 Hz must equal the object's size.
    EXPECT_EQ(se::graph::findModuleInfo("body.cello@1")->bytesFor(44100), sizeof(CelloBodyFx));
    ModuleHarness ringing("body.cello@1"), reference("body.cello@1"), fresh("body.cello@1");
    for (ModuleHarness* b : {&ringing, &reference}) {
        b->set("size", 1.2f);
        b->input("left", vltest::impulse(2000));
        b->render(700);
    }
    // Size is also set on the fresh module, so the only thing it lacks compared with reference is
    // what the swap brings across.
    fresh.set("size", 1.2f);
    fresh.swapStateWith(ringing);
    fresh.input("left", 0.0f);
    reference.input("left", 0.0f);
    // Identical output shows the swapped-in ringing state continues exactly as the reference does.
    EXPECT_EQ(fresh.render(2000).outputs, reference.render(2000).outputs);
}

} // namespace
