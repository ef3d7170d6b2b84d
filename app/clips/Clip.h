// A clip: the looping note pattern a sound plays, a few bars of notes with a tempo and, optionally,
// a key and scale; its JSON form (the "vlclip" file, also embedded in songs and shown to the sound
// assistant); the two built-in clips; the one-line summary. Time is in beats (a quarter note; a
// sixteenth is 0.25), pitches are MIDI note numbers (60 is C4), velocities run from 0 to 1.
// A plain value: nothing here checks limits, validateClip does. Any thread.
#pragma once

#include "app/clips/ClipError.h"

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vl {

struct Clip {
    struct Note {
        double start = 0;    // beats from the start of the clip
        double length = 0;   // beats
        int pitch = 0;       // MIDI note number
        double velocity = 0; // 0–1
        bool operator==(const Note&) const = default;
    };

    // The file version this code writes; files of a newer one are refused.
    static constexpr int currentSchemaVersion = 1;
    // What a clip file may be before it is refused unread (a clip of 512 notes takes some 50 KiB);
    // as deep as a sound file may nest.
    static constexpr std::size_t maxFileBytes = std::size_t(1) << 20;
    static constexpr int maxFileDepth = 128;

    int schemaVersion = currentSchemaVersion;
    std::string name;                  // may be empty
    int lengthBars = 4;                // a valid clip has 1–16
    int beatsPerBar = 4;               // a valid clip has 4
    double tempo = 120;                // beats per minute; a valid clip has 20–300
    std::optional<std::string> key;    // root note name; validated clips spell it as noteNames does
    std::optional<std::string> scale;  // scale name; validated clips carry a kind's display name
    std::optional<std::string> prompt; // free text kept with the clip and written back unchanged
    std::vector<Note> notes;           // in stored order; may overlap, need not be sorted

    // The clip file: pretty-printed JSON with sorted keys; "name" only when not empty, "key",
    // "scale" and "prompt" only when present. Whole numbers are written without a fraction.
    std::string jsonData() const;
    // Reads a clip file. Throws ClipError: "This clip needs a newer Vellora (clip format v2)." for
    // a newer version, else "not a valid clip: " and what is wrong (malformed JSON, a required key
    // missing, a value of the wrong type, a file past maxFileBytes or maxFileDepth). Unknown keys
    // are ignored; null counts as absent for the optional ones. No range checks.
    static Clip decode(std::string_view bytes);

    // 4 bars of 4 beats at 120 BPM, no name, key, scale, prompt or notes.
    static const Clip& empty();
    // "Acid bassline": 52 notes over 4 bars at 124 BPM in A minor.
    static const Clip& defaultClip();

    // "4 bars at 124 BPM in A minor, 52 notes (F2–A3)", "1 bar at 90 BPM, 1 note (C4)",
    // "4 bars at 120 BPM, no notes".
    std::string summary() const;

    bool operator==(const Clip&) const = default;
};

} // namespace vl

template <>
struct std::hash<vl::Clip::Note> {
    std::size_t operator()(const vl::Clip::Note& note) const noexcept {
        std::size_t seed = std::hash<double>{}(note.start);
        for (const std::size_t part : {std::hash<double>{}(note.length), std::hash<int>{}(note.pitch),
                                       std::hash<double>{}(note.velocity)})
            seed ^= part + 0x9e3779b97f4a7c15ull + (seed << 6) + (seed >> 2);
        return seed;
    }
};
