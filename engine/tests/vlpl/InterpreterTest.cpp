// The interpreter's rules, case by case: histories and start values, delay lines and their reads,
// noise, note lengths at a tempo, blocks, glides, how wires meet at an input, note and start actions,
// busy, and that a render never allocates.
#include "InterpreterHarness.h"
#include "testsupport/AllocationTrap.h"
#include "testsupport/SignalMeasures.h"
#include "vlpl/DelayLine.h"
#include "vlpl/ReferenceModules.h"

#include <cmath>
#include <gtest/gtest.h>
#include <limits>

namespace {

using namespace vlpl_test;

// The voice's freq counts the frames up from 10; gate is 1 for the first `gateFrames` frames.
Signals counting(int64_t gateFrames = 0) {
    return [gateFrames](int32_t signal, int64_t frame, int32_t) -> float {
        if (signal == freq) return float(10 + frame);
        if (signal == gate) return frame < gateFrames ? 1.0f : 0.0f;
        return 0;
    };
}

TEST(VlplInterpreter, HistoriesReadEarlierSamplesFromTheirStartValues) {
    struct Case {
        const char* body;
        std::vector<float> expected; // with x counting 10, 11, 12 ...
    };
    const Case cases[] = {
        {"  in x\n  out y\n  y = x''", {0, 0, 10, 11, 12}},
        {"  in x\n  out y\n  start x = 5\n  y = x''", {5, 5, 10, 11, 12}},
        {"  in x\n  out y\n  start x = 5\n  y = x' + x''", {10, 15, 21, 23, 25}},
        {"  in x\n  out y\n  s = x * 2\n  start s = 0.5\n  y = s'", {0.5, 20, 22, 24, 26}},
        {"  in x\n  out y\n  n = n' + 1\n  y = n'''", {0, 0, 0, 1, 2}},
    };
    for (const Case& c : cases) {
        Player p(moduleOf(c.body), "m = M()\nvoice -> m -> out");
        ASSERT_TRUE(p.ok()) << p.outcome();
        p.render(5, counting());
        EXPECT_EQ(p.lane(0), c.expected) << c.body;
        EXPECT_EQ(p.lane(1), c.expected) << c.body;
    }
}

// A ring of 65536 whose next write goes to position 10: the value i samples old is at 10 - i.
TEST(VlplInterpreter, DelayedReadsInterpolateAndStayOnTheRing) {
    const uint32_t length = ringSize(1, 48000);
    ASSERT_EQ(length, 65536u);
    std::vector<float> ring(length, -1.0f);
    const uint32_t now = 10;
    const auto age = [&](uint32_t i) -> float& { return ring[(now - i) & (length - 1)]; };
    age(1) = 1, age(2) = 2, age(3) = 4, age(4) = 8, age(5) = 16;
    age(65528) = 66, age(65529) = 77, age(65530) = 88, age(65531) = 99;
    const double nan = std::numeric_limits<double>::quiet_NaN(), inf = std::numeric_limits<double>::infinity();
    struct Case {
        double delay;
        float expected;
    };
    const Case cases[] = {
        {1, 1},
        {1.5, 1.5},     // halfway between the values 1 and 2 samples old
        {1.25, 1.25},   // linear below 2
        {2, 2},         // whole delays read their sample
        {3, 4},
        {2.5, 2.8125},  // Catmull-Rom through 1, 2, 4, 8: (-1 + 9 * 2 + 9 * 4 - 8) / 16
        {nan, 1},       // NaN, infinite and short delays read one sample back
        {inf, 1},
        {-inf, 1},
        {0.5, 1},
        {-3, 1},
        {100000, 77},   // beyond reach: the longest delay, 65536 - 7
        {65529.5, 77},
        {65529, 77},
        {65528, 66},
    };
    for (const Case& c : cases)
        EXPECT_EQ(readDelayLine(ring.data(), length, now, c.delay, longestDelay(length)), c.expected) << c.delay;
}

TEST(VlplInterpreter, RingsHoldTheirHistoryWithRoomToRead) {
    struct Case {
        double seconds, rate;
        uint32_t ring;
    };
    const Case cases[] = {
        {1, 48000, 65536}, {1, 44100, 65536},  {0.25, 48000, 16384},   {10, 768000, 8388608},
        {0.01, 48000, 512}, {0.0001, 48000, 16}, {1.0 / 6000, 48000, 16}, {0.0001, 8000, 8},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ringSize(c.seconds, c.rate), c.ring) << c.seconds << " s at " << c.rate;
        Player p(moduleOf("  in x\n  out y\n  history w: " + numberText(c.seconds) +
                          " s\n  w = x\n  y = longest(w)"),
                 "m = M()\nm -> out", c.rate, 1);
        ASSERT_TRUE(p.ok()) << p.outcome();
        p.render(1);
        EXPECT_EQ(p.lane(0)[0], float(c.ring - 7)) << c.seconds << " s at " << c.rate;
        EXPECT_EQ(Interpreter::historyBytes(p.patch(), 8, c.rate), uint64_t(c.ring) * 8 * 4);
    }
}

