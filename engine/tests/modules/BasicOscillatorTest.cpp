// The band-limited oscillator and its tables, measured on rendered blocks.
#include "modules/dsp/BlepTables.h"
#include "tests/modules/ModuleHarness.h"
#include "testsupport/SignalMeasures.h"

#include <cmath>
#include <cstdint>
#include <gtest/gtest.h>
#include <numbers>
#include <span>
#include <utility>
#include <vector>

namespace {

using vltest::ModuleHarness;
using Settings = std::vector<std::pair<const char*, float>>;

constexpr int64_t latency = 12;

// The frequency of a periodic signal from its upward zero crossings, interpolated between samples:
// whole cycles between the first and the last crossing over the time between them.
double crossingFrequency(std::span<const float> signal, double rate) {
    double first = -1, last = -1;
    int64_t cycles = -1;
    for (size_t i = 1; i < signal.size(); ++i) {
        if (!(signal[i - 1] <= 0 && signal[i] > 0)) continue;
        const double t = double(i - 1) + signal[i - 1] / (signal[i - 1] - signal[i]);
        if (first < 0) first = t;
        last = t;
        ++cycles;
    }
    return cycles > 0 ? double(cycles) * rate / (last - first) : 0;
}

TEST(BlepTables, StepAndRampAreContinuousAcrossTapsBesideTheStep) {
    const float* tables = se::dsp::sharedBlepTables();
    EXPECT_EQ(se::dsp::sharedBlepTables(), tables) << "one copy for the process";
    std::vector<float> fresh(se::dsp::blepTablesFloats);
    se::dsp::buildBlepTables(fresh.data());
    EXPECT_TRUE(std::equal(fresh.begin(), fresh.end(), tables));

    const auto step = [&](int tap, int column) { return tables[tap * 257 + column]; };
    const auto ramp = [&](int tap, int column) {
        return tables[se::dsp::blepTableFloats + tap * 257 + column];
    };
    for (int tap = 0; tap + 1 < 24; ++tap) {
        // Column 256 of a tap is the instant of column 0 of the next; only the ideal step's jump sits there.
        EXPECT_NEAR(step(tap, 256) - step(tap + 1, 0), tap == 11 ? 1.0f : 0.0f, 1e-6f) << tap;
        EXPECT_NEAR(ramp(tap, 256), ramp(tap + 1, 0), 1e-6f) << tap;
    }
    EXPECT_EQ(step(0, 0), 0.0f);
    EXPECT_EQ(ramp(0, 0), 0.0f);
    // The windowed sinc is symmetric: the band-limited step crosses one half at the discontinuity, and
    // the corrections fade out at both ends.
    EXPECT_NEAR(step(11, 256), 0.5f, 1e-6f);
    EXPECT_NEAR(step(12, 0), -0.5f, 1e-6f);
    EXPECT_NEAR(step(23, 256), 0.0f, 1e-6f);
    EXPECT_NEAR(ramp(23, 256), 0.0f, 1e-5f);
    for (int k = 0; k < 256; ++k) EXPECT_NEAR(step(11, k) + step(12, 256 - k), 0.0f, 1e-6f) << k;

    // The column-major copy the oscillators read holds the same values, each column's taps together.
    const float* columns = se::dsp::sharedBlepColumns();
    EXPECT_EQ(se::dsp::sharedBlepColumns(), columns);
    int differing = 0;
    for (int table = 0; table < 2; ++table)
        for (int tap = 0; tap < 24; ++tap)
            for (int column = 0; column < 257; ++column)
                differing += columns[table * se::dsp::blepTableFloats + column * 24 + tap] !=
                             tables[table * se::dsp::blepTableFloats + tap * 257 + column];
    EXPECT_EQ(differing, 0);
}

struct Tone {
    const char* name;
    double rate;
    Settings settings;
    float freq;
    float pitch;
    double expected; // Hz
};

// Frequency: "freq" and "pitch" inputs, octave and cents, the beat offset and the clamps.
TEST(BasicOscillator, PlaysTheFrequencyOfItsInputsAndSettings) {
    const Tone tones[] = {
        {"plain", 48000, {}, 100, 0, 100},
        {"plain at 44.1 kHz", 44100, {}, 1234.5f, 0, 1234.5},
        {"octave up", 48000, {{"octave", 1}}, 100, 0, 200},
        {"octave -2.5 rounds away from zero", 48000, {{"octave", -2.5f}}, 100, 0, 12.5},
        {"a semitone of fine", 48000, {{"fine", 100}}, 100, 0, 100 * std::exp2(1.0 / 12)},
        {"half an octave of pitch", 44100, {}, 100, 0.5f, 100 * std::sqrt(2.0)},
        {"negative frequency stops", 48000, {}, -50, 0, 0},
        {"held below 0.45 of the rate", 48000, {}, 30000, 0, 21600},
        {"held at 44.1 kHz", 44100, {}, 30000, 0, 19845},
    };
    for (const Tone& tone : tones) {
        ModuleHarness bench("osc.basic@1", tone.rate);
        bench.set("wave", 0);
        for (const auto& [name, value] : tone.settings) bench.set(name, value);
        bench.input("freq", tone.freq);
        bench.input("pitch", tone.pitch);
        const auto out = bench.render(int64_t(tone.rate))["out"];
        const auto steady = std::span<const float>(out).subspan(100);
        EXPECT_NEAR(crossingFrequency(steady, tone.rate), tone.expected, 1e-4 * std::max(1.0, tone.expected))
            << tone.name;
        if (tone.expected > 0) {
            EXPECT_NEAR(vltest::toneAmplitude(steady, tone.expected, tone.rate), 1.0, 0.01) << tone.name;
        }
    }
}

// The song clock: "beat" adds one cycle per note length, "lock" turns cents into whole cycles per
// lock length, measured at the note's first frame.
TEST(BasicOscillator, BeatAndLockFollowTheTempo) {
    struct Case {
        const char* name;
        double tempo; // 0: no transport
        int32_t beatsPerBar;
        Settings settings;
        double expected;
    };
    const Case cases[] = {
        {"1/4 without a clock", 0, 0, {{"beat", 4}}, 442},
        {"1/4 at a tempo of 0", -5, 4, {{"beat", 4}}, 442},
        {"1/8 at 90", 90, 4, {{"beat", 5}}, 443},
        {"1 bar of 3 at 120", 120, 3, {{"beat", 2}}, 440 + 120.0 / 60 / 3},
        {"1/16T at 120", 120, 4, {{"beat", 8}}, 452},
        {"beat 9 reads the last option", 120, 4, {{"beat", 9}}, 452},
        {"lock 1 bar, +10 cents", 120, 4, {{"lock", 2}, {"fine", 10}}, 442.5},
        {"lock 1 bar, +0.01 cents", 120, 4, {{"lock", 2}, {"fine", 0.01f}}, 440.5},
        {"lock 1 bar, -10 cents", 120, 4, {{"lock", 2}, {"fine", -10}}, 437.5},
        {"lock without fine", 120, 4, {{"lock", 2}, {"fine", 0}}, 440},
        {"lock 1 beat an octave up", 60, 4, {{"lock", 4}, {"fine", 50}, {"octave", 1}}, 880 + 26},
        {"lock and beat add", 120, 4, {{"lock", 3}, {"fine", 10}, {"beat", 4}}, 440 + 2 + 3},
    };
    for (const Case& c : cases) {
        ModuleHarness bench("osc.basic@1");
        bench.set("wave", 0);
        for (const auto& [name, value] : c.settings) bench.set(name, value);
        if (c.tempo != 0) bench.linkTransport(c.tempo, c.beatsPerBar);
        bench.input("freq", 440);
        const auto out = bench.render(48000 * 4)["out"];
        EXPECT_NEAR(crossingFrequency(std::span<const float>(out).subspan(100), 48000), c.expected, 0.01)
            << c.name;
    }
}

// Fundamental amplitudes of the four periodic waves: sine 1, saw 2/pi, square 4/pi, triangle 8/pi^2.
TEST(BasicOscillator, WavesHaveTheirFundamentals) {
    struct Case {
        float wave;
        double fundamental;
        double peak;
    };
    const double pi = std::numbers::pi;
    const Case cases[] = {{0, 1, 1}, {1, 2 / pi, 1.1}, {2, 4 / pi, 1.2}, {3, 8 / (pi * pi), 1.0}};
    for (double rate : {44100.0, 48000.0}) {
        for (const Case& c : cases) {
            ModuleHarness bench("osc.basic@1", rate);
            bench.set("wave", c.wave);
            bench.input("freq", 220);
            const auto out = bench.render(int64_t(rate / 2))["out"];
            const auto steady = std::span<const float>(out).subspan(100);
            EXPECT_NEAR(vltest::toneAmplitude(steady, 220, rate), c.fundamental, 0.005) << c.wave;
            EXPECT_NEAR(vltest::toneAmplitude(steady, 440, rate), c.wave == 1 ? 1 / pi : 0, 0.005) << c.wave;
            EXPECT_NEAR(vltest::peak(steady), c.peak, 0.12) << c.wave;
        }
    }
}

// The pulse loses its offset whatever the width; widths beyond 0.02..0.98 act as the limits.
TEST(BasicOscillator, PulseHasNoOffset) {
    for (float width : {0.5f, 0.2f, 0.02f, 0.9f}) {
        ModuleHarness bench("osc.basic@1");
        bench.set("wave", 2);
        bench.set("width", width);
        bench.input("freq", 300); // 160 frames a cycle
        const auto out = bench.render(160 * 200 + 100)["out"];
        double sum = 0;
        for (size_t i = 100; i < out.size(); ++i) sum += out[i];
        EXPECT_NEAR(sum / double(out.size() - 100), 0.0, 2e-3) << width;
    }
    const auto render = [](float width) {
        ModuleHarness bench("osc.basic@1");
        bench.set("wave", 2);
        bench.set("width", width);
        return bench.render(2000)["out"];
    };
    EXPECT_EQ(render(0), render(0.02f));
    EXPECT_EQ(render(1), render(0.98f));
}

// "wave" reads the value plus one half, truncated; below 1 is the sine, 4 and above the noise.
TEST(BasicOscillator, WaveSettingRounds) {
    const auto render = [](float wave) {
        ModuleHarness bench("osc.basic@1");
        bench.set("wave", wave);
        return bench.render(500)["out"];
    };
    const std::pair<float, float> same[] = {{0.4f, 0}, {-1, 0},  {1.49f, 1}, {2.5f, 3},
                                            {3.6f, 4}, {NAN, 0}, {9, 4}};
    for (auto [given, canonical] : same) EXPECT_EQ(render(given), render(canonical)) << given;
}

// Noise is xorshift32 from 0x9E3779B9 scaled to -1..1, without latency; a periodic wave afterwards
// continues from where it stood.
TEST(BasicOscillator, NoiseHasNoLatencyAndLeavesThePeriodicWaveAlone) {
    ModuleHarness noise("osc.basic@1");
    noise.set("wave", 4);
    const auto out = noise.render(1000)["out"];
    uint32_t x = 0x9E3779B9u;
    for (size_t i = 0; i < 3; ++i) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        EXPECT_EQ(out[i], float(int32_t(x)) / 2147483648.0f) << i;
    }
    EXPECT_NEAR(vltest::rms(out), 1 / std::sqrt(3.0), 0.03) << "uniform over -1..1";

