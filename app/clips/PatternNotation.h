// The pattern notation: a clip written as a short line of one-character steps, a sixteenth note
// each, over a song's chord progression. A chord rhythm ("x==.x=..x==.x=..") plays the chord of each
// bar, a degree line ("1..1..5.8..1..5.") plays tones of it, a drum line ("x...x...x...x...") one
// drum. Built-in songs, lessons and new tracks of a song are written in it.
//
// Steps are the characters as people see them (grapheme clusters) of a line without its white space
// and "|" (written between bars to read better). A bar has 16 steps: step i starts at beat i × 0.25.
//
//   symbol   chord rhythm       degree line               drum line
//   "x"      the bar's chord    rest                      hit, velocity 1
//   "o"      rest               rest                      hit, velocity 0.75
//   "g"      rest               rest                      hit, velocity 0.45
//   digit    rest               that degree of the chord  rest
//   "="      holds the hit before it one more step        rest
//   other    rest               rest                      rest
//
// Symbols are case-sensitive ("X" is a rest); a hold extends only a hit that it directly follows,
// through an unbroken run of "=". Nothing here fails: symbols without a meaning are rests, and the
// clips made are not validated. Pure functions; any thread.
#pragma once

#include "app/clips/Chord.h"
#include "app/clips/Clip.h"
#include "app/clips/MusicalScale.h"
#include "app/clips/Song.h"
#include "app/designs/SoundDesign.h"

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace vl {

// What the builders need of a song.
struct PatternContext {
    std::vector<Chord> chords; // one a bar, repeating
    std::string key;           // the key's root as noteNames spells it ("A")
    std::string scale;         // the scale kind's display name ("minor")
    double tempo = 120;        // beats per minute
    bool operator==(const PatternContext&) const = default;
};

// The context of a song: its key and scale (A minor when they do not read), its chords (when none
// reads, the default chords of the key), its tempo. The chords are the words of the song's symbols
// joined by spaces that read as chords, so a context made here always has at least one.
PatternContext patternNotationContext(const Song& song);

// Four chord symbols joined by single spaces: i VI III VII for the minor-type kinds (minor, harmonic
// and melodic minor, dorian, phrygian, minor pentatonic, blues; A gives "Am F C G"), else I V vi IV
// (C gives "C G Am F"). The root is a pitch class, taken mod 12.
std::string defaultChords(int root, MusicalScale::Kind kind);

// The steps of a line: its grapheme clusters without white space and "|".
std::vector<std::string> patternSteps(std::string_view text);
// Exactly `count` steps: the steps repeated from the first, or cut; rests "." when there are none.
std::vector<std::string> repeatSteps(const std::vector<std::string>& steps, std::size_t count);

// A chord rhythm: one bar a context chord (one bar without chords, then silent), the line repeated
// or cut to fit. Each hit plays the chord voiced around `centre` (Chord::voicing), held through the
// "=" after it: 0.8 of a single step, 0.95 of a longer hold. On a beat the velocity is 0.08 louder,
// at most 1.
Clip chordClip(std::string_view pattern, int centre, double velocity, const PatternContext& context);
// A degree line over the same bars: a digit plays Chord::tone of that degree above `base` (degrees
// other than 3, 5, 7, 8 and 9 give the root); with `bass`, degree 1 plays the chord's slash bass
// when it has one. Velocity 0.9 on a beat, else 0.72; lengths as in the chord rhythm.
Clip degreeClip(std::string_view pattern, int base, bool bass, const PatternContext& context);
// A drum line as written (not repeated): 0.2 beat hits of one pitch; as many bars as its steps fill
// (at least 1).
Clip drumClip(std::string_view pattern, int pitch, const std::string& key, const std::string& scale,
              double tempo);

// A song of these tracks over the context: its chords printed as symbols, its visual the built-in
// one with this id and its default knob values (none when no built-in visual has the id).
Song makeSong(std::string name, std::string_view visualID, std::vector<Song::Track> tracks,
              const PatternContext& context);

// A new track for a sound design: its name, its compiled sound, volume 0.7 (0.6 for drums), and a
// clip that fits the context chosen by the design's kind (empty when the design makes its own
// notes; drums by the design's slug).
Song::Track designTrack(const SoundDesign& design, const PatternContext& context);

} // namespace vl