TEST(VlplInterpreter, DelayLinesReadThroughTheModules) {
    // The reference Delay at 250 ms: an impulse comes out 12000 samples later, and nothing else.
    Player delay(referenceModulesText(), "d = Delay(time: 250)\nvoice.gate -> d -> out", 48000, 1);
    ASSERT_TRUE(delay.ok()) << delay.outcome();
    delay.render(12100, counting(1));
    const std::vector<float>& out = delay.lane(0);
    EXPECT_EQ(out[12000], 1.0f);
    for (size_t j = 0; j < out.size(); ++j)
        if (j != 12000) {
            ASSERT_EQ(out[j], 0.0f) << j;
        }

    // Reads of a counting line: NaN one sample back, 1.5 halfway, a far delay the longest.
    struct Case {
        const char* delay;
        double samplesBack;
    };
    const Case cases[] = {{"(0 / 0)", 1}, {"1.5", 1.5}, {"2.5", 2.5}, {"100000", 65529}, {"40", 40}};
    for (const Case& c : cases) {
        Player p(moduleOf(std::string("  in x\n  out y\n  history w: 1 s\n  w = x\n  y = w@") + c.delay),
                 "m = M()\nvoice -> m -> out", 48000, 1);
        ASSERT_TRUE(p.ok()) << p.outcome();
        p.render(65600, counting());
        // x counts 10 + frame, so a read d samples back at frame j gives 10 + j - d once the line is full.
        for (int64_t j : {65540, 65599})
            EXPECT_FLOAT_EQ(p.lane(0)[size_t(j)], float(10 + double(j) - c.samplesBack)) << c.delay << " " << j;
        EXPECT_EQ(p.lane(0)[0], 0.0f) << "the line starts empty";
    }

    // An input keeps its own line.
    Player input(moduleOf("  in x\n  out y\n  history x: 10 ms\n  y = x@3"), "m = M()\nvoice -> m -> out", 48000, 2);
    ASSERT_TRUE(input.ok()) << input.outcome();
    input.render(6, counting());
    EXPECT_EQ(input.lane(1), (std::vector<float>{0, 0, 0, 10, 11, 12}));
}

TEST(VlplInterpreter, NoiseIsTheSameOnEveryLaneAndAdvancesInBranchesNotTaken) {
    Player p(moduleOf("  out y\n  y = noise()"), "n = M()\nn -> out", 48000, 3);
    ASSERT_TRUE(p.ok()) << p.outcome();
    p.render(1000);
    EXPECT_EQ(head(p.lane(0), 3), (std::vector<float>{0.6331870555877686f, -0.2485860288143158f,
                                                        0.9666002988815308f}));
    EXPECT_EQ(p.lane(1), p.lane(0));
    EXPECT_EQ(p.lane(2), p.lane(0));
    for (float value : p.lane(0)) ASSERT_TRUE(value >= -1 && value < 1) << value;

    // Two calls from the same seed: the one inside the if is 0 while the gate is high, yet it keeps
    // pace with the other, so once the gate falls both give the same values.
    Player branch(moduleOf("  in x\n  out y\n  n1 = if x > 0.5 then 0 else noise()\n  n2 = noise()\n"
                           "  y = n1 - n2"),
                  "m = M()\nvoice.gate -> m -> out", 48000, 1);
    ASSERT_TRUE(branch.ok()) << branch.outcome();
    branch.render(40, counting(10));
    for (size_t j = 0; j < 40; ++j) {
        if (j < 10)
            EXPECT_NE(branch.lane(0)[j], 0.0f) << j;
        else
            EXPECT_EQ(branch.lane(0)[j], 0.0f) << j;
    }
}

