// Feeds arbitrary bytes, as device packets of two sources, to the MIDI byte-stream reader and plays
// what it reads on a performance. Whatever the bytes: every message is well formed (channel, note,
// controller and values in their ranges, no note-on of velocity 0), the parser's state stays valid,
// cutting a source's stream into packets anywhere reads the same messages as the stream whole, and
// the performance never holds and sustains one note at once, ends only notes that sounded, and
// keeps its bend within ±2 semitones, its modulation and velocities within 0..1.
#include "app/noteinput/MidiParser.h"
#include "app/noteinput/MidiPerformance.h"

#include "testsupport/FuzzTarget.h"

#include <algorithm>
#include <cstdint>
#include <vector>

namespace {

constexpr const char* target = "midi_bytes_fuzz";

[[noreturn]] void fail(const char* what) {
    vlfuzz::fail(target, what);
}

void checkMessage(const vl::MidiMessage& message) {
    if (message.channel > 15) fail("channel past 15");
    if (message.number > 127 || message.value > 127) fail("a data value past 127");
    if (message.bend > 16383) fail("a bend past 16383");
    if (message.kind == vl::MidiMessage::Kind::noteOn && message.value == 0) fail("a note-on of velocity 0");
}

void checkParser(const vl::MidiParser& parser) {
    if (parser.status != 0 && (parser.status < 0x80 || parser.status > 0xEF)) fail("running status not a channel status");
    if (parser.count != 0 && parser.count != 1) fail("count not 0 or 1");
    if (parser.first > 127) fail("a first data byte past 127");
}

void play(vl::MidiPerformance& performance, const std::vector<vl::MidiMessage>& messages) {
    std::vector<vl::MidiAction> actions;
    for (const vl::MidiMessage& message : messages) {
        const vl::NoteSet before = performance.sounding();
        actions.clear();
        performance.apply(message, actions);
        for (const vl::MidiAction& action : actions) {
            switch (action.kind) {
            case vl::MidiAction::Kind::noteOn:
                if (!(action.value > 0 && action.value <= 1)) fail("a velocity outside 0..1");
                break;
            case vl::MidiAction::Kind::noteOff:
                if (!before.contains(action.note)) fail("a note-off for a note that did not sound");
                break;
            case vl::MidiAction::Kind::pitchBend:
                if (!(action.value >= -2 && action.value <= 2)) fail("a bend outside ±2");
                break;
            case vl::MidiAction::Kind::modWheel:
                if (!(action.value >= 0 && action.value <= 1)) fail("modulation outside 0..1");
                break;
            }
        }
        bool overlap = false;
        performance.held.forEach([&](std::uint8_t note) { overlap = overlap || performance.sustained.contains(note); });
        if (overlap) fail("a note both held and sustained");
        if (!performance.sustained.empty() && !performance.pedalDown) fail("notes sustained with the pedal up");
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // Packets: a header byte (bit 7: the source, bits 0..3: how many bytes follow), then its bytes.
    vl::MidiParser parsers[2];
    std::vector<std::uint8_t> whole[2];
    std::vector<vl::MidiMessage> split[2];
    vl::MidiPerformance performance;
    std::size_t i = 0;
    while (i < size) {
        const std::uint8_t header = data[i++];
        const int source = header >> 7;
        const std::size_t length = std::min<std::size_t>(header & 0x0F, size - i);
        const std::span<const std::uint8_t> packet(data + i, length);
        i += length;
        whole[source].insert(whole[source].end(), packet.begin(), packet.end());
        std::vector<vl::MidiMessage> messages;
        parsers[source].feed(packet, messages);
        checkParser(parsers[source]);
        for (const vl::MidiMessage& message : messages) checkMessage(message);
        play(performance, messages);
        split[source].insert(split[source].end(), messages.begin(), messages.end());
    }
    for (int source = 0; source < 2; ++source) {
        vl::MidiParser parser;
        if (parser.feed(whole[source]) != split[source]) fail("packets read differently from the stream whole");
        if (parser != parsers[source]) fail("the parser ends in another state than the stream whole leaves");
    }
    return 0;
}
