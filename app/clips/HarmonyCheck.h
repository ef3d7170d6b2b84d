// The harmony check: the notes of a song that do not fit. A note is out of key when its pitch class
// is not in the song's scale; off the chord when it starts on a beat without being a tone of its
// bar's chord; a clash when it sounds together with a note of another track a semitone away (in any
// octave), unless both are tones of its chord. The sound assistant runs it after writing a pattern
// and hands the findings to the language model.
//
// Every note is checked where it plays: each clip repeats across the song's loop, and a wrong note is
// reported in every bar where it sounds. Muted tracks and tracks whose sound is drums or effects are
// left out (solo plays no part). Without a readable key and scale nothing is out of key; without a
// readable chord there are no chord and clash findings. Notes whose start is not finite, or whose bar
// would not be a whole number of the integer range, are passed over, and at most 4096 copies of one
// clip are checked (a real song has at most one a bar of its loop).
//
// A pure function of the song; it changes nothing and does not fail. Any thread.
#pragma once

#include "SynthEngine/patch/Patch.h"
#include "app/clips/Song.h"

#include <optional>
#include <string>
#include <vector>

namespace vl::HarmonyCheck {

struct Problem {
    enum class Kind { outOfKey, offChord, clash };

    Kind kind = Kind::outOfKey;
    std::string track;                // the name of the note's track
    int bar = 0;                      // of the note's start, from 0
    double beat = 0;                  // of the note's start within its bar, from 0
    int pitch = 0;                    // MIDI note number
    std::optional<std::string> other; // for a clash, the other track's name

    bool operator==(const Problem&) const = default;

    // "out of key", "not in the chord", "clash".
    static std::string_view rawValue(Kind kind);
    // For people: "Bass: D#2 at bar 3 beat 1 is out of key", "Lead: C5 at bar 1 beat 2.5 clashes
    // with Pad a semitone away"; bar and beat counted from 1.
    std::string description() const;
};

// The problems, ordered by bar, then beat, then track name; of one note, out of key first, then off
// the chord, then its clashes in the order of the other notes. A clash is reported by the later of
// the two notes, by both when they start together. Empty when nothing is wrong.
std::vector<Problem> check(const Song& song);

// Whether the harmony check looks at a sound: everything but drums and effects, by its guessed kind.
bool isTonal(const Patch& patch);

} // namespace vl::HarmonyCheck