TEST(VlplInterpreter, SyncedPicksNoteLengthsAtTheTempo) {
    const TempoSource slow{90, 3}, oneBeatBars{90, 0}, stopped{0, 7};
    struct Case {
        float selector;
        const TempoSource* tempo;
        float seconds;
    };
    const Case cases[] = {
        {9, nullptr, 0.5f},        // a beat at 120 BPM
        {0, nullptr, 0.3f},        // no note value: the time itself
        {16, nullptr, 0.3f},
        {-1, nullptr, 0.3f},
        {14, nullptr, 2.0f},       // a bar of 4 beats
        {15, nullptr, 4.0f},       // two bars
        {1, nullptr, 0.0625f},     // 1/32
        {2, nullptr, float(1.0 / 12)}, // 1/16 triplet
        {7, nullptr, 0.375f},      // dotted 1/8
        {13, nullptr, 1.5f},       // dotted 1/2
        {8.6f, nullptr, 0.5f},     // the nearest whole selector
        {14.4f, nullptr, 2.0f},
        {14, &slow, 2.0f},         // 3 beats at 90 BPM
        {9, &slow, float(60.0 / 90)},
        {15, &oneBeatBars, float(2 * 60.0 / 90)}, // bars of fewer than 2 beats have one
        {9, &stopped, 0.5f},       // no tempo: 120 BPM
        {14, &stopped, 2.0f},
    };
    for (const Case& c : cases) {
        Player p(moduleOf("  setting s: 0\n  out y\n  y = synced(0.3, s)"),
                 "m = M(s: " + numberText(c.selector) + ")\nm -> out", 48000, 1);
        ASSERT_TRUE(p.ok()) << p.outcome();
        p.interpreter().setTempo(c.tempo);
        p.render(2);
        EXPECT_EQ(p.lane(0)[0], c.seconds) << c.selector;
        EXPECT_EQ(p.lane(0)[1], c.seconds) << c.selector;
    }
}

TEST(VlplInterpreter, BlocksFollowTheTimelineAcrossCallsOfAnyLength) {
    for (const std::vector<int32_t>& pieces :
         {std::vector<int32_t>{100}, {1, 7, 16, 33, 5, 38}, {15, 1, 16, 17, 31, 20}, {3}}) {
        Player p(moduleOf("  out y\n  y = block(16) * 100 + rest(16) + block(1) * 1000 + rest(4) * 10000"),
                 "m = M()\nm -> out", 48000, 2);
        ASSERT_TRUE(p.ok()) << p.outcome();
        for (size_t i = 0; p.lane(0).size() < 100; ++i) p.render(pieces[i % pieces.size()]);
        for (size_t t = 0; t < 100; ++t) {
            const float expected = float((t % 16 == 0 ? 100 : 0) + (16 - t % 16) + 1000 + (4 - t % 4) * 10000);
            ASSERT_EQ(p.lane(0)[t], expected) << "sample " << t << ", pieces of " << pieces[0];
            ASSERT_EQ(p.lane(1)[t], expected);
        }
        EXPECT_EQ(p.interpreter().timelineSamples(), int64_t(p.lane(0).size()));
    }
}

TEST(VlplInterpreter, EventIsOneOnTheFirstSampleOfAFlaggedCall) {
    Player p(moduleOf("  out y\n  y = event()"), "m = M()\nm -> out", 48000, 1);
    ASSERT_TRUE(p.ok()) << p.outcome();
    p.render(3);
    p.interpreter().setEventFlag(true);
    p.render(3);
    p.render(2); // the flag is cleared by the call before
    EXPECT_EQ(p.lane(0), (std::vector<float>{0, 0, 0, 1, 0, 0, 0, 0}));
}

