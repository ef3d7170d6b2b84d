// The soundboard: its walk of modes, what rebuilds them, the resting strings and a string ringing on
// after a note, measured on rendered blocks.
#include "modules/effects/SoundboardFx.h"

#include "tests/modules/ModuleHarness.h"
#include "tests/modules/TestSignals.h"
#include "testsupport/SignalMeasures.h"

#include <cmath>
#include <gtest/gtest.h>
#include <span>
#include <vector>

namespace {

using se::graph::SoundboardFx;
using vltest::ModuleHarness;
using vltest::sine;

// Collects each mode's frequency in index order.
std::vector<double> modeFrequencies(const SoundboardFx& board) {
    std::vector<double> hz;
    for (int32_t j = 0; j < board.modeCount(); ++j) hz.push_back(board.modeFrequency(j));
    return hz;
}

TEST(Soundboard, TheModeWalkGives464ModesFrom42HzAtAnyRateAndSizeScalesThem) {
    std::vector<double> reference;
    for (double rate : {22050.0, 44100.0, 48000.0, 96000.0, 192000.0}) {
        ModuleHarness bench("soundboard@1", rate);
        const auto& board = bench.as<SoundboardFx>();
        ASSERT_EQ(board.modeCount(), 464) << rate;
        const auto unit = modeFrequencies(board);
        // The first mode may be detuned from 42 Hz by up to 6 %.
        EXPECT_NEAR(unit[0], 42, 42 * 0.06) << "the first mode, detuned by at most 6 %";
        EXPECT_LT(unit.back(), 6000 * 1.01);
        if (reference.empty()) reference = unit;
        // The walk from the first rate is kept and every other rate must give it exactly.
        EXPECT_EQ(unit, reference) << rate << ": the same walk at every rate";

        // Size divides every mode's frequency, capped at 0.45·rate: at size 0.5 a mode doubles,
        // but at 22050 Hz none may pass 9922.5 Hz.
        for (float size : {2.0f, 0.5f, 1.3f}) {
            bench.set("size", size);
            // One rendered frame is enough for the new size to take hold.
            bench.render(1);
            ASSERT_EQ(board.modeCount(), 464) << rate << " size " << size;
            for (int32_t j = 0; j < 464; ++j)
                ASSERT_NEAR(board.modeFrequency(j), std::min(0.45 * rate, unit[size_t(j)] / size), 1e-9 * unit[size_t(j)])
                    << rate << " size " << size << " mode " << j;
        }
    }
}

TEST(Soundboard, OnlySizeAndRingRebuildTheModesOnTheNextBlockKeepingTheirStates) {
    ModuleHarness bench("soundboard@1");
    const auto& board = bench.as<SoundboardFx>();
    bench.input("left", sine(200, 0.5, 48000, 48000));
    bench.input("right", sine(300, 0.5, 48000, 48000));
    // 1000 frames of 200 Hz on the left and 300 Hz on the right set the modes ringing.
    bench.render(1000);
    const auto unit = modeFrequencies(board);
    const auto states = [&] {
        std::vector<float> y;
        for (int32_t j = 0; j < board.modeCount(); ++j) y.push_back(board.modeState(j));
        return y;
    };
    const auto ringing = states();

    // mix and resonance leave the modes as they are
    bench.set("mix", 0.2f);
    bench.set("resonance", 0.9f);
    bench.input("left", 0.0f);
    bench.input("right", 0.0f);
    bench.render(1);
    // Changing mix and resonance leaves every frequency exactly as it was.
    EXPECT_EQ(modeFrequencies(board), unit);
    const auto next = states();

    // size rebuilds them on the next block, and the states ring on through the rebuild: the block
    // after it starts from where the last one left them
    bench.set("size", 2);
    // Setting size alone does not move the modes until a block runs.
    EXPECT_EQ(modeFrequencies(board), unit) << "not before the block";
    bench.render(1);
    EXPECT_NE(modeFrequencies(board), unit);
    const auto rebuilt = states();
    size_t moved = 0;
    for (size_t j = 0; j < rebuilt.size(); ++j) {
        // silent input: each state follows only its own two previous values
        ASSERT_TRUE(std::isfinite(rebuilt[j]));
        // This counts the modes that are nonzero both before and after the rebuild. More than 400
        // of the 464 must be, so the rebuild keeps the states.
        moved += std::fabs(rebuilt[j]) > 0 && std::fabs(next[j]) > 0;
    }
    EXPECT_GT(moved, 400u) << "the modes ring on";
    // The single silent frame has still moved the states on.
    EXPECT_NE(ringing, next);

    // ring changes the decay of every mode, not its frequency
    ModuleHarness shortRing("soundboard@1"), longRing("soundboard@1");
    shortRing.set("ring", 0.25f);
    longRing.set("ring", 4);
    // A one-sample click on both sides, 24000 frames of ringing, then the summed squares of the
    // mode states.
    const auto energyAfter = [](ModuleHarness& b) {
        std::vector<float> click(24000, 0.0f);
        click[0] = 1;
        b.input("left", click);
        b.input("right", click);
        b.render(24000);
        double energy = 0;
        for (int32_t j = 0; j < b.as<SoundboardFx>().modeCount(); ++j)
            energy += double(b.as<SoundboardFx>().modeState(j)) * b.as<SoundboardFx>().modeState(j);
        return energy;
    };
    // Ring 4 must leave over 10^4 times the energy of ring 0.25, which is 40 dB more.
    EXPECT_GT(energyAfter(longRing), 1e4 * energyAfter(shortRing));
    EXPECT_EQ(modeFrequencies(shortRing.as<SoundboardFx>()), unit);
    EXPECT_EQ(modeFrequencies(longRing.as<SoundboardFx>()), unit);
}

TEST(Soundboard, AtResonanceZeroTheLowStringsRestAndResumeWhereTheyStopped) {
    ModuleHarness bench("soundboard@1");
    const auto& board = bench.as<SoundboardFx>();
    bench.set("resonance", 1);
    // A sine at 130.81 Hz, which is string 12's pitch as noted below, played at resonance 1.
    bench.input("left", sine(130.81, 0.5, 48000, 48000 * 3));
    bench.input("right", sine(130.81, 0.5, 48000, 48000 * 3));
    // Half a second of the note, then a snapshot of every string.
    bench.render(24000);
    std::vector<SoundboardFx::SympatheticString> before;
    for (int32_t i = 0; i < SoundboardFx::stringCount; ++i) before.push_back(board.string(i));

    bench.set("resonance", 0);
    bench.render(12001);
    for (int32_t i = 0; i < SoundboardFx::stringCount; ++i) {
        const auto& now = board.string(i);
        // Strings below restingStrings must keep their buffer and write position exactly; every
        // other string must move on.
        if (i < SoundboardFx::restingStrings) {
            ASSERT_EQ(now.buffer, before[size_t(i)].buffer) << "string " << i << " rests";
            ASSERT_EQ(now.write, before[size_t(i)].write) << "string " << i;
        } else {
            ASSERT_NE(now.write, before[size_t(i)].write) << "string " << i << " always runs";
        }
    }

    // Raised again, a resting string goes on from its stored contents: the next block reads them.
    bench.set("resonance", 1);
    bench.render(64);
    const auto& c3 = board.string(12); // 130.81 Hz
    // After 64 more frames, string 12's write index is 64 past its stored one, wrapped by the
    // mask. None of the 12001 resting frames count.
    EXPECT_EQ(c3.write, (before[12].write + 64) & c3.mask);
    double stored = 0;
    // The stored buffer held energy, so the resumed string had something to play on.
    for (float x : before[12].buffer) stored += double(x) * x;
    EXPECT_GT(stored, 1e-3) << "the string had taken the note up";
}

TEST(Soundboard, AHeldC4LeavesItsStringRingingForAboutEightSeconds) {
    const double c4 = 261.6255653;
    // The first 48 strings are semitones up from 65.406 Hz, so string 24 is C4 and string 47 is
    // 987.77 Hz. From string 48 the steps skip: 1396.9 Hz, then 4186 Hz at string 67.
    EXPECT_NEAR(SoundboardFx::stringFrequency(24), c4, 1e-6);
    EXPECT_NEAR(SoundboardFx::stringFrequency(0), 65.406, 1e-3);
    EXPECT_NEAR(SoundboardFx::stringFrequency(47), 987.77, 1e-2);
    EXPECT_NEAR(SoundboardFx::stringFrequency(48), 1396.9, 0.1);
    EXPECT_NEAR(SoundboardFx::stringFrequency(67), 4186.0, 0.1);
    for (double rate : {44100.0, 96000.0}) {
        ModuleHarness bench("soundboard@1", rate);
        bench.set("resonance", 1);
        // A one-second C4 note, padded with silence to six seconds.
        std::vector<float> note = sine(c4, 0.5, rate, size_t(rate));
        note.resize(size_t(rate * 6), 0.0f);
        bench.input("left", note);
        bench.input("right", note);
        const auto out = bench.render(int64_t(rate * 6), 256)["left"];
        const auto level = [&](double second) {
            return vltest::toneAmplitude(std::span(out).subspan(size_t(second * rate), size_t(rate / 2)), c4, rate);
        };
        // The C4 amplitude in half-second windows starting at 2 s and at 5 s.
        const double early = level(2), late = level(5);
        ASSERT_GT(early, 1e-3) << rate << ": the string rings after the note";
        // The decay rate in dB per second over those 3 seconds. An 8-second fall of 60 dB means
        // 7.5 dB/s, so early/late should be about 5.6.
        const double decibelsPerSecond = 20 * std::log10(early / late) / 3;
        EXPECT_NEAR(60 / decibelsPerSecond, 8, 1.2) << rate << ": seconds to fall by 60 dB";
        // Between 2 and 3 seconds the ringing must sit within 0.3 % of C4.
        EXPECT_NEAR(vltest::estimatePitch(std::span(out).subspan(size_t(2 * rate), size_t(rate)), rate, 100, 1000), c4,
                    c4 * 0.003)
            << rate;

        // Without resonance the low strings stay silent: nothing at C4 once the modes have died.
        ModuleHarness dry("soundboard@1", rate);
        // The dry bench keeps the default resonance.
        dry.input("left", note);
        dry.input("right", note);
        const auto dryOut = dry.render(int64_t(rate * 3), 256)["left"];
        // Here C4 must stay below a thousandth of the resonant bench's level.
        EXPECT_LT(vltest::toneAmplitude(std::span(dryOut).subspan(size_t(2 * rate), size_t(rate / 2)), c4, rate),
                  early * 1e-3)
            << rate;
    }
}

TEST(Soundboard, MixZeroKeepsTheHighPassedDryPathAndTheStrings) {
    for (double rate : {44100.0, 96000.0}) {
        ModuleHarness bench("soundboard@1", rate);
        bench.set("mix", 0);
        bench.input("left", sine(50, 0.5, rate, size_t(rate)));
        // 50 Hz on the left and 3 kHz on the right, each at amplitude 0.5.
        bench.input("right", sine(3000, 0.5, rate, size_t(rate)));
        const auto out = bench.render(int64_t(rate), 256);
        // The strings sound alike on both sides, so the difference is the dry path alone.
        std::vector<float> difference;
        // Only the second half is used, once the output has settled.
        for (size_t i = size_t(rate / 2); i < size_t(rate); ++i) difference.push_back(out["left"][i] - out["right"][i]);
        // 50 Hz must drop below 3 % of its input amplitude.
        EXPECT_LT(vltest::toneAmplitude(difference, 50, rate), 0.5 * 0.03) << rate << ": 50 Hz is cut";
        // 3 kHz must pass at 0.5, give or take 0.01.
        EXPECT_NEAR(vltest::toneAmplitude(difference, 3000, rate), 0.5, 0.01) << rate << ": 3 kHz passes";
        EXPECT_GT(vltest::rms(std::span(out["left"]).subspan(size_t(rate / 2))), 0.01) << "the strings";
    }
}

TEST(Soundboard, AnOffsetInTheInputFadesAway) {
    // A steady offset reaches neither the dry path nor the strings' resonance: without the blockers
    // in their loops, the strings would raise it a few hundred times.
    for (double rate : {44100.0, 96000.0}) {
        ModuleHarness bench("soundboard@1", rate);
        bench.set("resonance", 1);
        // A constant 0.1 on both inputs.
        bench.input("left", 0.1f);
        bench.input("right", 0.1f);
        const auto out = bench.render(int64_t(rate * 3), 256)["left"];
        // The step at the start may click, but the peak stays under 1.
        EXPECT_LT(vltest::peak(out), 1.0f) << rate << ": no more than the click of the step";
        // After 2 seconds the offset must have faded below 0.005.
        EXPECT_LT(vltest::peak(std::span(out).subspan(size_t(rate * 2))), 0.005f) << rate;
    }
}

} // namespace
