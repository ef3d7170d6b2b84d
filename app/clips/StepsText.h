// Steps text: a clip on a grid of sixteenth notes, one word a sixteenth, sixteen words a bar, bars
// between "|": "A2! A2 A3 A2 - A2 G3! A2 C3! A2 - E3 A2 - A3! G3". A word is a rest ("-" or "."),
// a hold ("=" or "_") that lengthens the notes before it by a sixteenth, or notes joined by "+",
// each a MIDI number or a name with its octave (C4 = 60), "!" marking an accent. The sound assistant
// shows clips to the language model in it and reads the patterns it writes. Pure functions; any
// thread.
#pragma once

#include "app/clips/Clip.h"

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace vl {

// What parseSteps read.
struct ParsedSteps {
    std::size_t bars = 0;               // bars read, empty ones in the middle included
    std::vector<Clip::Note> notes;      // in the order written: length 0.2 beat and 0.25 a hold,
                                        // velocity 1.0 accented, else 0.7
    std::vector<std::size_t> shortBars; // bars (from 1) with fewer than 16 words: the rest are rests
};

// One note of a word.
struct StepNote {
    int pitch = 0;
    bool accent = false;
};

// The most bars printed: past this a clip is no pattern anyone reads, and its text would only
// grow without bound (a file may say any number of bars).
inline constexpr int maxStepsTextBars = 1024;

// The clip on its grid: each note on its nearest step (0.125 beat rounds up), accented at
// velocity 0.9 or more, held for its length in sixteenths; a step where no note starts is "=" when
// held, else "-". Notes off the grid (before 0, at or past the clip's end or the printed bars, or
// with a start or length that is not a finite number the grid can hold) are left out. No bars
// give "".
std::string stepsText(const Clip& clip);

// Reads steps text, in time linear in its length. Throws ClipError with the first problem: an
// empty text, a bar of more than 16 words, a word with "-" or "=" inside, or a note that is not
// one ("isn't a step", "needs an octave").
ParsedSteps parseSteps(std::string_view text);

// One note of a word, as written (with its "!"), in bar `bar` (from 1, for the messages).
StepNote parseStepNote(std::string_view piece, std::size_t bar);

} // namespace vl