TEST(VlplInterpreter, GlideStepsTowardsItsTarget) {
    struct Case {
        const char* settings;
        float expected;
    };
    const Case cases[] = {
        {"a: 0, b: 1, c: 0.5, d: 1", 0.5f},
        {"a: 0, b: 1, c: 0.5, d: 2", 0.75f},
        {"a: 0, b: 1, c: 0.5, d: 3", 0.875f},
        {"a: 0, b: 1, c: 0.5, d: 16", float(1 - std::ldexp(1.0, -16))},
        {"a: 0, b: 1, c: 0.5, d: 16.9", float(1 - std::ldexp(1.0, -16))}, // whole steps only
        {"a: 0, b: 1, c: 0.5, d: 40", 1.0f},          // within (|b| + 0.001) * 1e-9 of b it is b
        {"a: 0, b: 1, c: 1, d: 16", 1.0f},            // there after one step
        {"a: 0.25, b: 1, c: 0.5, d: 0", 0.25f},       // no steps
        {"a: 0.25, b: 1, c: 0.5, d: -3", 0.25f},
        {"a: 0.25, b: 0.25, c: 0.5, d: 16", 0.25f},
        {"a: 0, b: 1, c: 0, d: 1000000000000", 0.0f}, // a step that goes nowhere ends the glide
        {"a: 0, b: 1, c: 2, d: 3", 2.0f},             // overshooting back and forth
        {"a: 0, b: 1, c: 2, d: 65537", 0.0f},         // at most 65536 steps
    };
    for (const Case& c : cases) {
        Player p(moduleOf("  setting a: 0\n  setting b: 0\n  setting c: 0\n  setting d: 0\n  out y\n"
                          "  y = glide(a, b, c, d)"),
                 std::string("m = M(") + c.settings + ")\nm -> out", 48000, 1);
        ASSERT_TRUE(p.ok()) << p.outcome();
        p.render(1);
        EXPECT_EQ(p.lane(0)[0], c.expected) << c.settings;
    }
}

// Sources of 1 and 2^-30: summed in 32 bits they make 1, which the sink's busy line (64-bit) can tell
// from 1 + 2^-30.
TEST(VlplInterpreter, InputsTakeOneWireUnroundedAndSumSeveralIn32Bits) {
    const std::string modules = "module Src\n  setting v: 0\n  out y\n  y = v + 0\nend\n"
                                "module Sink\n  in x\n  out y\n  busy: x' > 1\n  y = x\nend\n";
    struct Case {
        const char* patch;
        bool busy;
        float out;
    };
    const Case cases[] = {
        {"a = Src(v: 1)\nb = Src(v: 0.000000000931322574615478515625)\ns = Sink()\na -> s\nb -> s\ns -> out",
         false, 1.0f},
        {"a = Src(v: 1)\nb = Src(v: 0.00000011920928955078125)\ns = Sink()\na, b -> s -> out", true,
         1.00000011920928955078125f},
        {"a = Src(v: 1)\ns = Sink()\na -> s -> out", false, 1.0f},
        {"a = Src(v: 1.5)\ns = Sink()\na -> s -> out", true, 1.5f},
        {"s = Sink()\nvoice.gate -> s -> out\nvoice.gate -> s", true, 2.0f},
    };
    for (const Case& c : cases) {
        Player p(modules, c.patch, 48000, 1);
        ASSERT_TRUE(p.ok()) << p.outcome();
        p.render(1, gateHeld);
        EXPECT_EQ(p.interpreter().busy(0), c.busy) << c.patch;
        EXPECT_EQ(p.lane(0)[0], c.out) << c.patch;
    }

    // A source kept in 64 bits (the engine's patches may have one): one wire hands the sink 1.1 itself,
    // two wires their 32-bit sum.
    const std::string sink = "module Src\n  setting v: 1\n  out y\n  y = v + 0.1\nend\n"
                             "module Zero\n  out y\n  y = 0\nend\n"
                             "module Sink\n  in x\n  out y\n  busy: x' == 1.1\n  y = x\nend\n";
    for (const auto& [patch, busy] : {std::pair{"a = Src()\ns = Sink()\na -> s -> out", true},
                                      std::pair{"a = Src()\nz = Zero()\ns = Sink()\na, z -> s -> out", false}}) {
        Player p(sink, patch, 48000, 1);
        ASSERT_TRUE(p.ok()) << p.outcome();
        Module& src = p.modules()[0];
        src.symbols[size_t(src.findSymbol("y"))].precision = Precision::full;
        Interpreter fullSource(p.patch(), 1, 48000);
        float out = 0;
        const float zeros[7] = {};
        VoiceInputs inputs;
        for (const float*& signal : inputs.signals) signal = zeros;
        fullSource.render(inputs, &out, 1);
        EXPECT_EQ(fullSource.busy(0), busy) << patch;
        EXPECT_EQ(out, 1.1f) << patch;
    }
}

