/*
 * Tests for Chord pin down its table of qualities, how it reads and prints chord symbols, the
 * pitch classes and degree tones it derives from a root and intervals, the voicings it places
 * around a centre pitch, and its equality and hashing. Each test builds chords from a root pitch
 * class (0 for C up to 11 for B), a quality and an optional bass. It then compares what Chord
 * returns with literal expectations, so a change to any of Chord's tables shows up here case by
 * case.
 */
#include "app/clips/Chord.h"

#include <gtest/gtest.h>
#include <unordered_set>

namespace vl {
namespace {

using Q = Chord::Quality;

// The rows follow the order of Chord::allQualities, so a new quality needs a new row in the same
// place.
TEST(Chord, QualitiesHaveTheirSymbolsAndIntervalsInOrder) {
    struct Row {
        Q quality;
        const char* symbol;
        std::vector<int> intervals;
    };
    const Row rows[] = {
        {Q::major, "", {0, 4, 7}},
        {Q::minor, "m", {0, 3, 7}},
        {Q::dominant7, "7", {0, 4, 7, 10}},
        {Q::major7, "maj7", {0, 4, 7, 11}},
        {Q::minor7, "m7", {0, 3, 7, 10}},
        {Q::sus2, "sus2", {0, 2, 7}},
        {Q::sus4, "sus4", {0, 5, 7}},
        {Q::diminished, "dim", {0, 3, 6}},
        {Q::augmented, "aug", {0, 4, 8}},
        {Q::add9, "add9", {0, 4, 7, 14}},
        {Q::minor9, "m9", {0, 3, 7, 10, 14}},
        {Q::power, "5", {0, 7}},
    };
    // ASSERT rather than EXPECT, because the loop below indexes allQualities with the row count
    // and would run past its end if the sizes differ.
    ASSERT_EQ(std::size(rows), Chord::allQualities.size());
    for (std::size_t i = 0; i < std::size(rows); ++i) {
        const Row& row = rows[i];
        EXPECT_EQ(Chord::allQualities[i], row.quality) << i;
        EXPECT_EQ(Chord::symbol(row.quality), row.symbol);
        // Printing and reading must be inverses of each other, which keeps every symbol in the
        // table distinct.
        EXPECT_EQ(Chord::qualityFromSymbol(row.symbol), row.quality) << row.symbol;
        const auto intervals = Chord::intervals(row.quality);
        // Intervals are semitones above the root and may exceed 12, as 14 does for the ninth; they
        // are copied into a vector so they can be compared with the row.
        EXPECT_EQ(std::vector<int>(intervals.begin(), intervals.end()), row.intervals) << row.symbol;
    }
    // Aliases are read in symbols, but are no symbols themselves.
    EXPECT_EQ(Chord::qualityFromSymbol("min"), std::nullopt);
    EXPECT_EQ(Chord::qualityFromSymbol("M7"), std::nullopt);
}

// Parsing trims surrounding whitespace and ignores the case of the root letter. It accepts b, the
// word "flat", ♯ and ♭ as accidentals, but it always prints sharps. For example, Bb is root 10 and
// prints as A#, and Cb wraps round to 11 and prints as B.
TEST(Chord, SymbolsReadAndPrintWithSharps) {
    struct Case {
        const char* text;
        int root;
        Q quality;
        std::optional<int> bass;
        const char* printed;
    };
    const Case cases[] = {
        {"C#m7/G#", 1, Q::minor7, 8, "C#m7/G#"},
        {" Am ", 9, Q::minor, std::nullopt, "Am"},
        {"\tDsus4\t", 2, Q::sus4, std::nullopt, "Dsus4"},
        {"c", 0, Q::major, std::nullopt, "C"},
        {"am", 9, Q::minor, std::nullopt, "Am"},
        {"bbm7", 10, Q::minor7, std::nullopt, "A#m7"},
        {"Bbmaj7", 10, Q::major7, std::nullopt, "A#maj7"},
        {"Bb/D", 10, Q::major, 2, "A#/D"},
        {"Am7/G", 9, Q::minor7, 7, "Am7/G"},
        {"C/E flat", 0, Q::major, 3, "C/D#"},
        {"Cb", 11, Q::major, std::nullopt, "B"},
        {"C♯m", 1, Q::minor, std::nullopt, "C#m"},
        {"E♭7", 3, Q::dominant7, std::nullopt, "D#7"},
        // Aliases.
        {"CM7", 0, Q::major7, std::nullopt, "Cmaj7"},
        {"Cm7", 0, Q::minor7, std::nullopt, "Cm7"},
        {"C°", 0, Q::diminished, std::nullopt, "Cdim"},
        {"C+", 0, Q::augmented, std::nullopt, "Caug"},
        {"C-7", 0, Q::minor7, std::nullopt, "Cm7"},
        {"C-", 0, Q::minor, std::nullopt, "Cm"},
        {"CM", 0, Q::major, std::nullopt, "C"},
        {"Cmaj", 0, Q::major, std::nullopt, "C"},
        {"Cmin", 0, Q::minor, std::nullopt, "Cm"},
        {"Cmin7", 0, Q::minor7, std::nullopt, "Cm7"},
        {"C5", 0, Q::power, std::nullopt, "C5"},
        {"Gadd9", 7, Q::add9, std::nullopt, "Gadd9"},
        {"F#m9", 6, Q::minor9, std::nullopt, "F#m9"},
        {"Faug", 5, Q::augmented, std::nullopt, "Faug"},
        {"Bdim", 11, Q::diminished, std::nullopt, "Bdim"},
    };
    for (const Case& c : cases) {
        const auto chord = Chord::parse(c.text);
        ASSERT_TRUE(chord.has_value()) << c.text;
        EXPECT_EQ(*chord, (Chord{c.root, c.quality, c.bass})) << c.text;
        EXPECT_EQ(chord->description(), c.printed) << c.text;
        // The printed form must parse back to the same chord, bass included, so description never
        // prints an alias that would read differently.
        EXPECT_EQ(Chord::parse(chord->description()), chord) << c.text;
    }
}

// These are refused: empty or blank text, inner spaces, unknown or wrongly cased suffixes such as
// maj9 or Maj7, a slash with no bass or no root, two slashes, the letter H, double accidentals, an
// accidental before the letter, and a quality with no root.
TEST(Chord, SymbolsThatAreNoChords) {
    for (const char* text : {"", "  ", "C maj7", "Cmaj9", "CMaj7", "Am/", "/E", "C/E/G", "H7", "X", "C7/H",
                             "C#b", "Bbb", "Cm7 /G", "♯C", "7", "Am 7", "C##"})
        EXPECT_EQ(Chord::parse(text), std::nullopt) << '"' << text << '"';
}

// Pitch classes are the root plus each interval, taken mod 12, in interval order. For A minor that
// gives 9, 12→0 and 16→4; the ninth of C comes out as 2 after 10. A bass of 4 adds nothing.
TEST(Chord, PitchClassesFollowTheIntervalsWithoutTheBass) {
    EXPECT_EQ((Chord{9, Q::minor}.pitchClasses()), (std::vector<int>{9, 0, 4}));
    EXPECT_EQ((Chord{0, Q::minor9}.pitchClasses()), (std::vector<int>{0, 3, 7, 10, 2}));
    EXPECT_EQ((Chord{0, Q::add9}.pitchClasses()), (std::vector<int>{0, 4, 7, 2}));
    EXPECT_EQ((Chord{0, Q::major, 4}.pitchClasses()), (std::vector<int>{0, 4, 7}));
}

// tone adds the root and the interval chosen for the degree to the base, without wrapping. For C
// major, degree 3 gives 48+4=52, 8 and 9 give 60 and 62, and 7 on a triad gives the octave 60.
// Degrees the chord lacks, such as 2, 11 or -3, give the root at 48. When the third is missing,
// sus2, sus4 and power chords give 50, 53 and 55. For A minor, degree 3 is 48+9+3=60.
TEST(Chord, DegreesPickTheirIntervalOrAStandIn) {
    struct Case {
        Chord chord;
        int degree;
        int pitch; // above base 48
    };
    const Case cases[] = {
        {{0, Q::major}, 1, 48},     {{0, Q::major}, 3, 52},      {{0, Q::major}, 5, 55},
        {{0, Q::major}, 7, 60},     {{0, Q::major}, 8, 60},      {{0, Q::major}, 9, 62},
        {{0, Q::major}, 2, 48},     {{0, Q::major}, 11, 48},     {{0, Q::major}, -3, 48},
        {{9, Q::minor}, 3, 60},     {{0, Q::power}, 3, 55},      {{0, Q::sus2}, 3, 50},
        {{0, Q::sus4}, 3, 53},      {{0, Q::diminished}, 5, 54}, {{0, Q::augmented}, 5, 56},
        {{0, Q::dominant7}, 7, 58}, {{0, Q::major7}, 7, 59},     {{0, Q::minor9}, 9, 62},
        {{0, Q::add9}, 7, 60},      {{2, Q::minor7}, 7, 60},     {{7, Q::power}, 5, 62},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.chord.tone(c.degree, 48), c.pitch) << c.chord.description() << " degree " << c.degree;
}

// The voicings hold the chord's pitch classes in ascending order, placed around the centre. For C
// major the root stays at 60 for centres 64 to 66: at 66 the C lies six below and goes down. At
// centre 60 the fifth drops to 55. Pitches may go below zero, as they do at centre 1.
TEST(Chord, VoicingsLieAroundTheCentreWithTheTritoneBelow) {
    struct Case {
        Chord chord;
        int centre;
        std::vector<int> pitches;
    };
    const Case cases[] = {
        {{0, Q::major}, 64, {60, 64, 67}}, {{0, Q::major}, 66, {60, 64, 67}}, // C is six below: it goes down
        {{0, Q::major}, 65, {60, 64, 67}}, {{0, Q::major}, 60, {55, 60, 64}},
        {{9, Q::minor}, 57, {52, 57, 60}}, {{0, Q::add9}, 60, {55, 60, 62, 64}},
        {{0, Q::major}, 1, {-5, 0, 4}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.chord.voicing(c.centre), c.pitches) << c.chord.description() << " near " << c.centre;
}

// The four initialisers hold only three distinct chords. An absent bass differs from a bass equal
// to the root, and the repeated plain C major is dropped.
TEST(Chord, EqualityAndHashingTellAnAbsentBassFromEveryPresentOne) {
    const std::unordered_set<Chord> chords = {
        {0, Q::major}, {0, Q::major, 0}, {0, Q::major, 4}, {0, Q::major}};
    EXPECT_EQ(chords.size(), 3u);
    EXPECT_TRUE(chords.contains(Chord{0, Q::major, 0}));
    EXPECT_NE((Chord{0, Q::major}), (Chord{0, Q::major, 0}));
    // Made from any whole numbers, a chord keeps their pitch classes.
    EXPECT_EQ((Chord{14, Q::minor, -1}), (Chord{2, Q::minor, 11}));
    // A root of -3 reduces to pitch class 9, so it prints as A.
    EXPECT_EQ((Chord{-3, Q::major}).description(), "A");
}

} // namespace
} // namespace vl
