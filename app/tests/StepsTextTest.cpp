/*
 * Tests a text form of a clip, written as one word per sixteenth-note step and 16 steps to a bar,
 * with | between bars. parseSteps turns text into notes, a bar count and the short bars, and
 * refuses bad text with a ClipError naming the bar. parseStepNote reads a single note word.
 * stepsText prints a clip back into this form, and the default clip must survive the round trip.
 * stepsRefusal and rests are small helpers for building cases and reading refusals.
 */
#include "app/clips/StepsText.h"

#include "app/tests/ClipFixtures.h"

#include <cmath>
#include <gtest/gtest.h>
#include <limits>

namespace vl {
namespace {

using Notes = std::vector<Clip::Note>;

// Returns the refusal's message, or "read" when parsing succeeds, so one comparison covers both
// outcomes.
std::string stepsRefusal(std::string_view text) {
    try {
        parseSteps(text);
    } catch (const ClipError& error) {
        return error.message();
    }
    return "read";
}

using fixtures::clipOf;

// n words of rest.
std::string rests(int n) {
    std::string out;
    // rests(3) is "- - -"; rests(0) is empty.
    for (int i = 0; i < n; ++i) out += i == 0 ? "-" : " -";
    return out;
}

TEST(ParseSteps, NotesHoldsRestsAndShortBars) {
    struct Case {
        const char* label;
        std::string text;
        std::size_t bars;
        Notes notes;
        std::vector<std::size_t> shortBars;
    };
    // Each note is {start and length in beats, pitch, a last value of 1.0 when accented and 0.7
    // otherwise}. Steps are 0.25 beat apart, and a plain note is 0.2 long, each hold adding 0.25.
    // So "A2 = =" gives 0.2 + 2 × 0.25 = 0.7, and bar 2 starts at beat 4. shortBars lists,
    // counting from 1, the bars with fewer than 16 steps. The chord case shows "_" holding like
    // "="; trailing empty bars are dropped, but leading and middle ones count.
    const Case cases[] = {
        {"holds lengthen, bars start at beat 4",
         "A2 = = - | C3",
         2,
         {{0, 0.7, 45, 0.7}, {4, 0.2, 48, 0.7}},
         {1, 2}},
        {"a chord: accents per note, held together",
         "C4!+E4+G4 _ .",
         1,
         {{0, 0.45, 60, 1.0}, {0, 0.45, 64, 0.7}, {0, 0.45, 67, 0.7}},
         {1}},
        {"an empty bar in the middle counts",
         "A2 | | C3",
         3,
         {{0, 0.2, 45, 0.7}, {8, 0.2, 48, 0.7}},
         {1, 2, 3}},
        {"empty bars at the end do not", "A2 | \n |  ", 1, {{0, 0.2, 45, 0.7}}, {1}},
        {"an empty first bar", " | A2", 2, {{4, 0.2, 45, 0.7}}, {1, 2}},
        {"a hold after a rest holds nothing", "A2 - = C3", 1, {{0, 0.2, 45, 0.7}, {0.75, 0.2, 48, 0.7}}, {1}},
        {"a word of only + holds nothing", "A2 + = C3", 1, {{0, 0.2, 45, 0.7}, {0.75, 0.2, 48, 0.7}}, {1}},
        {"a note ends the hold of the one before",
         "A2 = C3 = =",
         1,
         {{0, 0.45, 45, 0.7}, {0.5, 0.7, 48, 0.7}},
         {1}},
        {"MIDI numbers, flats and accents",
         "60 Eb3! bb2 0 127 c#3+B#3",
         1,
         {{0, 0.2, 60, 0.7},
          {0.25, 0.2, 51, 1.0},
          {0.5, 0.2, 46, 0.7},
          {0.75, 0.2, 0, 0.7},
          {1, 0.2, 127, 0.7},
          {1.25, 0.2, 49, 0.7},
          {1.25, 0.2, 60, 0.7}},
         {1}},
        {"any whitespace between words",
         "A2\tA3\n\nC3\u00a0E3\u2003G3\r\n",
         1,
         {{0, 0.2, 45, 0.7},
          {0.25, 0.2, 57, 0.7},
          {0.5, 0.2, 48, 0.7},
          {0.75, 0.2, 52, 0.7},
          {1, 0.2, 55, 0.7}},
         {1}},
        {"a full bar's last note is held across the bar line",
         rests(15) + " A2 | = = C3 =",
         2,
         {{3.75, 0.7, 45, 0.7}, {4.5, 0.45, 48, 0.7}},
         {2}},
        {"a short bar's last note is not", "A2 | = C3", 2, {{0, 0.2, 45, 0.7}, {4.25, 0.2, 48, 0.7}}, {1, 2}},
        {"an empty bar after a full one ends the hold",
         rests(15) + " A2 | | = C3",
         3,
         {{3.75, 0.2, 45, 0.7}, {8.25, 0.2, 48, 0.7}},
         {2, 3}},
    };
    for (const Case& c : cases) {
        const ParsedSteps parsed = parseSteps(c.text);
        EXPECT_EQ(parsed.bars, c.bars) << c.label;
        EXPECT_EQ(parsed.notes, c.notes) << c.label;
        EXPECT_EQ(parsed.shortBars, c.shortBars) << c.label;
    }
}

TEST(ParseSteps, HoldsCarryAcrossManyFullBars) {
    // A chord, then holds to the end of the third bar: 47 holds.
    std::string text = "A2+C3+E3";
    // A bar line goes in before steps 16 and 32, so the 48 steps make three full bars, with no
    // short ones.
    for (int step = 1; step < 48; ++step) text += step % 16 == 0 ? " | =" : " =";
    const ParsedSteps parsed = parseSteps(text);
    ASSERT_EQ(parsed.notes.size(), 3u);
    double length = 0.2;
    // The expected length is built by adding 0.25 once per hold and then compared exactly; the
    // check below confirms it is 0.2 + 47 × 0.25 = 11.95.
    for (int hold = 0; hold < 47; ++hold) length += 0.25;
    for (const Clip::Note& note : parsed.notes) EXPECT_EQ(note.length, length);
    EXPECT_NEAR(length, 11.95, 1e-12);
    EXPECT_TRUE(parsed.shortBars.empty());
}

TEST(ParseSteps, RefusesWithTheFirstProblem) {
    // Only the first problem is reported, with its bar. The bar-1 overflow in the fourth case wins
    // over the bad word in bar 2. "C-1" is refused as a joined rest even though parseStepNote
    // reads it. Octaves that leave the MIDI range are refused: G#9 would be 128, and the 20-digit
    // octave too. So are doubled accents or sharps.
    const std::pair<std::string, const char*> cases[] = {
        {"", "The steps are empty. Write one word per sixteenth note, e.g. A2 - A3 -."},
        {" | \n\t| ", "The steps are empty. Write one word per sixteenth note, e.g. A2 - A3 -."},
        {rests(16) + " | " + rests(17), "Bar 2 has 17 steps; a bar has 16 (sixteenth notes)."},
        {rests(40) + " | H2", "Bar 1 has 40 steps; a bar has 16 (sixteenth notes)."},
        {"A2-", "Bar 1: “A2-”: put a space after - or =; every step is its own word."},
        {"A2 | C-1", "Bar 2: “C-1”: put a space after - or =; every step is its own word."},
        {"A2 ==", "Bar 1: “==”: put a space after - or =; every step is its own word."},
        {"A2 -.", "Bar 1: “-.”: put a space after - or =; every step is its own word."},
        {"H2", "Bar 1: “H2” isn't a step. Use a note like A2 or C#3, - for a rest or = to hold."},
        {"128", "Bar 1: “128” isn't a step. Use a note like A2 or C#3, - for a rest or = to hold."},
        {"A2 | A2 | C4+X4!",
         "Bar 3: “X4!” isn't a step. Use a note like A2 or C#3, - for a rest or = to hold."},
        {"!", "Bar 1: “!” isn't a step. Use a note like A2 or C#3, - for a rest or = to hold."},
        {"_x", "Bar 1: “_x” isn't a step. Use a note like A2 or C#3, - for a rest or = to hold."},
        {"Eb", "Bar 1: “Eb” needs an octave, e.g. A2 (C4 is middle C)."},
        {"G#9", "Bar 1: “G#9” needs an octave, e.g. A2 (C4 is middle C)."},
        {"A2!!", "Bar 1: “A2!!” needs an octave, e.g. A2 (C4 is middle C)."},
        {"C##4", "Bar 1: “C##4” needs an octave, e.g. A2 (C4 is middle C)."},
        {"A10", "Bar 1: “A10” needs an octave, e.g. A2 (C4 is middle C)."},
        {"C99999999999999999999",
         "Bar 1: “C99999999999999999999” needs an octave, e.g. A2 (C4 is middle C)."},
    };
    for (const auto& [text, message] : cases) EXPECT_EQ(stepsRefusal(text), message) << text;
}

TEST(ParseStepNote, ReadsNumbersAndNamesWithTheirOctave) {
    struct Case {
        const char* piece;
        int pitch;
        bool accent;
    };
    const Case cases[] = {
        {"60", 60, false},  {"0", 0, false},   {"127", 127, false}, {"007!", 7, true},  {"Eb3", 51, false},
        {"G9", 127, false}, {"C4!", 60, true}, {"c#3", 49, false},  {"bb2", 46, false}, {"B#3", 60, false},
        {"Cb4", 59, false}, {"C0", 12, false}, {"C-1", 0, false},   {"b0", 23, false},
    };
    for (const Case& c : cases) {
        const StepNote note = parseStepNote(c.piece, 1);
        EXPECT_EQ(note.pitch, c.pitch) << c.piece;
        EXPECT_EQ(note.accent, c.accent) << c.piece;
    }
    // A sign is read as a whole number has one, but only one.
    EXPECT_EQ(parseStepNote("+5", 1).pitch, 5);
    EXPECT_THROW(parseStepNote("+-5", 1), ClipError);
    EXPECT_THROW(parseStepNote("-5", 1), ClipError);
    // A flat below C-1 is below pitch 0.
    try {
        // Cb-1 would be pitch −1. The second argument, 7, is the bar named in the message.
        parseStepNote("Cb-1", 7);
        ADD_FAILURE() << "read Cb-1";
    } catch (const ClipError& error) {
        EXPECT_EQ(error.message(), "Bar 7: “Cb-1” needs an octave, e.g. A2 (C4 is middle C).");
    }
}

TEST(StepsText, TheDefaultClipPrintsItsBassline) {
    const std::string text = stepsText(Clip::defaultClip());
    // The default clip prints as 4 bars, with accents shown as "!", and it parses back to the very
    // same notes.
    EXPECT_TRUE(text.starts_with("A2! A2 A3 A2 - A2 G3! A2 C3! A2 - E3 A2 - A3! G3 | A2! A2 A3 A2 - "))
        << text;
    EXPECT_TRUE(text.ends_with(" | A2! A2 A3 A2 - C#3 G3! A2 E3! A2 - A3 E3 - C3! B2")) << text;
    // It reads back to the same notes.
    const ParsedSteps parsed = parseSteps(text);
    EXPECT_EQ(parsed.bars, 4u);
    EXPECT_EQ(parsed.notes, Clip::defaultClip().notes);
    EXPECT_TRUE(parsed.shortBars.empty());
}

TEST(StepsText, NotesLandOnTheirNearestStepHeldForTheirLength) {
    const double nan = std::nan(""), inf = std::numeric_limits<double>::infinity();
    struct Case {
        const char* label;
        Notes notes;
        std::string text; // the first bar, then rests
    };
    // Each start is rounded to the nearest step, half up: 0.1 is 0.4 steps and goes to step 0,
    // while 0.125 is 0.5 and goes to step 1. The holds are round(length / 0.25) − 1: 1 beat → 4 →
    // three holds, and 0.2 → 0.8 → 1 → none. A last value of 0.9 or more prints "!". Chord notes
    // are printed by pitch, earlier start first. Pitches below 12 print a negative octave, and
    // pitches above 127 print as numbers. Non-finite and negative starts are left out, −0.1
    // excepted, which rounds to step 0.
    const Case cases[] = {
        {"held for a sixteenth", {{0, 0.45, 45, 0.7}}, "A2 ="},
        {"no hold under a sixteenth", {{0, 0.2, 45, 0.7}}, "A2 -"},
        {"a beat", {{0, 1, 45, 0.7}}, "A2 = = = -"},
        {"no length", {{0, 0, 45, 0.7}}, "A2 -"},
        {"a negative length", {{0, -3, 45, 0.7}}, "A2 -"},
        {"0.1 rounds down to step 0", {{0.1, 0.2, 45, 0.7}}, "A2 -"},
        {"0.125 rounds up to step 1", {{0.125, 0.2, 45, 0.7}}, "- A2 -"},
        {"accented from 0.9", {{0, 0.2, 45, 0.9}, {0.25, 0.2, 45, 0.89}}, "A2! A2 -"},
        {"a chord by pitch", {{0, 0.2, 67, 1}, {0, 0.2, 60, 0.7}, {0, 0.2, 64, 0.7}}, "C4+E4+G4! -"},
        {"by start before pitch", {{0.1, 0.2, 60, 0.7}, {0.05, 0.2, 67, 0.7}}, "G4+C4 -"},
        {"a note shows where another is held", {{0, 1, 45, 0.7}, {0.5, 0.2, 48, 0.7}}, "A2 = C3 = -"},
        {"below C0: a negative octave", {{0, 0.2, 0, 0.7}, {0.25, 0.2, 11, 0.7}}, "C-1 B-1 -"},
        {"outside the MIDI range: the number", {{0, 0.2, 128, 0.7}}, "128 -"},
        {"before the start: left out", {{-1, 2, 45, 0.7}, {-0.2, 2, 47, 0.7}}, "- -"},
        {"-0.1 rounds to step 0", {{-0.1, 0.2, 45, 0.7}}, "A2 -"},
        {"start not finite: left out", {{nan, 1, 45, 0.7}, {inf, 1, 45, 0.7}, {-inf, 1, 45, 0.7}}, "- -"},
        {"length not finite: left out", {{0, nan, 45, 0.7}, {0, inf, 47, 0.7}}, "- -"},
        {"length too long to count in steps: left out", {{0, 1e300, 45, 0.7}}, "- -"},
    };
    for (const Case& c : cases) {
        const std::string text = stepsText(clipOf(1, c.notes));
        // The number of words in the first bar is its spaces + 1, and the rest of the 16 steps are
        // expected as rests.
        const std::size_t words = std::size_t(std::count(c.text.begin(), c.text.end(), ' ') + 1);
        EXPECT_EQ(text, c.text + " " + rests(int(16 - words))) << c.label;
    }
}

TEST(StepsText, TheGridEndsWithTheClip) {
    // A note whose step reaches the end is left out; one on the last step is held no further.
    EXPECT_EQ(stepsText(clipOf(4, {{15.9, 0.2, 45, 0.7}})), stepsText(clipOf(4, {})));
    EXPECT_TRUE(
        stepsText(clipOf(4, {{15.8, 4, 45, 0.7}})).ends_with("- - | - - - - - - - - - - - - - - - A2"));
    // Step 15 is the last of bar 1. A 0.5-beat note there gives one hold, which carries over the
    // bar line as "=".
    EXPECT_TRUE(stepsText(clipOf(2, {{3.75, 0.5, 45, 1}})).starts_with(rests(15) + " A2! | = -"));
    // A clip of zero or negative length prints nothing at all.
    EXPECT_EQ(stepsText(clipOf(0, {{0, 1, 45, 0.7}})), "");
    EXPECT_EQ(stepsText(clipOf(-2, {{0, 1, 45, 0.7}})), "");
    EXPECT_EQ(stepsText(clipOf(2, {})), rests(16) + " | " + rests(16));
}

TEST(StepsText, AClipOfEveryLengthPrintsAtMostTheBarsAnyoneReads) {
    const std::string text =
        stepsText(clipOf(std::numeric_limits<int>::max(), {{0, 1e15, 45, 0.7}, {1e15, 1, 47, 1}}));
    EXPECT_EQ(std::size_t(std::count(text.begin(), text.end(), '|')), std::size_t(maxStepsTextBars - 1));
    EXPECT_TRUE(text.starts_with("A2 = = =")) << text.substr(0, 40);
    EXPECT_TRUE(text.ends_with(" = = =")) << text.substr(text.size() - 40);
    EXPECT_EQ(text.find("B2"), std::string::npos);
}

} // namespace
} // namespace vl
