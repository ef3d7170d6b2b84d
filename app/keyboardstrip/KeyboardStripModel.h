// What the keyboard strip does, without a widget: the computer keys that play notes, the octave
// they play in, the 29-white-key piano under the mouse, and which keys are down. Keys are physical
// positions (XKB key codes: the kernel's evdev code + 8, the same under X11 and Wayland), so the
// same keys play the same notes on any layout: Z plays the octave's C, the row above the black keys,
// Q an octave higher, and the arrows move the octave. Every note goes out at velocity 0.85 through
// the note-on and note-off functions it is given (the audio host's, which play the selected part and
// end a note on the part it started on). Notes the owner lights (a lesson's) are drawn as held.
//
// Threads: main thread.
#pragma once

#include "app/noteinput/NoteSet.h"

#include <QString>
#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <span>
#include <string_view>

namespace vl {

class KeyboardStripModel {
public:
    // One computer key: where it is, what its cap says, and the semitones above the computer octave
    // it plays.
    struct Key {
        std::uint16_t code;     // XKB key code
        std::string_view label; // the US key cap
        std::uint8_t semitone;  // 0..31
        bool upperRows;         // on the Q and number rows
    };

    // A key going down or up. `command` is Control, Alt or Meta held (Shift and Caps Lock are not).
    struct KeyEvent {
        enum class Type { down, up };
        Type type = Type::down;
        std::uint16_t code = 0; // XKB key code
        bool isRepeat = false;  // the system's automatic repeat
        bool command = false;
    };

    // The black keys of an octave: the semitone above its C, and the white key (0..6) it sits after.
    struct BlackKey {
        std::uint8_t step;
        int afterWhite;
    };

    static constexpr float velocity = 0.85f;
    static constexpr int whiteKeyCount = 29;
    static constexpr int octaveCount = 4; // of black keys
    static constexpr double blackWidth = 0.62;  // of a white key's width
    static constexpr double blackHeight = 0.6;  // of the piano's height
    static constexpr double blackReach = 0.31;  // of a white key's width, each side of a black key's centre
    static constexpr std::uint8_t defaultLowest = 36;
    static constexpr std::uint8_t defaultComputerOctave = 48;
    static constexpr std::uint8_t lowestComputerOctave = 24;
    static constexpr std::uint8_t highestComputerOctave = 84;
    static constexpr std::uint16_t leftArrow = 113;  // XKB key codes of the arrows
    static constexpr std::uint16_t rightArrow = 114;
    static constexpr std::array<BlackKey, 5> blackKeys{{{1, 0}, {3, 1}, {6, 3}, {8, 4}, {10, 5}}};

    // The texts people see and hear.
    static constexpr std::string_view headerText =
        "Play with your keyboard: Z X C V B N M and Q W E R T Y U I, with the rows above for the black keys "
        "\u00b7 \u2190 \u2192 octave";
    static constexpr std::string_view accessibleLabel = "Piano keyboard";
    static constexpr std::string_view accessibleHint = "Play with the mouse, or the computer keys Z to M and Q to I";

    using NoteOn = std::function<void(std::uint8_t note, float velocity)>;
    using NoteOff = std::function<void(std::uint8_t note)>;
    using IsLocked = std::function<bool()>;

    // A strip that plays through the two functions; while isLocked returns true it plays nothing.
    KeyboardStripModel(NoteOn noteOn, NoteOff noteOff, IsLocked isLocked = {});

    // ---- The computer keys --------------------------------------------------------------------

    // The 37 keys that play, bottom rows first.
    static std::span<const Key> keyMap();
    // The key at a key code; none for a key that plays nothing.
    static const Key* key(std::uint16_t code);
    // The label shown for a semitone above the computer octave (0..31); the upper rows' key where
    // two keys play it ("Q" rather than ","). None past 31.
    static std::optional<std::string_view> labelForSemitone(int semitone);
    // The key code of a key event: the scan code when the system gives one (an XKB key code), else
    // the key of the US layout that types the character (an offscreen window has no scan codes).
    // Arrows are found by their key either way. None when neither names a key.
    static std::optional<std::uint16_t> keyCode(std::uint32_t nativeScanCode, int qtKey);

