// The record that carries notes, controller and setting changes into the engine: the item of the
// event ring and of the event heap.
#pragma once

#include <cstdint>
#include <type_traits>

namespace se {

// Values of Event::kind.
struct EventKind {
    enum Value : uint8_t {
        noteOn = 0,
        noteOff = 1,
        settingChange = 2,
        pitchBend = 3,
        modulation = 4,
        allNotesOff = 5,
    };
};

// Values of Event::source.
struct EventSource {
    enum Value : uint8_t {
        played = 0,           // played by the host: keys, MIDI, clips pushed as events
        generated = 1,        // made by a note module
        generatedRelease = 2, // the release of generated notes when the transport stops or mutes
    };
};

// Values of Event::early.
struct EventEarly {
    enum Value : uint8_t {
        none = 0,
        moved = 1,  // a timed note the render moved earlier by the lookahead, for the performer
        direct = 2, // the part of a moved note for the targets the Player does not feed, at its own time
    };
};

struct Event {
    int64_t sampleTime = 0; // engine sample time at which it applies; -1: the next buffer's first sample
    uint8_t kind = 0;       // EventKind
    uint8_t note = 0;       // MIDI note 0..127 (note on and off)
    float value = 0.0f;     // velocity 0..1, bend -48..48 semitones, modulation 0..1, or a setting's value
    uint16_t setting = 0;   // setting index in the node kind's settings, or 0x8000 + plug-in parameter k
    uint64_t nodeHash = 0;  // id hash of the target node (setting change)
    uint8_t source = 0;     // EventSource
    // For the Player's performer (see Performer.h).
    uint8_t early = 0;      // EventEarly
    uint32_t lookahead = 0; // samples by which it was moved earlier
    uint16_t performerStamps[2] = {0, 0}; // the performer's main and generated-notes generations
    int32_t sourceKey = 0;                // key of the note module that generated the note, else 0
};

static_assert(std::is_trivially_copyable_v<Event>, "events are copied through rings as plain bytes");

} // namespace se
