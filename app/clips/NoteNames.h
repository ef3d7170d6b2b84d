// The names of pitches: the twelve pitch classes, note names as people and language models type
// them, and a pitch with its octave. Pitch classes are 0–11 with C = 0; pitches are MIDI note
// numbers, 60 being middle C (C4). Pure functions; any thread.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>

namespace vl {

// The pitch-class names, always spelled with sharps: every printed note, chord and key uses them,
// so flats that were read come out as sharps.
inline constexpr std::array<std::string_view, 12> noteNames = {"C",  "C#", "D",  "D#", "E",  "F",
                                                               "F#", "G",  "G#", "A",  "A#", "B"};

// The pitch class (0–11) of any whole number, negative ones included.
constexpr int pitchClass(long long pitch) {
    const long long rest = pitch % 12;
    return int(rest < 0 ? rest + 12 : rest);
}

// The pitch class of a natural note's letter in either case ('c' or 'C' → 0, … 'b' → 11); none for
// any other character.
std::optional<int> letterPitchClass(char letter);

// A note name without octave ("C#", "Db", "c sharp", "D flat", "E♭", "B#", "C##") as its pitch
// class; none for anything else ("Am", "A4", "", "X"). Accidentals may repeat.
std::optional<int> parseNoteName(std::string_view text);

// A pitch with its octave: "C-1" for 0, "C4" for 60, "G9" for 127; outside 0–127 the plain decimal
// number ("128", "-3").
std::string noteName(int pitch);

} // namespace vl
