// The voice source, the phasor and the phase sine, measured on rendered blocks.
#include "tests/modules/ModuleHarness.h"
#include "testsupport/SignalMeasures.h"

#include <algorithm>
#include <cmath>
#include <gtest/gtest.h>
#include <vector>

namespace {

using vltest::ModuleHarness;

// 44100 Hz has no whole number of frames per millisecond, so the one-millisecond smoothing test
// leaves it out.
constexpr double sampleRates[] = {44100, 48000, 96000};

// ---- VoiceSource ----------------------------------------------------------------------------------

// A voice bench that has played `hz` long enough for every smoothing to settle.
struct SettledVoice {
    ModuleHarness bench;
    SettledVoice(double rate, float hz, float glide) : bench("voice@1", rate) {
        bench.set("glide", glide);
        bench.voice = {hz, 1, 0.8f, 0.8f, 57, 0, 0.25f};
        bench.start(1);
        // Two seconds after a start from silence far exceed the one-millisecond smoothing and, for
        // the glide times these tests use, the glide, so every output has settled.
        bench.render(int64_t(rate * 2));
    }
};

TEST(VoiceSource, WithoutGlideFreqIsTheRecordTimesTheBendFromTheFirstFrame) {
    struct Case {
        float hz;
        float bend;
        double expected; // in Hz, exact
    };
    // Bend is in semitones: 12 doubles the frequency and -24 quarters it, so 440 Hz gives 880 and
    // 110.
    const Case cases[] = {
        {440, 0, 440}, {261.63f, 0, 261.63f}, {440, 12, 880}, {440, -24, 110}, {0.5f, 0, 0.5f}};
    for (double rate : sampleRates) {
        for (const Case& c : cases) {
            ModuleHarness bench("voice@1", rate);
            bench.voice = {c.hz, 1, 0.7f, 0.7f, 64, c.bend, 0.1f};
            bench.start(1);
            const auto out = bench.render(300, 100);
            // Without glide the value is exact from frame 0 in blocks of 100, and that includes
            // the 0.5 Hz record, which plays as it stands.
            for (size_t i = 0; i < out["freq"].size(); ++i)
                ASSERT_EQ(out["freq"][i], float(c.expected))
                    << c.hz << " Hz bend " << c.bend << " frame " << i;
            EXPECT_EQ(out["velocity"][0], 0.7f);
            EXPECT_EQ(out["mod"][0], 0.1f);
        }
    }
}

TEST(VoiceSource, BendVelocityAndModSmoothOverOneMillisecond) {
    enum Field { Bend, Velocity, Mod };
    struct Case {
        Field field;
        const char* output;
        double before; // output value before the change
        double after;  // once settled
    };
    const Case cases[] = {{Bend, "freq", 440, 880}, {Velocity, "velocity", 0.8, 0.2}, {Mod, "mod", 0.25, 1}};
    for (double rate : {48000.0, 96000.0}) { // rates where 1 ms is a whole number of frames
        // This is 48 frames at 48 kHz and 96 at 96 kHz.
        const auto perMs = size_t(rate / 1000);
        for (const Case& c : cases) {
            SettledVoice voice(rate, 440, 0);
            auto& record = voice.bench.voice;
            if (c.field == Bend) record.bend = 12;
            if (c.field == Velocity) record.velocity = 0.2f;
            if (c.field == Mod) record.mod = 1;
            const auto out = voice.bench.render(int64_t(rate / 10))[c.output];
            // One time constant covers 1 - e^-1 of the change. The bend from 440 toward 880 Hz
            // should read about 718 Hz at frame perMs - 1, and velocity going from 0.8 toward 0.2
            // about 0.42.
            const double expected = c.before + (c.after - c.before) * (1 - std::exp(-1.0));
            // The tolerance scales with the target, giving 1e-5 × 880 Hz for the bend.
            EXPECT_NEAR(out[perMs - 1], expected, 1e-5 * std::fabs(c.after)) << c.output << " at " << rate;
            EXPECT_NE(out[0], float(c.after)) << c.output << " must not jump";
            // A tenth of a second is a hundred time constants, and the last frame must equal the
            // target exactly rather than keep approaching it.
            EXPECT_EQ(out.back(), float(c.after)) << c.output << " settles exactly";
        }
    }
}

TEST(VoiceSource, VelocityOutputIgnoresTheSecondVelocity) {
    SettledVoice voice(48000, 440, 0);
    voice.bench.voice.velocity2 = 0.1f;
    const auto out = voice.bench.render(512);
    // Setting the second velocity to 0.1 must leave the velocity output at the first one, 0.8, in
    // every frame.
    for (float v : out["velocity"]) ASSERT_EQ(v, 0.8f);
}

TEST(VoiceSource, GateAndNoteAreTheRecordInEveryFrame) {
    SettledVoice voice(48000, 440, 0.5f);
    voice.bench.voice.gate = 0;
    voice.bench.voice.note = 60;
    // Gate and note take effect in the first frame, unsmoothed, even though glide is set. Blocks
    // of 33 leave a last block of one frame.
    const auto out = voice.bench.render(100, 33);
    for (size_t i = 0; i < 100; ++i) {
        ASSERT_EQ(out["gate"][i], 0.0f);
        ASSERT_EQ(out["note"][i], 60.0f);
    }
}

// A retune with glide: covers 95 % (1 - e^-3) of the interval in octaves in `glide` seconds. A start
// from silence jumps to the new pitch; a retrigger of a sounding voice glides from the old one.
TEST(VoiceSource, RetriggerGlidesAndStartFromSilenceSnaps) {
    for (double rate : sampleRates) {
        for (int32_t flags : {0, 1}) {
            SettledVoice voice(rate, 220, 0.5f);
            voice.bench.voice.frequency = 440;
            // Flags 1 is a start from silence and must snap to 440 Hz at once; flags 0 retriggers
            // the sounding 220 Hz voice, which glides.
            voice.bench.start(flags);
            const auto freq = voice.bench.render(int64_t(rate))["freq"];
            if (flags == 1) {
                EXPECT_EQ(freq[0], 440.0f) << rate;
                continue;
            }
            EXPECT_NEAR(freq[0], 220, 1) << rate;
            // The interval from 220 to 440 Hz is one octave, and 95 % of it gives 220 × 2^0.95,
            // about 425 Hz.
            const double atGlide = 220 * std::exp2(1 - std::exp(-3.0));
            // Half a second of glide is 24000 frames at 48 kHz, and frame glideFrames - 1 closes
            // it.
            const auto glideFrames = size_t(std::lround(0.5 * rate));
            EXPECT_NEAR(freq[glideFrames - 1], atGlide, atGlide * 2e-4) << rate;
            // Every frame of the glide must rise strictly above the one before.
            for (size_t i = 1; i < glideFrames; ++i)
                ASSERT_GT(freq[i], freq[i - 1]) << "rises steadily, frame " << i;
        }
    }
}

TEST(VoiceSource, ABelowOneHertzRecordGlidesAsOneHertzAndThenPlaysExactly) {
    // A 0 Hz, a 0.25 Hz and a NaN record all glide from 440 Hz as if toward 1 Hz.
    for (float hz : {0.0f, 0.25f, std::nanf("")}) {
        SettledVoice voice(48000, 440, 0.1f);
        voice.bench.voice.frequency = hz;
        const auto freq = voice.bench.render(48000)["freq"];
        // After the glide time the pitch is 95 % of the way, in octaves, from 440 Hz down to 1 Hz.
        const double atGlide = std::exp2(std::log2(440.0) * std::exp(-3.0));
        // log2 of 440 is about 8.78 octaves. After 4800 frames (0.1 s), e^-3 of them, about 0.44,
        // remain, which puts the pitch near 1.35 Hz.
        EXPECT_NEAR(freq[4799], atGlide, atGlide * 1e-3) << hz;
        // No frame of the glide may drop below the 1 Hz it aims at.
        EXPECT_GE(*std::min_element(freq.begin(), freq.begin() + 4800), 1.0f) << hz;
        const float last = freq.back();
        // A NaN record plays as NaN once arrived; it is checked with isnan because NaN equals
        // nothing.
        if (std::isnan(hz))
            EXPECT_TRUE(std::isnan(last));
        else
            EXPECT_EQ(last, hz) << "once arrived the exact record value plays";
    }
}

TEST(VoiceSource, SwapStateContinuesTheGlide) {
    // Two benches with the same history; one hands its state to a fresh module of a new graph.
    SettledVoice old(48000, 220, 0.3f), reference(48000, 220, 0.3f);
    for (auto* voice : {&old, &reference}) {
        voice->bench.voice.frequency = 880;
        voice->bench.start(0);
        voice->bench.render(2000);
    }
    ModuleHarness incoming("voice@1", 48000);
    incoming.set("glide", 0.3f);
    // The new module gets the same record and glide time, so only the swapped state decides where
    // its glide stands.
    incoming.voice = old.bench.voice;
    incoming.swapStateWith(old.bench);
    const auto continued = incoming.render(500)["freq"];
    const auto expected = reference.bench.render(500)["freq"];
    EXPECT_EQ(continued, expected);
    // 2000 frames into a 0.3 s glide of 14400 frames, the pitch is still well below 880 Hz.
    EXPECT_LT(continued[0], 870.0f) << "still gliding, not snapped";
}

// ---- Phasor ---------------------------------------------------------------------------------------

TEST(Phasor, QuarterRateStepsExactlyByAQuarter) {
    struct Case {
        double rate;
        float hz;
        float step; // per frame, signed
    };
    // Each frequency is a whole fraction of its rate (12000 / 48000 = 0.25), so the steps are
    // exact in float and frames can be compared exactly against fmod(step × i, 1).
    const Case cases[] = {{48000, 12000, 0.25f},
                          {96000, 24000, 0.25f},
                          {44100, 11025, 0.25f},
                          {48000, -12000, -0.25f},
                          {48000, 6000, 0.125f}};
    for (const Case& c : cases) {
        ModuleHarness bench("osc.phasor@1", c.rate);
        bench.input("freq", c.hz);
        // A start from silence sets the phase to 0, so frame 0 is 0.
        bench.start(1);
        const auto out = bench.render(1000, 7)["out"];
        for (size_t i = 0; i < out.size(); ++i) {
            float expected = std::fmod(c.step * float(i), 1.0f);
            // A negative frequency runs the ramp backwards, wrapped into the cycle: frame 1 at
            // -0.25 becomes 0.75.
            if (expected < 0) expected += 1;
            ASSERT_EQ(out[i], expected) << c.hz << " Hz at " << c.rate << ", frame " << i;
        }
    }
}

TEST(Phasor, StaysInsideTheCycleForAnyFrequency) {
    // Zero, tiny, negative, nearly-the-rate, NaN and infinite frequencies must all keep every
    // frame within 0 to 1.
    for (float hz : {0.0f, 1e-14f, -1e-14f, -3.7f, 440.0f, -19999.0f, 47999.0f, std::nanf(""), INFINITY}) {
        ModuleHarness bench("osc.phasor@1", 48000);
        bench.input("freq", hz);
        const auto out = bench.render(4096)["out"];
        // (A phase just below 1 may round to 1 as a float.)
        for (size_t i = 0; i < out.size(); ++i)
            ASSERT_TRUE(out[i] >= 0 && out[i] <= 1) << hz << " frame " << i;
        if (hz == 0) {
            // A frequency of 0 never moves the phase from 0.
            for (float v : out) ASSERT_EQ(v, 0.0f);
        }
    }
}

TEST(Phasor, OnlyAStartFromSilenceRestartsTheRamp) {
    for (int32_t flags : {0, 1}) {
        ModuleHarness bench("osc.phasor@1", 48000);
        bench.input("freq", 1000);
        bench.render(100);
        bench.start(flags);
        const float first = bench.render(1)["out"][0];
        // Without a restart the phase runs on. 100 frames at 1000 Hz and 48 kHz advance 100 × 1000
        // / 48000 ≈ 2.083 cycles, so the next frame is at about 0.083.
        if (flags == 1)
            EXPECT_EQ(first, 0.0f);
        else
            EXPECT_NEAR(first, std::fmod(100 * 1000.0 / 48000, 1.0), 1e-6);
    }
}

TEST(Phasor, SwapStateTakesThePhaseOver) {
    ModuleHarness old("osc.phasor@1", 48000), incoming("osc.phasor@1", 48000);
    old.input("freq", 300);
    incoming.input("freq", 300);
    // The reference's 778th frame, which follows 777 uninterrupted frames, is where the taken-over
    // phase must continue.
    const float next = [&] {
        ModuleHarness reference("osc.phasor@1", 48000);
        reference.input("freq", 300);
        reference.render(777);
        return reference.render(1)["out"][0];
    }();
    old.render(777);
    incoming.swapStateWith(old);
    EXPECT_EQ(incoming.render(1)["out"][0], next);
}

// ---- PhaseSine ------------------------------------------------------------------------------------

TEST(PhaseSine, OfThePhasorRampIsTheSineOfEachFrame) {
    for (double rate : sampleRates) {
        ModuleHarness phasor("osc.phasor@1", rate), sine("osc.sine@1", rate);
        phasor.input("freq", 440);
        phasor.start(1);
        // Half a second of a 440 Hz ramp, restarted from 0, feeds the sine as its phase input.
        const auto ramp = phasor.render(int64_t(rate / 2), 128)["out"];
        sine.input("phase", ramp);
        const auto out = sine.render(int64_t(ramp.size()), 128)["out"];
        EXPECT_EQ(out[0], 0.0f) << "a restarted voice begins at 0";
        for (size_t i = 0; i < out.size(); ++i)
            ASSERT_EQ(out[i], float(std::sin(6.283185307179586 * double(ramp[i])))) << "frame " << i;
        EXPECT_NEAR(vltest::estimatePitch(out, rate), 440, 0.5) << rate;
        EXPECT_NEAR(vltest::peak(out), 1, 1e-3);
    }
}

TEST(PhaseSine, AcceptsAnyPhaseWithoutWrapping) {
    struct Case {
        float phase;
        float expected;
    };
    // The phase is in cycles and is not wrapped first: 1.25 cycles gives sin(2.5π) = 1 and -3.75
    // gives sin(-7.5π) = 1. The 1e-5 tolerance leaves room for rounding of the larger arguments.
    const Case cases[] = {{0.25f, 1}, {1.25f, 1}, {-0.25f, -1}, {-3.75f, 1}, {10.5f, 0}, {0, 0}};
    ModuleHarness bench("osc.sine@1");
    for (const Case& c : cases) {
        bench.input("phase", c.phase);
        EXPECT_NEAR(bench.render(1)["out"][0], c.expected, 1e-5) << c.phase;
    }
}

} // namespace
