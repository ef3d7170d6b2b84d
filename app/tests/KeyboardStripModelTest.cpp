/*
 * Tests KeyboardStripModel without any window. StripRig wires the model's note-on, note-off and
 * locked callbacks into a list of text calls and counts its change notifications. Tests feed
 * KeyEvents by XKB code, or mouse coordinates, and compare the recorded calls. They use take()
 * between steps, which returns and clears the list, so each expectation sees only the calls its
 * own step made. The keyboard group covers the key map, labels, scan-code translation, arrow
 * octave moves, repeats, modifiers and the lock. The piano group covers hit testing, mouse glides
 * and lit notes.
 */
#include "app/keyboardstrip/KeyboardStripModel.h"

#include <gtest/gtest.h>

#include <Qt>
#include <string>
#include <utility>
#include <vector>

namespace vl {
namespace {

using Key = KeyboardStripModel::KeyEvent;
using Calls = std::vector<std::string>;

// XKB key codes of the US layout's positions used below.
constexpr std::uint16_t Z = 52, S = 39, X = 53, comma = 59, Q = 24, bracketRight = 35, A = 38, F1 = 67;
// The arrow codes come from the model's own constants, so these tests keep matching whatever codes
// it uses for the arrows.
constexpr std::uint16_t left = KeyboardStripModel::leftArrow, right = KeyboardStripModel::rightArrow;

// The fourth field, set by `command`, marks a chord with Control, Alt or Meta, which the strip
// lets pass (see the chords test).
Key down(std::uint16_t code, bool repeat = false, bool command = false) {
    return {Key::Type::down, code, repeat, command};
}
// A key-up never carries the command flag here.
Key up(std::uint16_t code, bool repeat = false) {
    return {Key::Type::up, code, repeat, false};
}

// A strip whose notes are written down: "on 48 0.85", "off 48".
struct StripRig {
    Calls calls;
    bool locked = false;
    int changes = 0;
    // The velocity goes through std::to_string and is cut to four characters, so 0.85 prints as
    // "0.850000" and is recorded as "0.85".
    KeyboardStripModel strip{[this](std::uint8_t note, float velocity) {
                                 calls.push_back("on " + std::to_string(note) + " " + std::to_string(velocity).substr(0, 4));
                             },
                             [this](std::uint8_t note) { calls.push_back("off " + std::to_string(note)); },
                             [this] { return locked; }};
    // Counts every change notification, so a test can check that a call changed nothing.
    StripRig() { strip.onChange([this] { ++changes; }); }
    Calls take() { return std::exchange(calls, {}); }
};

// ---- The computer keys ----------------------------------------------------------------------------

TEST(KeyboardStripKeys, EveryKeyPlaysItsNoteInTheDefaultOctave) {
    // Pairs of key code and note at the default computer octave of 48. Z gives 48, and both comma
    // and Q give 60, so the lower row's top notes repeat the upper row's first ones. The inline
    // comments name the key at each bare code.
    const std::pair<std::uint16_t, int> cases[] = {
        {Z, 48}, {S, 49}, {X, 50}, {comma, 60}, {Q, 60}, {bracketRight, 79}, {11 /* 2 */, 61}, {61 /* / */, 64},
        {26 /* E */, 64}, {31 /* I */, 72}, {58 /* M */, 59}, {21 /* = */, 78}};
    for (const auto& [code, note] : cases) {
        StripRig rig;
        EXPECT_TRUE(rig.strip.handleKey(down(code)));
        EXPECT_EQ(rig.take(), Calls{"on " + std::to_string(note) + " 0.85"}) << code;
        EXPECT_TRUE(rig.strip.handleKey(up(code)));
        EXPECT_EQ(rig.take(), Calls{"off " + std::to_string(note)}) << code;
    }
    // 37 map entries, more than the distinct notes, because some notes are reachable from two
    // keys, as comma and Q show.
    EXPECT_EQ(KeyboardStripModel::keyMap().size(), 37u);
}

// The semitone counts from the computer octave. Where two keys share one (12 is comma or Q, 16 is
// / or E), the upper-row key's label is the one returned. Semitone 32 has no label.
TEST(KeyboardStripKeys, LabelsOfTheUpperRowsWinWhereTwoKeysShareANote) {
    const std::pair<int, const char*> cases[] = {{0, "Z"}, {1, "S"}, {11, "M"}, {12, "Q"}, {13, "2"}, {14, "W"},
                                                 {15, "3"}, {16, "E"}, {17, "R"}, {29, "["}, {31, "]"}};
    for (const auto& [semitone, label] : cases) EXPECT_EQ(KeyboardStripModel::labelForSemitone(semitone), label) << semitone;
    EXPECT_FALSE(KeyboardStripModel::labelForSemitone(32));
    StripRig rig;
    // keyLabel subtracts the computer octave (48), so 48 gives semitone 0 ("Z") and 60 gives 12
    // ("Q"). 47 falls below 0 and 80 gives 32, so neither has a label.
    EXPECT_EQ(rig.strip.keyLabel(48), "Z");
    EXPECT_EQ(rig.strip.keyLabel(60), "Q");
    EXPECT_FALSE(rig.strip.keyLabel(47)) << "below the computer octave";
    EXPECT_FALSE(rig.strip.keyLabel(80)) << "past ]";
}

// A non-zero scan code is returned as the code itself. Even 38 with Key_A is returned, though A
// plays nothing. A zero scan code maps the Qt key to the US key that types it, shifted characters
// included: Key_Less gives comma, and Key_At gives 11, the 2 key. A zero scan code with Escape or
// A gives nothing.
TEST(KeyboardStripKeys, KeyCodesFromScanCodesElseFromTheUSCharacters) {
    struct Case {
        std::uint32_t scanCode;
        int key;
        std::optional<std::uint16_t> code;
    };
    const Case cases[] = {
        {52, Qt::Key_W, 52},                // a scan code wins: the position, whatever the layout types
        {0, Qt::Key_Z, Z},                  // offscreen: the US key that types the character
        {0, Qt::Key_Comma, comma},          {0, Qt::Key_Less, comma}, // with Shift
        {0, Qt::Key_At, 11},                {0, Qt::Key_BraceRight, bracketRight},
        {0, Qt::Key_Left, left},            {114, Qt::Key_Right, right},
        {0, Qt::Key_Escape, std::nullopt},  {0, Qt::Key_A, std::nullopt}, {A, Qt::Key_A, A},
    };
    for (const Case& c : cases) EXPECT_EQ(KeyboardStripModel::keyCode(c.scanCode, c.key), c.code) << c.key;
}

// The computer octave starts at 48 and moves 12 per arrow press, clamped to 24..84. The piano's
// lowest note is 12 below it. rangeText names the computer octave's C and the C two octaves up,
// with C4 as 60. For example, 60 gives "C4–C6". The 29th white key, index 28, is four octaves of
// seven whites above the lowest note, so it is lowest + 48.
TEST(KeyboardStripKeys, OctavesMoveBetweenTwentyFourAndEightyFourWithThePiano) {
    struct Case {
        std::vector<int> moves;
        int computerOctave;
        int lowest;
        const char* range;
    };
    const Case cases[] = {
        {{}, 48, 36, "C3\u2013C5"},          {{+1}, 60, 48, "C4\u2013C6"},
        {{+1, +1, +1}, 84, 72, "C6\u2013C8"}, {{+1, +1, +1, +1}, 84, 72, "C6\u2013C8"},
        {{-1}, 36, 24, "C2\u2013C4"},         {{-1, -1}, 24, 12, "C1\u2013C3"},
        {{-1, -1, -1}, 24, 12, "C1\u2013C3"},  {{-1, +1}, 48, 36, "C3\u2013C5"},
    };
    for (const Case& c : cases) {
        StripRig rig;
        for (const int move : c.moves) EXPECT_TRUE(rig.strip.handleKey(down(move < 0 ? left : right)));
        EXPECT_EQ(rig.strip.computerOctave(), c.computerOctave);
        EXPECT_EQ(rig.strip.lowest(), c.lowest);
        EXPECT_EQ(rig.strip.rangeText(), QString::fromUtf8(c.range));
        EXPECT_EQ(rig.strip.whiteNote(28), c.lowest + 48) << "the top white key";
    }
    StripRig rig;
    rig.strip.handleKey(down(right));
    rig.strip.handleKey(down(Z));
    EXPECT_EQ(rig.take(), Calls{"on 60 0.85"});
    // Only the key-down of an arrow is consumed. Its key-up returns false.
    EXPECT_FALSE(rig.strip.handleKey(up(right))) << "an arrow's key-up passes";
}

// An octave move sends note-off at once for every key held. The later key-up of such a key is
// still swallowed, but it sends nothing, because its note is already gone.
TEST(KeyboardStripKeys, AnOctaveMoveEndsTheHeldKeysAndTheirLaterReleaseSendsNothing) {
    StripRig rig;
    rig.strip.handleKey(down(Z));
    rig.strip.handleKey(down(X));
    rig.take();
    rig.strip.handleKey(down(right));
    EXPECT_EQ(rig.take(), (Calls{"off 48", "off 50"})) << "ended at once";
    EXPECT_TRUE(rig.strip.held().empty());
    EXPECT_TRUE(rig.strip.handleKey(up(Z)));
    EXPECT_EQ(rig.take(), Calls{});
}

// A repeated key-down and a repeated key-up are both swallowed without ending the note. A fresh
// key-down of a key already held sends nothing, so the note gets exactly one on and one off.
TEST(KeyboardStripKeys, RepeatsAndASecondPressOfAHeldKeyAreSwallowed) {
    StripRig rig;
    EXPECT_TRUE(rig.strip.handleKey(down(Z)));
    EXPECT_TRUE(rig.strip.handleKey(down(Z, true)));
    EXPECT_TRUE(rig.strip.handleKey(up(Z, true))) << "the key-up some systems send between repeats";
    EXPECT_TRUE(rig.strip.handleKey(down(Z)));
    EXPECT_EQ(rig.take(), Calls{"on 48 0.85"});
    EXPECT_TRUE(rig.strip.handleKey(up(Z)));
    EXPECT_EQ(rig.take(), Calls{"off 48"});
}

// With the command flag, both note keys and arrows pass through, and consumes() agrees with
// handleKey. Unmapped keys such as A and F1 pass too. A lone key-up of a mapped key is swallowed
// silently, and the octave stays at 48.
TEST(KeyboardStripKeys, ChordsWithControlAltOrMetaAndUnmappedKeysPass) {
    StripRig rig;
    EXPECT_FALSE(rig.strip.handleKey(down(Z, false, true)));
    EXPECT_FALSE(rig.strip.consumes(down(Z, false, true)));
    EXPECT_FALSE(rig.strip.handleKey(down(right, false, true)));
    EXPECT_FALSE(rig.strip.handleKey(down(A)));
    EXPECT_FALSE(rig.strip.handleKey(down(F1)));
    EXPECT_EQ(rig.take(), Calls{});
    EXPECT_EQ(rig.strip.computerOctave(), 48);
    EXPECT_TRUE(rig.strip.handleKey(up(X))) << "a key-up of a key whose key-down went elsewhere is swallowed";
    EXPECT_EQ(rig.take(), Calls{});
}

// While the lock callback returns true, mapped keys and arrows, down or up, are consumed and play
// nothing, and the octave does not move. The unmapped A still passes. A mouse press on the piano
// is silent as well.
TEST(KeyboardStripKeys, WhileLockedTheKeysAndArrowsAreSwallowedAndPlayNothing) {
    StripRig rig;
    rig.locked = true;
    for (const Key& key : {down(Z), up(Z), down(right), up(left), down(bracketRight)}) {
        EXPECT_TRUE(rig.strip.consumes(key));
        EXPECT_TRUE(rig.strip.handleKey(key));
    }
    EXPECT_FALSE(rig.strip.handleKey(down(A)));
    EXPECT_EQ(rig.take(), Calls{});
    EXPECT_EQ(rig.strip.computerOctave(), 48);
    rig.strip.mouseDown(5, 100, 290, 100);
    EXPECT_EQ(rig.take(), Calls{});
}

TEST(KeyboardStripKeys, ReleasingTheKeysEndsTheirNotesOnce) {
    StripRig rig;
    rig.strip.handleKey(down(Z));
    rig.strip.handleKey(down(Q));
    rig.take();
    // Ends every key's note: here 60 comes before 48, not in press order. A second call finds
    // nothing left to end.
    rig.strip.releaseKeys();
    EXPECT_EQ(rig.take(), (Calls{"off 60", "off 48"}));
    rig.strip.releaseKeys();
    EXPECT_EQ(rig.take(), Calls{});
    EXPECT_TRUE(rig.strip.keyNotes().empty());
}

// ---- The piano under the mouse ----------------------------------------------------------------

TEST(KeyboardStripPiano, NoteAtAPoint) {
    // 29 white keys of 10 points over 100 points of height: black keys reach 3.1 points either
    // side of their centres, in the upper 60 points.
    struct Case {
        double x, y;
        std::optional<int> note;
    };
    // With a 290-wide piano, each white key is 10 wide, starting at note 36. x = 10 is the
    // boundary between C and D: above y = 60 it hits black 37, below it white 38. x = 6.8 is 3.2
    // from that centre, outside the black key, so it gives 36. x = 35 is the fourth white key, 41.
    // x = 40 is the F–G boundary, black 42. Points outside 0 ≤ x < 290 and 0 ≤ y < 100 give no
    // note.
    const Case cases[] = {
        {10, 10, 37},   {10, 59, 37},  {10, 60, 38},  {9, 70, 36},   {11, 70, 38},  // the first boundary
        {6.8, 10, 36},  {7, 10, 37},   {13.2, 10, 38}, {13, 10, 37},  // about 0.31 of a key from the centre
        {0, 0, 36},     {289.99, 50, 84}, {290, 50, std::nullopt}, {-0.01, 50, std::nullopt},
        {50, 100, std::nullopt}, {50, -1, std::nullopt},
        {35, 10, 41},   {40, 10, 42},  {80, 10, 49}, {70, 10, 48},  {270, 10, 82}, {275, 10, 83}, {280, 10, 84},
    };
    for (const Case& c : cases) {
        const auto note = KeyboardStripModel::noteAt(c.x, c.y, 290, 100, 36);
        EXPECT_EQ(note ? std::optional<int>(*note) : std::nullopt, c.note) << c.x << ", " << c.y;
    }
    // Exactly 0.31 of a key width from a black key's centre, at a size where that is exact.
    EXPECT_EQ(KeyboardStripModel::noteAt(100 + 31, 10, 2900, 100, 36), 38);
    EXPECT_EQ(KeyboardStripModel::noteAt(100 + 30.99, 10, 2900, 100, 36), 37);
    EXPECT_EQ(KeyboardStripModel::noteAt(100 - 31, 10, 2900, 100, 36), 36);
}

TEST(KeyboardStripPiano, ADragGlidesFromKeyToKeyAndLeavingThePianoEndsTheNote) {
    StripRig rig;
    // Repeated mouseDown calls act as a drag. x = 5 then 6 stay on 36 and send nothing new. 15 and
    // 25 move to 38 and 40, each ending the last note. 300 is off the piano and ends 40. Coming
    // back to 25 starts 40 again.
    for (const double x : {5.0, 6.0, 15.0, 25.0, 300.0, 25.0}) rig.strip.mouseDown(x, 90, 290, 100);
    EXPECT_EQ(rig.take(), (Calls{"on 36 0.85", "off 36", "on 38 0.85", "off 38", "on 40 0.85", "off 40", "on 40 0.85"}));
    EXPECT_EQ(rig.strip.mouseNote(), 40);
    EXPECT_EQ(rig.strip.held(), NoteSet{40});
    // The mouse note counts as held until it is released. A second release sends nothing.
    rig.strip.releaseMouseNote();
    EXPECT_EQ(rig.take(), Calls{"off 40"});
    EXPECT_TRUE(rig.strip.held().empty());
    rig.strip.releaseMouseNote();
    EXPECT_EQ(rig.take(), Calls{});
}

TEST(KeyboardStripPiano, ALitNoteIsDownLikeAHeldOne) {
    StripRig rig;
    rig.strip.handleKey(down(Z));
    // Lit notes count as down along with held keys, so isDown is true for the held 48 and the lit
    // 60 and 64.
    rig.strip.setLit(NoteSet{60, 64});
    for (const int note : {48, 60, 64}) EXPECT_TRUE(rig.strip.isDown(std::uint8_t(note))) << note;
    EXPECT_FALSE(rig.strip.isDown(62));
    const int changes = rig.changes;
    // Setting the same lit set again does not fire onChange.
    rig.strip.setLit(NoteSet{60, 64});
    EXPECT_EQ(rig.changes, changes) << "the same notes change nothing";
}

} // namespace
} // namespace vl
