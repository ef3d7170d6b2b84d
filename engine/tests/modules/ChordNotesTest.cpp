// ChordNotes: where the pitches come from (the bar's chord, the scale, its pentatonic, the root),
// the range of octaves, every order, and the running place that reset clears and swapState hands
// over.
#include "tests/modules/NoteModuleBench.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <set>
#include <vector>

namespace {

using vltest::noteAt;
using vltest::NoteModuleBench;
using vltest::NoteRecord;
using vltest::pitches;

enum Order { Up, Down, UpDown, Random, Walk, All };

// Feeds `count` notes, one call each, a sixteenth apart from `first`; the pitches they come out with.
std::vector<int> arpeggio(NoteModuleBench& bench, int count, int64_t first = 0) {
    std::vector<int> out;
    for (int i = 0; i < count; ++i) {
        const int64_t tick = first + i * 240;
        bench.feed("in", {noteAt(tick)});
        const auto made = bench.run(tick, tick + 240);
        for (const NoteRecord& n : made) out.push_back(n.note);
    }
    return out;
}

TEST(ChordNotes, OrdersOverCMajor) {
    struct Case {
        int order;
        int octave, span;
        std::vector<int> expected;
    };
    const Case cases[] = {
        {Up, 4, 2, {60, 64, 67, 72, 76, 79, 60, 64}},
        {Down, 4, 2, {79, 76, 72, 67, 64, 60, 79, 76}},
        {UpDown, 4, 2, {60, 64, 67, 72, 76, 79, 76, 72, 67, 64, 60, 64}},
        {UpDown, 4, 1, {60, 64, 67, 64, 60, 64, 67}},
        {Up, 8, 3, {108, 112, 115, 120, 124, 127, 108}}, // the range ends at 127
        {Up, 0, 1, {12, 16, 19, 12}},
    };
    for (const Case& c : cases) {
        NoteModuleBench bench("chordnotes@1");
        bench.set("order", float(c.order));
        bench.set("octave", float(c.octave));
        bench.set("span", float(c.span));
        EXPECT_EQ(arpeggio(bench, int(c.expected.size())), c.expected)
            << "order " << c.order << " octave " << c.octave;
    }
}

TEST(ChordNotes, UpDownWithOneCandidateRepeatsIt) {
    NoteModuleBench bench("chordnotes@1");
    bench.set("from", 3); // the root alone
    bench.set("span", 1);
    bench.set("order", UpDown);
    EXPECT_EQ(arpeggio(bench, 3), (std::vector<int>{60, 60, 60}));
}

TEST(ChordNotes, PitchSources) {
    struct Case {
        const char* what;
        int from;
        uint8_t key;
        uint16_t scale;
        uint8_t root;
        uint16_t chord;
        std::vector<int> candidates; // octave 4, span 1, in the order Up
    };
    const Case cases[] = {
        {"chord", 0, 0, 0x0AB5, 0, 0x091, {60, 64, 67}},
        {"chord on A minor", 0, 0, 0x0AB5, 9, 0x089, {60, 64, 69}},
        {"scale of D major wraps", 1, 2, 0x0AB5, 0, 0x091, {61, 62, 64, 66, 67, 69, 71}},
        {"pentatonic of a major scale", 2, 0, 0x0AB5, 0, 0x091, {60, 62, 64, 67, 69}},
        {"pentatonic of a minor scale", 2, 0, 0x05AD, 0, 0x091, {60, 63, 65, 67, 70}},
        {"pentatonic on E", 2, 4, 0x0AB5, 0, 0x091, {61, 64, 66, 68, 71}},
        {"root", 3, 0, 0x0AB5, 7, 0x091, {67}},
        {"intervals past twelve are ignored", 0, 0, 0x0AB5, 0, 0xF091, {60, 64, 67}},
    };
    for (const Case& c : cases) {
        NoteModuleBench bench("chordnotes@1");
        bench.harmony.key = c.key;
        bench.harmony.scale = c.scale;
        bench.harmony.chord_roots[0] = c.root;
        bench.harmony.chord_intervals[0] = c.chord;
        bench.set("from", float(c.from));
        bench.set("span", 1);
        bench.set("order", All);
        bench.feed("in", {noteAt(0)});
        EXPECT_EQ(pitches(bench.run(0, 240)), c.candidates) << c.what;
    }
}

TEST(ChordNotes, AllMakesOneCopyPerCandidateAndAnEmptyChordPassesTheNote) {
    NoteModuleBench bench("chordnotes@1");
    bench.set("order", All);
    const NoteRecord incoming{480, 12345, 77, 50, 0.33f, 9};
    bench.feed("in", {incoming});
    const auto made = bench.run(480, 720);
    EXPECT_EQ(pitches(made), (std::vector<int>{60, 64, 67, 72, 76, 79}));
    for (const NoteRecord& n : made) {
        NoteRecord expected = incoming;
        expected.note = n.note;
        EXPECT_EQ(n, expected);
    }

    bench.harmony.chord_intervals[0] = 0;
    for (int order : {Up, Random, Walk, All}) {
        bench.set("order", float(order));
        EXPECT_EQ(bench.run(480, 720), std::vector<NoteRecord>{incoming}) << "order " << order;
    }
}

// The chord of a note is the chord of its bar: bars count from the origin, bars before it count
// backward, the chords repeat, and a loop of bars restarts the chords at its end.
TEST(ChordNotes, ChordOfTheNotesBar) {
    struct Case {
        const char* what;
        int32_t beatsPerBar, loopBars;
        int64_t origin, tick;
        int root;
    };
    const Case cases[] = {
        {"bar 1", 4, 0, 0, 0, 0},
        {"last tick of bar 1", 4, 0, 0, 3839, 0},
        {"bar 2", 4, 0, 0, 3840, 5},
        {"bar 3", 4, 0, 0, 2 * 3840, 7},
        {"bar 4 starts the chords again", 4, 0, 0, 3 * 3840, 0},
        {"a long song without a loop", 4, 0, 0, 1000 * 3840, 5},
        {"bars of three beats", 3, 0, 0, 2880, 5},
        {"no beats count as one", 0, 0, 0, 960, 5},
        {"from the origin", 4, 0, 1000, 3840, 0},
        {"before the origin", 4, 0, 1000, 999, 7},
        {"a loop of two bars", 4, 2, 0, 2 * 3840, 0},
        {"a loop of two bars, second time round", 4, 2, 0, 3 * 3840, 5},
        {"a loop of one bar", 4, 1, 0, 5 * 3840, 0},
        {"a loop longer than the chords", 4, 5, 0, 5 * 3840 + 3840, 5},
    };
    for (const Case& c : cases) {
        NoteModuleBench bench("chordnotes@1");
        bench.harmony.chord_count = 3;
        bench.harmony.chord_roots[1] = 5;
        bench.harmony.chord_roots[2] = 7;
        bench.harmony.chord_intervals[1] = bench.harmony.chord_intervals[2] = 0x091;
        bench.timeline.beatsPerBar = c.beatsPerBar;
        bench.timeline.loopBars = c.loopBars;
        bench.timeline.origin = c.origin;
        bench.set("from", 3);
        bench.set("span", 1);
        bench.feed("in", {noteAt(c.tick)});
        const auto made = bench.run(c.tick, c.tick + 1);
        ASSERT_EQ(made.size(), 1u) << c.what;
        EXPECT_EQ(made[0].note, 60 + c.root) << c.what;
    }
}

TEST(ChordNotes, AChordCountOutsideItsRangeIsClamped) {
    for (int32_t count : {0, -4, 100}) {
        NoteModuleBench bench("chordnotes@1");
        bench.harmony.chord_count = count;
        for (int i = 0; i < 64; ++i) {
            bench.harmony.chord_roots[i] = uint8_t(i % 12);
            bench.harmony.chord_intervals[i] = 1;
        }
        bench.set("span", 1);
        const int64_t bar = count > 1 ? 70 : 5; // bar 70 of 64 chords is chord 6; of one chord, chord 0
        bench.feed("in", {noteAt(bar * 3840)});
        const auto made = bench.run(bar * 3840, bar * 3840 + 1);
        ASSERT_EQ(made.size(), 1u);
        EXPECT_EQ(made[0].note, count > 1 ? 66 : 60) << "count " << count;
    }
}

TEST(ChordNotes, RandomIsAPureHashOfTheNote) {
    NoteModuleBench bench("chordnotes@1");
    bench.set("order", Random);
    bench.set("seed", 3);
    // Worked out by hand from the hash scheme for this node seed.
    EXPECT_EQ(arpeggio(bench, 8), (std::vector<int>{79, 67, 67, 76, 79, 72, 72, 72}));

    // The same note gives the same pitch whatever came before; other seeds give other pitches.
    NoteModuleBench again("chordnotes@1");
    again.set("order", Random);
    again.set("seed", 3);
    EXPECT_EQ(arpeggio(again, 4, 4 * 240), (std::vector<int>{79, 72, 72, 72}));

    std::vector<int> lists[3];
    const uint64_t nodeSeeds[3] = {1, 1, 2};
    const float seedSettings[3] = {0, 1, 0};
    for (int k = 0; k < 3; ++k) {
        NoteModuleBench other("chordnotes@1", nodeSeeds[k]);
        other.set("order", Random);
        other.set("seed", seedSettings[k]);
        lists[k] = arpeggio(other, 32);
        EXPECT_EQ(std::set<int>(lists[k].begin(), lists[k].end()), (std::set<int>{60, 64, 67, 72, 76, 79}));
    }
    EXPECT_NE(lists[0], lists[1]);
    EXPECT_NE(lists[0], lists[2]);
}

TEST(ChordNotes, WalkStepsToANeighbour) {
    NoteModuleBench bench("chordnotes@1");
    bench.set("order", Walk);
    bench.set("seed", 3);
    bench.set("walk", 2);
    // Worked out by hand from the hash scheme: strides of one and two, turning back at the ends.
    EXPECT_EQ(arpeggio(bench, 10), (std::vector<int>{79, 76, 79, 72, 64, 60, 64, 72, 64, 60}));

    // A stride of one always moves to a neighbour; a stride of two that bounces off an end may land
    // where it started.
    for (int walk : {1, 2}) {
        NoteModuleBench walker("chordnotes@1", 77);
        walker.set("order", Walk);
        walker.set("walk", float(walk));
        const std::vector<int> candidates = {60, 64, 67, 72, 76, 79};
        int previous = 3; // the walk starts from the middle candidate
        int strides[3] = {};
        for (int pitch : arpeggio(walker, 200)) {
            const int i = int(std::find(candidates.begin(), candidates.end(), pitch) - candidates.begin());
            ASSERT_LT(i, 6);
            const int stride = std::abs(i - previous);
            ASSERT_LE(stride, walk);
            if (stride == 0) {
                EXPECT_TRUE(previous == 1 || previous == 4) << "a stride of two stays only at a bounce";
            }
            ++strides[stride];
            previous = i;
        }
        EXPECT_GT(strides[walk], 0) << "walk " << walk;
        if (walk == 1) {
            EXPECT_EQ(strides[0], 0);
        }
    }
}

TEST(ChordNotes, WalkContinuesFromTheNearestPitchOfTheNextChord) {
    NoteModuleBench bench("chordnotes@1");
    bench.harmony.chord_count = 2;
    bench.harmony.chord_roots[1] = 2;
    bench.harmony.chord_intervals[1] = 0x089; // D minor: 62 65 69 74 77 81
    bench.set("order", Walk);
    const auto first = arpeggio(bench, 16); // all in bar 1, C major
    const auto next = arpeggio(bench, 1, 3840);
    const std::vector<int> dMinor = {62, 65, 69, 74, 77, 81};
    // The nearest D minor pitch to the last C major one (the middle, else the lower on a tie), then
    // one step.
    int nearest = 3;
    for (int i = 0; i < 6; ++i)
        if (std::abs(dMinor[i] - first.back()) < std::abs(dMinor[nearest] - first.back())) nearest = i;
    const int chosen = int(std::find(dMinor.begin(), dMinor.end(), next[0]) - dMinor.begin());
    EXPECT_EQ(std::abs(chosen - nearest), 1) << "from " << first.back() << " to " << next[0];
}

TEST(ChordNotes, ResetStartsTheArpeggioAndTheWalkAgain) {
    for (int order : {Up, Down, UpDown, Walk}) {
        NoteModuleBench bench("chordnotes@1");
        bench.set("order", float(order));
        const auto first = arpeggio(bench, 5);
        bench.reset();
        EXPECT_EQ(arpeggio(bench, 5), first) << "order " << order;
    }
}

TEST(ChordNotes, SwapStateHandsTheArpeggioToTheNewGraph) {
    NoteModuleBench old("chordnotes@1");
    old.set("order", Up);
    EXPECT_EQ(arpeggio(old, 2), (std::vector<int>{60, 64}));

    NoteModuleBench fresh("chordnotes@1");
    fresh.set("order", Up);
    fresh.swapStateWith(old);
    EXPECT_EQ(arpeggio(fresh, 2, 480), (std::vector<int>{67, 72}));
    EXPECT_EQ(arpeggio(old, 1), (std::vector<int>{60})); // the outgoing one holds the fresh state

    // The walk's last pitch goes along too.
    NoteModuleBench walkedOld("chordnotes@1"), walkedNew("chordnotes@1"), unbroken("chordnotes@1");
    for (auto* b : {&walkedOld, &walkedNew, &unbroken}) b->set("order", Walk);
    arpeggio(walkedOld, 7);
    const auto expected = arpeggio(unbroken, 12);
    walkedNew.swapStateWith(walkedOld);
    const auto rest = arpeggio(walkedNew, 5, 7 * 240);
    EXPECT_EQ(rest, std::vector<int>(expected.begin() + 7, expected.end()));
}

TEST(ChordNotes, NotesKeepTheirOrderAndTheirOtherFields) {
    NoteModuleBench bench("chordnotes@1");
    const std::vector<NoteRecord> incoming = {
        {0, 0, 10, 40, 0.1f, 3}, {0, 0, 20, 41, 0.2f, 4}, {100, 2500, 30, 42, 0.3f, 5}};
    bench.feed("in", incoming);
    const auto made = bench.run(0, 240);
    ASSERT_EQ(made.size(), 3u);
    const int expectedPitches[3] = {60, 64, 67};
    for (size_t i = 0; i < 3; ++i) {
        NoteRecord expected = incoming[i];
        expected.note = uint8_t(expectedPitches[i]);
        EXPECT_EQ(made[i], expected);
    }
}

} // namespace