    ModuleHarness interrupted("osc.basic@1"), straight("osc.basic@1");
    for (ModuleHarness* bench : {&interrupted, &straight}) {
        bench->set("wave", 1);
        bench->input("freq", 123);
        bench->render(1000);
    }
    interrupted.set("wave", 4);
    interrupted.render(100);
    interrupted.set("wave", 1);
    EXPECT_EQ(interrupted.render(700)["out"], straight.render(700)["out"]);
}

// A wave switch inserts a band-limited step of the difference at that phase: here a stopped saw at
// phase 0 (-1) becomes a triangle (0), so the output rises from -1 to 0 over 24 frames around the
// switch, symmetric about its middle.
TEST(BasicOscillator, WaveSwitchIsABandLimitedStep) {
    ModuleHarness bench("osc.basic@1");
    bench.set("wave", 1);
    bench.input("freq", 0);
    const auto before = bench.render(100)["out"];
    EXPECT_EQ(before.back(), -1.0f);
    bench.set("wave", 3);
    const auto after = bench.render(100)["out"];
    for (int i = 0; i < 12; ++i)
        EXPECT_NEAR(after[size_t(11 - i)] + after[size_t(12 + i)], -1.0f, 2e-6f) << i;
    EXPECT_LT(after[11], -0.5f);
    EXPECT_GT(after[12], -0.5f);
    for (size_t i = 24; i < after.size(); ++i) EXPECT_EQ(after[i], 0.0f) << i;

    // Switching in the same block as a start from silence inserts nothing: the new wave just starts.
    bench.set("wave", 1);
    bench.start(1);
    const auto restarted = bench.render(100)["out"];
    for (size_t i = 0; i < 12; ++i) EXPECT_EQ(restarted[i], 0.0f) << i;
    EXPECT_EQ(restarted[12], -1.0f);
}

