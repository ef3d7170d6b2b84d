// Euclid: the hit rule and its accent, steps counted from the origin at every rate, the notes'
// samples on the timeline, and windows of any cut making every step exactly once.
#include "tests/modules/NoteModuleBench.h"

#include <gtest/gtest.h>
#include <numeric>
#include <vector>

namespace {

using vltest::NoteModuleBench;
using vltest::NoteRecord;
using vltest::ticks;

// Sixteenth windows over [from, to), as the note section cuts a stretch of ticks.
std::vector<int64_t> sixteenthCuts(int64_t from, int64_t to) {
    std::vector<int64_t> cuts;
    for (int64_t t = from; t < to; t += 240) cuts.push_back(t);
    cuts.push_back(to);
    return cuts;
}

TEST(Euclid, DefaultsPlayFourQuarterNotesABarWithTheFirstOfEachCycleAccented) {
    NoteModuleBench bench("euclid@1");
    const auto notes = bench.play(sixteenthCuts(0, 2 * 3840));
    const float plain = 0.8f, accented = 0.8f + 0.15f;
    const std::vector<NoteRecord> expected = {
        {0, 0, 120, 60, accented, 0},        {960, 24000, 120, 60, plain, 0},
        {1920, 48000, 120, 60, plain, 0},    {2880, 72000, 120, 60, plain, 0},
        {3840, 96000, 120, 60, accented, 0}, {4800, 120000, 120, 60, plain, 0},
        {5760, 144000, 120, 60, plain, 0},   {6720, 168000, 120, 60, plain, 0},
    };
    EXPECT_EQ(notes, expected);
}

TEST(Euclid, HitRuleAndAccentPosition) {
    struct Case {
        int steps, hits, rotate;
        std::vector<int> positions; // the positions of one cycle that play
        int accent;                 // the position whose note is accented
    };
    const Case cases[] = {
        {8, 3, 0, {0, 3, 6}, 0},
        {8, 3, 1, {1, 4, 7}, 1},
        {8, 3, 7, {2, 5, 7}, 2}, // turned past the cycle's start: the first that plays is accented
        {8, 5, 0, {0, 2, 4, 5, 7}, 0},
        {5, 2, 0, {0, 3}, 0},
        {16, 4, 2, {2, 6, 10, 14}, 2},
        {4, 4, 3, {0, 1, 2, 3}, 0},
        {4, 9, 1, {0, 1, 2, 3}, 0}, // more hits than steps: every step, accent on 0
        {1, 1, 0, {0}, 0},
        {8, 0, 0, {}, -1},
        {12, 3, 22, {2, 6, 10}, 2}, // rotate past the step count wraps
    };
    for (const Case& c : cases) {
        NoteModuleBench bench("euclid@1");
        bench.set("steps", float(c.steps));
        bench.set("hits", float(c.hits));
        bench.set("rotate", float(c.rotate));
        bench.set("velocity", 0.5f);
        bench.set("accent", 0.25f);
        // Two whole cycles at 1/16: the second repeats the first.
        const auto notes = bench.run(0, 2 * c.steps * 240);
        std::vector<int64_t> expectedTicks;
        std::vector<float> expectedVelocities;
        for (int cycle = 0; cycle < 2; ++cycle)
            for (int p : c.positions) {
                expectedTicks.push_back((cycle * c.steps + p) * 240);
                expectedVelocities.push_back(p == c.accent ? 0.75f : 0.5f);
            }
        std::vector<float> velocities;
        for (const NoteRecord& n : notes) velocities.push_back(n.velocity);
        EXPECT_EQ(ticks(notes), expectedTicks)
            << c.steps << " steps, " << c.hits << " hits, rotate " << c.rotate;
        EXPECT_EQ(velocities, expectedVelocities)
            << c.steps << " steps, " << c.hits << " hits, rotate " << c.rotate;
    }
}

TEST(Euclid, RatesSetTheStepAndGateTheLength) {
    struct Case {
        int rate;
        float gate;
        int64_t step;   // ticks between steps
        int32_t length; // ticks
    };
    const Case cases[] = {
        {0, 0.5f, 960, 480}, {1, 0.25f, 480, 120}, {2, 4.0f, 240, 960},
        {3, 0.05f, 320, 16}, {4, 0.05f, 160, 8},   {4, 0.001f, 160, 1}, // never shorter than a tick
        {2, 0.6f, 240, 144}, {0, 4.0f, 960, 3840},
    };
    for (const Case& c : cases) {
        NoteModuleBench bench("euclid@1");
        bench.set("rate", float(c.rate));
        bench.set("gate", c.gate);
        bench.set("steps", 3);
        bench.set("hits", 3);
        bench.set("note", 37);
        const auto notes = bench.play(sixteenthCuts(0, 3840));
        ASSERT_EQ(notes.size(), size_t(3840 / c.step)) << "rate " << c.rate;
        for (size_t i = 0; i < notes.size(); ++i) {
            EXPECT_EQ(notes[i].tick, int64_t(i) * c.step) << "rate " << c.rate;
            EXPECT_EQ(notes[i].length, c.length) << "rate " << c.rate << " gate " << c.gate;
            EXPECT_EQ(notes[i].note, 37);
            EXPECT_EQ(notes[i].sourceKey, 0u);
        }
    }
}

TEST(Euclid, VelocityAndPitchAreClampedToTheirRanges) {
    NoteModuleBench bench("euclid@1");
    bench.set("steps", 2);
    bench.set("hits", 2);
    bench.set("velocity", 0.9f);
    bench.set("accent", 0.5f);
    bench.set("note", 200);
    auto notes = bench.run(0, 480);
    ASSERT_EQ(notes.size(), 2u);
    EXPECT_EQ(notes[0].velocity, 1.0f); // accented past the top
    EXPECT_EQ(notes[1].velocity, 0.9f);
    EXPECT_EQ(notes[0].note, 127);

    bench.set("velocity", -0.2f);
    bench.set("note", -3);
    notes = bench.run(0, 480);
    ASSERT_EQ(notes.size(), 2u);
    EXPECT_FLOAT_EQ(notes[0].velocity, 0.3f);
    EXPECT_EQ(notes[1].velocity, 0.0f);
    EXPECT_EQ(notes[0].note, 0);
}

TEST(Euclid, StepsCountFromTheOrigin) {
    NoteModuleBench bench("euclid@1");
    bench.timeline.origin = 100;
    bench.set("steps", 4);
    bench.set("hits", 1);
    // A window that starts before the origin makes its first step on the origin.
    EXPECT_EQ(ticks(bench.run(-5000, 1061)), (std::vector<int64_t>{100, 1060}));
    EXPECT_EQ(ticks(bench.run(-5000, 100)), std::vector<int64_t>{}); // ends before the origin
    EXPECT_EQ(ticks(bench.run(101, 1060)), std::vector<int64_t>{});  // the next hit is at 1060
    EXPECT_EQ(ticks(bench.run(1060, 1061)), std::vector<int64_t>{1060});
    EXPECT_EQ(ticks(bench.run(500, 500)), std::vector<int64_t>{}); // an empty window
    EXPECT_EQ(ticks(bench.run(900, 800)), std::vector<int64_t>{}); // and a backward one
}

TEST(Euclid, StepOutputIsThePatternPositionOfTheSixteenth) {
    struct Case {
        int steps, rate;
        int64_t origin, from;
        float step;
    };
    const Case cases[] = {
        {16, 2, 0, 0, 0},
        {16, 2, 0, 5 * 240, 5},
        {16, 2, 0, 17 * 240 + 100, 1},
        {3, 0, 0, 4 * 960 + 240, 1},
        {5, 3, 0, 7 * 240, 0}, // 1680 / 320 = 5.25: step 5 of 5
        {16, 2, 480, 0, 0},
        {16, 2, 480, 480 + 240 * 3, 3}, // before the origin it reads 0
    };
    for (const Case& c : cases) {
        NoteModuleBench bench("euclid@1");
        bench.timeline.origin = c.origin;
        bench.set("steps", float(c.steps));
        bench.set("rate", float(c.rate));
        bench.set("hits", 0); // the position moves even when nothing plays
        bench.run(c.from, c.from + 10);
        EXPECT_EQ(bench.value("step"), c.step) << c.steps << " steps, rate " << c.rate << ", from " << c.from;
    }
}

// However the ticks are cut into windows, every step is made once, in the window that holds it.
TEST(Euclid, WindowsOfAnyCutMakeEveryStepOnce) {
    const int64_t end = 3 * 3840;
    std::vector<int64_t> everyTick(size_t(end + 1));
    std::iota(everyTick.begin(), everyTick.end(), 0);
    std::vector<int64_t> atSteps, besideSteps, uneven;
    for (int64_t t = 0; t <= end; t += 160) atSteps.push_back(t); // on every 1/16T step
    for (int64_t t = 0; t < end; t += 160) {
        besideSteps.push_back(t);
        besideSteps.push_back(t + 1);
        besideSteps.push_back(t + 159);
    }
    besideSteps.push_back(end);
    for (int64_t t = 0, s = 1; t < end; t += s, s = s * 7 % 251) uneven.push_back(t);
    uneven.push_back(end);

    NoteModuleBench reference("euclid@1");
    reference.set("rate", 4);
    reference.set("steps", 7);
    reference.set("hits", 3);
    reference.set("rotate", 2);
    const auto whole = reference.run(0, end);
    ASSERT_EQ(whole.size(), 31u); // 72 steps: ten cycles playing positions 0, 2 and 5, then position 0

    for (const auto* cuts : {&everyTick, &atSteps, &besideSteps, &uneven}) {
        NoteModuleBench bench("euclid@1");
        bench.set("rate", 4);
        bench.set("steps", 7);
        bench.set("hits", 3);
        bench.set("rotate", 2);
        EXPECT_EQ(bench.play(*cuts), whole) << cuts->size() - 1 << " windows";
    }
}

TEST(Euclid, SampleTimesFollowTheTimeline) {
    struct Case {
        int64_t anchorTick, anchorSample, centiBPM, rate;
        int64_t tick, sample;
    };
    const Case cases[] = {
        {0, 0, 12000, 48000, 960, 24000},
        {1000, 5000, 9000, 44100, 1960, 34400}, // 30.625 samples a tick
        {1000, 5000, 9000, 44100, 1001, 5030},  // rounds down
        {1000, 5000, 9000, 44100, 999, 4969},   // and toward minus infinity before the anchor
        {1000, 5000, 9000, 44100, 0, -25625},
        // Far from the anchor at the fastest tempo: the product does not fit 64 bits.
        {0, 0, 100000, 192000, int64_t(1) << 40, int64_t(12) << 40},
    };
    for (const Case& c : cases) {
        NoteModuleBench bench("euclid@1");
        bench.timeline.tick = c.anchorTick;
        bench.timeline.sample = c.anchorSample;
        bench.timeline.centiBPM = c.centiBPM;
        bench.timeline.sampleRate = c.rate;
        bench.timeline.origin = c.tick; // a step on the tick
        bench.set("hits", 16);
        const auto notes = bench.run(c.tick, c.tick + 1);
        ASSERT_EQ(notes.size(), 1u);
        EXPECT_EQ(notes[0].sampleTime, c.sample) << "tick " << c.tick;
    }
}

TEST(Euclid, AFullListCountsTheRestAsDropped) {
    NoteModuleBench bench("euclid@1");
    bench.set("rate", 4);
    bench.set("hits", 32);
    const auto notes = bench.run(0, 100 * 160);
    EXPECT_EQ(notes.size(), 64u);
    EXPECT_EQ(notes.back().tick, 63 * 160);
    EXPECT_EQ(bench.dropped("notes"), 36u);
}

} // namespace
