// The reference modules heard through the module-render entry (and, where a setting changes while a
// voice plays, through the interpreter): renders at 44.1 and 48 kHz, measured.
#include "InterpreterHarness.h"
#include "graph/GraphTestSupport.h"
#include "synthengine.h"
#include "testsupport/SignalMeasures.h"
#include "vlpl/ReferenceModules.h"

#include <cmath>
#include <gtest/gtest.h>
#include <limits>
#include <span>

namespace {

using namespace vlpl_test;

// Each test runs at both rates so per-second quantities are checked against two different sample
// counts.
const double rates[] = {44100, 48000};

// Every lane's output of `frames` frames of a patch of the reference modules through se_module_render.
std::vector<std::vector<float>> renderEntry(const std::string& patch, double rate, int32_t frames,
                                            const Signals& signals) {
    // Input is seven signal planes of frames × 8 floats, frame-major with the lane index
    // innermost; output is one such plane.
    const size_t plane = size_t(frames) * 8;
    // Output is pre-filled with -12345 so a sample the entry never writes stands out.
    std::vector<float> input(7 * plane), output(plane, -12345.0f);
    for (int32_t s = 0; s < 7; ++s)
        for (int32_t j = 0; j < frames; ++j)
            for (int32_t k = 0; k < 8; ++k) input[size_t(s) * plane + size_t(j) * 8 + size_t(k)] = signals(s, j, k);
    // The error buffer starts non-empty so the check after the call proves the entry cleared it on
    // success.
    char error[256] = "unset";
    const bool ok = se_module_render(referenceModulesText().c_str(), patch.c_str(), frames, input.data(),
                                     output.data(), error, sizeof error, rate);
    EXPECT_TRUE(ok) << error;
    EXPECT_STREQ(error, "");
    // De-interleaves the output plane into one vector per lane.
    std::vector<std::vector<float>> lanes(8);
    for (int32_t j = 0; j < frames; ++j)
        for (size_t k = 0; k < 8; ++k) lanes[k].push_back(output[size_t(j) * 8 + k]);
    return lanes;
}

// Drops the first `from` samples, skipping filter and envelope settling before a measurement.
std::span<const float> tail(const std::vector<float>& lane, size_t from) {
    return std::span<const float>(lane).subspan(from);
}

// Lane k is driven at 440 × (k + 1) Hz. Each sample's rise must equal freq / rate, or that minus 1
// at a wrap. At 44100 Hz, lane 0 steps 0.009977 over 4410 frames: 4409 × 0.009977 = 43.99, so 43
// wraps.
TEST(VlplReferenceSound, PhasorStepsFreqOverRateAndWraps) {
    for (double rate : rates) {
        const auto frames = int32_t(rate / 10);
        const auto lanes = renderEntry("p = Phasor()\nvoice -> p -> out", rate, frames,
                                       [](int32_t s, int64_t, int32_t k) { return s == freq ? 440.0f * float(k + 1) : 0; });
        for (int32_t k : {0, 1, 3}) {
            const std::vector<float>& y = lanes[size_t(k)];
            const double step = 440.0 * (k + 1) / rate;
            EXPECT_EQ(y[0], 0.0f) << "a silent voice's phase starts at 0";
            int32_t wraps = 0;
            for (size_t j = 0; j + 1 < y.size(); ++j) {
                // The phase stays below 1; a 32-bit output just before a wrap may round up to 1.
                ASSERT_TRUE(y[j] >= 0 && y[j] <= 1) << j;
                const double rise = double(y[j + 1]) - double(y[j]);
                if (rise < 0) {
                    ++wraps;
                    ASSERT_NEAR(rise, step - 1, 1e-6) << rate << " Hz, lane " << k << ", frame " << j;
                } else {
                    ASSERT_NEAR(rise, step, 1e-6) << rate << " Hz, lane " << k << ", frame " << j;
                }
            }
            // The phase crosses 1 once per whole step sum, so wraps equal the floor of the total
            // rise over frames - 1 steps.
            EXPECT_EQ(wraps, int32_t(std::floor((frames - 1) * step))) << rate << " Hz, lane " << k;
        }
        // Unwired, its freq is 440 Hz.
        const auto unwired = renderEntry("p = Phasor()\np -> out", rate, frames, silence);
        // Unwired, the phasor runs at its default 440 Hz on every lane, so any lane, here lane 5,
        // equals lane 0 driven at 440.
        EXPECT_EQ(unwired[5], lanes[0]) << rate;
    }
}

// The first level is used from sample 0, with no glide from zero. A later change moves by k = 1 -
// exp(-1 / (0.01 × rate)) of the remaining gap per sample. At 48000 Hz, k ≈ 0.002081.
TEST(VlplReferenceSound, VcaTakesItsLevelAtOnceAndGlides10MillisecondsAfterAChange) {
    for (double rate : rates) {
        Player p(referenceModulesText(), "a = VCA(level: 0.3)\nvoice.gate -> a -> out", rate, 2);
        ASSERT_TRUE(p.ok()) << p.outcome();
        p.render(10, gateHeld);
        for (float y : p.lane(0)) EXPECT_EQ(y, 0.3f) << "the level from the first sample";

        // Setting 0 of instance 0 is level. Changing it between renders changes it while the voice
        // plays; the lane keeps every rendered frame, so y[10] is the first sample after the
        // change.
        p.patch().instances[0].settingValues[0] = 0.8;
        p.render(int32_t(rate * 0.2), gateHeld);
        const std::vector<float>& y = p.lane(0);
        const double k = 1 - std::exp(-1 / (0.01 * rate));
        EXPECT_NEAR(y[10], 0.3 + 0.5 * k, 1e-6);
        EXPECT_NEAR(y[11], 0.8 - 0.5 * (1 - k) * (1 - k), 1e-6);
        // A time constant of 10 ms: 1/e of the way left after 10 ms, 1/e^5 after 50 ms.
        const auto tau = size_t(std::lround(0.01 * rate));
        // After tau samples the gap of 0.5 has shrunk by (1 - k)^tau ≈ 1/e. tau is 441 at 44100 Hz
        // and 480 at 48000 Hz.
        EXPECT_NEAR(y[9 + tau], 0.8 - 0.5 / std::exp(1.0), 1e-4) << rate;
        EXPECT_NEAR(y[9 + 5 * tau], 0.8 - 0.5 / std::exp(5.0), 1e-4) << rate;
        EXPECT_EQ(y.back(), 0.8f) << "within 1e-7 it takes the level itself";
        // Both lanes hold the gate, so they glide identically.
        EXPECT_EQ(p.lane(1), y);
    }
}

TEST(VlplReferenceSound, EnvelopeRisesDecaysHoldsAndReleasesLinearly) {
    struct Check {
        double seconds;
        float level;
    };
    struct Case {
        const char* envelope;
        double gateSeconds;
        std::vector<Check> checks;
        // The tolerance covers about one sample's step of the slope, since a check time rounds to
        // a whole frame.
        double tolerance = 2e-4; // a step of the slope: the checks stand on whole samples
    };
    // In case 1 decay and release both fall at 5 per second. The gate ends at 0.3 s, so at 0.35 s
    // the level is 0.25 and by 0.41 s it is 0.
    const Case cases[] = {
        // Attack 0: 1 on the gate's first sample, then 100 ms of decay from full scale to 0.5, held,
        // and 200 ms of release from full scale: from 0.5 it takes 100 ms.
        {"attack: 0 s, decay: 100 ms, sustain: 0.5, release: 200 ms",
         0.3,
         {{0, 1}, {0.025, 0.75f}, {0.045, 0.55f}, {0.06, 0.5f}, {0.29, 0.5f}, {0.35, 0.25f}, {0.41, 0}}},
        // Decay 0: the sustain level on the second sample.
        {"attack: 0 s, decay: 0 s, sustain: 0.3", 0.3, {{0, 1}, {0.00003, 0.3f}, {0.2, 0.3f}}},
        // A 10 ms attack rises linearly; a release of 0 falls to 0 at once.
        {"attack: 10 ms, decay: 0 s, sustain: 1, release: 0 s",
         0.05,
         {{0.005, 0.5f}, {0.0075, 0.75f}, {0.02, 1}, {0.06, 0}},
         0.004},
    };
    for (double rate : rates) {
        for (const Case& c : cases) {
            // Half a second of frames; the gate is 1 until c.gateSeconds and 0 after.
            const auto lanes = renderEntry(std::string("e = Envelope(") + c.envelope + ")\nvoice.gate -> e -> out",
                                           rate, int32_t(rate / 2), [&](int32_t s, int64_t j, int32_t) {
                                               return s == gate && double(j) < c.gateSeconds * rate ? 1.0f : 0.0f;
                                           });
            for (const Check& check : c.checks) {
                // The check time is rounded to the nearest frame. For example, 0.025 s at 44100 Hz
                // is 1102.5, giving frame 1103.
                const auto frame = size_t(std::lround(check.seconds * rate));
                EXPECT_NEAR(lanes[0][frame], check.level, c.tolerance)
                    << c.envelope << " at " << check.seconds << " s, " << rate << " Hz";
            }
        }
    }
}

// At 100 Hz the delay is one period: 441 samples at 44100 Hz, 480 at 48000 Hz, shifted by trim
// samples. The single-sample gate impulse comes out unscaled, so its peak is 1.
TEST(VlplReferenceSound, DelayOfAFrequencyIsOnePeriodAndKeepsNoDust) {
    for (double rate : rates) {
        const auto period = size_t(std::lround(rate / 100));
        for (int trim : {0, 3, -8}) {
            const auto lanes = renderEntry("d = Delay(trim: " + std::to_string(trim) +
                                               ")\nvoice.gate -> d\nvoice -> d.freq\nd -> out",
                                           rate, 1000, [](int32_t s, int64_t j, int32_t) {
                                               return s == freq ? 100.0f : s == gate && j == 0 ? 1.0f : 0.0f;
                                           });
            const std::vector<float>& y = lanes[0];
            EXPECT_EQ(vltest::firstAbove(y, 0.5f), period + size_t(trim)) << rate << " Hz, trim " << trim;
            EXPECT_FLOAT_EQ(vltest::peak(y), 1.0f);
        }
    }
    // What the line keeps: NaN, infinities and anything under 1e-15 go in as 0.
    const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
    struct Case {
        float in, out;
    };
    // Inputs smaller in size than 1e-15, NaN and both infinities come out as 0, while 1e-14 and
    // 0.5 pass unchanged.
    const Case cases[] = {{1e-16f, 0}, {-1e-16f, 0}, {1e-14f, 1e-14f}, {nan, 0}, {inf, 0}, {-inf, 0}, {0.5f, 0.5f}};
    for (const Case& c : cases) {
        // The gate holds c.in on every frame, so with a 1 ms delay the output is 0 through frame
        // 47 and c.in from frame 48 on.
        const auto lanes = renderEntry("d = Delay(time: 1)\nvoice.gate -> d -> out", 48000, 100,
                                       [&](int32_t s, int64_t, int32_t) { return s == gate ? c.in : 0.0f; });
        EXPECT_EQ(lanes[0][47], 0.0f) << "1 ms is 48 samples";
        EXPECT_EQ(lanes[0][48], c.out) << c.in;
        EXPECT_EQ(lanes[0][99], c.out) << c.in;
    }
}

// Sines on the lanes' bend signals through the filter: lane k at `tones[k]` Hz.
std::vector<std::vector<float>> filtered(const std::string& filter, double rate, const std::vector<double>& tones,
                                         float env = 0) {
    return renderEntry("f = Filter(" + filter + ")\nvoice.bend -> f -> out\nvoice.gate -> f.env", rate,
                       int32_t(rate / 5), [&](int32_t s, int64_t j, int32_t k) {
                           if (s == gate) return env;
                           if (s != bend || size_t(k) >= tones.size()) return 0.0f;
                           return float(std::sin(2 * M_PI * tones[size_t(k)] * double(j) / rate));
                       });
}

// Mode is rounded to the nearest integer: 2.6 renders exactly as mode 3, the notch, and 2.4 as
// mode 2, which removes 100 Hz.
TEST(VlplReferenceSound, FilterModeRoundsToTheNotchAndItsCutoffIsHeldBelowNyquist) {
    for (double rate : rates) {
        const std::vector<double> tones = {1000, 100, 8000};
        const auto notch = filtered("cutoff: 1 kHz, resonance: 0.5, mode: 2.6", rate, tones);
        // The first tenth of a second is skipped so the filter's start-up does not enter the
        // amplitude measure.
        const auto settled = size_t(rate / 10);
        EXPECT_LT(vltest::toneAmplitude(tail(notch[0], settled), 1000, rate), 0.01) << rate;
        EXPECT_NEAR(vltest::toneAmplitude(tail(notch[1], settled), 100, rate), 1, 0.02) << rate;
        EXPECT_NEAR(vltest::toneAmplitude(tail(notch[2], settled), 8000, rate), 1, 0.02) << rate;
        EXPECT_EQ(filtered("cutoff: 1 kHz, resonance: 0.5, mode: 3", rate, tones), notch) << "2.6 is 3";
        const auto highPass = filtered("cutoff: 1 kHz, resonance: 0.5, mode: 2.4", rate, tones);
        EXPECT_LT(vltest::toneAmplitude(tail(highPass[1], settled), 100, rate), 0.02) << "2.4 is 2";
    }
    // A cutoff moved far above the top (20 kHz and 1 or 3 octaves more) is held at 0.49 x the rate:
    // both sound the same, and differently from one held nowhere.
    for (double rate : {32000.0, 44100.0, 48000.0}) {
        const std::vector<double> tones = {5000, 12000, 300};
        // With env at 1, envAmount 1 and 3 move 20 kHz up one and three octaves. Both exceed 0.49
        // × rate and render identically. envAmount -1 gives 10 kHz, below that limit, and sounds
        // different.
        const auto oneOctave = filtered("cutoff: 20 kHz, envAmount: 1", rate, tones, 1);
        EXPECT_EQ(filtered("cutoff: 20 kHz, envAmount: 3", rate, tones, 1), oneOctave) << rate;
        EXPECT_NE(filtered("cutoff: 20 kHz, envAmount: -1", rate, tones, 1), oneOctave) << rate;
        EXPECT_GT(vltest::toneAmplitude(tail(oneOctave[0], size_t(rate / 10)), 5000, rate), 0.9) << rate;
    }
    // At 32 kHz the 20 kHz cutoff alone is held at 15680 Hz.
    EXPECT_EQ(filtered("cutoff: 20 kHz", 32000, {5000, 12000}),
              filtered("cutoff: 20 kHz, envAmount: 2", 32000, {5000, 12000}, 1));
}

// Lanes 0 to 3 play notes 69, 57, 81 and 60 with the gate on; lanes 4 to 7 get the same notes
// ungated. Amplitude must be 0.25 × velocity 0.8 = 0.2 and pitch within 0.06 %, e.g. 220 Hz for
// note 57.
TEST(VlplReferenceSound, DefaultSoundPlaysItsNotesInTune) {
    const std::string patch = defaultSound();
    ASSERT_FALSE(patch.empty());
    const int notes[] = {69, 57, 81, 60};
    for (double rate : rates) {
        const auto lanes = renderEntry(patch, rate, int32_t(rate / 4), [&](int32_t s, int64_t, int32_t k) {
            const int n = notes[size_t(k) % 4];
            switch (s) {
            // Standard equal temperament from note 69 at 440 Hz: 57 gives 220 Hz and 81 gives 880
            // Hz.
            case freq: return float(440 * std::exp2((n - 69) / 12.0));
            case gate: return k < 4 ? 1.0f : 0.0f;
            case velocity: return 0.8f;
            case note: return float(n);
            default: return 0.0f;
            }
        });
        for (size_t k = 0; k < 4; ++k) {
            const double hz = 440 * std::exp2((notes[k] - 69) / 12.0);
            const auto sustained = tail(lanes[k], size_t(rate / 10));
            EXPECT_NEAR(vltest::estimatePitch(sustained, rate), hz, hz * 0.0006) << rate << " Hz, note " << notes[k];
            EXPECT_NEAR(vltest::toneAmplitude(sustained, hz, rate), 0.25 * 0.8, 0.002) << notes[k];
            EXPECT_LE(vltest::peak(lanes[k]), 0.2f);
        }
        // Ungated lanes must stay exactly silent, whatever their freq and note.
        for (size_t k = 4; k < 8; ++k) EXPECT_EQ(vltest::peak(lanes[k]), 0.0f) << "no gate, no sound";
    }
}

// The reference modules state what the engine's own modules compute: the default sound written in
// them plays sample for sample what the lane runtime plays for the default patch, release included.
TEST(VlplReferenceSound, DefaultSoundPlaysSampleForSampleAsTheLaneRuntime) {
    // The gate is held for a tenth of a second, then released for a twentieth more, in both the
    // lane runtime and the Player.
    for (double rate : rates) {
        const auto release = size_t(rate / 10), frames = release + size_t(rate / 20);
        for (auto [key, strength] : {std::pair{69, 0.8f}, std::pair{57, 0.5f}, std::pair{81, 1.0f}}) {
            // A new graph is compiled for every note so no state from the previous note reaches
            // the comparison.
            const auto graph = graphtest::compiled(graphtest::defaultPatch(), se::graph::Runtime::Lanes, rate);
            ASSERT_NE(graph, nullptr);
            graphtest::Driver driver(*graph);
            graph->voices().noteOn(0, key, strength);
            driver.render(release);
            graph->voices().noteOff(0);
            driver.render(frames - release);

            Player p(referenceModulesText(), defaultSound(), rate, 1);
            ASSERT_TRUE(p.ok()) << p.outcome();
            // velocity and touch both carry the strength passed to noteOn, so the two renders get
            // the same inputs.
            p.render(int32_t(frames), [&](int32_t s, int64_t j, int32_t) {
                switch (s) {
                case freq: return float(440 * std::exp2((key - 69) / 12.0));
                case gate: return j < int64_t(release) ? 1.0f : 0.0f;
                case velocity:
                case touch: return strength;
                case note: return float(key);
                default: return 0.0f;
                }
            });
            // Lengths are checked first so the per-frame loop cannot index past the driver's
            // buffer.
            ASSERT_EQ(p.lane(0).size(), driver.left.size());
            // Floats are compared exactly: the two paths must match bit for bit, not within a
            // tolerance.
            for (size_t j = 0; j < frames; ++j)
                ASSERT_EQ(p.lane(0)[j], driver.left[j]) << rate << " Hz, note " << key << ", frame " << j;
            // Rules out both renders being silent, which would match trivially.
            EXPECT_GT(vltest::peak(p.lane(0)), 0.2f * strength);
        }
    }
}

} // namespace
