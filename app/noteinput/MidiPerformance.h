// The playing state that MIDI builds up, shared by every source and channel: the notes whose keys
// are down, the notes the sustain pedal keeps after their keys came up, the pedal, the bend and the
// modulation wheel. Each message updates it and gives the actions the engine must carry out:
// velocities on the curve (v/127)^0.75, bends of ±2 semitones, the pedal's releases, and the
// controllers 1 (modulation), 64 (sustain), 120 (all sound off), 121 (reset all controllers) and
// 123 (all notes off). A note is never both held and sustained.
//
// Threads: a value; one thread at a time.
#pragma once

#include "app/noteinput/MidiParser.h"
#include "app/noteinput/NoteSet.h"

#include <cstdint>
#include <vector>

namespace vl {

// What the performance asks of the engine.
struct MidiAction {
    enum class Kind : std::uint8_t {
        noteOn,    // note, value: the velocity 0..1
        noteOff,   // note
        pitchBend, // value: semitones
        modWheel,  // value: 0..1
    };
    Kind kind = Kind::noteOn;
    std::uint8_t note = 0;
    float value = 0;

    static MidiAction noteOn(std::uint8_t note, float velocity) { return {Kind::noteOn, note, velocity}; }
    static MidiAction noteOff(std::uint8_t note) { return {Kind::noteOff, note, 0}; }
    static MidiAction pitchBend(float semitones) { return {Kind::pitchBend, 0, semitones}; }
    static MidiAction modWheel(float value) { return {Kind::modWheel, 0, value}; }

    bool operator==(const MidiAction&) const = default;
};

struct MidiPerformance {
    static constexpr std::uint8_t modulationController = 1;
    static constexpr std::uint8_t sustainController = 64;
    static constexpr std::uint8_t allSoundOffController = 120;
    static constexpr std::uint8_t resetControllersController = 121;
    static constexpr std::uint8_t allNotesOffController = 123;
    static constexpr float bendRange = 2; // semitones each way

    NoteSet held;      // keys down
    NoteSet sustained; // released under the pedal, still sounding
    bool pedalDown = false;
    float bend = 0; // semitones, 0 at rest
    float mod = 0;  // 0..1

    // Held and sustained together: the notes that sound.
    NoteSet sounding() const { return held | sustained; }

    // Updates the state with one message and appends its actions.
    void apply(const MidiMessage& message, std::vector<MidiAction>& actions);
    // One controller message.
    void controlChange(std::uint8_t controller, std::uint8_t value, std::vector<MidiAction>& actions);
    // A note-off for every sounding note, lowest first; nothing held or sustained, the pedal up.
    void releaseAll(std::vector<MidiAction>& actions);

    // A note-on's velocity 0..127 (more counts as 127) on the curve: 64 gives 0.5981, 127 gives 1.
    static float velocityCurve(std::uint8_t velocity);
    // A bend of 0..16383 (more counts as 16383) in semitones: 0 is -2, 8192 is 0, 16383 is +2.
    static float bendSemitones(std::uint16_t bend);

    bool operator==(const MidiPerformance&) const = default;
};

} // namespace vl
