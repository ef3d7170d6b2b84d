/*
 * Builds the starting clip from a table of note words and writes a one-line summary of any clip.
 * The empty and default clips are function-local statics, built on first use and then shared by
 * reference.
 */
#include "app/clips/Clip.h"

#include "app/clips/MusicalScale.h"
#include "app/clips/NoteNames.h"
#include "app/clips/NumberText.h"

#include <algorithm>
#include <array>

namespace vl {

namespace {

// The starting clip, one row a bar, one word a sixteenth: a note name with its octave, or "-".
constexpr std::array<std::array<std::string_view, 16>, 4> acidBassline = {{
    {"A2", "A2", "A3", "A2", "-", "A2", "G3", "A2", "C3", "A2", "-", "E3", "A2", "-", "A3", "G3"},
    {"A2", "A2", "A3", "A2", "-", "A2", "G3", "A2", "C3", "A2", "-", "E3", "A2", "-", "A3", "G3"},
    {"F2", "F2", "F3", "F2", "-", "F2", "E3", "F2", "C3", "F2", "-", "E3", "G2", "-", "G3", "G2"},
    {"A2", "A2", "A3", "A2", "-", "C#3", "G3", "A2", "E3", "A2", "-", "A3", "E3", "-", "C3", "B2"},
}};

Clip makeDefaultClip() {
    Clip clip;
    clip.name = "Acid bassline";
    clip.tempo = 124;
    clip.key = "A";
    clip.scale = "minor";
    for (std::size_t bar = 0; bar < acidBassline.size(); ++bar) {
        for (std::size_t step = 0; step < 16; ++step) {
            const std::string_view word = acidBassline[bar][step];
            if (word == "-") continue;
            // A one-digit octave after the pitch-class name.
            const int octave = word.back() - '0';
            // Octave plus one, times 12, plus the pitch class: A2 gives 12 * 2 + 12 + 9 = 45, and
            // C#3 gives 49.
            const int pitch = 12 * octave + 12 + *parseNoteName(word.substr(0, word.size() - 1));
            // Sixteenths 0, 6, 8 and 14 of each bar get the accent value 1.0; every other note
            // gets 0.7.
            const bool accent = step == 0 || step == 6 || step == 8 || step == 14;
            // Four beats a bar and a quarter beat a step: bar 1, step 6 gives 5.5.
            clip.notes.push_back({double(bar) * 4 + double(step) * 0.25, 0.2, pitch, accent ? 1.0 : 0.7});
        }
    }
    return clip;
}

} // namespace

const Clip& Clip::empty() {
    static const Clip clip;
    return clip;
}

const Clip& Clip::defaultClip() {
    static const Clip clip = makeDefaultClip();
    return clip;
}

std::string Clip::summary() const {
    std::string out = std::to_string(lengthBars) + (lengthBars == 1 ? " bar" : " bars");
    out += " at " + numberText(tempo) + " BPM";
    // A missing key or scale is passed as empty text; the key part appears only when
    // MusicalScale::parse accepts the pair.
    if (const auto read = MusicalScale::parse(key.value_or(""), scale.value_or(""))) {
        out += " in ";
        out += noteNames[std::size_t(read->root())];
        out += ' ';
        out += MusicalScale::displayName(read->kind());
    }
    // Returns before minmax_element, which has no element to point to in an empty list.
    if (notes.empty()) return out + ", no notes";
    const auto [lowest, highest] = std::minmax_element(
        notes.begin(), notes.end(), [](const Note& a, const Note& b) { return a.pitch < b.pitch; });
    out += ", " + std::to_string(notes.size()) + (notes.size() == 1 ? " note" : " notes");
    out += " (" + noteName(lowest->pitch);
    // A range is shown only when the lowest and highest pitches differ, so a single pitch is named
    // once.
    if (highest->pitch != lowest->pitch) out += "–" + noteName(highest->pitch);
    return out + ")";
}

} // namespace vl