    // Plays or ends a note for a key event that belongs to the strip's window (the caller passes on
    // events of other windows and events while a text field is edited). Whether the event is
    // consumed: keys that play, the arrows' key-downs, and while locked every key that would play
    // and both arrows; a Control, Alt or Meta chord never is. Repeats, of key-downs and of the
    // key-ups some systems send between them, change nothing.
    bool handleKey(const KeyEvent& event);
    // Whether handleKey would consume the event, changing nothing (to claim a key before the
    // window's shortcuts do).
    bool consumes(const KeyEvent& event) const;
    // Ends every note a computer key holds, on the part it started on.
    void releaseKeys();
    // Moves the computer keys an octave down (-1) or up (+1), within C1 (24) and C6 (84), and the
    // piano with them; the keys held end first.
    void moveOctave(int direction);

    // ---- The piano under the mouse ------------------------------------------------------------

    // The note at a point of a piano of that size, or none outside it: a black key within 0.31 of
    // a white key's width of its centre in the upper 60 %, else the white key beneath.
    static std::optional<std::uint8_t> noteAt(double x, double y, double width, double height, std::uint8_t lowest);
    std::optional<std::uint8_t> noteAt(double x, double y, double width, double height) const {
        return noteAt(x, y, width, height, lowest_);
    }
    // A press or a drag at a point: the note there plays (ending the one the mouse held), the same
    // note goes on, and off the piano the mouse's note ends. Nothing while locked.
    void mouseDown(double x, double y, double width, double height);
    // The mouse's note ends.
    void releaseMouseNote();

    // ---- What is drawn ------------------------------------------------------------------------

    // The note of white key i (0..28) and of a black key (octave 0..3, entry of blackKeys).
    std::uint8_t whiteNote(int index) const;
    std::uint8_t blackNote(int octave, const BlackKey& black) const;
    // The centre of a black key, in white-key widths from the left.
    static double blackCentre(int octave, const BlackKey& black) { return 7.0 * octave + black.afterWhite + 1; }
    // The computer key's label for a note, when a key plays it in the current octave.
    std::optional<std::string_view> keyLabel(std::uint8_t note) const;
    // Held by the strip or lit by the owner: drawn pressed.
    bool isDown(std::uint8_t note) const { return held_.contains(note) || lit_.contains(note); }
    // "C3–C5": the computer keys' range.
    QString rangeText() const;

    std::uint8_t lowest() const { return lowest_; }
    std::uint8_t computerOctave() const { return computerOctave_; }
    const NoteSet& held() const { return held_; }
    const NoteSet& lit() const { return lit_; }
    std::optional<std::uint8_t> mouseNote() const { return mouseNote_; }
    const std::map<std::uint16_t, std::uint8_t>& keyNotes() const { return keyNotes_; }

    void setLit(const NoteSet& notes);
    void setIsLocked(IsLocked isLocked) { isLocked_ = std::move(isLocked); }
    // Called after every change of what is drawn.
    void onChange(std::function<void()> changed) { changed_ = std::move(changed); }

private:
    bool locked() const { return isLocked_ && isLocked_(); }
    void changed() {
        if (changed_) changed_();
    }

    NoteOn noteOn_;
    NoteOff noteOff_;
    IsLocked isLocked_;
    std::function<void()> changed_;
    std::uint8_t lowest_ = defaultLowest;
    std::uint8_t computerOctave_ = defaultComputerOctave;
    std::optional<std::uint8_t> mouseNote_;
    NoteSet held_;
    NoteSet lit_;
    std::map<std::uint16_t, std::uint8_t> keyNotes_; // each pressed key's note, ended by its release
};

} // namespace vl
