// The clip scheduler: tempo in hundredths, exact tick and sample conversions, patterns built from
// clips, and the events, timeline changes, ends and releases of a playback, window by window.
#include "app/clips/ClipScheduler.h"

#include "app/tests/ClipFixtures.h"

#include <cmath>
#include <gtest/gtest.h>
#include <limits>
#include <string>
#include <vector>

namespace vl {
namespace {

using fixtures::clipOf;
using fixtures::patternOf;

using Kind = ClipScheduler::Kind;
using Pattern = ClipScheduler::Pattern;
using Step = Pattern::Step;
using Strings = std::vector<std::string>;

constexpr double nan = std::numeric_limits<double>::quiet_NaN();
constexpr double inf = std::numeric_limits<double>::infinity();

Strings texts(const std::vector<ClipScheduler::Event>& events) {
    Strings out;
    for (const auto& event : events) out.push_back(event.text());
    return out;
}

// The steps of one part as "on 60 @0" texts of ticks.
Strings stepTexts(const Pattern& pattern, int part) {
    Strings out;
    for (const Step& step : pattern.steps)
        if (step.part == part)
            out.push_back((step.kind == Kind::noteOn ? "on " : "off ") + std::to_string(step.pitch) + " @" +
                          std::to_string(step.tick));
    return out;
}

TEST(ClipScheduler, TempoInHundredthsIsLimitedAndRounded) {
    const std::pair<double, std::int64_t> cases[] = {
        {120, 12000},   {19, 2000},    {-5, 2000},   {301, 30000}, {300, 30000},  {20, 2000},
        {20.125, 2013}, {99.99, 9999}, {nan, 12000}, {inf, 12000}, {-inf, 12000},
    };
    for (const auto& [tempo, centi] : cases) EXPECT_EQ(ClipScheduler::centiBPM(tempo), centi) << tempo;
}

TEST(ClipScheduler, TicksAndSamplesConvertExactlyFromTheAnchor) {
    struct Case {
        double tempo, rate;
        std::int64_t start, tick, sampleOfTick, sample, tickOfSample;
    };
    const Case cases[] = {
        {120, 48000, 0, 960, 24000, 24001, 961}, // a tick is exactly 25 samples
        {120, 48000, 1000, 1, 1025, 1001, 1},    // a sample maps to the first tick at or after it
        {120, 48000, 1000, -1, 975, 999, 0},     // before the anchor: floor and ceiling
        {120, 48000, 1000, 0, 1000, 974, -1},
        {124, 44100, 0, 240, 5334, 5334, 240}, // the last sample at or before the tick
        {124, 44100, 0, 241, 5356, 5335, 241},
        // 60 days at 300 BPM and 96 kHz: the products pass 2^63 and the sums stay exact.
        {300, 96000, 7, 24883200000, 497664000007, 497664000007, 24883200000},
    };
    for (const Case& c : cases) {
        const ClipScheduler scheduler(patternOf(1, {}), c.start, c.tempo, c.rate, true);
        EXPECT_EQ(scheduler.sampleForTick(c.tick), c.sampleOfTick) << c.tempo << " BPM, tick " << c.tick;
        EXPECT_EQ(scheduler.tickForSample(c.sample), c.tickOfSample)
            << c.tempo << " BPM, sample " << c.sample;
    }
}

TEST(ClipScheduler, NotesBecomeStepsOfWholeTicks) {
    struct Case {
        Clip::Note note;
        Strings steps; // empty: left out
        float velocity;
    };
    const Case cases[] = {
        {{1.0 / 1920, 1, 60, 0.8}, {"on 60 @1", "off 60 @961"}, 0.8f}, // half a tick rounds away from 0
        {{0, 0, 60, 1}, {"on 60 @0", "off 60 @1"}, 1},                 // no length: one tick
        {{0, -2, 60, 1}, {"on 60 @0", "off 60 @1"}, 1},
        {{0, nan, 60, 1}, {"on 60 @0", "off 60 @1"}, 1},
        {{3, 5, 60, 1}, {"on 60 @2880", "off 60 @3840"}, 1}, // stops at the clip's end
        {{0, inf, 60, 1}, {"on 60 @0", "off 60 @3840"}, 1},
        {{-0.0004, 1, 60, 1}, {"on 60 @0", "off 60 @960"}, 1},
        {{0, 1, 60, 1.2}, {"on 60 @0", "off 60 @960"}, 1},
        {{0, 1, 60, -0.1}, {"on 60 @0", "off 60 @960"}, 0},
        {{0, 1, 60, nan}, {"on 60 @0", "off 60 @960"}, 0},
        {{0, 1, 128, 1}, {}, 0},
        {{0, 1, -1, 1}, {}, 0},
        {{-0.001, 1, 60, 1}, {}, 0}, // starts before the clip
        {{4, 1, 60, 1}, {}, 0},      // starts at its end
        {{3.9995, 1, 60, 1}, {}, 0}, // rounds to its end
        {{nan, 1, 60, 1}, {}, 0},
        {{1e300, 1, 60, 1}, {}, 0},
    };
    for (const Case& c : cases) {
        const Pattern pattern = patternOf(1, {c.note});
        EXPECT_EQ(stepTexts(pattern, 0), c.steps) << c.note.start << " + " << c.note.length;
        if (!pattern.steps.empty()) {
            EXPECT_EQ(pattern.steps.front().velocity, c.velocity) << c.note.velocity;
            EXPECT_EQ(pattern.steps.back().velocity, 0) << "a note-off has no velocity";
        }
    }
}

TEST(ClipScheduler, TheLoopIsTheLeastCommonMultipleOfTheClipsUpTo64Bars) {
    struct Case {
        std::vector<int> bars;
        int minimum;
        std::int64_t loopBars;
    };
    const Case cases[] = {
        {{1, 3}, 1, 3},   {{2, 4}, 3, 12},  {{3, 5, 7}, 1, 15}, {{}, 0, 1},  {{}, 100, 64},     {{}, -3, 1},
        {{16, 5}, 1, 16}, {{5, 48}, 1, 48}, {{48, 5}, 1, 48},   {{0}, 1, 1}, {{8, 16}, 64, 64}, {{7}, 9, 63},
    };
    for (const Case& c : cases) {
        std::vector<std::pair<Clip, int>> clips;
        for (const int bars : c.bars) clips.emplace_back(clipOf(bars, {}), 0);
        const Pattern pattern = ClipScheduler::makePattern(clips, 4, c.minimum);
        EXPECT_EQ(pattern.lengthTicks, c.loopBars * 3840)
            << ::testing::PrintToString(c.bars) << " min " << c.minimum;
        EXPECT_EQ(pattern.barTicks, 3840);
        EXPECT_TRUE(pattern.steps.empty());
    }
    EXPECT_EQ(ClipScheduler::makePattern({}, 3, 2).lengthTicks, 2 * 2880) << "3 beats a bar";
    EXPECT_EQ(ClipScheduler::makePattern({}, 0, 1).barTicks, 960);
}

TEST(ClipScheduler, ClipsRepeatAcrossTheLoopAndTheLastRepetitionIsCut) {
    // 1 and 3 bars: the 1-bar clip plays three times.
    const Pattern three =
        ClipScheduler::makePattern({{clipOf(1, {{0, 1, 60, 1}}), 4}, {clipOf(3, {{8, 1, 50, 1}}), 1}}, 4, 1);
    EXPECT_EQ(three.parts, (std::vector<int>{1, 4}));
    EXPECT_TRUE(three.seeds.empty());
    EXPECT_EQ(stepTexts(three, 4), (Strings{"on 60 @0", "off 60 @960", "on 60 @3840", "off 60 @4800",
                                            "on 60 @7680", "off 60 @8640"}));
    EXPECT_EQ(stepTexts(three, 1), (Strings{"on 50 @7680", "off 50 @8640"}));

    // 3, 5 and 7 bars loop over 15: the 7-bar clip starts at bars 0, 7 and 14 and its third
    // repetition keeps the steps of its first bar, up to and including the loop's end. The note cut
    // there ends there; the note-on on the loop's end would start a note no pass ends: left out.
    const Clip seven = clipOf(7, {{2, 4, 62, 1}, {4, 1, 64, 1}, {27, 1, 65, 1}});
    const Pattern fifteen = ClipScheduler::makePattern(
        {{clipOf(3, {{0, 1, 40, 1}}), 0}, {clipOf(5, {{0, 1, 45, 1}}), 1}, {seven, 2}}, 4, 1);
    EXPECT_EQ(fifteen.lengthTicks, 15 * 3840);
    EXPECT_EQ(stepTexts(fifteen, 2),
              (Strings{"on 62 @1920", "on 64 @3840", "off 64 @4800", "off 62 @5760", "on 65 @25920",
                       "off 65 @26880", "on 62 @28800", "on 64 @30720", "off 64 @31680", "off 62 @32640",
                       "on 65 @52800", "off 65 @53760", "on 62 @55680", "off 62 @57600"}));
    EXPECT_EQ(stepTexts(fifteen, 0).size(), 10u);
    EXPECT_EQ(stepTexts(fifteen, 1).size(), 6u);
}

TEST(ClipScheduler, StepsSortByTickThenNoteOffsThenPartThenPitch) {
    // Given part 1 first, with overlapping notes of one pitch that the overlap repair trims.
    const Pattern pattern =
        ClipScheduler::makePattern({{clipOf(1, {{0, 1, 64, 1}, {0, 1, 60, 1}, {1, 1, 60, 1}}), 1},
                                    {clipOf(1, {{0, 2, 67, 1}, {1, 1, 67, 0.5}}), 0}},
                                   4, 1);
    Strings order;
    for (const Step& step : pattern.steps)
        order.push_back((step.kind == Kind::noteOn ? "on " : "off ") + std::to_string(step.pitch) + " p" +
                        std::to_string(step.part) + " @" + std::to_string(step.tick));
    EXPECT_EQ(order, (Strings{"on 67 p0 @0", "on 60 p1 @0", "on 64 p1 @0", "off 67 p0 @960", "off 60 p1 @960",
                              "off 64 p1 @960", "on 67 p0 @960", "on 60 p1 @960", "off 67 p0 @1920",
                              "off 60 p1 @1920"}));
}

TEST(ClipScheduler, StartsWithOneSegmentForEveryPart) {
    Pattern pattern = ClipScheduler::makePattern({{clipOf(2, {}), 3}, {clipOf(1, {}), 0}}, 4, 1);
    pattern.seeds = {{3, 7}};
    for (const bool looping : {true, false}) {
        const ClipScheduler scheduler(pattern, 5000, 90, 44100.4, looping);
        const ClipScheduler::Timeline timeline{0, 5000, 9000, 44100};
        EXPECT_EQ(scheduler.timeline(), timeline);
        EXPECT_EQ(scheduler.origin(), 0);
        EXPECT_EQ(scheduler.nextTick(), 0);
        EXPECT_EQ(scheduler.lastLoop(), looping ? std::nullopt : std::optional<std::int64_t>(0));
        EXPECT_FALSE(scheduler.endSample() || scheduler.pendingTempo() || scheduler.pendingPattern() ||
                     scheduler.previous());
        const ClipScheduler::Segment segment{timeline, 0, 5000, {0, 3}, 4, 2, {{3, 7}}};
        EXPECT_EQ(scheduler.segments(), std::vector<ClipScheduler::Segment>{segment});
    }
}

TEST(ClipScheduler, EventTexts) {
    using Event = ClipScheduler::Event;
    EXPECT_EQ((Event{Kind::noteOn, 60, 0.8f, 24000, 0}.text()), "on 60 @24000");
    EXPECT_EQ((Event{Kind::noteOff, 61, 0, -3, 3}.text()), "off 61 @-3 p3");
}

TEST(ClipScheduler, APlaybackWithoutLoopingEndsAfterOnePass) {
    // 2 bars of 4 beats at 120 BPM and 48 kHz, started at S: the end lies at S + 192000.
    constexpr std::int64_t S = 12345;
    const Pattern pattern = patternOf(2, {{0, 1, 60, 1}, {7, 1, 62, 1}});
    ClipScheduler scheduler(pattern, S, 120, 48000, false);
    EXPECT_EQ(texts(scheduler.advance(S + 192000)),
              (Strings{"on 60 @12345", "off 60 @36345", "on 62 @180345"}));
    EXPECT_EQ(scheduler.endSample(), std::nullopt) << "the end tick is not yet scheduled";
    EXPECT_EQ(texts(scheduler.advance(S + 192001)), (Strings{"off 62 @204345"}))
        << "the note-off on the end is sent";
    EXPECT_EQ(scheduler.endSample(), S + 192000);
    EXPECT_TRUE(scheduler.advance(S + 1000000).empty()) << "no second pass";
    const std::pair<std::int64_t, double> playhead[] = {{S - 100, 0},    {S, 0},
                                                        {S + 24000, 1},  {S + 191999, 191999.0 / 25 / 960},
                                                        {S + 192000, 8}, // it rests at the end
                                                        {S + 500000, 8}};
    for (const auto& [sample, beat] : playhead) EXPECT_NEAR(scheduler.beat(sample), beat, 1e-9) << sample;
}

TEST(ClipScheduler, ANoteOffOnTheLoopsEndComesBeforeTheNextPasssNoteOn) {
    ClipScheduler scheduler(patternOf(1, {{0, 4, 60, 0.5}}), 0, 120, 48000, true);
    EXPECT_EQ(texts(scheduler.advance(96001)), (Strings{"on 60 @0", "off 60 @96000", "on 60 @96000"}));
    EXPECT_EQ(scheduler.endSample(), std::nullopt);
    EXPECT_NEAR(scheduler.beat(96000 + 12000), 0.5, 1e-12) << "the playhead wraps";
}

TEST(ClipScheduler, EventsDoNotDependOnHowTheWindowsFall) {
    const Pattern pattern =
        ClipScheduler::makePattern({{clipOf(3, {{0, 1, 40, 1}, {2.5, 3, 43, 0.7}, {11.75, 0.25, 47, 1}}), 0},
                                    {clipOf(5, {{0, 20, 52, 0.9}, {1.1, 0.1, 55, 0.3}}), 1},
                                    {clipOf(7, {{2, 4, 62, 1}, {26.5, 10, 65, 1}}), 2}},
                                   4, 1);
    constexpr std::int64_t S = 777, total = 3 * 1393548 + 5000; // three passes of 15 bars and a bit
    ClipScheduler whole(pattern, S, 124, 48000, true);
    const Strings expected = texts(whole.advance(S + total));
    ASSERT_EQ(expected.size(), 3 * (30 + 12 + 10) + 2u);
    for (const std::int64_t chunk : {1, 7, 1103, 7200, 33333, 500000}) {
        ClipScheduler pieces(pattern, S, 124, 48000, true);
        Strings got;
        for (std::int64_t at = 0; at < total;) {
            at = std::min(at + chunk, total);
            for (const std::string& text : texts(pieces.advance(S + at))) got.push_back(text);
            pieces.forgetEnded(S + at - 7200);
        }
        EXPECT_EQ(got, expected) << "windows of " << chunk;
        EXPECT_EQ(pieces.nextTick(), whole.nextTick());
    }
}

TEST(ClipScheduler, ATempoChangeTakesEffectOnTheNextBeat) {
    // A note of two beats starts at 120 BPM; 60 BPM is asked for half-way through the first beat.
    for (const std::int64_t asked : {12000, 24000}) { // mid-beat, and with the beat itself next
        ClipScheduler scheduler(patternOf(1, {{0, 2, 60, 1}}), 0, 120, 48000, true);
        EXPECT_EQ(texts(scheduler.advance(asked)), Strings{"on 60 @0"});
        scheduler.requestTempo(60);
        EXPECT_EQ(scheduler.pendingTempo(), 6000);
        EXPECT_EQ(texts(scheduler.advance(200000)), (Strings{"off 60 @72000", "on 60 @168000"}))
            << "the note-off follows the new tempo from tick 960 (sample 24000) on";
        EXPECT_EQ(scheduler.pendingTempo(), std::nullopt);
        const ClipScheduler::Timeline changed{960, 24000, 6000, 48000};
        EXPECT_EQ(scheduler.timeline(), changed);
        const auto segments = scheduler.takeSegments();
        ASSERT_EQ(segments.size(), 2u);
        EXPECT_EQ(segments[1], (ClipScheduler::Segment{changed, 0, 24000, {0}, 4, 1, {}}));
        EXPECT_TRUE(scheduler.segments().empty()) << "taken";
        EXPECT_NEAR(scheduler.beat(12000), 0.5, 1e-12) << "the old tempo until the change";
        EXPECT_NEAR(scheduler.beat(72000), 2, 1e-12);
    }
    ClipScheduler scheduler(patternOf(1, {}), 0, 120, 48000, true);
    scheduler.requestTempo(90);
    scheduler.requestTempo(120.001);
    EXPECT_EQ(scheduler.pendingTempo(), std::nullopt) << "the tempo in force cancels the request";
}

TEST(ClipScheduler, APatternChangeTakesEffectOnTheNextBar) {
    // A 4-bar loop with a held note; the new pattern plays pitch 72 + bar index on every bar.
    const Pattern held = patternOf(4, {{0, 16, 60, 1}});
    const Pattern bars = patternOf(4, {{0, 1, 72, 1}, {4, 1, 73, 1}, {8, 1, 74, 1}, {12, 1, 75, 1}});
    struct Case {
        bool keepPhase;
        Strings events;
        std::int64_t origin;
    };
    const Case cases[] = {
        {false, {"off 60 @192000", "on 72 @192000", "off 72 @216000"}, 7680}, // from its start
        {true, {"off 60 @192000", "on 74 @192000", "off 74 @216000"}, 0},     // at its own bar 3
    };
    for (const Case& c : cases) {
        ClipScheduler scheduler(held, 0, 120, 48000, true);
        scheduler.advance(125000); // scheduled up to tick 5000, in bar 2
        scheduler.requestTempo(100);
        scheduler.requestPattern(bars, 120, c.keepPhase);
        EXPECT_EQ(scheduler.pendingTempo(), std::nullopt) << "the pattern brings its tempo";
        EXPECT_EQ(texts(scheduler.advance(222000)), c.events) << c.keepPhase;
        EXPECT_EQ(scheduler.origin(), c.origin);
        EXPECT_EQ(scheduler.pattern(), bars);
        EXPECT_FALSE(scheduler.pendingPattern());
        EXPECT_EQ(scheduler.started().front().off, 192000) << "the held note is over";
        ASSERT_TRUE(scheduler.previous());
        EXPECT_EQ(scheduler.previous()->until, 192000);
        EXPECT_NEAR(scheduler.beat(191999), 191999.0 / 25 / 960, 1e-9) << "the old loop until then";
        EXPECT_NEAR(scheduler.beat(204000), c.keepPhase ? 8.5 : 0.5, 1e-9);
        // Keeping the phase of a pattern as long as the old one changes nothing the engines keep.
        const auto segments = scheduler.takeSegments();
        ASSERT_EQ(segments.size(), c.keepPhase ? 1u : 2u);
        EXPECT_EQ(segments.back().origin, c.origin);
        EXPECT_EQ(segments.back().fromSample, c.keepPhase ? 0 : 192000);
    }
}

TEST(ClipScheduler, APendingTempoAppliesOnItsBeatWhileThePatternWaitsForTheBar) {
    ClipScheduler scheduler(patternOf(1, {}), 0, 120, 48000, true);
    scheduler.advance(36000); // tick 1440: beat 1.5
    scheduler.requestPattern(patternOf(2, {{0, 1, 70, 1}}), 90, false);
    scheduler.requestTempo(60);
    // The tempo at tick 1920 (sample 48000); the pattern at 3840, 1920 ticks of 50 samples later.
    EXPECT_EQ(texts(scheduler.advance(200000)), (Strings{"on 70 @144000", "off 70 @176000"}));
    const auto segments = scheduler.takeSegments();
    ASSERT_EQ(segments.size(), 3u);
    EXPECT_EQ(segments[1].timeline, (ClipScheduler::Timeline{1920, 48000, 6000, 48000}));
    EXPECT_EQ(segments[2].timeline, (ClipScheduler::Timeline{3840, 144000, 9000, 48000}));
    EXPECT_EQ(segments[2].loopBars, 2);
}

TEST(ClipScheduler, ReleasingCancelsQueuedNotesAtTheirOwnSamples) {
    ClipScheduler scheduler(patternOf(1, {{0, 0.5, 60, 1}, {1, 2, 62, 1}, {3, 0.5, 64, 1}}), 0, 120, 48000,
                            true);
    EXPECT_EQ(texts(scheduler.advance(75000)),
              (Strings{"on 60 @0", "off 60 @12000", "on 62 @24000", "off 62 @72000", "on 64 @72000"}));
    scheduler.requestTempo(90);
    // 60 is over; 62 sounds and ends now; 64 has its note-on still ahead and is cancelled there.
    EXPECT_EQ(texts(scheduler.releaseAll(30000)), (Strings{"off 62 @30000", "off 64 @72000"}));
    EXPECT_TRUE(scheduler.started().empty());
    EXPECT_EQ(scheduler.pendingTempo(), std::nullopt);
    EXPECT_TRUE(scheduler.releaseAll(30000).empty());
}

TEST(ClipScheduler, NoteOffsCloseTheOldestOpenNoteAndEndedNotesAreForgotten) {
    // Two clips of one part play pitch 60 over each other.
    const Pattern pattern = ClipScheduler::makePattern(
        {{clipOf(1, {{0, 2, 60, 1}}), 0}, {clipOf(1, {{1, 2, 60, 1}, {1, 0.5, 61, 1}}), 0}}, 4, 1);
    ClipScheduler scheduler(pattern, 0, 120, 48000, true);
    scheduler.advance(60000); // up to tick 2400
    ASSERT_EQ(scheduler.started().size(), 3u);
    EXPECT_EQ(scheduler.started()[0].off, 48000) << "the first note-off of 60 ends the first 60";
    EXPECT_EQ(scheduler.started()[1].off, std::nullopt);
    EXPECT_EQ(scheduler.started()[2].off, 36000);
    scheduler.forgetEnded(48000);
    ASSERT_EQ(scheduler.started().size(), 2u) << "a note-off at now still counts";
    EXPECT_EQ(scheduler.started()[0].on, 0);
    scheduler.forgetEnded(48001);
    ASSERT_EQ(scheduler.started().size(), 1u);
    EXPECT_EQ(scheduler.started()[0].on, 24000);
    scheduler.advance(80000);
    EXPECT_EQ(scheduler.started()[0].off, 72000) << "found after the list changed";
}

TEST(ClipScheduler, LoopingOffEndsThePassBeingScheduled) {
    const std::pair<std::int64_t, std::int64_t> cases[] = {
        {0, 0}, {25, 0}, {96000, 0}, {96025, 1}, {482500, 5}};
    for (const auto& [scheduled, lastLoop] : cases) {
        ClipScheduler scheduler(patternOf(1, {{0, 1, 60, 1}}), 0, 120, 48000, true);
        scheduler.advance(scheduled);
        scheduler.setLooping(false);
        EXPECT_EQ(scheduler.lastLoop(), lastLoop) << "scheduled up to sample " << scheduled;
        scheduler.advance(10000000);
        EXPECT_EQ(scheduler.endSample(), (lastLoop + 1) * 96000);
        scheduler.setLooping(false);
        EXPECT_EQ(scheduler.lastLoop(), lastLoop) << "off again changes nothing";
    }
    ClipScheduler scheduler(patternOf(1, {{0, 1, 60, 1}}), 0, 120, 48000, false);
    scheduler.advance(100000);
    EXPECT_EQ(scheduler.endSample(), 96000);
    scheduler.setLooping(true);
    EXPECT_FALSE(scheduler.lastLoop() || scheduler.endSample()) << "looping again clears the end";
}

TEST(ClipScheduler, WithoutLoopingAPatternKeepingItsPhaseEndsAfterThePassItEnters) {
    ClipScheduler scheduler(patternOf(4, {}), 0, 120, 48000, false);
    scheduler.advance(125000); // tick 5000, in bar 2 of the first (and last) pass
    scheduler.requestPattern(patternOf(1, {{0, 1, 80, 1}}), 120, true);
    // At bar 3 the 1-bar pattern is in its own pass 2: that pass plays, then the playback ends.
    EXPECT_EQ(texts(scheduler.advance(400000)), (Strings{"on 80 @192000", "off 80 @216000"}));
    EXPECT_EQ(scheduler.lastLoop(), 2);
    EXPECT_EQ(scheduler.endSample(), 288000);
}

TEST(ClipScheduler, RebasingContinuesFromTheNextTickOnNewEngines) {
    ClipScheduler scheduler(patternOf(1, {{0, 1, 60, 1}, {2, 1, 62, 1}}), 0, 120, 48000, false);
    scheduler.advance(30000); // tick 1200
    scheduler.takeSegments();
    scheduler.rebase(5000, 44100);
    const ClipScheduler::Timeline moved{1200, 5000, 12000, 44100};
    EXPECT_EQ(scheduler.timeline(), moved);
    EXPECT_TRUE(scheduler.started().empty());
    EXPECT_FALSE(scheduler.previous());
    EXPECT_EQ(scheduler.segments(), (std::vector<ClipScheduler::Segment>{{moved, 0, 5000, {0}, 4, 1, {}}}));
    // Tick 1920 lies 720 ticks of 22.96875 samples after the new anchor.
    EXPECT_EQ(texts(scheduler.advance(60000)), (Strings{"on 62 @21537", "off 62 @43587"}));

    // A known end moves onto the new clock, even into its past.
    ClipScheduler ending(patternOf(1, {{0, 1, 60, 1}}), 0, 120, 48000, false);
    ending.advance(100000); // tick 4000, past the end at tick 3840
    EXPECT_EQ(ending.endSample(), 96000);
    ending.rebase(1000, 44100);
    EXPECT_EQ(ending.endSample(), 1000 - 3675);
}

} // namespace
} // namespace vl
