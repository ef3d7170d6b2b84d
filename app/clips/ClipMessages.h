// Every text the clips show people and the language model, as literal pieces, so that tests match
// them exactly. Pieces that begin with a blank or a mark follow a value the message quotes or names.
#pragma once

#include <string_view>

namespace vl::clipMessages {

// Quotation marks around what a person or the model wrote.
inline constexpr std::string_view openQuote = "“";
inline constexpr std::string_view closeQuote = "”";

// The clip file.
inline constexpr std::string_view newerVersion = "This clip needs a newer Vellora (clip format v";
inline constexpr std::string_view newerVersionEnd = ").";
inline constexpr std::string_view notAClip = "not a valid clip: ";

// Key and scale.
inline constexpr std::string_view keyWithoutRoot =
    "Give the key's root note with the scale, e.g. key A, scale minor.";
inline constexpr std::string_view unknownKey = "Unknown key “";
inline constexpr std::string_view unknownKeyEnd = "”. Use a note name: C, C#, Db, D … B.";
inline constexpr std::string_view unknownScale = "Unknown scale “";
inline constexpr std::string_view unknownScaleEnd = "”. Scales: "; // then the display names and "."
inline constexpr std::string_view keyWithoutScale = "Give a scale with the key, e.g. key A, scale minor.";

// The clip check: the clip.
inline constexpr std::string_view barsOutOfRange = "lengthBars must be 1–16, not ";
inline constexpr std::string_view onlyFourBeats = "Only 4 beats per bar are supported for now.";
inline constexpr std::string_view tempoOutOfRange = "tempo must be 20–300 BPM, not ";
inline constexpr std::string_view noNotes = "A clip needs at least one note.";
inline constexpr std::string_view tooManyNotes = "A clip holds at most 512 notes, not ";
inline constexpr std::string_view sentenceEnd = ".";

// The clip check: its notes. "K of N notes are invalid. Note i (pitch p at beat s): …"
inline constexpr std::string_view invalidNotesOf = " of ";
inline constexpr std::string_view invalidNotes = " notes are invalid. ";
inline constexpr std::string_view note = "Note ";
inline constexpr std::string_view notePitch = " (pitch ";
inline constexpr std::string_view noteAtBeat = " at beat ";
inline constexpr std::string_view noteEnd = ")";
inline constexpr std::string_view pitchOutOfRange = ": pitch must be 0–127.";
inline constexpr std::string_view negativeStart = ": start must be 0 or more.";
inline constexpr std::string_view startsAfterEnd = ": starts after the clip ends (it is ";
inline constexpr std::string_view startsAfterEndBeats = " beats long, beats 0 to ";
inline constexpr std::string_view startsAfterEndEnd = ").";
inline constexpr std::string_view noLength = ": length must be more than 0 beats.";
inline constexpr std::string_view endsAtBeat = ": ends at beat ";
inline constexpr std::string_view endsAfterEnd = ", after the clip's end at ";
inline constexpr std::string_view endsAfterEndEnd = ". Shorten it.";
inline constexpr std::string_view velocityOutOfRange = ": velocity must be 0–1, not ";
inline constexpr std::string_view moreInvalidNotes = " …and ";
inline constexpr std::string_view moreInvalidNotesEnd = " more.";

// Steps text.
inline constexpr std::string_view emptySteps =
    "The steps are empty. Write one word per sixteenth note, e.g. A2 - A3 -.";
inline constexpr std::string_view bar = "Bar ";
inline constexpr std::string_view barHas = " has ";
inline constexpr std::string_view barTooLong = " steps; a bar has 16 (sixteenth notes).";
inline constexpr std::string_view barWord = ": “";
inline constexpr std::string_view joinedSteps = "”: put a space after - or =; every step is its own word.";
inline constexpr std::string_view notAStep =
    "” isn't a step. Use a note like A2 or C#3, - for a rest or = to hold.";
inline constexpr std::string_view needsOctave = "” needs an octave, e.g. A2 (C4 is middle C).";

} // namespace vl::clipMessages
