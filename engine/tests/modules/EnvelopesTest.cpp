// The ADSR and hit envelopes, measured on rendered blocks, with and without a song clock.
#include "tests/modules/ModuleHarness.h"

#include <algorithm>
#include <cmath>
#include <gtest/gtest.h>
#include <optional>
#include <vector>

namespace {

using vltest::ModuleHarness;

// Index of the first frame at exactly `value`, or the length when there is none.
size_t firstAt(const std::vector<float>& signal, float value) {
    return size_t(std::find(signal.begin(), signal.end(), value) - signal.begin());
}

// A gate that is high for `high` frames and then low.
std::vector<float> gateFor(size_t high) {
    std::vector<float> gate(high + 1, 1.0f);
    gate.back() = 0;
    return gate;
}

struct Clock {
    double tempo;
    int32_t beatsPerBar;
};

// ---- Adsr ----------------------------------------------------------------------------------------

// Decay and release as note lengths: the segment that falls by 1 takes the note length's seconds.
TEST(Adsr, SyncedDecayAndReleaseFollowTheTempo) {
    struct Case {
        const char* segment; // "decay" or "release"
        float sync;          // note-length setting
        std::optional<Clock> clock;
        double seconds;
    };
    const Case cases[] = {
        {"decay", 6, Clock{120, 4}, 0.25},      // "1/8" at 120 BPM
        {"decay", 14, Clock{90, 3}, 2.0},       // "1 bar" in 3/4 at 90 BPM
        {"decay", 9, std::nullopt, 0.5},        // "1/4" without a clock: 120 BPM
        {"decay", 14, std::nullopt, 2.0},       // "1 bar" without a clock: 4 beats
        {"decay", 14, Clock{0, 3}, 2.0},        // a tempo of 0 counts as no clock
        {"decay", 14, Clock{-50, 7}, 2.0},      // so does a negative one
        {"decay", 15, Clock{90, 1}, 4.0 / 3},   // a one-beat bar
        {"decay", 14, Clock{120, 0}, 0.5},      // a bar below 2 beats counts as 1 beat
        {"decay", 2, Clock{100, 4}, 0.1},       // "1/16T": 1/6 beat
        {"decay", 0.4f, Clock{120, 4}, 0.3},    // rounds to "Off": the decay setting (0.3 s)
        {"decay", 12.6f, Clock{120, 4}, 1.5},   // rounds to 13, "1/2.": 3 beats
        {"release", 15, Clock{90, 3}, 4.0},     // "2 bars" in 3/4 at 90 BPM
        {"release", 0, Clock{90, 3}, 0.2},      // "Off": the release setting
        {"release", 11, std::nullopt, 2.0 / 3}, // "1/2T": 4/3 beat at 120 BPM
    };
    for (double rate : {48000.0, 44100.0}) {
        for (const Case& c : cases) {
            ModuleHarness bench("env.adsr@1", rate);
            if (c.clock) bench.linkTransport(c.clock->tempo, c.clock->beatsPerBar);
            bench.set("attack", 0);
            bench.set("decay", 0.3f);
            bench.set("release", 0.2f);
            const bool decay = std::string(c.segment) == "decay";
            bench.set(decay ? "decaySync" : "releaseSync", c.sync);
            bench.set("sustain", decay ? 0 : 1);
            // Decay: the gate stays open and the level falls from 1 at frame 1. Release: the gate closes
            // at frame 10 and the level falls from 1 there.
            const size_t fallStart = decay ? 1 : 10;
            bench.input("gate", decay ? std::vector<float>{1} : gateFor(10));
            const auto out = bench.render(int64_t(c.seconds * rate) + 1000, 512)["out"];
            EXPECT_EQ(out[fallStart - 1], 1.0f);
            const double steps = double(firstAt(out, 0) - fallStart + 1);
            EXPECT_NEAR(steps, c.seconds * rate, 2) << c.segment << " sync " << c.sync << " at " << rate;
        }
    }
}

TEST(Adsr, SegmentsAreStraightLines) {
    ModuleHarness bench("env.adsr@1", 48000);
    bench.set("attack", 0.01f);
    bench.set("decay", 0.1f);
    bench.set("sustain", 0.5f);
    bench.set("release", 0.05f);
    bench.input("gate", gateFor(20000));
    const auto out = bench.render(24000, 100)["out"];
    EXPECT_NEAR(out[0], 1.0 / 480, 1e-7);
    EXPECT_NEAR(out[239], 0.5, 1e-6) << "halfway up after half the attack";
    EXPECT_EQ(out[479], 1.0f) << "the attack takes 480 frames";
    // The decay falls at 1 per 0.1 s: from 1 to 0.5 in 2400 frames, then sustains.
    EXPECT_NEAR(out[479 + 1200], 0.75, 1e-6);
    EXPECT_EQ(out[479 + 2400], 0.5f);
    EXPECT_EQ(out[19999], 0.5f);
    // The release falls at 1 per 0.05 s from the sustain level: 0.5 in 1200 frames.
    // (0.05 s as a float is a hair longer than 0.05 s, so the last step may leave a trace for one frame.)
    EXPECT_NEAR(out[20000 + 599], 0.25, 1e-6);
    EXPECT_NEAR(double(firstAt(out, 0)), 20000 + 1199, 1);
}

TEST(Adsr, ZeroAttackAndZeroReleaseJumpInOneFrame) {
    for (double rate : {44100.0, 96000.0}) {
        ModuleHarness bench("env.adsr@1", rate);
        bench.set("attack", 0);
        bench.set("decay", 0.1f);
        bench.set("sustain", 0.5f);
        bench.set("release", 0);
        bench.input("gate", gateFor(50));
        const auto out = bench.render(100, 16)["out"];
        EXPECT_EQ(out[0], 1.0f) << "full level in the first gated frame";
        EXPECT_FLOAT_EQ(out[1], float(1 - 1 / (0.1 * rate))) << "the decay starts in the next frame";
        EXPECT_EQ(out[50], 0.0f) << "the release drops to 0 in the frame the gate falls";
        EXPECT_FALSE(bench.busy());
    }
}

TEST(Adsr, SustainOutsideItsRangeIsLimited) {
    struct Case {
        float sustain;
        float held; // level while the gate stays open
    };
    const Case cases[] = {{1, 1}, {1.5f, 1}, {-0.5f, 0}, {0.25f, 0.25f}};
    for (const Case& c : cases) {
        ModuleHarness bench("env.adsr@1", 48000);
        bench.set("attack", 0);
        bench.set("decay", 0.01f);
        bench.set("sustain", c.sustain);
        bench.input("gate", 1);
        const auto out = bench.render(4800)["out"];
        EXPECT_EQ(out.back(), c.held) << c.sustain;
        if (c.sustain >= 1) {
            for (float v : out) ASSERT_EQ(v, 1.0f) << "the decay does nothing";
        }
        EXPECT_TRUE(bench.busy()) << "a held gate keeps the envelope busy even at level 0";
    }
}

TEST(Adsr, BusyFromStartUntilTheReleaseEnds) {
    ModuleHarness bench("env.adsr@1", 48000);
    EXPECT_FALSE(bench.busy()) << "a new envelope is idle";
    bench.set("release", 0.01f);
    bench.start(1);
    bench.input("gate", gateFor(1000));
    bench.render(1000);
    EXPECT_TRUE(bench.busy()) << "sustaining";
    bench.render(479);
    EXPECT_TRUE(bench.busy()) << "releasing";
    const auto tail = bench.render(2)["out"];
    EXPECT_EQ(tail[1], 0.0f);
    EXPECT_FALSE(bench.busy()) << "idle once the release reached 0";
}

// Whatever the flags, a note restarts the attack from the present level, never from 0.
TEST(Adsr, ANewNoteRisesFromThePresentLevel) {
    for (bool gateDropsFirst : {true, false}) {
        for (int32_t flags : {0, 1}) {
            ModuleHarness bench("env.adsr@1", 48000);
            bench.set("attack", 0.1f);
            bench.set("decay", 0.1f);
            bench.set("sustain", 0.6f);
            bench.set("release", 1);
            bench.input("gate", gateDropsFirst ? gateFor(9600) : std::vector<float>{1});
            const float before = bench.render(12000)["out"].back();
            ASSERT_GT(before, 0.1f);
            bench.start(flags);
            bench.input("gate", 1); // a release reopens at a rising edge; a legato note keeps it open
            const auto out = bench.render(10)["out"];
            EXPECT_NEAR(out[0], before + 1 / 4800.0, 1e-6) << "flags " << flags;
            EXPECT_GT(out[9], out[0]) << "rising";
        }
    }
}

TEST(Adsr, ANewModuleTakesAnOpenGateAsARisingEdge) {
    ModuleHarness bench("env.adsr@1", 48000);
    bench.set("attack", 0);
    bench.input("gate", 1);
    EXPECT_EQ(bench.render(1)["out"][0], 1.0f);
    EXPECT_TRUE(bench.busy());
}

TEST(Adsr, SwapStateTakesOverLevelAndStageButKeepsItsOwnClock) {
    ModuleHarness old("env.adsr@1", 48000), incoming("env.adsr@1", 48000);
    old.linkTransport(60, 4);
    incoming.linkTransport(120, 4);
    for (auto* bench : {&old, &incoming}) {
        bench->set("attack", 0);
        bench->set("sustain", 0);
        bench->set("decaySync", 9); // "1/4": 1 s at 60 BPM, 0.5 s at 120 BPM
        bench->input("gate", 1);
    }
    old.render(4800); // 4799 decay frames at 60 BPM
    incoming.swapStateWith(old);
    const auto out = incoming.render(1)["out"];
    EXPECT_NEAR(out[0], 1 - 4799 / 48000.0 - 1 / 24000.0, 1e-6)
        << "continues from the old level at its own tempo";
    EXPECT_FALSE(old.busy()) << "the outgoing module got the fresh state";
}

// ---- HitEnvelope ---------------------------------------------------------------------------------

TEST(HitEnvelope, HoldsFullLevelForTheHoldFrames) {
    struct Case {
        double rate;
        size_t frames;
    };
    // 0.005 s: 240 frames at 48 kHz, 480 at 96 kHz, 220 at 44.1 kHz (220.5 truncated).
    const Case cases[] = {{48000, 240}, {96000, 480}, {44100, 220}};
    for (const Case& c : cases) {
        ModuleHarness bench("env.hit@1", c.rate);
        bench.set("hold", 0.005f);
        bench.start(1);
        const auto out = bench.render(2000, 100)["out"];
        for (size_t i = 0; i < c.frames; ++i) ASSERT_EQ(out[i], 1.0f) << c.rate << " frame " << i;
        EXPECT_LT(out[c.frames], 1.0f) << c.rate;
    }
}

TEST(HitEnvelope, FallsBySixtyDecibelsInTheDecayTime) {
    struct Case {
        float hold;
        float decay;
        float sync;
        std::optional<Clock> clock;
        double seconds; // to -60 dB after the hold
    };
    const Case cases[] = {
        {0.005f, 1, 0, std::nullopt, 1},                                     // 1 s after the hold ends
        {0, 0.25f, 0, std::nullopt, 0.25},    {0, 2, 9, Clock{120, 4}, 0.5}, // "1/4" at 120 BPM
        {0.01f, 2, 14, Clock{180, 3}, 1},                                    // "1 bar" of 3 beats at 180 BPM
        {0, 2, 9, std::nullopt, 0.5},                                        // no clock: 120 BPM
        {0, 0.0001f, 0, std::nullopt, 0.001}, // below 0.001 s counts as 0.001 s
    };
    for (double rate : {48000.0, 96000.0}) {
        for (const Case& c : cases) {
            ModuleHarness bench("env.hit@1", rate);
            if (c.clock) bench.linkTransport(c.clock->tempo, c.clock->beatsPerBar);
            bench.set("hold", c.hold);
            bench.set("decay", c.decay);
            bench.set("sync", c.sync);
            bench.start(1);
            const auto out = bench.render(int64_t(c.seconds * rate) + 5000, 256)["out"];
            const auto hold = size_t(std::trunc(c.hold * float(rate)));
            // With a hold the hit frame is the first held frame; without one the fall starts there.
            const size_t at = hold + size_t(std::lround(c.seconds * rate)) - 1;
            EXPECT_NEAR(out[at], 0.001, 1e-6) << c.decay << " s, sync " << c.sync << " at " << rate;
        }
    }
}

TEST(HitEnvelope, AmountScalesTheOutput) {
    for (float amount : {-2.0f, 0.5f, 8.0f}) {
        ModuleHarness bench("env.hit@1", 48000);
        bench.set("hold", 0.001f);
        bench.set("decay", 0.1f);
        bench.set("amount", amount);
        bench.start(1);
        const auto out = bench.render(48000)["out"];
        EXPECT_EQ(out[0], amount);
        for (size_t i = 1; i < out.size(); ++i)
            ASSERT_LE(std::fabs(out[i]), std::fabs(out[i - 1])) << amount << ": falls toward 0, frame " << i;
        EXPECT_EQ(out.back(), 0.0f) << "reaches exactly 0";
    }
}

TEST(HitEnvelope, WithoutHoldTheHitFrameAlreadyFalls) {
    ModuleHarness bench("env.hit@1", 48000);
    bench.set("hold", 0);
    bench.set("decay", 0.5f);
    bench.set("amount", -2);
    bench.start(1);
    const float m = float(std::exp(-6.907755 / (0.5 * 48000)));
    EXPECT_FLOAT_EQ(bench.render(1)["out"][0], m * -2);
}

TEST(HitEnvelope, HitsOnlyAtNotesAndRisingGateEdges) {
    struct Case {
        const char* what;
        std::vector<float> gate;  // the gate of a block that follows a closed gate (last value held)
        bool start;               // a note starts that block
        std::vector<size_t> hits; // frames of the block at which the level jumps back up
    };
    const Case cases[] = {
        {"a gate that rises in the block", {0, 0, 0, 1}, false, {3}},
        {"a gate that falls and rises within the block", {1, 1, 0, 0, 1}, false, {0, 4}},
        {"a note without a gate", {0}, true, {0}},
        {"a note with a gate rising at the same frame", {1}, true, {0}},
        {"a gate that stays low", {0}, false, {}},
    };
    for (const Case& c : cases) {
        ModuleHarness bench("env.hit@1", 48000);
        bench.set("hold", 0);
        bench.set("decay", 0.1f);
        bench.start(1); // an earlier hit, decaying while the gate stays closed
        bench.input("gate", 0);
        float previous = bench.render(64)["out"].back();
        if (c.start) bench.start(0);
        std::vector<float> gate = c.gate;
        gate.resize(64, c.gate.back());
        bench.input("gate", gate);
        const auto out = bench.render(64)["out"];
        std::vector<size_t> hits;
        for (size_t i = 0; i < out.size(); ++i) {
            if (out[i] > previous) hits.push_back(i);
            previous = out[i];
        }
        EXPECT_EQ(hits, c.hits) << c.what;
    }
}

TEST(HitEnvelope, AGateHeldAcrossBlocksHitsOnce) {
    ModuleHarness bench("env.hit@1", 48000);
    bench.set("decay", 0.05f);
    bench.input("gate", 1);
    const auto out = bench.render(3900, 37)["out"]; // still above -100 dB, where it would stop at 0
    EXPECT_GT(out[0], 0.99f);
    for (size_t i = 1; i < out.size(); ++i) ASSERT_LT(out[i], out[i - 1]) << "frame " << i;
}

TEST(HitEnvelope, ANoteOnASoundingVoiceHitsAgainAndKeyUpDoesNothing) {
    ModuleHarness bench("env.hit@1", 48000);
    bench.set("decay", 0.1f);
    bench.input("gate", 1);
    bench.render(2400);
    bench.input("gate", 0); // key up
    const auto released = bench.render(100)["out"];
    EXPECT_NEAR(released[0] / released[99], std::exp(6.907755 * 99 / 4800), 1e-3) << "keeps decaying";
    bench.start(0);
    EXPECT_GT(bench.render(1)["out"][0], 0.99f);
}

TEST(HitEnvelope, SilentUntilStartedAndBusyUntilTheLevelIsGone) {
    ModuleHarness bench("env.hit@1", 48000);
    EXPECT_FALSE(bench.busy());
    for (float v : bench.render(512)["out"]) ASSERT_EQ(v, 0.0f);
    bench.set("decay", 0.01f);
    bench.start(1);
    bench.render(100);
    EXPECT_TRUE(bench.busy());
    // -100 dB (1e-5) is reached after 100/60 decay times: 800 frames.
    const auto out = bench.render(1000)["out"];
    EXPECT_FALSE(bench.busy());
    EXPECT_EQ(out.back(), 0.0f);
    EXPECT_GT(out[600], 0.0f);
}

TEST(HitEnvelope, SwapStateTakesTheHitOverAndKeepsItsOwnClock) {
    ModuleHarness old("env.hit@1", 48000), incoming("env.hit@1", 48000);
    incoming.linkTransport(120, 4);
    for (auto* bench : {&old, &incoming}) {
        bench->set("hold", 0.01f);
        bench->set("sync", 9); // "1/4": 0.5 s at the incoming module's 120 BPM, as without a clock
    }
    old.start(1);
    old.render(100);
    incoming.swapStateWith(old);
    const auto out = incoming.render(480)["out"];
    EXPECT_EQ(out[379], 1.0f) << "the rest of the old hold";
    EXPECT_LT(out[380], 1.0f);
    EXPECT_FALSE(old.busy());
}

} // namespace