// src's input is the gate (1): its output is 100 plus 1 for a note and 20 from silence. sink reads it
// a sample late.
TEST(VlplInterpreter, StartVoiceRunsNoteActionsAndFromSilenceAlsoStartActions) {
    Player p(moduleOf("  in x\n  out y\n  on note: a = 1\n  on start: b = 2\n  a = 0\n  b = 0\n"
                      "  y = a' + b' * 10 + x * 100"),
             "src = M()\nsink = M()\nvoice.gate -> src\nsrc' -> sink\nsink -> out", 48000, 2);
    ASSERT_TRUE(p.ok()) << p.outcome();
    p.render(3, gateHeld);
    p.interpreter().startVoice(0, false);
    p.interpreter().startVoice(1, true);
    p.render(2, gateHeld);
    EXPECT_EQ(p.lane(0), (std::vector<float>{21, 12100, 10000, 10001, 10100}));
    EXPECT_EQ(p.lane(1), (std::vector<float>{21, 12100, 10000, 21, 12100}));
}

TEST(VlplInterpreter, StartFromSilenceEmptiesDelayLines) {
    Player p(moduleOf("  in x\n  out y\n  history w: 10 ms\n  on start: clear w\n  w = x\n  y = w@4"),
             "m = M()\nvoice.gate -> m -> out", 48000, 2);
    ASSERT_TRUE(p.ok()) << p.outcome();
    p.render(6, gateHeld);
    p.interpreter().startVoice(0, false);
    p.interpreter().startVoice(1, true);
    p.render(2);
    EXPECT_EQ(p.lane(0), (std::vector<float>{0, 0, 0, 0, 1, 1, 1, 1}));
    EXPECT_EQ(p.lane(1), (std::vector<float>{0, 0, 0, 0, 1, 1, 0, 0}));
}

TEST(VlplInterpreter, BusyFollowsTheBusyLines) {
    // No busy line: never busy.
    Player plain(moduleOf("  in x\n  out y\n  y = x"), "m = M()\nvoice.gate -> m -> out", 48000, 1);
    ASSERT_TRUE(plain.ok());
    plain.render(10, counting(10));
    EXPECT_FALSE(plain.interpreter().busy(0));

    // The Envelope while its stage is not idle: from the note (its on-note action starts the attack)
    // until the release has ended; a lane whose gate never rises falls idle on its first sample.
    Player envelope(referenceModulesText(), "e = Envelope(attack: 0 s, release: 1 ms)\nvoice.gate -> e -> out",
                    48000, 2);
    ASSERT_TRUE(envelope.ok()) << envelope.outcome();
    EXPECT_TRUE(envelope.interpreter().busy(0));
    envelope.render(10, [](int32_t signal, int64_t frame, int32_t lane) {
        return signal == gate && lane == 0 && frame < 5 ? 1.0f : 0.0f;
    });
    EXPECT_TRUE(envelope.interpreter().busy(0));
    EXPECT_FALSE(envelope.interpreter().busy(1));
    // 1 ms of release at 48 kHz: the level falls by 1 / (0.001f * 48000), a little under 1/48, a sample,
    // from frame 5 on, and reaches 0 on its 49th sample.
    envelope.render(43);
    EXPECT_TRUE(envelope.interpreter().busy(0));
    envelope.render(1);
    EXPECT_FALSE(envelope.interpreter().busy(0));

    // The Delay while its line may hold input: 1 ms is 48 samples, read back to 49; 4 to spare.
    Player delay(referenceModulesText(), "d = Delay(time: 1)\nvoice.gate -> d -> out", 48000, 1);
    ASSERT_TRUE(delay.ok()) << delay.outcome();
    EXPECT_FALSE(delay.interpreter().busy(0)) << "a line that never took input";
    delay.render(1, counting(1));
    for (int32_t frames = 1; frames < 54; ++frames) {
        ASSERT_TRUE(delay.interpreter().busy(0)) << frames;
        delay.render(1);
    }
    EXPECT_TRUE(delay.interpreter().busy(0));
    delay.render(1);
    EXPECT_FALSE(delay.interpreter().busy(0)) << "55 samples after the input";
    EXPECT_FALSE(delay.interpreter().busy(-1));
    EXPECT_FALSE(delay.interpreter().busy(1));
}

