/*
 * Reads device MIDI into MidiMessage values. feed walks a byte stream one byte at a time and keeps
 * running status, a pending first data byte and a system-exclusive flag in the parser. Because
 * that state carries over, a message split across packets completes on the next call. parseWords
 * walks Universal MIDI Packet words, sizes each message with umpMessageWords, and reads MIDI 1.0
 * (type 2) and MIDI 2.0 (type 4) channel voice messages. The overloads that return a vector wrap
 * the ones that append.
 */
#include "app/noteinput/MidiParser.h"

#include <algorithm>
#include <array>

namespace vl {

void MidiParser::feed(std::span<const std::uint8_t> bytes, std::vector<MidiMessage>& messages) {
    for (const std::uint8_t b : bytes) {
        if (b >= 0xF8) continue; // real time: anywhere, changing nothing
        if (b >= 0x80) {
            // Any other status byte resets the state: 0xF0 enters system exclusive and every other
            // status leaves it. A channel status becomes the running status, and 0xF0..0xF7 clear
            // it. A pending data byte is discarded.
            inSysEx = b == 0xF0;
            // System common messages, and the start and end of system exclusive, cancel running status.
            status = b < 0xF0 ? b : 0;
            count = 0;
            continue;
        }
        // Data bytes inside system exclusive, or with no running status, are skipped.
        if (inSysEx || status == 0) continue;
        const std::uint8_t high = status & 0xF0;
        const std::uint8_t channel = status & 0x0F;
        if (count == 0) {
            // Program change and channel pressure have one data byte, which is dropped.
            if (high == 0xC0 || high == 0xD0) continue;
            first = b;
            count = 1;
            continue;
        }
        // The count goes back to 0 but the status stays (running status), so 90 3C 40 3E 40 gives
        // two note-ons.
        count = 0;
        switch (high) {
        case 0x90:
            // A note-on with velocity 0 is read as a note-off.
            messages.push_back(b > 0 ? MidiMessage::noteOn(channel, first, b) : MidiMessage::noteOff(channel, first));
            break;
        case 0x80: messages.push_back(MidiMessage::noteOff(channel, first)); break;
        case 0xB0: messages.push_back(MidiMessage::controlChange(channel, first, b)); break;
        // The second data byte is the high seven bits and the first the low seven: 00 40 gives
        // 64*128 + 0 = 8192, the centre.
        case 0xE0: messages.push_back(MidiMessage::pitchBend(channel, std::uint16_t(b * 128 + first))); break;
        default: break; // polyphonic pressure
        }
    }
}

std::vector<MidiMessage> MidiParser::feed(std::span<const std::uint8_t> bytes) {
    std::vector<MidiMessage> messages;
    feed(bytes, messages);
    return messages;
}

int umpMessageWords(std::uint8_t type) {
    static constexpr std::array<int, 16> words = {1, 1, 1, 2, 2, 4, 1, 1, 2, 2, 2, 3, 3, 4, 4, 4};
    // The type is masked to 0..15, so any byte indexes within the 16 entries.
    return words[type & 0x0F];
}

void parseWords(std::span<const std::uint32_t> words, std::vector<MidiMessage>& messages) {
    std::size_t index = 0;
    while (index < words.size()) {
        const std::uint32_t w = words[index];
        const auto type = std::uint8_t(w >> 28);
        const auto length = std::size_t(umpMessageWords(type));
        // With 3 words left and a 4-word message, reading stops there.
        if (words.size() - index < length) break; // cut short: dropped with the rest
        const auto opcode = std::uint8_t((w >> 20) & 0x0F);
        const auto channel = std::uint8_t((w >> 16) & 0x0F);
        const auto index7 = std::uint8_t((w >> 8) & 0x7F);
        const auto data7 = std::uint8_t(w & 0x7F);
        if (type == 0x2) {
            switch (opcode) {
            case 0x8: messages.push_back(MidiMessage::noteOff(channel, index7)); break;
            case 0x9:
                messages.push_back(data7 > 0 ? MidiMessage::noteOn(channel, index7, data7)
                                             : MidiMessage::noteOff(channel, index7));
                break;
            case 0xB: messages.push_back(MidiMessage::controlChange(channel, index7, data7)); break;
            // Same order as the byte stream: the index field holds the low seven bits and the data
            // field the high seven.
            case 0xE: messages.push_back(MidiMessage::pitchBend(channel, std::uint16_t(data7 * 128 + index7))); break;
            default: break;
            }
        } else if (type == 0x4) {
            // Reading the second word stays in range, because the length check above passed for
            // this type.
            const std::uint32_t second = words[index + 1];
            switch (opcode) {
            case 0x8: messages.push_back(MidiMessage::noteOff(channel, index7)); break;
            case 0x9:
                // The top 7 bits of the 16-bit velocity, never 0: a MIDI 2.0 note-on always starts a note.
                messages.push_back(MidiMessage::noteOn(channel, index7, std::max<std::uint8_t>(1, std::uint8_t(second >> 25))));
                break;
            // The controller value is the top 7 bits of the 32-bit value.
            case 0xB: messages.push_back(MidiMessage::controlChange(channel, index7, std::uint8_t(second >> 25))); break;
            // The bend is the top 14 bits of the 32-bit value: 0x80000000 >> 18 gives 8192, the
            // centre.
            case 0xE: messages.push_back(MidiMessage::pitchBend(channel, std::uint16_t(second >> 18))); break;
            default: break;
            }
        }
        // Messages of any other type are skipped whole by their length.
        index += length;
    }
}

std::vector<MidiMessage> parseWords(std::span<const std::uint32_t> words) {
    std::vector<MidiMessage> messages;
    parseWords(words, messages);
    return messages;
}

} // namespace vl
