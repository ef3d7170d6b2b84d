/*
 * Tests MidiRouter, which runs only on its own queue. It passes each source's packets, whether
 * bytes or UMP words, through that source's MidiParser, tracks held and sustained notes, pedal,
 * bend and modulation in a MidiPerformance, and turns each change into a call on the rig's current
 * engine. The RouterRig fixture returns the engine calls of one packet as strings such as "noteOn
 * 60 0.8359 @-1": the note, the curved velocity and the sample time, where -1 means no time. It
 * also keeps one activity report per packet. Packet times are checked separately through
 * MidiRouter::sampleTime against a RecordingEngine clock.
 */
#include "MidiFixtures.h"
#include "app/noteinput/MidiRouter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace vl {
namespace {

using fixtures::bytes;
using fixtures::RecordingEngine;
using fixtures::RouterRig;
using fixtures::words;
using Calls = std::vector<std::string>;

// ---- Performance: a run of packets and the calls each one makes --------------------------------

struct Step {
    // All steps share one rig, and calls lists only the engine calls that this packet causes.
    std::vector<std::uint8_t> packet;
    Calls calls;
};

struct PerformanceCase {
    const char* name;
    std::vector<Step> steps;
};

class Performance : public testing::TestWithParam<PerformanceCase> {};

// After every step a note may be held or sustained but never both: a key released under the pedal
// moves to sustained, and striking it again moves it back to held.
TEST_P(Performance, PacketsMakeTheseEngineCalls) {
    RouterRig rig;
    int index = 0;
    for (const Step& step : GetParam().steps) EXPECT_EQ(rig.handle(bytes(step.packet)), step.calls) << "packet " << index++;
    const MidiPerformance performance = rig.performance();
    bool overlap = false;
    performance.held.forEach([&](std::uint8_t note) { overlap = overlap || performance.sustained.contains(note); });
    EXPECT_FALSE(overlap) << "a note both held and sustained";
}

// Controller 64 at 64 or more is pedal down. An off under the pedal sends nothing, and pedal up
// sends it. Controller 121 first ends sustained notes in ascending order, then zeroes bend and
// modulation, and held notes stay. Controllers 123 and 120 end held and sustained notes but leave
// bend. An off for a note not held, such as a velocity-0 note-on, does nothing. A repeated note-on
// is sent without an off. Bend bytes 0, 0x20 make 4096, or −1 semitone. Modulation is value/127,
// so 64 gives 0.5039. Channel is ignored.
INSTANTIATE_TEST_SUITE_P(
    Cases, Performance,
    testing::Values(
        PerformanceCase{"VelocitiesOnTheCurve",
                        {{{0x90, 60, 64, 61, 1, 62, 127}, {"noteOn 60 0.5981 @-1", "noteOn 61 0.0264 @-1", "noteOn 62 1 @-1"}}}},
        PerformanceCase{"PedalKeepsAReleasedNoteUntilItGoesUp",
                        {{{0xB0, 64, 127}, {}},
                         {{0x90, 60, 100}, {"noteOn 60 0.8359 @-1"}},
                         {{0x80, 60, 0}, {}},
                         {{0xB0, 64, 0}, {"noteOff 60 @-1"}},
                         {{0xB0, 64, 0}, {}}}},
        PerformanceCase{"NoteStruckAgainUnderThePedalIsNotReleasedByIt",
                        {{{0xB0, 64, 100, 0x90, 60, 100, 0x80, 60, 0}, {"noteOn 60 0.8359 @-1"}},
                         {{0x90, 60, 64}, {"noteOn 60 0.5981 @-1"}},
                         {{0xB0, 64, 0}, {}},
                         {{0x80, 60, 0}, {"noteOff 60 @-1"}}}},
        PerformanceCase{"PedalThresholdIsSixtyFour",
                        {{{0xB0, 64, 63, 0x90, 60, 100, 0x80, 60, 0}, {"noteOn 60 0.8359 @-1", "noteOff 60 @-1"}},
                         {{0xB0, 64, 64, 0x90, 60, 100, 0x80, 60, 0}, {"noteOn 60 0.8359 @-1"}}}},
        PerformanceCase{"ResetAllControllersReleasesThenBendThenModulation",
                        {{{0xB0, 1, 127, 0xE0, 0, 0x60, 0xB0, 64, 127}, {"mod 1 @-1", "bend 1.0001 @-1"}},
                         {{0x90, 64, 100, 60, 100, 0x80, 60, 0, 64, 0}, {"noteOn 64 0.8359 @-1", "noteOn 60 0.8359 @-1"}},
                         {{0xB0, 121, 0}, {"noteOff 60 @-1", "noteOff 64 @-1", "bend 0 @-1", "mod 0 @-1"}}}},
        PerformanceCase{"ResetWithThePedalUpKeepsHeldNotes",
                        {{{0x90, 60, 100}, {"noteOn 60 0.8359 @-1"}},
                         {{0xB0, 121, 0}, {"bend 0 @-1", "mod 0 @-1"}},
                         {{0x80, 60, 0}, {"noteOff 60 @-1"}}}},
        PerformanceCase{"AllNotesOffEndsHeldAndSustainedButKeepsBend",
                        {{{0xE0, 0, 0x20, 0x90, 67, 100, 0xB0, 64, 127, 0x90, 62, 100, 0x80, 62, 0},
                          {"bend -1 @-1", "noteOn 67 0.8359 @-1", "noteOn 62 0.8359 @-1"}},
                         {{0xB0, 123, 0}, {"noteOff 62 @-1", "noteOff 67 @-1"}},
                         {{0x80, 67, 0, 0xB0, 64, 0}, {}}}},
        PerformanceCase{"AllSoundOffAsAllNotesOff",
                        {{{0x90, 50, 100, 0xB0, 64, 127, 120, 0}, {"noteOn 50 0.8359 @-1", "noteOff 50 @-1"}},
                         {{0x90, 51, 100, 0x80, 51, 0}, {"noteOn 51 0.8359 @-1", "noteOff 51 @-1"}}}},
        PerformanceCase{"NoteOffOfANoteNotHeldDoesNothing", {{{0x80, 60, 0, 0x90, 61, 0}, {}}}},
        PerformanceCase{"NoteOnOfASoundingNoteComesWithoutAnOff",
                        {{{0x90, 60, 100, 60, 50}, {"noteOn 60 0.8359 @-1", "noteOn 60 0.497 @-1"}}}},
        PerformanceCase{"BendValues",
                        {{{0xE0, 0, 0, 0, 0x40, 0x7F, 0x7F, 0, 0x20, 0, 0x60},
                          {"bend -2 @-1", "bend 0 @-1", "bend 2 @-1", "bend -1 @-1", "bend 1.0001 @-1"}}}},
        PerformanceCase{"ModulationAndOtherControllers",
                        {{{0xB0, 1, 127, 1, 0, 7, 100, 2, 64, 1, 64}, {"mod 1 @-1", "mod 0 @-1", "mod 0.5039 @-1"}}}},
        PerformanceCase{"EveryChannelPlaysAlike",
                        {{{0x93, 60, 100, 0x8C, 60, 0}, {"noteOn 60 0.8359 @-1", "noteOff 60 @-1"}}}},
        PerformanceCase{"ProgramChangeAndPressureIgnored", {{{0xC0, 5, 0xD0, 100, 0xA0, 60, 100}, {}}}}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- Packets and sources ------------------------------------------------------------------------

TEST(MidiRouter, AMessageSplitAcrossPacketsOfOneSourceIsCompletedButNotAcrossTwoSources) {
    // The second argument of bytes is the source. Source 2 has its own parser, so its lone
    // velocity byte completes nothing. Source 1's parser keeps 0x90, so 62 80 is a new note, and
    // velocity 80 maps to 0.7071.
    RouterRig rig;
    EXPECT_EQ(rig.handle(bytes({0x90, 60}, 1)), Calls{});
    EXPECT_EQ(rig.handle(bytes({100}, 2)), Calls{}) << "the other source has no running status";
    EXPECT_EQ(rig.handle(bytes({100}, 1)), Calls{"noteOn 60 0.8359 @-1"});
    EXPECT_EQ(rig.handle(bytes({62, 80}, 1)), Calls{"noteOn 62 0.7071 @-1"}) << "running status kept";
}

TEST(MidiRouter, WordPacketsPlayToo) {
    RouterRig rig;
    // Velocity 0 in a MIDI 2.0 note-on is raised to 1 (0.0264). The last word starts a two-word
    // note-off with no second word, so no call follows it.
    EXPECT_EQ(rig.handle(words({0x40903C00, 0x00000000, 0x40903E00, 0xFFFF0000, 0x20903F64, 0x40804000})),
              (Calls{"noteOn 60 0.0264 @-1", "noteOn 62 1 @-1", "noteOn 63 0.8359 @-1"}));
}

// Each packet yields exactly one report with its source, even a clock byte or an empty packet. The
// sounding set is filled only when it differs from the last one. An off followed by an on of the
// same note leaves {60, 64}. Key 64 released under the pedal still sounds, so only pedal up
// changes the set to {60}.
TEST(MidiRouter, EveryPacketReportsOnceAndOnlyAChangeCarriesTheSoundingNotes) {
    RouterRig rig;
    rig.handle(bytes({0x90, 60, 100, 64, 100}, 7));
    rig.handle(bytes({0xF8}, 7));
    rig.handle(bytes({}, 8));
    rig.handle(bytes({0x80, 60, 0, 0x90, 60, 90}, 7)); // off and on again: the same notes
    rig.handle(bytes({0xB0, 64, 127, 0x80, 64, 0}, 8)); // sustained: still sounding
    rig.handle(bytes({0xB0, 64, 0}, 8));
    const std::vector<MidiActivity> expected = {{7, NoteSet{60, 64}}, {7, std::nullopt}, {8, std::nullopt},
                                                {7, std::nullopt},    {8, std::nullopt}, {8, NoteSet{60}}};
    EXPECT_EQ(rig.reports, expected);
}

// Removing source 2 ends the sounding notes of both sources, sends the offs in ascending order and
// lifts the pedal. Its parser resets, so the note-on 62 still waiting for its velocity is lost.
// The removed source gets a final report with an empty set.
TEST(MidiRouter, ARemovedSourceEndsEverySoundingNoteAndForgetsItsParser) {
    RouterRig rig;
    rig.handle(bytes({0x90, 67, 100}, 1));
    rig.handle(bytes({0xB0, 64, 127, 0x90, 60, 100, 0x80, 60, 0, 0x90, 62}, 2)); // 62 waits for its velocity
    EXPECT_EQ(rig.remove(2), (Calls{"noteOff 60 @-1", "noteOff 67 @-1"})) << "the notes of every source";
    EXPECT_EQ(rig.reports.back(), (MidiActivity{2, NoteSet{}}));
    const MidiPerformance performance = rig.performance();
    EXPECT_TRUE(performance.sounding().empty());
    EXPECT_FALSE(performance.pedalDown);
    // Router state is read through queue.sync because the router may be touched only on its queue.
    EXPECT_EQ(rig.queue.sync([&] { return rig.router.parser(2); }), MidiParser{});
    EXPECT_EQ(rig.handle(bytes({100}, 2)), Calls{}) << "the half message is gone with the parser";
    EXPECT_EQ(rig.handle(bytes({0x80, 67, 0}, 1)), Calls{}) << "67 ended already";
}

// At the moment of the swap, 60 is held and 55 is sustained. The swap sends nothing at once. The
// next packet first brings the new engine to the current bend and modulation, then plays the note,
// and the old engine receives offs for the notes it was playing.
TEST(MidiRouter, ChangingTheEngineEndsTheNotesOnTheOldOneAndCarriesBendAndModulation) {
    RouterRig rig;
    const auto first = rig.engine;
    rig.handle(bytes({0xB0, 1, 64, 0xE0, 0, 0x60, 0x90, 60, 100, 0xB0, 64, 127, 0x90, 55, 100, 0x80, 55, 0}));
    const auto second = std::make_shared<RecordingEngine>();
    rig.queue.sync([&] { rig.engine = second; });
    EXPECT_EQ(rig.handle(bytes({0x90, 67, 100})), (Calls{"bend 1.0001 @-1", "mod 0.5039 @-1", "noteOn 67 0.8359 @-1"}));
    EXPECT_EQ(first->take(), (Calls{"noteOff 55 @-1", "noteOff 60 @-1"}));
    // The notes are still held and sustained: their offs go to the new engine.
    EXPECT_EQ(rig.handle(bytes({0x80, 60, 0, 0xB0, 64, 0})), (Calls{"noteOff 55 @-1", "noteOff 60 @-1"}));
    EXPECT_EQ(first->take(), Calls{});
}

// The old engine expires as soon as the rig drops it, so the router does not keep it alive. The
// new engine receives no bend or modulation call because both are at rest.
TEST(MidiRouter, AnEngineThatIsGoneGetsNothingAndOneAtRestGetsNoBend) {
    RouterRig rig;
    rig.handle(bytes({0x90, 60, 100}));
    std::weak_ptr<RecordingEngine> gone = rig.engine;
    rig.queue.sync([&] { rig.engine = std::make_shared<RecordingEngine>(); });
    EXPECT_TRUE(gone.expired());
    EXPECT_EQ(rig.handle(bytes({0x90, 62, 100})), Calls{"noteOn 62 0.8359 @-1"}) << "bend and modulation at rest";
}

// ---- Sample times -------------------------------------------------------------------------------

struct TimeCase {
    const char* name;
    // The stamp pairs a sample time with a host time (48000 at 10 s below). now is the engine's
    // current sample and rate is frames per second; expected is the sample time, or -1.
    std::optional<MidiEngine::TimeStamp> stamp;
    std::int64_t now;
    std::uint64_t hostTime;
    double rate;
    std::int64_t expected;
};

class PacketTime : public testing::TestWithParam<TimeCase> {};

// The result is the stamp's sample plus the host-time distance in frames, rounded half away from
// zero and clamped to between now and now plus one second. For example, 10 ms at 48 kHz gives
// 48000 + 480 = 48480. Host time 0, no stamp, or a zero or NaN rate gives -1.
TEST_P(PacketTime, IsPlacedOnTheEnginesClockWithinNowAndOneSecondAhead) {
    RecordingEngine engine;
    engine.stamp = GetParam().stamp;
    engine.now = GetParam().now;
    engine.rate = GetParam().rate;
    EXPECT_EQ(MidiRouter::sampleTime(GetParam().hostTime, engine), GetParam().expected);
}

// Host times in these cases are nanoseconds.
constexpr std::uint64_t second = 1'000'000'000;
const MidiEngine::TimeStamp stamp{48000, 10 * second};

// 10 µs at 48 kHz is 0.48 frame, which rounds to 48000, and 20 µs is 0.96 frame, which rounds to
// 48001. At a rate of 44100.9, one second ahead is 44100 frames. Times in the past become now, and
// extreme host times clamp without overflow.
INSTANTIATE_TEST_SUITE_P(
    Cases, PacketTime,
    testing::Values(
        TimeCase{"NoTimeStamp", stamp, 48000, 0, 48000, -1},
        TimeCase{"BeforeTheFirstRender", std::nullopt, 0, 10 * second, 48000, -1},
        TimeCase{"TenMillisecondsAfterTheStamp", stamp, 48000, 10 * second + 10'000'000, 48000, 48480},
        TimeCase{"RoundedDownToTheNearestFrame", stamp, 48000, 10 * second + 10'000, 48000, 48000},
        TimeCase{"RoundedUpToTheNearestFrame", stamp, 48000, 10 * second + 20'000, 48000, 48001},
        TimeCase{"HalfAFrameRoundsAwayFromZero", stamp, 48000, 10 * second + 31'250, 16000, 48001},
        TimeCase{"HalfAFrameBackRoundsAwayFromZero", stamp, 47000, 10 * second - 31'250, 16000, 47999},
        TimeCase{"TwoSecondsAheadIsOneSecondAhead", stamp, 48000, 12 * second, 48000, 96000},
        TimeCase{"OneSecondAheadAtAnotherRate", stamp, 48000, 12 * second, 44100.9, 48000 + 44100},
        TimeCase{"InThePastIsNow", stamp, 50000, 9 * second, 48000, 50000},
        TimeCase{"StampedBeforeNowButPlacedAfterIt", stamp, 48100, 10 * second + 5'000'000, 48000, 48240},
        TimeCase{"FarFutureDoesNotOverflow", stamp, 48000, ~std::uint64_t(0) / 2, 48000, 96000},
        TimeCase{"FarPastDoesNotOverflow", MidiEngine::TimeStamp{48000, std::uint64_t(1) << 62}, 48000, 1, 48000, 48000},
        TimeCase{"NoRateNoTime", stamp, 48000, 11 * second, 0, -1},
        TimeCase{"NotANumberRateNoTime", stamp, 48000, 11 * second, std::nan(""), -1}),
    [](const auto& info) { return std::string(info.param.name); });

// 1 ms after a stamp at sample 1000 lands on 1048, so every call from the packet carries @1048. A
// host time before the stamp clamps to now, 1000.
TEST(MidiRouter, EveryActionOfAPacketSharesItsSampleTime) {
    RouterRig rig;
    rig.engine->stamp = MidiEngine::TimeStamp{1000, 5 * second};
    rig.engine->now = 1000;
    EXPECT_EQ(rig.handle(bytes({0x90, 60, 100, 0xB0, 1, 127}, 1, 5 * second + 1'000'000)),
              (Calls{"noteOn 60 0.8359 @1048", "mod 1 @1048"}));
    EXPECT_EQ(rig.handle(bytes({0xB0, 123, 0}, 1, 3 * second)), Calls{"noteOff 60 @1000"});
}

// ---- Threads ------------------------------------------------------------------------------------

TEST(MidiRouterDeathTest, RunsOnlyOnItsQueue) {
    // The threadsafe style runs each death statement in a re-executed child process, which suits a
    // rig that owns a queue thread. Each block calls the router directly, off its queue, and must
    // abort with the matching message.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(
        {
            RouterRig rig;
            rig.router.handle(bytes({0x90, 60, 100}));
        },
        "the MIDI router handles packets only on its queue");
    EXPECT_DEATH(
        {
            RouterRig rig;
            rig.router.sourceRemoved(1);
        },
        "the MIDI router forgets sources only on its queue");
}

} // namespace
} // namespace vl
