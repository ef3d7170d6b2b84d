/*
 * Tests note names and musical scales. Note text is read into a pitch class and pitches are
 * printed with their octave. Each scale kind has a display name, a raw value, intervals and an
 * order in allKinds. Scale names and key texts are parsed loosely, with aliases and filler words.
 * A scale reduces its root modulo 12, reports its pitch classes as a 12-bit set, and snaps any
 * pitch to its nearest tone.
 */
#include "app/clips/MusicalScale.h"

#include "app/clips/NoteNames.h"

#include <gtest/gtest.h>

namespace vl {
namespace {

using K = MusicalScale::Kind;

// Accidentals may be "#", "b", "♯", "♭" or the words "sharp" and "flat" after a space. They stack
// and wrap around the octave, so "B#" is 0, "Cb" is 11 and "Bbb" is 9. A lone lowercase "b" is the
// note B. "H", a space before "#", a leading accidental and any trailing text are rejected.
TEST(NoteNames, ReadNamesWithAnyAccidentals) {
    struct Case {
        const char* text;
        std::optional<int> pitchClass;
    };
    const Case cases[] = {
        {"C", 0},
        {"C#", 1},
        {"Db", 1},
        {"c sharp", 1},
        {"D flat", 1},
        {"C SHARP", 1},
        {"e flat", 3},
        {"E♭", 3},
        {"F♯", 6},
        {" G ", 7},
        {"\tA\t", 9},
        {"B#", 0},
        {"Cb", 11},
        {"C##", 2},
        {"Bbb", 9},
        {"b", 11},
        {"Am", std::nullopt},
        {"A4", std::nullopt},
        {"", std::nullopt},
        {"  ", std::nullopt},
        {"X", std::nullopt},
        {"H", std::nullopt},
        {"c #", std::nullopt},
        {"#C", std::nullopt},
        {"C sharp!", std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(parseNoteName(c.text), c.pitchClass) << '"' << c.text << '"';
}

// Octave is pitch / 12 - 1 with sharps for black keys, so 61 prints as "C#4". Pitches outside
// 0..127 print as bare numbers. pitchClass wraps negatives upward, so -1 gives 11.
TEST(NoteNames, PitchesPrintWithTheirOctaveInsideTheMidiRange) {
    const std::pair<int, const char*> cases[] = {{0, "C-1"},   {11, "B-1"}, {12, "C0"}, {45, "A2"},
                                                 {60, "C4"},   {61, "C#4"}, {69, "A4"}, {127, "G9"},
                                                 {128, "128"}, {-3, "-3"}};
    for (const auto& [pitch, name] : cases) EXPECT_EQ(noteName(pitch), name) << pitch;
    EXPECT_EQ(pitchClass(-1), 11);
    EXPECT_EQ(pitchClass(-12), 0);
}

TEST(MusicalScale, KindsHaveTheirNamesAndIntervalsInOrder) {
    struct Row {
        K kind;
        const char* displayName;
        const char* rawValue;
        std::vector<int> intervals;
    };
    const Row rows[] = {
        {K::major, "major", "major", {0, 2, 4, 5, 7, 9, 11}},
        {K::minor, "minor", "minor", {0, 2, 3, 5, 7, 8, 10}},
        {K::harmonicMinor, "harmonic minor", "harmonicMinor", {0, 2, 3, 5, 7, 8, 11}},
        {K::melodicMinor, "melodic minor", "melodicMinor", {0, 2, 3, 5, 7, 9, 11}},
        {K::dorian, "dorian", "dorian", {0, 2, 3, 5, 7, 9, 10}},
        {K::phrygian, "phrygian", "phrygian", {0, 1, 3, 5, 7, 8, 10}},
        {K::lydian, "lydian", "lydian", {0, 2, 4, 6, 7, 9, 11}},
        {K::mixolydian, "mixolydian", "mixolydian", {0, 2, 4, 5, 7, 9, 10}},
        {K::locrian, "locrian", "locrian", {0, 1, 3, 5, 6, 8, 10}},
        {K::majorPentatonic, "major pentatonic", "majorPentatonic", {0, 2, 4, 7, 9}},
        {K::minorPentatonic, "minor pentatonic", "minorPentatonic", {0, 3, 5, 7, 10}},
        {K::blues, "blues", "blues", {0, 3, 5, 6, 7, 10}},
        {K::chromatic, "chromatic", "chromatic", {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}},
    };
    // The table has one row per kind, in allKinds order, so adding a kind means adding a row here.
    ASSERT_EQ(std::size(rows), MusicalScale::allKinds.size());
    for (std::size_t i = 0; i < std::size(rows); ++i) {
        const Row& row = rows[i];
        EXPECT_EQ(MusicalScale::allKinds[i], row.kind) << i;
        EXPECT_EQ(MusicalScale::displayName(row.kind), row.displayName);
        EXPECT_EQ(MusicalScale::rawValue(row.kind), row.rawValue);
        EXPECT_EQ(MusicalScale::kindFromRawValue(row.rawValue), row.kind);
        EXPECT_EQ(MusicalScale::parseKind(row.displayName), row.kind) << row.displayName;
        const auto intervals = MusicalScale::intervals(row.kind);
        EXPECT_EQ(std::vector<int>(intervals.begin(), intervals.end()), row.intervals) << row.displayName;
    }
    // The raw value is camel case; the spaced display name is not accepted as one.
    EXPECT_EQ(MusicalScale::kindFromRawValue("harmonic minor"), std::nullopt);
}

// parseKind ignores case, joins words with spaces (runs allowed), hyphens or underscores, and
// drops "mode" and "scale" anywhere. A tab between words, camel case, a bare "pent" and unknown
// words fail. Because case is ignored, "M" reads as minor, like "m".
TEST(MusicalScale, ScaleNamesReadInAnyCaseWithAliasesAndFillerWords) {
    struct Case {
        const char* text;
        std::optional<K> kind;
    };
    const Case cases[] = {
        {"Natural Minor", K::minor},
        {"minor-pentatonic", K::minorPentatonic},
        {"Dorian mode", K::dorian},
        {"major scale", K::major},
        {"aeolian", K::minor},
        {"Ionian", K::major},
        {"maj", K::major},
        {"min", K::minor},
        {"m", K::minor},
        {"pentatonic", K::majorPentatonic},
        {"major pent", K::majorPentatonic},
        {"Minor_Pent", K::minorPentatonic},
        {"HARMONIC_MINOR", K::harmonicMinor},
        {"  melodic   minor ", K::melodicMinor},
        {"mode dorian scale", K::dorian},
        {"Blues Scale", K::blues},
        {"harmonicMinor", std::nullopt},
        {"pent", std::nullopt},
        {"scale", std::nullopt},
        {"", std::nullopt},
        {"minor\tpentatonic", std::nullopt},
        {"M", K::minor},
        {"super locrian", std::nullopt},
        {"majorscale", std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(MusicalScale::parseKind(c.text), c.kind) << '"' << c.text << '"';
}

// With a blank scale, the root text must carry both note and kind, so a bare "A" fails rather than
// defaulting to a kind. With a scale given, the root must be a plain note, so "Cm" with "minor"
// fails.
TEST(MusicalScale, KeysReadFromARootAndAScaleOrFromOneText) {
    struct Case {
        const char* root;
        const char* scale;
        std::optional<MusicalScale> read;
    };
    const Case cases[] = {
        {"A", "minor", MusicalScale(9, K::minor)},
        {" Bb ", "\tDorian mode ", MusicalScale(10, K::dorian)},
        {"c sharp", "Lydian", MusicalScale(1, K::lydian)},
        {"A", "", std::nullopt},
        {"Am", "", MusicalScale(9, K::minor)},
        {"F#m", "", MusicalScale(6, K::minor)},
        {"Bbm", "  ", MusicalScale(10, K::minor)},
        {"F# dorian", "", MusicalScale(6, K::dorian)},
        {"C major", "", MusicalScale(0, K::major)},
        {"F# harmonic minor", "", MusicalScale(6, K::harmonicMinor)},
        {"C m", "", MusicalScale(0, K::minor)},
        {" Am ", "", MusicalScale(9, K::minor)},
        {"Cm", "minor", std::nullopt},
        {"", "minor", std::nullopt},
        {"H", "minor", std::nullopt},
        {"A", "pent", std::nullopt},
        {"m", "", std::nullopt},
        {"Hm", "", std::nullopt},
        {"A minr", "", std::nullopt},
        {"", "", std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(MusicalScale::parse(c.root, c.scale), c.read)
            << '"' << c.root << "\", \"" << c.scale << '"';
}

// 14 and -3 reduce to 2 and 9. Equality compares root and kind, so A minor differs from C major
// even though their pitch-class sets match.
TEST(MusicalScale, RootsAreReducedAndPitchClassesFollowTheKind) {
    const MusicalScale d(14, K::major);
    EXPECT_EQ(d.root(), 2);
    EXPECT_EQ(d, MusicalScale(2, K::major));
    EXPECT_EQ(d.pitchClasses().to_string(), "101011010110"); // bits 11 … 0: B A G F# E D C#
    EXPECT_EQ(MusicalScale(-3, K::minor).root(), 9);
    EXPECT_TRUE(MusicalScale(9, K::minor).contains(-3));             // A
    EXPECT_FALSE(MusicalScale(9, K::minor).contains(-2));            // A#
    EXPECT_NE(MusicalScale(9, K::minor), MusicalScale(0, K::major)); // the same pitch classes
}

// Ties go down: in C major, 61 is one step from both 60 and 62 and snaps to 60. In C major
// pentatonic, 66 is 2 from 64 but 1 from 67, so it goes up. Results stay inside 0..127 where
// possible. For 131 (pitch class 11) in A minor pentatonic, 132 would be nearer, but only 129
// below is allowed.
TEST(MusicalScale, SnappingGoesToTheNearestToneAndDownOnATie) {
    struct Case {
        MusicalScale scale;
        int pitch;
        int snapped;
    };
    const Case cases[] = {
        {MusicalScale(0, K::major), 61, 60},
        {MusicalScale(0, K::major), 66, 65},
        {MusicalScale(0, K::major), 127, 127},
        {MusicalScale(0, K::major), 0, 0},
        {MusicalScale(9, K::minor), 61, 60},
        {MusicalScale(9, K::minor), 66, 65},
        {MusicalScale(0, K::majorPentatonic), 65, 64},
        {MusicalScale(0, K::majorPentatonic), 66, 67},
        {MusicalScale(0, K::majorPentatonic), 70, 69},
        {MusicalScale(2, K::major), 0, 1},               // C: nothing below 0, so C# above
        {MusicalScale(4, K::major), 127, 126},           // G: nothing above 127, so F# below
        {MusicalScale(9, K::minorPentatonic), 131, 129}, // past the MIDI range only below is open
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.scale.snap(c.pitch), c.snapped)
            << noteNames[std::size_t(c.scale.root())] << ' ' << MusicalScale::displayName(c.scale.kind())
            << ", " << c.pitch;
}

// Exhaustive over every kind, root and MIDI pitch: tones snap to themselves, every snap lands on a
// tone, and no snap moves more than two semitones.
TEST(MusicalScale, EveryScaleKeepsItsTonesAndSnapsEveryPitchIntoItself) {
    for (const K kind : MusicalScale::allKinds) {
        for (int root = 0; root < 12; ++root) {
            const MusicalScale scale(root, kind);
            for (int pitch = 0; pitch <= 127; ++pitch) {
                if (scale.contains(pitch)) {
                    EXPECT_EQ(scale.snap(pitch), pitch);
                }
                EXPECT_TRUE(scale.contains(scale.snap(pitch))) << root << ' ' << int(kind) << ' ' << pitch;
                EXPECT_LE(std::abs(scale.snap(pitch) - pitch), 2) << root << ' ' << int(kind) << ' ' << pitch;
            }
        }
    }
}

} // namespace
} // namespace vl
