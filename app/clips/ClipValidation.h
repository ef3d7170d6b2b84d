// The check every clip written from outside input passes before it is used (the sound assistant's
// clip tools, steps text through them): limits with their exact messages, the key and scale read
// and normalised, notes snapped into the scale or listed as out of key, overlapping notes of one
// pitch trimmed or merged. Pure functions; any thread.
#pragma once

#include "app/clips/Clip.h"
#include "app/clips/MusicalScale.h"

#include <optional>
#include <string>
#include <vector>

namespace vl {

// A clip that passed validateClip, and what the check changed or noticed.
struct ValidatedClip {
    Clip clip;                             // schemaVersion 1, no prompt, notes sorted and cleaned
    int snapped = 0;                       // notes moved into the scale
    std::vector<Clip::Note> outOfKeyNotes; // notes outside the scale kept as written (without snap)
    int overlapsFixed = 0;                 // overlaps of same-pitch notes trimmed or merged
};

// The most notes a clip holds.
inline constexpr std::size_t maxClipNotes = 512;

// The scale of a key and a scale name (spaces and tabs around each ignored; absent counts as
// empty): none when both are empty; a combined key ("Am", "F# dorian") when only the key is given.
// Throws ClipError with one message: "Give the key's root note with the scale, e.g. key A, scale
// minor.", "Unknown key “H”. Use a note name: C, C#, Db, D … B.", "Unknown scale “…”. Scales: …."
// or "Give a scale with the key, e.g. key A, scale minor."
std::optional<MusicalScale> parseKeyAndScale(const std::optional<std::string>& key,
                                             const std::optional<std::string>& scale);

// Checks a clip's fields and gives the clean clip. Throws ClipError with, in this order of
// precedence: the key and scale problem alone; all clip-level problems (bars 1–16, 4 beats a bar,
// tempo 20–300, 1–512 notes) joined by spaces; or "K of N notes are invalid. " and the first six
// note problems. Notes outside the scale are snapped into it when snap is set, else listed.
ValidatedClip validateClip(std::string name, int lengthBars, int beatsPerBar,
                           const std::optional<std::string>& key, double tempo,
                           const std::optional<std::string>& scale, std::vector<Clip::Note> notes, bool snap);

// Notes sorted by start, then pitch, then longer first; where a note of one pitch starts before
// the previous one of that pitch ends, the two merge when they start together (the longer length,
// the louder velocity), else the earlier one ends where the later starts.
struct FixedOverlaps {
    std::vector<Clip::Note> notes;
    int count = 0; // overlaps trimmed or merged
};
FixedOverlaps fixOverlaps(std::vector<Clip::Note> notes);

} // namespace vl
