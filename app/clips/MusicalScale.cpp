/*
 * Maps each scale kind to a table row of names and intervals, and reads key and scale text into a
 * MusicalScale. parse and parseCombined split the root from the kind, hand the root to
 * parseNoteName and the kind to parseKind, which normalizes the words and tries aliases before
 * display names. The constructor turns the root and the kind's intervals into a 12-bit pitch-class
 * set, which contains and snap then test.
 */
#include "app/clips/MusicalScale.h"

#include "app/clips/NoteNames.h"
#include "platform/foundation/TextUtilities.h"

#include <string>

namespace vl {

namespace {

// Only the first count entries of intervals are used; the rest of the array stays zero.
struct KindRow {
    std::string_view displayName;
    std::string_view rawValue;
    std::array<int, 12> intervals;
    std::size_t count;
};

// In the order of MusicalScale::Kind.
constexpr KindRow kindRows[] = {
    {"major", "major", {0, 2, 4, 5, 7, 9, 11}, 7},
    {"minor", "minor", {0, 2, 3, 5, 7, 8, 10}, 7},
    {"harmonic minor", "harmonicMinor", {0, 2, 3, 5, 7, 8, 11}, 7},
    {"melodic minor", "melodicMinor", {0, 2, 3, 5, 7, 9, 11}, 7},
    {"dorian", "dorian", {0, 2, 3, 5, 7, 9, 10}, 7},
    {"phrygian", "phrygian", {0, 1, 3, 5, 7, 8, 10}, 7},
    {"lydian", "lydian", {0, 2, 4, 6, 7, 9, 11}, 7},
    {"mixolydian", "mixolydian", {0, 2, 4, 5, 7, 9, 10}, 7},
    {"locrian", "locrian", {0, 1, 3, 5, 6, 8, 10}, 7},
    {"major pentatonic", "majorPentatonic", {0, 2, 4, 7, 9}, 5},
    {"minor pentatonic", "minorPentatonic", {0, 3, 5, 7, 10}, 5},
    {"blues", "blues", {0, 3, 5, 6, 7, 10}, 6},
    {"chromatic", "chromatic", {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}, 12},
};
// rowOf indexes this table by the enum's value, so the rows must stay one per kind and in the
// enum's order.
static_assert(std::size(kindRows) == MusicalScale::allKinds.size());

// Further scale names, matched after the clean-up of parseKind.
constexpr std::pair<std::string_view, MusicalScale::Kind> scaleAliases[] = {
    {"ionian", MusicalScale::Kind::major},
    {"maj", MusicalScale::Kind::major},
    {"aeolian", MusicalScale::Kind::minor},
    {"natural minor", MusicalScale::Kind::minor},
    {"min", MusicalScale::Kind::minor},
    {"m", MusicalScale::Kind::minor},
    {"pentatonic", MusicalScale::Kind::majorPentatonic},
    {"major pent", MusicalScale::Kind::majorPentatonic},
    {"minor pent", MusicalScale::Kind::minorPentatonic},
};

// A Kind's numeric value is its row's position, which holds for the thirteen enumerators checked
// above.
const KindRow& rowOf(MusicalScale::Kind kind) {
    return kindRows[std::size_t(kind)];
}

} // namespace

std::string_view MusicalScale::displayName(Kind kind) {
    return rowOf(kind).displayName;
}

std::string_view MusicalScale::rawValue(Kind kind) {
    return rowOf(kind).rawValue;
}

// An exact, case-sensitive match of case names: "harmonicMinor" gives harmonicMinor, while
// "harmonic minor" gives none.
std::optional<MusicalScale::Kind> MusicalScale::kindFromRawValue(std::string_view rawValue) {
    for (const Kind kind : allKinds)
        if (rowOf(kind).rawValue == rawValue) return kind;
    return std::nullopt;
}

std::span<const int> MusicalScale::intervals(Kind kind) {
    const KindRow& row = rowOf(kind);
    // The span covers only the used intervals: 5 for the pentatonic kinds, 12 for chromatic.
    return {row.intervals.data(), row.count};
}

std::optional<MusicalScale::Kind> MusicalScale::parseKind(std::string_view text) {
    // Lower case, "-" and "_" as spaces, words joined by single spaces without "scale" and "mode".
    std::string name;
    std::string word;
    // Empty words are dropped, so a run of separators such as "minor--pent" still becomes "minor
    // pent".
    const auto endWord = [&] {
        if (!word.empty() && word != "scale" && word != "mode") {
            if (!name.empty()) name += ' ';
            name += word;
        }
        word.clear();
    };
    // Only '-', '_' and space split words; every other character, a tab included, stays inside the
    // word.
    for (char c : text) {
        if (c == '-' || c == '_' || c == ' ') {
            endWord();
            continue;
        }
        word += toLowerAscii(c);
    }
    endWord();
    // Aliases are tried first, so "m" reads as minor; then display names, so "Harmonic_Minor
    // scale" matches "harmonic minor".
    for (const auto& [alias, kind] : scaleAliases)
        if (alias == name) return kind;
    for (const Kind kind : allKinds)
        if (rowOf(kind).displayName == name) return kind;
    return std::nullopt;
}

// Each interval is added to the reduced root and reduced again: A (9) minor with interval 3 gives
// 12, which is pitch class 0 (C).
MusicalScale::MusicalScale(int root, Kind kind) : root_(pitchClass(root)), kind_(kind) {
    for (const int interval : intervals(kind)) pitchClasses_.set(std::size_t(pitchClass(root_ + interval)));
}

std::optional<MusicalScale> MusicalScale::parse(std::string_view root, std::string_view scale) {
    root = trimSpacesAndTabs(root);
    scale = trimSpacesAndTabs(scale);
    if (scale.empty()) return parseCombined(root);
    const auto rootClass = parseNoteName(root);
    const auto kind = parseKind(scale);
    if (!rootClass || !kind) return std::nullopt;
    return MusicalScale(*rootClass, *kind);
}

std::optional<MusicalScale> MusicalScale::parseCombined(std::string_view text) {
    text = trimSpacesAndTabs(text);
    const auto space = text.find(' ');
    if (space == std::string_view::npos) {
        // Without a space only "<note>m" reads: "F#m" gives F# minor, while "m" alone fails the
        // length check and "A" lacks the 'm'.
        if (text.size() < 2 || !text.ends_with('m')) return std::nullopt;
        const auto rootClass = parseNoteName(text.substr(0, text.size() - 1));
        if (!rootClass) return std::nullopt;
        return MusicalScale(*rootClass, Kind::minor);
    }
    // The text is split at its first space, so "C m" reads the alias "m" and "F# harmonic minor"
    // reads "harmonic minor".
    const auto rootClass = parseNoteName(text.substr(0, space));
    const auto kind = parseKind(text.substr(space + 1));
    if (!rootClass || !kind) return std::nullopt;
    return MusicalScale(*rootClass, *kind);
}

bool MusicalScale::contains(int pitch) const {
    return pitchClasses_.test(std::size_t(pitchClass(pitch)));
}

int MusicalScale::snap(int pitch) const {
    if (contains(pitch)) return pitch;
    // The lower neighbour is tried first at each distance, so ties go down; long long keeps pitch
    // ± distance from overflowing. With C major, 61 (C#) gives 60.
    for (int distance = 1; distance <= 6; ++distance) {
        const long long below = (long long)pitch - distance, above = (long long)pitch + distance;
        if (below >= 0 && contains(int(below))) return int(below);
        if (above <= 127 && contains(int(above))) return int(above);
    }
    return pitch;
}

} // namespace vl
