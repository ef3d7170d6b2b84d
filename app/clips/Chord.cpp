/*
 * Keeps one table of chord qualities, indexed by the Quality enum, that gives each quality's
 * symbol and intervals. Parsing, printing and the pitch functions are all built on that table.
 * parse splits off a slash bass, reads a root with at most one accidental, and matches the rest
 * against the table's symbols first and then the aliases. tone and voicing turn the intervals into
 * concrete pitches.
 */
#include "app/clips/Chord.h"

#include "app/clips/NoteNames.h"
#include "platform/foundation/TextUtilities.h"

#include <algorithm>

namespace vl {

namespace {

struct QualityRow {
    std::string_view symbol;
    std::array<int, 5> intervals;
    // How many entries of intervals are used; the rest of the array is zeros.
    std::size_t count;
};

// In the order of Chord::Quality.
constexpr QualityRow qualityRows[] = {
    {"", {0, 4, 7}, 3},         {"m", {0, 3, 7}, 3},          {"7", {0, 4, 7, 10}, 4},
    {"maj7", {0, 4, 7, 11}, 4}, {"m7", {0, 3, 7, 10}, 4},     {"sus2", {0, 2, 7}, 3},
    {"sus4", {0, 5, 7}, 3},     {"dim", {0, 3, 6}, 3},        {"aug", {0, 4, 8}, 3},
    {"add9", {0, 4, 7, 14}, 4}, {"m9", {0, 3, 7, 10, 14}, 5}, {"5", {0, 7}, 2},
};
// Stops a quality from being added without a row, though the row order must still follow the enum
// by hand.
static_assert(std::size(qualityRows) == Chord::allQualities.size());

// Further suffixes read as qualities, matched exactly.
constexpr std::pair<std::string_view, Chord::Quality> qualityAliases[] = {
    {"maj", Chord::Quality::major}, {"M", Chord::Quality::major},      {"min", Chord::Quality::minor},
    {"-", Chord::Quality::minor},   {"M7", Chord::Quality::major7},    {"min7", Chord::Quality::minor7},
    {"-7", Chord::Quality::minor7}, {"°", Chord::Quality::diminished}, {"+", Chord::Quality::augmented},
};

// Whether text at `at` starts with an accidental; its length in bytes, or 0.
std::size_t accidentalAt(std::string_view text, std::size_t at) {
    const std::string_view rest = text.substr(at);
    if (rest.starts_with('#') || rest.starts_with('b')) return 1;
    // "♯" and "♭" are each three bytes in UTF-8, so one length serves both.
    if (rest.starts_with("♯") || rest.starts_with("♭")) return std::string_view("♯").size();
    return 0;
}

} // namespace

Chord::Chord(int root, Quality quality, std::optional<int> bass)
    : root(pitchClass(root)), quality(quality),
      bass(bass ? std::optional<int>(pitchClass(*bass)) : std::nullopt) {}

std::string_view Chord::symbol(Quality quality) {
    return qualityRows[std::size_t(quality)].symbol;
}

std::optional<Chord::Quality> Chord::qualityFromSymbol(std::string_view symbol) {
    for (const Quality quality : allQualities)
        if (qualityRows[std::size_t(quality)].symbol == symbol) return quality;
    return std::nullopt;
}

std::span<const int> Chord::intervals(Quality quality) {
    const QualityRow& row = qualityRows[std::size_t(quality)];
    return {row.intervals.data(), row.count};
}

std::optional<Chord> Chord::parse(std::string_view text) {
    text = trimSpacesAndTabs(text);
    std::optional<int> bass;
    const auto slash = text.find('/');
    // The text after the first slash must read as a note name, or the whole chord fails.
    if (slash != std::string_view::npos) {
        bass = parseNoteName(text.substr(slash + 1));
        if (!bass) return std::nullopt;
        text = text.substr(0, slash);
    }
    // The root is the first character and an accidental right after it. A root that starts with
    // anything but a letter of the ASCII range is no note name, whatever follows.
    if (text.empty()) return std::nullopt;
    // "C#m7" gives length 2 and suffix "m7"; in "Cm" the 'm' is no accidental, so the length is 1.
    // A 'b' right after the root is always read as a flat.
    const std::size_t rootLength = 1 + (text.size() > 1 ? accidentalAt(text, 1) : 0);
    const auto root = parseNoteName(text.substr(0, rootLength));
    if (!root) return std::nullopt;
    const std::string_view suffix = text.substr(rootLength);
    // The major symbol is "", so a bare root reads as a major chord.
    if (const auto quality = qualityFromSymbol(suffix)) return Chord(*root, *quality, bass);
    for (const auto& [alias, quality] : qualityAliases)
        if (alias == suffix) return Chord(*root, quality, bass);
    return std::nullopt;
}

std::string Chord::description() const {
    std::string out(noteNames[std::size_t(pitchClass(root))]);
    out += symbol(quality);
    if (bass) {
        out += '/';
        out += noteNames[std::size_t(pitchClass(*bass))];
    }
    return out;
}

std::vector<int> Chord::pitchClasses() const {
    std::vector<int> out;
    // A minor (root 9) gives 9, 12, 16, which become 9, 0, 4.
    for (const int interval : intervals(quality)) out.push_back(pitchClass((long long)root + interval));
    return out;
}

// Degree 3 is whatever the second interval is (5 for sus4, 7 for power). Degree 5 is the first
// interval from 6 to 8, else 7. Degree 7 is the first from 9 to 11, else the octave. Degree 9 is
// the first from 13 up, else 14. For Am7 with base 48, tone(7, 48) is 48 + 9 + 10 = 67.
int Chord::tone(int degree, int base) const {
    const std::span<const int> steps = intervals(quality);
    const auto firstWithin = [&](int low, int high, int otherwise) {
        const auto found =
            std::find_if(steps.begin(), steps.end(), [&](int i) { return i >= low && i <= high; });
        return found == steps.end() ? otherwise : *found;
    };
    int offset = 0;
    switch (degree) {
    case 3:
        offset = steps.size() >= 2 ? steps[1] : 0;
        break;
    case 5:
        offset = firstWithin(6, 8, 7);
        break;
    case 7:
        offset = firstWithin(9, 11, 12);
        break;
    case 8:
        offset = 12;
        break;
    case 9:
        offset = firstWithin(13, 1 << 30, 14);
        break;
    default:
        break;
    }
    return base + root + offset;
}

std::vector<int> Chord::voicing(int centre) const {
    std::vector<int> out;
    for (const int pitchClassOfTone : pitchClasses()) {
        // below is how far the tone lies under centre; if that is more than 6 the tone goes an
        // octave up. Centre 60 with C major gives 60, 64 (56 + 8) and 55.
        const int below = pitchClass((long long)centre - pitchClassOfTone);
        out.push_back(below <= 6 ? centre - below : centre - below + 12);
    }
    // Sorting is needed because wrapping breaks the interval order; the example above gives 55,
    // 60, 64.
    std::sort(out.begin(), out.end());
    return out;
}

} // namespace vl
