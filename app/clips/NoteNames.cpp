/*
 * Reads note names into pitch classes and prints MIDI pitches with their octaves. parseNoteName
 * lowercases the text, rewrites spelled-out and Unicode accidentals as '#' and 'b', then counts
 * those onto the letter's pitch class.
 */
#include "app/clips/NoteNames.h"

#include "platform/foundation/TextUtilities.h"

namespace vl {

namespace {

// Every occurrence of `from` in text replaced by `to`.
void replaceAll(std::string& text, std::string_view from, std::string_view to) {
    std::size_t at = 0;
    // The search resumes just past the inserted text, so a replacement is never matched again.
    while ((at = text.find(from, at)) != std::string::npos) {
        text.replace(at, from.size(), to);
        at += to.size();
    }
}

} // namespace

std::optional<int> letterPitchClass(char letter) {
    switch (toLowerAscii(letter)) {
    case 'c':
        return 0;
    case 'd':
        return 2;
    case 'e':
        return 4;
    case 'f':
        return 5;
    case 'g':
        return 7;
    case 'a':
        return 9;
    case 'b':
        return 11;
    default:
        return std::nullopt;
    }
}

std::optional<int> parseNoteName(std::string_view text) {
    std::string name = toLowerAscii(trimSpacesAndTabs(text));
    // Lowercasing comes first, so "D Flat" and "d flat" both become "db".
    replaceAll(name, " sharp", "#");
    replaceAll(name, " flat", "b");
    replaceAll(name, "♯", "#");
    replaceAll(name, "♭", "b");
    if (name.empty()) return std::nullopt;
    // After the first character, 'b' counts as a flat, so "bb" is B flat, pitch class 10.
    const auto natural = letterPitchClass(name[0]);
    if (!natural) return std::nullopt;
    // The sum may leave 0–11 before it is reduced: "B#" gives 12, that is 0, and "Cb" gives -1,
    // that is 11.
    long long sum = *natural;
    for (std::size_t i = 1; i < name.size(); ++i) {
        if (name[i] == '#')
            ++sum;
        else if (name[i] == 'b')
            --sum;
        else
            return std::nullopt;
    }
    return pitchClass(sum);
}

std::string noteName(int pitch) {
    if (pitch < 0 || pitch > 127) return std::to_string(pitch);
    // The octave is pitch / 12 - 1, so 60 gives "C4" and 0 gives "C-1".
    return std::string(noteNames[std::size_t(pitch % 12)]) + std::to_string(pitch / 12 - 1);
}

} // namespace vl
