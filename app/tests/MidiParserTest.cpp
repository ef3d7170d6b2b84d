/*
 * Tests the MIDI input decoding. A MidiParser turns raw MIDI 1.0 byte packets into MidiMessage
 * values and keeps running status and any half-read message between feeds. parseWords decodes
 * Universal MIDI Packet words into the same messages, and MidiPerformance maps velocity and
 * pitch-bend values to engine units. The byte and word tests are table-driven: each case lists its
 * input and the exact message list expected, so an extra or a missing message fails the
 * comparison.
 */
#include "app/noteinput/MidiParser.h"
#include "app/noteinput/MidiPerformance.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vl {
namespace {

using M = MidiMessage;

// ---- Byte streams ---------------------------------------------------------------------------------

struct ByteCase {
    const char* name;
    // All packets of a case go to one parser in order, so a message begun in one packet can be
    // finished by a later one.
    std::vector<std::vector<std::uint8_t>> packets; // of one source, in order
    std::vector<MidiMessage> expected;
};

class ByteStream : public testing::TestWithParam<ByteCase> {};

// One vector gathers the output of every feed, so the expected list must match the messages in the
// order their last bytes arrive.
TEST_P(ByteStream, ReadsTheMessagesItsBytesComplete) {
    MidiParser parser;
    std::vector<MidiMessage> messages;
    for (const auto& packet : GetParam().packets) parser.feed(packet, messages);
    EXPECT_EQ(messages, GetParam().expected);
}

// Running status lets data pairs reuse the last status: 0x90 then 3C 64, 3E 50 gives note 60
// velocity 100 and note 62 velocity 80, and velocity 0 reads as a note-off. Bytes 0xF8 and above
// are real-time and pass through mid-message without effect. SysEx and system common bytes (0xF0,
// 0xF1) clear running status, so later data bytes are dropped. Program change, channel and
// polyphonic pressure yield no message, and a new status byte inside a message discards the
// partial one.
INSTANTIATE_TEST_SUITE_P(
    Cases, ByteStream,
    testing::Values(
        ByteCase{"RunningStatus", {{0x90, 0x3C, 0x64, 0x3E, 0x50}}, {M::noteOn(0, 60, 100), M::noteOn(0, 62, 80)}},
        ByteCase{"RunningStatusNoteOffAsVelocityZero",
                 {{0x90, 0x3C, 0x64, 0x3E, 0x50, 0x3C, 0x00}},
                 {M::noteOn(0, 60, 100), M::noteOn(0, 62, 80), M::noteOff(0, 60)}},
        ByteCase{"ClockInsideAMessage", {{0x90, 0x3C, 0xF8, 0x64}}, {M::noteOn(0, 60, 100)}},
        ByteCase{"EveryRealTimeByteAnywhere", {{0xFA, 0x95, 0xFE, 0x3C, 0xFF, 0x64, 0xFC}}, {M::noteOn(5, 60, 100)}},
        ByteCase{"DataAfterSysExHasNoRunningStatus", {{0x90, 0x30, 0x40, 0xF0, 0x01, 0x02, 0xF7, 0x3C, 0x40}},
                 {M::noteOn(0, 48, 64)}},
        ByteCase{"SysExWithAClockInsideThenANote", {{0xF0, 0x3C, 0xF8, 0x40, 0x90, 0x3C, 0x40}},
                 {M::noteOn(0, 60, 64)}},
        ByteCase{"ProgramChangeDropsItsByteUnderRunningStatus", {{0xC0, 0x05, 0x3C}}, {}},
        ByteCase{"ProgramChangeThenANote", {{0xC0, 0x05, 0x90, 0x3C, 0x40}}, {M::noteOn(0, 60, 64)}},
        ByteCase{"ChannelPressureDropped", {{0xD3, 0x40, 0x41, 0x42}}, {}},
        ByteCase{"PolyphonicPressureGivesNothing", {{0xA0, 0x3C, 0x40, 0x3D, 0x41}}, {}},
        ByteCase{"SystemCommonCancelsRunningStatus", {{0x90, 0x3C, 0x40, 0xF1, 0x10, 0x3C, 0x40}},
                 {M::noteOn(0, 60, 64)}},
        ByteCase{"NoteOffWithReleaseVelocity", {{0x8F, 0x3C, 0x7F}}, {M::noteOff(15, 60)}},
        ByteCase{"ControllerAndBend", {{0xB2, 0x01, 0x40, 0xE2, 0x00, 0x40, 0x7F, 0x7F}},
                 {M::controlChange(2, 1, 64), M::pitchBend(2, 8192), M::pitchBend(2, 16383)}},
        ByteCase{"MessageSplitAcrossPackets", {{0x90, 0x3C}, {0x64}, {0x3E}, {0x50}},
                 {M::noteOn(0, 60, 100), M::noteOn(0, 62, 80)}},
        ByteCase{"StatusInTheMiddleRestartsTheMessage", {{0x90, 0x3C, 0x80, 0x3D, 0x00}}, {M::noteOff(0, 61)}},
        ByteCase{"DataWithoutStatus", {{0x3C, 0x40, 0x00}}, {}}),
    [](const auto& info) { return std::string(info.param.name); });

// Running status and partial messages live in each parser, so a lone data byte sent to a fresh
// parser yields nothing. The closing equality pins the first parser's whole state after its note
// completes, with status 0x90 still kept for running status.
TEST(ByteStream, ParsersOfTwoSourcesKeepTheirOwnState) {
    MidiParser first;
    MidiParser second;
    // This feed overload returns the messages instead of appending to a caller's vector.
    EXPECT_TRUE(first.feed(std::vector<std::uint8_t>{0x90, 0x3C}).empty());
    EXPECT_TRUE(second.feed(std::vector<std::uint8_t>{0x64}).empty()) << "no running status of its own";
    EXPECT_EQ(first.feed(std::vector<std::uint8_t>{0x64}), std::vector<MidiMessage>{M::noteOn(0, 60, 100)});
    EXPECT_EQ(first, (MidiParser{0x90, 0x3C, 0, false}));
}

// ---- Universal MIDI Packet words ----------------------------------------------------------------

struct WordCase {
    const char* name;
    std::vector<std::uint32_t> words;
    std::vector<MidiMessage> expected;
};

class Words : public testing::TestWithParam<WordCase> {};

TEST_P(Words, ReadTheChannelVoiceMessages) {
    EXPECT_EQ(parseWords(GetParam().words), GetParam().expected);
}

// The top nibble of the first word is the message type. Type 2 is a one-word MIDI 1.0 channel
// voice message, and its group nibble is ignored. Type 4 is a two-word MIDI 2.0 message whose
// 16-bit velocity is scaled to seven bits: 0xFFFF gives 127, 0x8000 gives 64, and 0 is raised to 1
// so the note still sounds. Controllers keep the top 7 bits and bend the top 14 of the 32-bit
// value, so 0x80000000 gives 8192. A message with too few words left is dropped. Other types are
// stepped over by length, so the words inside a type-5 message are never read as notes.
INSTANTIATE_TEST_SUITE_P(
    Cases, Words,
    testing::Values(
        WordCase{"Midi1NoteOnOffAndZeroVelocity", {0x20913C64, 0x20813C40, 0x20923E00},
                 {M::noteOn(1, 60, 100), M::noteOff(1, 60), M::noteOff(2, 62)}},
        WordCase{"Midi1ControllerAndBend", {0x2FBF0140, 0x20E00040, 0x20E07F7F},
                 {M::controlChange(15, 1, 64), M::pitchBend(0, 8192), M::pitchBend(0, 16383)}},
        WordCase{"GroupIgnored", {0x2B903C64}, {M::noteOn(0, 60, 100)}},
        WordCase{"Midi2NoteOnVelocityZeroStillPlays", {0x40903C00, 0x00000000}, {M::noteOn(0, 60, 1)}},
        WordCase{"Midi2FullVelocity", {0x40903C00, 0xFFFF0000}, {M::noteOn(0, 60, 127)}},
        WordCase{"Midi2HalfVelocity", {0x40903C00, 0x80000000}, {M::noteOn(0, 60, 64)}},
        WordCase{"Midi2NoteOff", {0x40853C00, 0x12340000}, {M::noteOff(5, 60)}},
        WordCase{"Midi2ControllerTopSevenBits", {0x40B04000, 0xFFFFFFFF}, {M::controlChange(0, 64, 127)}},
        WordCase{"Midi2BendTopFourteenBits", {0x40E00000, 0x80000000, 0x40E00000, 0xFFFFFFFF},
                 {M::pitchBend(0, 8192), M::pitchBend(0, 16383)}},
        WordCase{"Midi2ProgramChangeAndPressureGiveNothing", {0x40C00000, 0x05000000, 0x40D00000, 0xFFFFFFFF}, {}},
        WordCase{"LastMessageCutShort", {0x20903C64, 0x40903E00}, {M::noteOn(0, 60, 100)}},
        WordCase{"TypeFiveSkippedByItsLength", {0x50000000, 0x20903C64, 0x00000000, 0x00000000, 0x20903E64},
                 {M::noteOn(0, 62, 100)}},
        WordCase{"UtilityAndSystemSkipped", {0x00000000, 0x10F80000, 0x30000000, 0x00000000, 0x20903C64},
                 {M::noteOn(0, 60, 100)}},
        WordCase{"EmptyPacket", {}, {}}),
    [](const auto& info) { return std::string(info.param.name); });

// Words per message by type nibble; this is how parseWords steps over types it does not decode.
TEST(Words, MessageLengthsByType) {
    const int expected[16] = {1, 1, 1, 2, 2, 4, 1, 1, 2, 2, 2, 3, 3, 4, 4, 4};
    for (int type = 0; type < 16; ++type) EXPECT_EQ(umpMessageWords(std::uint8_t(type)), expected[type]) << type;
}

// ---- Values -------------------------------------------------------------------------------------

TEST(MidiValues, VelocityCurve) {
    // The curve is not linear: 64 of 127 gives about 0.598, not 0.504, and 0 maps to silence.
    const std::pair<int, float> cases[] = {{1, 0.0264f}, {64, 0.5981f}, {100, 0.8359f}, {127, 1.0f}, {0, 0.0f}};
    for (const auto& [velocity, expected] : cases)
        EXPECT_NEAR(MidiPerformance::velocityCurve(std::uint8_t(velocity)), expected, 5e-5) << velocity;
    EXPECT_EQ(MidiPerformance::velocityCurve(200), 1.0f) << "past 127 counts as 127";
}

TEST(MidiValues, BendOfTwoSemitonesEachWay) {
    // 8192 is centre. The lower half spans 8192 steps and the upper half 8191 steps, so both ends
    // land exactly on two semitones. For example 12288 gives 4096 × 2 / 8191 ≈ 1.000122, while
    // 4096 below centre gives exactly −1.
    const std::pair<int, double> cases[] = {{0, -2.0},         {8192, 0.0}, {16383, 2.0}, {4096, -1.0},
                                            {12288, 1.000122}, {8191, -2.0 / 8192}, {8193, 2.0 / 8191}};
    for (const auto& [bend, semitones] : cases)
        EXPECT_NEAR(MidiPerformance::bendSemitones(std::uint16_t(bend)), semitones, 1e-6) << bend;
    // The ends are checked for exact equality, and a value past 16383 is clamped.
    EXPECT_EQ(MidiPerformance::bendSemitones(0), -2.0f);
    EXPECT_EQ(MidiPerformance::bendSemitones(16383), 2.0f);
    EXPECT_EQ(MidiPerformance::bendSemitones(20000), 2.0f) << "past 16383 counts as 16383";
}

} // namespace
} // namespace vl
