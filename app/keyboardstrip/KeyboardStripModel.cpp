/*
 * Implements the strip's model. Two tables sit behind the behaviour: one maps XKB key codes to
 * semitones above the computer octave, the other maps the Qt key of a typed character back to such
 * a code. handleKey and mouseDown turn events into noteOn_ and noteOff_ calls. Each note they
 * start goes into held_ for drawing, and into keyNotes_ per key code or mouseNote_ for the mouse,
 * so that the matching release ends exactly that note. Every change to what is drawn ends with
 * changed().
 */
#include "app/keyboardstrip/KeyboardStripModel.h"

#include <Qt>
#include <algorithm>
#include <cmath>

namespace vl {
namespace {

// Positions of the US layout: XKB key codes (evdev + 8).
constexpr KeyboardStripModel::Key keys[] = {
    // The bottom rows: Z to / and the home row's black keys.
    {52, "Z", 0, false},  {39, "S", 1, false},  {53, "X", 2, false},  {40, "D", 3, false},  {54, "C", 4, false},
    {55, "V", 5, false},  {42, "G", 6, false},  {56, "B", 7, false},  {43, "H", 8, false},  {57, "N", 9, false},
    {44, "J", 10, false}, {58, "M", 11, false}, {59, ",", 12, false}, {46, "L", 13, false}, {60, ".", 14, false},
    {47, ";", 15, false}, {61, "/", 16, false},
    // The upper rows: Q to ] and the number row's black keys.
    {24, "Q", 12, true},  {11, "2", 13, true},  {25, "W", 14, true},  {12, "3", 15, true},  {26, "E", 16, true},
    {27, "R", 17, true},  {14, "5", 18, true},  {28, "T", 19, true},  {15, "6", 20, true},  {29, "Y", 21, true},
    {16, "7", 22, true},  {30, "U", 23, true},  {31, "I", 24, true},  {18, "9", 25, true},  {32, "O", 26, true},
    {19, "0", 27, true},  {33, "P", 28, true},  {34, "[", 29, true},  {21, "=", 30, true},  {35, "]", 31, true},
};

// The character each key of the US layout types, unshifted and shifted (Qt's key numbers of
// printable characters are their upper-case ASCII codes).
struct Typed {
    int qtKey;
    std::uint16_t code;
};
// Shifted characters share their key's code, so a Shift-held "<" still plays the comma key's note
// (59).
constexpr Typed typed[] = {
    {Qt::Key_Z, 52},         {Qt::Key_S, 39},          {Qt::Key_X, 53},          {Qt::Key_D, 40},
    {Qt::Key_C, 54},         {Qt::Key_V, 55},          {Qt::Key_G, 42},          {Qt::Key_B, 56},
    {Qt::Key_H, 43},         {Qt::Key_N, 57},          {Qt::Key_J, 44},          {Qt::Key_M, 58},
    {Qt::Key_Comma, 59},     {Qt::Key_Less, 59},       {Qt::Key_L, 46},          {Qt::Key_Period, 60},
    {Qt::Key_Greater, 60},   {Qt::Key_Semicolon, 47},  {Qt::Key_Colon, 47},      {Qt::Key_Slash, 61},
    {Qt::Key_Question, 61},  {Qt::Key_Q, 24},          {Qt::Key_2, 11},          {Qt::Key_At, 11},
    {Qt::Key_W, 25},         {Qt::Key_3, 12},          {Qt::Key_NumberSign, 12}, {Qt::Key_E, 26},
    {Qt::Key_R, 27},         {Qt::Key_5, 14},          {Qt::Key_Percent, 14},    {Qt::Key_T, 28},
    {Qt::Key_6, 15},         {Qt::Key_AsciiCircum, 15}, {Qt::Key_Y, 29},         {Qt::Key_7, 16},
    {Qt::Key_Ampersand, 16}, {Qt::Key_U, 30},          {Qt::Key_I, 31},          {Qt::Key_9, 18},
    {Qt::Key_ParenLeft, 18}, {Qt::Key_O, 32},          {Qt::Key_0, 19},          {Qt::Key_ParenRight, 19},
    {Qt::Key_P, 33},         {Qt::Key_BracketLeft, 34}, {Qt::Key_BraceLeft, 34}, {Qt::Key_Equal, 21},
    {Qt::Key_Plus, 21},      {Qt::Key_BracketRight, 35}, {Qt::Key_BraceRight, 35},
};

// The semitones of C D E F G A B above their octave's C, indexed by white key 0..6.
constexpr int whiteSteps[7] = {0, 2, 4, 5, 7, 9, 11};

} // namespace

// isLocked may be empty; locked() then reads as unlocked.
KeyboardStripModel::KeyboardStripModel(NoteOn noteOn, NoteOff noteOff, IsLocked isLocked)
    : noteOn_(std::move(noteOn)), noteOff_(std::move(noteOff)), isLocked_(std::move(isLocked)) {}

std::span<const KeyboardStripModel::Key> KeyboardStripModel::keyMap() {
    return keys;
}

const KeyboardStripModel::Key* KeyboardStripModel::key(std::uint16_t code) {
    for (const Key& k : keys)
        if (k.code == code) return &k;
    return nullptr;
}

// Bottom-row keys come first in the table, so an upper-row match replaces an earlier one. For
// semitone 12, "," is found first and then Q replaces it, giving "Q".
std::optional<std::string_view> KeyboardStripModel::labelForSemitone(int semitone) {
    const Key* found = nullptr;
    for (const Key& k : keys)
        if (k.semitone == semitone && (found == nullptr || k.upperRows)) found = &k;
    if (found == nullptr) return std::nullopt;
    return found->label;
}

// Arrows are checked by Qt key first, so they work without a scan code. A scan code of 0 means the
// system gave none. A code above 0xFFFF cannot be an XKB key code here, so it yields none.
std::optional<std::uint16_t> KeyboardStripModel::keyCode(std::uint32_t nativeScanCode, int qtKey) {
    if (qtKey == Qt::Key_Left) return leftArrow;
    if (qtKey == Qt::Key_Right) return rightArrow;
    if (nativeScanCode != 0) {
        if (nativeScanCode > 0xFFFF) return std::nullopt;
        return std::uint16_t(nativeScanCode);
    }
    for (const Typed& t : typed)
        if (t.qtKey == qtKey) return t.code;
    return std::nullopt;
}

// While locked, both arrow key-downs and key-ups are swallowed so they reach no other widget.
// Unlocked, arrow key-ups pass through, and playing keys are consumed going down and up.
bool KeyboardStripModel::consumes(const KeyEvent& event) const {
    if (event.command) return false;
    const bool isArrow = event.code == leftArrow || event.code == rightArrow;
    const bool mapped = key(event.code) != nullptr;
    if (locked()) return mapped || isArrow;
    return mapped || (isArrow && event.type == KeyEvent::Type::down);
}

bool KeyboardStripModel::handleKey(const KeyEvent& event) {
    if (!consumes(event)) return false;
    // Consumed so the window's shortcuts do not fire, but nothing plays.
    if (locked()) return true;
    // Only key-downs reach here when unlocked. Arrow repeats are not filtered, so holding an arrow
    // keeps stepping octaves until moveOctave's clamp.
    if (event.code == leftArrow || event.code == rightArrow) {
        moveOctave(event.code == leftArrow ? -1 : +1);
        return true;
    }
    if (event.isRepeat) return true;
    const Key* mapped = key(event.code);
    if (event.type == KeyEvent::Type::down) {
        // A second key-down without a key-up keeps the first note rather than restarting it.
        if (keyNotes_.count(event.code) != 0) return true;
        // mapped is non-null because consumes passed and the code is not an arrow. Q (semitone 12)
        // at the default octave 48 gives note 60; the highest is 31 + 84 = 115.
        const auto note = std::uint8_t(mapped->semitone + computerOctave_);
        keyNotes_[event.code] = note;
        noteOn_(note, velocity);
        held_.insert(note);
        changed();
        return true;
    }
    // A key-up with no recorded note, such as one whose key-down came while locked, is consumed
    // but sends no note-off.
    if (const auto found = keyNotes_.find(event.code); found != keyNotes_.end()) {
        const std::uint8_t note = found->second;
        keyNotes_.erase(found);
        noteOff_(note);
        held_.erase(note);
        changed();
    }
    return true;
}

// The early return keeps changed() from firing when nothing is held. The mouse's note is left
// alone.
void KeyboardStripModel::releaseKeys() {
    if (keyNotes_.empty()) return;
    for (const auto& [code, note] : keyNotes_) {
        noteOff_(note);
        held_.erase(note);
    }
    keyNotes_.clear();
    changed();
}

void KeyboardStripModel::moveOctave(int direction) {
    // Releasing first means later key-ups find no entry, so no note-off is sent twice.
    releaseKeys();
    if (direction < 0) computerOctave_ = std::uint8_t(std::max<int>(lowestComputerOctave, computerOctave_ - 12));
    else computerOctave_ = std::uint8_t(std::min<int>(highestComputerOctave, computerOctave_ + 12));
    // The piano starts an octave below the computer keys, clamped to 12..72. At octave 48, lowest_
    // is 36 and the keys play 48..79, inside the piano's 36..84.
    lowest_ = std::uint8_t(std::min(std::max(computerOctave_ - 12, 12), 72));
    changed();
}

std::optional<std::uint8_t> KeyboardStripModel::noteAt(double x, double y, double width, double height,
                                                        std::uint8_t lowest) {
    // Written as a negated range test so that NaN coordinates also count as outside.
    if (!(x >= 0 && x < width && y >= 0 && y < height)) return std::nullopt;
    // In tenths and hundredths, so that a point exactly on a boundary falls the same way whatever
    // the size: 0.6 and 0.31 have no exact binary form.
    if (y * 10 < 6 * height) {
        // With width 290 each white key is 10 wide. The first black key (centre 1) takes x within
        // 3.1 of 10, so x from 6.9 to 13.1 gives lowest + 1.
        for (int octave = 0; octave < octaveCount; ++octave)
            for (const BlackKey& black : blackKeys)
                if (std::abs(x * whiteKeyCount - blackCentre(octave, black) * width) * 100 < 31 * width)
                    return std::uint8_t(lowest + 12 * octave + black.step);
    }
    // The clamp keeps x just under width from rounding to index 29. With width 290, x = 155 gives
    // index 15, which is lowest + 24 + 2.
    const int index = std::min(int(std::floor(x * whiteKeyCount / width)), whiteKeyCount - 1);
    return std::uint8_t(lowest + 12 * (index / 7) + whiteSteps[index % 7]);
}

void KeyboardStripModel::mouseDown(double x, double y, double width, double height) {
    // A locked strip keeps any note the mouse already holds.
    if (locked()) return;
    const std::optional<std::uint8_t> note = noteAt(x, y, width, height);
    if (!note) {
        releaseMouseNote();
        return;
    }
    // Dragging within one key leaves its note sounding. Moving to another key ends the old note
    // before starting the new one, so a glide sounds one note at a time.
    if (note == mouseNote_) return;
    releaseMouseNote();
    noteOn_(*note, velocity);
    held_.insert(*note);
    mouseNote_ = note;
    changed();
}

void KeyboardStripModel::releaseMouseNote() {
    // With no mouse note this does nothing, so callers may call it unconditionally.
    if (!mouseNote_) return;
    const std::uint8_t note = *mouseNote_;
    mouseNote_.reset();
    noteOff_(note);
    held_.erase(note);
    changed();
}

// The same formula as noteAt's white branch, over index 0..28; index 28 is lowest_ + 48, the top
// C.
std::uint8_t KeyboardStripModel::whiteNote(int index) const {
    return std::uint8_t(lowest_ + 12 * (index / 7) + whiteSteps[index % 7]);
}

std::uint8_t KeyboardStripModel::blackNote(int octave, const BlackKey& black) const {
    return std::uint8_t(lowest_ + 12 * octave + black.step);
}

std::optional<std::string_view> KeyboardStripModel::keyLabel(std::uint8_t note) const {
    // Notes below the computer octave have no key. Above semitone 31, labelForSemitone returns
    // none. At octave 48, note 60 gives "Q".
    if (note < computerOctave_) return std::nullopt;
    return labelForSemitone(note - computerOctave_);
}

QString KeyboardStripModel::rangeText() const {
    // Uses octave numbers in which note 60 is C4. At octave 48 this gives 48/12 − 1 = 3 and 48/12
    // + 1 = 5, so "C3–C5".
    return QStringLiteral("C%1\u2013C%2").arg(computerOctave_ / 12 - 1).arg(computerOctave_ / 12 + 1);
}

void KeyboardStripModel::setLit(const NoteSet& notes) {
    // Skips changed() when the set is unchanged.
    if (notes == lit_) return;
    lit_ = notes;
    changed();
}

} // namespace vl
