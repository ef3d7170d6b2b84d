// The visual driver, the notes waiting to be heard, the upcoming notes and the uniform block's helpers.
#include "app/shader/VisualDriver.h"

#include "app/shader/PendingNotes.h"
#include "app/shader/UpcomingNotes.h"

#include <cmath>
#include <gtest/gtest.h>
#include <limits>
#include <vector>

namespace vl {
namespace {

using Event = VisualDriver::NoteEvent;

// Builds a note-on event: note, velocity, part and a true on flag, with the note narrowed to a
// byte.
Event on(int note, int part = 0, float velocity = 0.8f) {
    return {static_cast<std::uint8_t>(note), velocity, part, true};
}
// A note-off carries velocity 0 and a false flag; only note and part are used to find what it
// releases.
Event off(int note, int part = 0) {
    return {static_cast<std::uint8_t>(note), 0, part, false};
}

// The fourth argument of step is the aspect, fixed at 1 here; dt and level default to 0 so a step
// can take events without moving time.
void stepWith(VisualDriver& driver, std::vector<Event> events, float dt = 0.0f, float level = 0.0f) {
    driver.step(events, dt, level, 1.0f);
}

// Lists the notes in driver.recent in stored order, which is oldest first.
std::vector<int> listedNotes(const VisualDriver& driver) {
    std::vector<int> notes;
    for (const auto& n : driver.recent) notes.push_back(n.note);
    return notes;
}

// NaN stands for a broken input in the time and level checks below.
constexpr float nan = std::numeric_limits<float>::quiet_NaN();

// A fresh driver holds aspect 1, tempo 120 and four beats per bar, every other field left at its
// default, and lists no notes.
TEST(VisualDriver, StartsWithTheDefaultBlock) {
    const VisualDriver driver;
    VisualUniforms expected;
    expected.aspect = 1;
    expected.tempo = 120;
    expected.beatsPerBar = 4;
    EXPECT_EQ(driver.uniforms, expected);
    EXPECT_TRUE(driver.recent.empty());
}

// A step of no time (negative or NaN) moves nothing that depends on time, but still takes its events.
TEST(VisualDriver, AStepOfNoTimeChangesNothingTimedButTakesItsEvents) {
    // Both a negative and a NaN dt leave time, level, track onsets and ages untouched, while
    // aspect, the new listing and the onsets from the new note still change.
    for (const float dt : {-0.5f, nan}) {
        SCOPED_TRACE(dt);
        VisualDriver driver;
        stepWith(driver, {on(60, 2, 0.6f)}, 0.1f, 0.5f);
        stepWith(driver, {}, 0.1f, 0.5f);
        const VisualDriver before = driver;
        driver.step(std::vector<Event>{on(64, 1, 0.9f)}, dt, 1.0f, 0.5f);
        EXPECT_EQ(driver.uniforms.time, before.uniforms.time);
        EXPECT_EQ(driver.uniforms.level, before.uniforms.level);
        EXPECT_EQ(driver.trackOnsets[2], before.trackOnsets[2]);
        EXPECT_EQ(driver.recent[0].age, before.recent[0].age);
        EXPECT_EQ(driver.uniforms.aspect, 0.5f);
        EXPECT_EQ(listedNotes(driver), (std::vector<int>{60, 64}));
        EXPECT_EQ(driver.uniforms.onset, 0.9f);
        EXPECT_EQ(driver.trackOnsets[1], 0.9f);
    }
}

// Level moves toward its target by 1 - exp(-dt / tau), with tau 0.01 s on the way up and 0.3 s on
// the way down; the target is clamped to 0..1 and NaN counts as 0. At dt 0.01 the attack covers
// about 63% of the gap.
TEST(VisualDriver, LevelFollowsItsClampedTargetWithAttackOrRelease) {
    struct Row {
        float start, input, expected;
    };
    const float dt = 0.01f;
    const float up = 1 - std::exp(-dt / 0.01f), down = 1 - std::exp(-dt / 0.3f);
    const Row rows[] = {
        {0.0f, 2.5f, up * 1.0f},                     // above 1: the target is 1, attack
        {0.5f, -1.0f, 0.5f - down * 0.5f},           // below 0: the target is 0, release
        {0.5f, nan, 0.5f - down * 0.5f},             // NaN: the target is 0, release
        {0.5f, 0.25f, 0.5f + down * (0.25f - 0.5f)}, // lower: release
        {0.25f, 0.5f, 0.25f + up * (0.5f - 0.25f)},  // higher: attack
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(::testing::Message() << row.start << " -> " << row.input);
        VisualDriver driver;
        driver.uniforms.level = row.start;
        stepWith(driver, {}, dt, row.input);
        EXPECT_FLOAT_EQ(driver.uniforms.level, row.expected);
    }
}

// Onset jumps to the loudest velocity of the step, 0.7 over 0.4, then decays as exp(-dt / 0.25):
// 0.25 s leaves 0.7 e^-1.
TEST(VisualDriver, OnsetsRiseToTheLoudestNoteAndDecay) {
    VisualDriver driver;
    stepWith(driver, {on(60, 3, 0.7f), on(62, 3, 0.4f)});
    EXPECT_EQ(driver.uniforms.onset, 0.7f);
    EXPECT_EQ(driver.trackOnsets[3], 0.7f);
    stepWith(driver, {}, 0.25f);
    EXPECT_FLOAT_EQ(driver.uniforms.onset, 0.7f * std::exp(-1.0f));
    EXPECT_FLOAT_EQ(driver.trackOnsets[3], 0.7f * std::exp(-1.0f));
    // A note for a part past the eighth is listed and raises the onset, but no track onset.
    stepWith(driver, {on(70, 9, 0.95f)});
    EXPECT_EQ(driver.uniforms.onset, 0.95f);
    EXPECT_EQ(listedNotes(driver).back(), 70);
    // No track onset reaches 0.95, so the part-9 note changed none of them.
    for (const float onset : driver.trackOnsets) EXPECT_LT(onset, 0.95f);
}

// Two held 60s on part 1 and one on part 2: the off releases only the newer one on part 1, and an
// off with no held match changes nothing.
TEST(VisualDriver, ANoteOffReleasesTheNewestHeldMatch) {
    VisualDriver driver;
    stepWith(driver, {on(60, 1), on(60, 1), on(60, 2)});
    stepWith(driver, {off(60, 1), off(61, 1)}); // the second matches nothing and is ignored
    ASSERT_EQ(driver.recent.size(), 3u);
    EXPECT_TRUE(driver.recent[0].held);
    EXPECT_FALSE(driver.recent[1].held);
    EXPECT_TRUE(driver.recent[2].held); // another part
}

// The note is listed once, already not held, rather than dropped.
TEST(VisualDriver, ANoteOnAndItsNoteOffInOneStepListTheNoteReleased) {
    VisualDriver driver;
    stepWith(driver, {on(60), off(60)}, 0.1f);
    ASSERT_EQ(driver.recent.size(), 1u);
    EXPECT_EQ(driver.recent[0], (VisualDriver::Recent{60, 0.8f, 0, 0, false, 0}));
}

// Capacity: the ninth note pushes out the oldest released note, or the oldest of all when all are held.
TEST(VisualDriver, NineNotesKeepEightDroppingTheOldestReleasedFirst) {
    // Eight slots: with all nine held the oldest, 60, goes.
    VisualDriver allHeld;
    std::vector<Event> nine;
    for (int i = 0; i < 9; ++i) nine.push_back(on(60 + i));
    stepWith(allHeld, nine);
    EXPECT_EQ(listedNotes(allHeld), (std::vector<int>{61, 62, 63, 64, 65, 66, 67, 68}));

    VisualDriver oneReleased;
    std::vector<Event> withOff = nine;
    // The off lands after 63 and 64 are on, so when the ninth note arrives 63 is the oldest
    // released note and goes instead of 60.
    withOff.insert(withOff.begin() + 5, off(63));
    stepWith(oneReleased, withOff);
    EXPECT_EQ(listedNotes(oneReleased), (std::vector<int>{60, 61, 62, 64, 65, 66, 67, 68}));
}

// A released note is kept through exactly 3 s released and dropped past it; the off in the second
// step counts from 0 although that step also advanced age by 3.
TEST(VisualDriver, StuckAndReleasedNotesExpire) {
    VisualDriver driver;
    stepWith(driver, {on(60), on(62)});
    stepWith(driver, {off(62)}, 3.0f); // 62 released at age 3: released 0
    stepWith(driver, {}, 3.0f);        // released exactly 3 s: still listed
    EXPECT_EQ(listedNotes(driver), (std::vector<int>{60, 62}));
    stepWith(driver, {}, 0.01f); // past 3 s
    EXPECT_EQ(listedNotes(driver), (std::vector<int>{60}));

    // A held note is dropped once it is more than a minute old: a key whose note-off never came.
    VisualDriver exactly;
    stepWith(exactly, {on(60)});
    stepWith(exactly, {}, 60.0f);
    EXPECT_EQ(listedNotes(exactly), (std::vector<int>{60}));
    stepWith(exactly, {}, 0.001f);
    EXPECT_TRUE(exactly.recent.empty());
}

// Slot traced for note 127, part 4: notes {127 / 127, velocity 0.5, age 0.75, 1}, noteState {not
// held 0, released 0.25 s, part 4 / 8 = 0.5, 1}; the last component marks a filled slot.
TEST(VisualDriver, SlotsDescribeTheListedNotesOldestFirstAndClearTheRest) {
    VisualDriver driver;
    stepWith(driver, {on(127, 4, 0.5f), on(0, 1, 1.0f)});
    stepWith(driver, {off(127, 4)}, 0.5f);
    stepWith(driver, {}, 0.25f);
    EXPECT_EQ(driver.uniforms.notes[0], (Float4{1.0f, 0.5f, 0.75f, 1}));
    EXPECT_EQ(driver.uniforms.noteState[0], (Float4{0, 0.25f, 0.5f, 1}));
    EXPECT_EQ(driver.uniforms.notes[1], (Float4{0.0f, 1.0f, 0.75f, 1}));
    EXPECT_EQ(driver.uniforms.noteState[1], (Float4{1, 0, 0.125f, 1}));
    for (std::size_t i = 2; i < 8; ++i) {
        EXPECT_EQ(driver.uniforms.notes[i], Float4{});
        EXPECT_EQ(driver.uniforms.noteState[i], Float4{});
    }
    // A slot that empties is cleared again.
    stepWith(driver, {}, 3.0f); // 127 released 3.25 s ago: gone, and note 0 moves to the first slot
    EXPECT_EQ(driver.uniforms.notes[0], (Float4{0.0f, 1.0f, 3.75f, 1}));
    EXPECT_EQ(driver.uniforms.notes[1], Float4{});
}

// Each upcoming slot is {pitch / 127, velocity, beats away, 1}; of six notes only the first four
// are kept, and an empty list zeroes all four slots.
TEST(VisualDriver, UpcomingFillsFourSlotsAtMost) {
    VisualDriver driver;
    std::vector<UpcomingNote> six;
    for (int i = 0; i < 6; ++i) six.push_back({60 + i, 0.5f, 0.5 * i});
    driver.setUpcoming(six);
    EXPECT_EQ(driver.uniforms.upcoming[0], (Float4{60.0f / 127, 0.5f, 0.0f, 1}));
    EXPECT_EQ(driver.uniforms.upcoming[3], (Float4{63.0f / 127, 0.5f, 1.5f, 1}));
    driver.setUpcoming({});
    for (const Float4& slot : driver.uniforms.upcoming) EXPECT_EQ(slot, Float4{});
}

// Both setters copy at most eight values and zero the slots beyond a shorter list, so a shorter
// call clears what a longer one left.
TEST(VisualUniforms, ParamsAndSignalsTakeTheFirstEightAndZeroTheRest) {
    VisualUniforms u = VisualUniforms::sample();
    const std::vector<float> ten{1, 2, 3, 4, 5, 6, 7, 8, 9, 10}, three{0.5f, 0.25f, 0.125f};
    u.setParams(ten);
    EXPECT_EQ(u.params, (std::array<float, 8>{1, 2, 3, 4, 5, 6, 7, 8}));
    u.setParams(three);
    EXPECT_EQ(u.params, (std::array<float, 8>{0.5f, 0.25f, 0.125f, 0, 0, 0, 0, 0}));
    u.setSignals(three);
    EXPECT_EQ(u.signals, (std::array<float, 8>{0.5f, 0.25f, 0.125f, 0, 0, 0, 0, 0}));
}

// sample returns a fixed block whose values are pinned here, so any change to it shows up in this
// test.
TEST(VisualUniforms, SampleIsTheFixedTestFrameBlock) {
    const VisualUniforms u = VisualUniforms::sample();
    EXPECT_EQ(u.aspect, 1206.0f / 2622.0f);
    EXPECT_EQ(u.notes[7], (Float4{69.0f / 127, 0.9f, 0.2f * 7, 1}));
    EXPECT_EQ(u.noteState[2], (Float4{1, 0, 0.25f, 1}));
    EXPECT_EQ(u.noteState[7], (Float4{0, 0.3f, 0.375f, 1}));
    EXPECT_EQ(u.upcoming[3], (Float4{0.4f, 0.6f, 1.5f, 1}));
    EXPECT_EQ(u.beat, 24.02f);
    EXPECT_EQ(u.signals[7], 0.1f);
}

// takeDue removes entries strictly before now + 0.5 * the second argument and returns them in time
// order, equal times in queue order: 0.75, then 1.0 as 2 and 4; entries it leaves keep their queue
// order.
TEST(PendingNotes, TakesWhatIsHeardBeforeTheMiddleOfTheFrameInTimeOrder) {
    PendingNotes pending;
    pending.queue = {{1.5, on(1)}, {1.0, on(2)}, {1.25, on(3)}, {1.0, on(4)}, {2.0, on(5)}, {0.75, on(6)}};
    // Cutoff 1.0 + 0.5 * 0.5 = 1.25: the note exactly at it stays.
    const auto due = pending.takeDue(1.0, 0.5);
    std::vector<int> notes;
    for (const Event& e : due) notes.push_back(e.note);
    EXPECT_EQ(notes, (std::vector<int>{6, 2, 4}));
    std::vector<int> left;
    for (const auto& entry : pending.queue) left.push_back(entry.event.note);
    EXPECT_EQ(left, (std::vector<int>{1, 3, 5}));
}

// 3840 ticks make one bar of four beats, 960 ticks per beat, and the pattern loops at that length.
ClipScheduler::Pattern oneBar(std::vector<ClipScheduler::Pattern::Step> steps) {
    ClipScheduler::Pattern pattern;
    pattern.lengthTicks = 3840;
    pattern.steps = std::move(steps);
    return pattern;
}

// Only note-ons are listed, measured forward from now around the loop: at beat 2.0, 1920 ticks,
// note 60 at tick 0 is 1920 ticks, 2 beats, ahead.
TEST(UpcomingNotes, CountsBeatsAroundTheLoop) {
    using Kind = ClipScheduler::Kind;
    const auto pattern = oneBar(
        {{0, Kind::noteOn, 60, 0.5f, 0}, {960, Kind::noteOff, 60, 0, 0}, {1920, Kind::noteOn, 64, 0.7f, 1}});
    struct Row {
        double beat;
        int count;
        std::vector<UpcomingNote> expected;
    };
    // The beat wraps into the loop: -1.0 is 2880 ticks, so 60 is 960 ticks away, 1 beat, and 64 is
    // 2880, 3 beats; 5.5 becomes 1.5, leaving 64 half a beat off.
    const Row rows[] = {
        {2.0, 4, {{60, 0.5f, 2.0}, {64, 0.7f, 4.0}}},  // a note exactly at now is one loop away
        {-1.0, 4, {{60, 0.5f, 1.0}, {64, 0.7f, 3.0}}}, // now = 2880 ticks
        {5.5, 1, {{64, 0.7f, 0.5}}},                   // beat 5.5 is 1.5 in the loop
        {0.0, 0, {}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.beat);
        EXPECT_EQ(upcomingNotes(pattern, row.count, row.beat), row.expected);
    }
    // A zero loop length yields no notes at all.
    auto empty = pattern;
    empty.lengthTicks = 0;
    EXPECT_TRUE(upcomingNotes(empty, 4, 1.0).empty());
}

// Notes are ordered by distance, 50 at tick 480 first, and the two at 960 keep their step order,
// 67 then 55.
TEST(UpcomingNotes, EqualDistancesKeepStepOrder) {
    using Kind = ClipScheduler::Kind;
    const auto pattern =
        oneBar({{960, Kind::noteOn, 67, 1, 2}, {960, Kind::noteOn, 55, 1, 0}, {480, Kind::noteOn, 50, 1, 0}});
    const auto notes = upcomingNotes(pattern, 4, 0.0);
    ASSERT_EQ(notes.size(), 3u);
    EXPECT_EQ(notes[0].pitch, 50);
    EXPECT_EQ(notes[1].pitch, 67);
    EXPECT_EQ(notes[2].pitch, 55);
}

} // namespace
} // namespace vl
