// The timeline and harmony as the host holds them, in the layout of the C interface, and their
// acceptance by the engine.
#include "SynthEngine/bridge/SynthEngine.h"

#include <cstdint>
#include <gtest/gtest.h>
#include <limits>
#include <vector>

namespace vl {
namespace {

using Timeline = SynthEngine::Timeline;
using Harmony = SynthEngine::Harmony;

// The constructor takes tick, sample, centi-BPM, origin, beats per bar, loop bars, seed, playing,
// muted and apply-at in that order. Each argument has a distinct value, so two swapped fields
// would show up as a mismatch. The booleans arrive in the record as 1.
TEST(Timeline, EveryFieldReachesItsPlaceInTheRecord) {
    const Timeline timeline(1920, 48000, 9000, -960, 3, 8, 0xfeedface12345678ull, true, true, 50000);
    const se_timeline record = timeline.engineRecord();
    EXPECT_EQ(record.tick, 1920);
    EXPECT_EQ(record.sample, 48000);
    EXPECT_EQ(record.centi_bpm, 9000);
    EXPECT_EQ(record.origin, -960);
    EXPECT_EQ(record.apply_at, 50000);
    EXPECT_EQ(record.beats_per_bar, 3);
    EXPECT_EQ(record.loop_bars, 8);
    EXPECT_EQ(record.seed, 0xfeedface12345678ull);
    EXPECT_EQ(record.playing, 1);
    EXPECT_EQ(record.muted, 1);
}

// With nine arguments, applyAt takes the sample (4800). stopped(777) equals a timeline at tick 0
// and sample 777, with 12000 centi-BPM, 4 beats per bar, no loop, seed 0, neither playing nor
// muted, applying at 777.
TEST(Timeline, WithoutApplyAtItAppliesAtItsSample) {
    EXPECT_EQ(Timeline(0, 4800, 12000, 0, 4, 0, 0, true, false).applyAt, 4800);
    const Timeline stopped = Timeline::stopped(777);
    EXPECT_EQ(stopped, Timeline(0, 777, 12000, 0, 4, 0, 0, false, false, 777));
}

// Timeline holds bars as 64-bit values, but the record's fields are 32-bit. 2^40 is clamped to the
// largest int32 and -2^40 to the smallest. Values already in range pass unchanged, and that
// includes a negative beat count (-5).
TEST(Timeline, BarsAreLimitedTo32BitIntegers) {
    struct Case {
        std::int64_t beatsPerBar, loopBars;
        std::int32_t sentBeats, sentLoop;
    };
    constexpr std::int32_t most = std::numeric_limits<std::int32_t>::max();
    constexpr std::int32_t least = std::numeric_limits<std::int32_t>::min();
    const Case cases[] = {
        {std::int64_t(1) << 40, -(std::int64_t(1) << 40), most, least},
        {4, 0, 4, 0},
        {-5, 4096, -5, 4096},
    };
    for (const Case& c : cases) {
        const se_timeline record =
            Timeline(0, 0, 12000, 0, c.beatsPerBar, c.loopBars, 0, false, false).engineRecord();
        EXPECT_EQ(record.beats_per_bar, c.sentBeats) << c.beatsPerBar;
        EXPECT_EQ(record.loop_bars, c.sentLoop) << c.loopBars;
    }
}

// Each case starts from a fresh stopped timeline with an out-of-range beats per bar, which the
// record clamps. Only the tempo decides acceptance here: 0 and -100 are refused, while 50, 12000
// and 2^40 are all accepted.
TEST(Timeline, TheEngineRefusesATempoOfZeroAndLimitsTheRest) {
    SynthEngine engine(512, 48000);
    struct Case {
        std::int64_t centiBPM;
        bool accepted;
    };
    const Case cases[] = {
        {0, false}, {-100, false}, {50, true}, {12000, true}, {std::int64_t(1) << 40, true}};
    for (const Case& c : cases) {
        Timeline timeline = Timeline::stopped(0);
        timeline.centiBPM = c.centiBPM;
        timeline.beatsPerBar = std::int64_t(1) << 40;
        EXPECT_EQ(engine.setTimeline(timeline), c.accepted) << c.centiBPM;
    }
    // The newest timeline always wins: acceptance does not depend on the command ring.
    for (int i = 0; i < 40; ++i) EXPECT_TRUE(engine.setTimeline(Timeline::stopped(i)));
}

// pitchClass reduces any integer to 0..11, negatives included. For example -13 = -2*12 + 11 gives
// 11, where the plain % operator would give -1.
TEST(Harmony, PitchClassesOfAnyInteger) {
    const std::pair<std::int64_t, int> cases[] = {{-1, 11}, {14, 2},   {25, 1}, {0, 0},
                                                  {-12, 0}, {-13, 11}, {11, 11}};
    for (const auto& [value, pitchClass] : cases) EXPECT_EQ(Harmony::pitchClass(value), pitchClass) << value;
}

// A Harmony is built as {key, scale intervals, chords of {root, intervals}}. The key is reduced
// like a pitch class (14 gives 2). A mask sets bit (interval mod 12), relative to the root and not
// shifted by the key. The minor scale's 0,2,3,5,7,8,10 gives 1+4+8+32+128+256+1024 = 0x5AD, and
// the duplicate 2 and the -2 (which is 10) add nothing. Chord {0,16,7} sets bits 0, 4 and 7,
// giving 0x091. Roots -3 and 26 become 9 and 2.
TEST(Harmony, KeysScalesAndChordsBecomeMasks) {
    struct Case {
        const char* name;
        Harmony harmony;
        std::uint8_t key;
        std::uint16_t scale;
        std::int32_t count;
        std::vector<std::pair<std::uint8_t, std::uint16_t>> chords; // root and mask of the first chords
    };
    const Case cases[] = {
        {"key -1", {-1, {}, {}}, 11, 0, 0, {}},
        {"key 14", {14, {}, {}}, 2, 0, 0, {}},
        {"octaves of one pitch class", {0, {0, 12, 24}, {}}, 0, 0x001, 0, {}},
        {"minor scale, duplicates", {9, {0, 2, 3, 5, 7, 8, 10, 2, -2}, {}}, 9, 0x5AD, 0, {}},
        {"interval 16 sets bit 4", {0, {}, {{7, {0, 16, 7}}}}, 0, 0, 1, {{7, 0x091}}},
        {"chord roots reduced", {0, {}, {{-3, {0, 3, 7}}, {26, {0, 4}}}}, 0, 0, 2, {{9, 0x089}, {2, 0x011}}},
    };
    for (const Case& c : cases) {
        const se_harmony record = c.harmony.engineRecord();
        EXPECT_EQ(record.key, c.key) << c.name;
        EXPECT_EQ(record.scale, c.scale) << c.name;
        EXPECT_EQ(record.chord_count, c.count) << c.name;
        for (std::size_t i = 0; i < c.chords.size(); ++i) {
            EXPECT_EQ(record.chord_roots[i], c.chords[i].first) << c.name << " chord " << i;
            EXPECT_EQ(record.chord_intervals[i], c.chords[i].second) << c.name << " chord " << i;
        }
        // Slots past the chords sent must stay zero up to maxChords, so the engine never reads
        // stale roots or masks.
        for (std::size_t i = c.chords.size(); i < Harmony::maxChords; ++i) {
            EXPECT_EQ(record.chord_roots[i], 0) << c.name << ": unused roots are 0";
            EXPECT_EQ(record.chord_intervals[i], 0) << c.name << ": unused masks are 0";
        }
    }
}

// Seventy chords are pushed, but chord_count stops at 64 and the last six are dropped. Slot 63
// holds root 63 mod 12 = 3, and the major triad {0,4,7} gives mask 0x091.
TEST(Harmony, SeventyChordsSendTheFirst64) {
    Harmony harmony;
    for (int i = 0; i < 70; ++i) harmony.chords.push_back({i, {0, 4, 7}});
    const se_harmony record = harmony.engineRecord();
    EXPECT_EQ(record.chord_count, 64);
    EXPECT_EQ(record.chord_roots[63], 63 % 12);
    EXPECT_EQ(record.chord_intervals[63], 0x091);
}

// Unlike a timeline, a harmony goes through the command ring. Sixteen calls are queued, the
// seventeenth returns false and is counted once in droppedEvents, and the loop stops there. After
// an offline render has drained the ring, a further harmony is accepted.
TEST(Harmony, TheEngineQueuesHarmoniesUntilItsRingIsFull) {
    SynthEngine engine(512, 48000);
    const Harmony harmony{0, {0, 2, 4, 5, 7, 9, 11}, {{0, {0, 4, 7}}}};
    int queued = 0;
    while (engine.setHarmony(harmony)) ++queued;
    EXPECT_EQ(queued, 16) << "a 16-slot command ring";
    EXPECT_EQ(engine.droppedEvents(), 1u) << "the refusal is counted";
    engine.renderOffline(256, 256);
    EXPECT_TRUE(engine.setHarmony(Harmony{})) << "room again once the audio thread took them";
}

} // namespace
} // namespace vl
