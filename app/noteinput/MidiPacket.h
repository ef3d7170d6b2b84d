// What reaches the MIDI router from a source, and what it reports after each packet.
//
// Threads: values; any thread.
#pragma once

#include "app/noteinput/NoteSet.h"

#include <cstdint>
#include <optional>
#include <variant>
#include <vector>

namespace vl {

// One packet from one source.
struct MidiPacket {
    using Bytes = std::vector<std::uint8_t>;  // a MIDI 1.0 byte stream
    using Words = std::vector<std::uint32_t>; // Universal MIDI Packet words

    // The most a packet carries: 64 words, or as many bytes. Longer input is cut there.
    static constexpr std::size_t maxWords = 64;
    static constexpr std::size_t maxBytes = maxWords * 4;

    std::int64_t source = 0;   // the source's identifier
    std::uint64_t hostTime = 0; // when it arrived, in host-clock nanoseconds; 0: no time stamp
    std::variant<Bytes, Words> payload;

    bool operator==(const MidiPacket&) const = default;
};

// The router's report after a packet, or after a source went away.
struct MidiActivity {
    std::int64_t source = 0;
    std::optional<NoteSet> sounding; // the notes sounding now, when the packet changed them

    bool operator==(const MidiActivity&) const = default;
};

} // namespace vl
