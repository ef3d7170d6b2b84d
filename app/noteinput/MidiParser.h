// MIDI from devices, read into channel messages. Two readers: MidiParser follows a MIDI 1.0 byte
// stream of one source with running status, across packets, ignoring real-time bytes wherever they
// fall and the inside of system-exclusive messages; parseWords reads the Universal MIDI Packet
// words of one packet (MIDI 1.0 and MIDI 2.0 channel voice messages). Only notes, controllers and
// bend come out; program change, pressure and everything else is dropped. Device bytes are
// untrusted: any input reads without fault.
//
// Threads: values; any thread.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace vl {

// One channel message. The channel is kept but the note input plays every channel alike.
struct MidiMessage {
    enum class Kind : std::uint8_t {
        noteOn,        // note, velocity 1..127 (a velocity of 0 is a noteOff)
        noteOff,       // note; the release velocity is not kept
        controlChange, // controller, value 0..127
        pitchBend,     // bend 0..16383, 8192 the centre
    };
    Kind kind = Kind::noteOn;
    std::uint8_t channel = 0; // 0..15
    std::uint8_t number = 0;  // the note or the controller
    std::uint8_t value = 0;   // the velocity or the controller's value
    std::uint16_t bend = 0;   // pitchBend only

    static MidiMessage noteOn(std::uint8_t channel, std::uint8_t note, std::uint8_t velocity) {
        return {Kind::noteOn, channel, note, velocity, 0};
    }
    static MidiMessage noteOff(std::uint8_t channel, std::uint8_t note) { return {Kind::noteOff, channel, note, 0, 0}; }
    static MidiMessage controlChange(std::uint8_t channel, std::uint8_t controller, std::uint8_t value) {
        return {Kind::controlChange, channel, controller, value, 0};
    }
    static MidiMessage pitchBend(std::uint8_t channel, std::uint16_t bend) { return {Kind::pitchBend, channel, 0, 0, bend}; }

    bool operator==(const MidiMessage&) const = default;
};

// The byte-stream state of one source. A new parser has no running status.
struct MidiParser {
    std::uint8_t status = 0; // running status: a channel status 0x80..0xEF, or 0 for none
    std::uint8_t first = 0;  // the first data byte of a two-byte message in progress
    int count = 0;           // data bytes of the message in progress: 0 or 1
    bool inSysEx = false;    // inside a system-exclusive message

    // Reads the bytes, appending the messages they complete to `messages`; the state carries over
    // to the next packet of the same source.
    void feed(std::span<const std::uint8_t> bytes, std::vector<MidiMessage>& messages);
    // The same, into a new list.
    std::vector<MidiMessage> feed(std::span<const std::uint8_t> bytes);

    bool operator==(const MidiParser&) const = default;
};

// Appends the messages of one packet of Universal MIDI Packet words to `messages`. A message cut
// short at the end of the packet, and everything after it, is dropped. Stateless.
void parseWords(std::span<const std::uint32_t> words, std::vector<MidiMessage>& messages);
std::vector<MidiMessage> parseWords(std::span<const std::uint32_t> words);

// How many words a Universal MIDI Packet message of the type (the top four bits of its first
// word, 0..15) takes.
int umpMessageWords(std::uint8_t type);

} // namespace vl