// A start from silence resets the phase (to 0, or a seeded random phase with "Free"); a retrigger of a
// sounding voice does not.
TEST(BasicOscillator, StartsResetThePhaseOnlyFromSilence) {
    const auto render = [](float phaseMode, uint64_t seed, int32_t flags) {
        ModuleHarness bench("osc.basic@1");
        bench.set("phase", phaseMode);
        bench.module().seed(seed);
        bench.input("freq", 97);
        bench.render(1000);
        bench.start(flags);
        return bench.render(2000)["out"];
    };
    const auto retriggered = render(0, 1, 0);
    ModuleHarness untouched("osc.basic@1");
    untouched.input("freq", 97);
    untouched.render(1000);
    EXPECT_EQ(retriggered, untouched.render(2000)["out"]);

    const auto reset = render(0, 1, 1);
    for (size_t i = 0; i < 12; ++i) EXPECT_EQ(reset[i], 0.0f);
    EXPECT_NEAR(reset[12], 2 * 97 / 48000.0 - 1, 1e-6) << "from phase 0";
    EXPECT_EQ(render(0, 77, 1), reset) << "the seed matters only to free phases";

    const auto freeA = render(1, 1, 1), freeB = render(1, 2, 1);
    EXPECT_NE(freeA, freeB);
    EXPECT_NE(freeA, reset);
    EXPECT_EQ(render(1, 2, 1), freeB);
}

// The frequency is read on the 16-frame grid of the sample clock and glides with a 1 ms time constant.
TEST(BasicOscillator, FrequencyChangesOnTheGridAndGlides) {
    ModuleHarness bench("osc.basic@1");
    bench.input("freq", 20);
    bench.render(1000, 100);
    bench.input("freq", std::vector<float>{40});
    const auto out = bench.render(200, 100)["out"];
    // The saw's slope gives the frequency of each sample; sample s leaves the ring at frame s + 12.
    const double k = 1 - std::exp(-1 / 48.0);
    for (int64_t s = 1000; s < 1150; ++s) {
        const size_t frame = size_t(s - 1000 + latency);
        const double hz = double(out[frame] - out[frame - 1]) / 2 * 48000;
        const double expected = s < 1008 ? 20 : 40 - 20 * std::pow(1 - k, double(s - 1007));
        ASSERT_NEAR(hz, expected, 0.02) << "sample " << s;
    }
}

} // namespace