// Settings, and what is computed from them alone, are taken afresh at every render call.
TEST(VlplInterpreter, SettingsAreReadAtEveryRenderCall) {
    Player p(moduleOf("  setting level: 0.5, from 0 to 4\n  out y\n  k = exp2(level) * rate / 48000\n"
                      "  n = n' + k\n  y = level * 100 + n"),
             "m = M()\nm -> out", 48000, 1);
    ASSERT_TRUE(p.ok());
    p.render(2);
    p.patch().instances[0].settingValues[0] = 3;
    p.render(2);
    const float k = float(std::exp2(0.5));
    EXPECT_EQ(p.lane(0), (std::vector<float>{50 + k, 50 + 2 * k, 308 + 2 * k, 316 + 2 * k}));
}

TEST(VlplInterpreter, RenderNeverAllocates) {
    const std::string modules = referenceModulesText() + "\nmodule Hiss\n  in x\n  out y\n"
                                                         "  y = x * noise() * synced(0.1, 9)\nend\n";
    Player p(modules,
             "v = Voice(glide: 20 ms)\nph = Phasor()\nsn = Sine()\nenv = Envelope()\namp = VCA(level: 0.8)\n"
             "d = Delay(time: 25)\nf = Filter(cutoff: 2 kHz)\nh = Hiss()\n"
             "v.hz -> ph -> sn -> f -> h -> amp -> out\nvoice.gate -> env -> amp.gain, f.env\namp -> d\nd' -> f.mod",
             48000, 8);
    ASSERT_TRUE(p.ok()) << p.outcome();
    const float freqs[8] = {110, 220, 330, 440, 550, 660, 770, 880};
    const size_t frames = 512;
    std::vector<float> planes(7 * frames * 8, 0.0f), out(frames * 8);
    for (size_t j = 0; j < frames; ++j)
        for (size_t k = 0; k < 8; ++k) {
            planes[j * 8 + k] = freqs[k];
            planes[frames * 8 + j * 8 + k] = 1;
        }
    VoiceInputs inputs;
    for (size_t s = 0; s < 7; ++s) inputs.signals[s] = planes.data() + s * frames * 8;
    Interpreter& interpreter = p.interpreter();
    vltest::AllocationTrap trap;
    interpreter.render(inputs, out.data(), int32_t(frames));
    interpreter.startVoice(3, false);
    interpreter.startVoice(4, true);
    interpreter.render(inputs, out.data(), int32_t(frames));
    const bool busy = interpreter.busy(2);
    EXPECT_EQ(trap.total(), 0u);
    EXPECT_TRUE(busy);
    EXPECT_GT(vltest::peak(out), 0.01f);
}

TEST(VlplInterpreter, NothingHappensForNoFramesAndMissingSignalsReadZero) {
    Player p(moduleOf("  out y\n  n = n' + 1\n  y = n + gate"), "m = M()\nm -> out", 48000, 1);
    ASSERT_TRUE(p.ok());
    Interpreter& interpreter = p.interpreter();
    interpreter.setEventFlag(true);
    float out[2] = {7, 7};
    interpreter.render(VoiceInputs{}, out, 0);
    interpreter.render(VoiceInputs{}, out, -5);
    EXPECT_EQ(out[0], 7.0f);
    EXPECT_EQ(interpreter.timelineSamples(), 0);
    EXPECT_EQ(interpreter.sampleCount(), 0u);
    interpreter.render(VoiceInputs{}, out, 2);
    EXPECT_EQ(out[0], 1.0f);
    EXPECT_EQ(out[1], 2.0f);
    EXPECT_EQ(interpreter.timelineSamples(), 2);
}

} // namespace
