// What a knob shows and how a pointer drag turns it, without a widget. KnobLook is what the caller of
// a knob hands it (the knob owns no value: it reports what the user asks and the caller passes the
// new value back), and every knob on screen holds one: its title is a short text and its rare
// picture strip sits behind a pointer. KnobDrag turns the movements of one drag into shown positions.
//
// A drag starts once the pointer has moved 2 points from where it was pressed. Every movement applies
// only the vertical distance since the last one: 180 points upwards take the knob from one end to the
// other at full speed, and a movement down lowers it at once, however far up the pointer went past the
// end. Moving the pointer sideways more than 40 points from the press slows the knob (half speed at
// 80 points, a third at 120, never below a tenth); a fine key (Alt, or Shift, which window managers
// leave to applications) slows it ten times more. While slowed the knob says "Fine".
//
// Threads: any; one drag at a time.
#pragma once

#include "SynthEngine/faces/PanelImage.h"
#include "SynthEngine/patch/ShortText.h"
#include "app/values/KnobScale.h"

#include <QColor>

#include <memory>

#include <optional>
#include <string>

namespace vl {

// What a knob is given to show.
struct KnobLook {
    ShortText title;                       // under the dial and for accessibility
    KnobScale scale;                       // value ↔ position and text
    float value = 0;                       // the current value
    QColor tint;                           // the value arc and the word "Fine"
    std::shared_ptr<const PanelImage> strip; // a picture strip drawn instead of the dial; shared, so that
                                             // looks are copied without the picture's bytes
    double dial = 58;                      // the side of the dial's square, in points
    bool spotlit = false;                  // the spotlight ring lies around the dial
    std::optional<std::string> idle;       // why the knob has no effect now; replaces the value text
    std::optional<float> defaultValue;     // what a double click and "Reset to" restore; none hides both

    // The position the knob shows for its value (through the scale's span, when it has one).
    double shownPosition() const { return scale.shownPosition(value); }
    // The value text under the dial: the idle note, else the value's text.
    std::string valueLine() const { return idle ? *idle : scale.textFor(value); }
    // What assistive technology reads as the value: the value's text, and while idle ", not used: "
    // and the note in lower case.
    std::string accessibilityValue() const;
    // "Reset to " and the default's text; empty without a default.
    std::string resetTitle() const;
    // The value one accessibility step (+1 up, -1 down) of 0.05 of the shown travel away.
    float steppedValue(int direction) const;
    bool operator==(const KnobLook&) const = default;
};

class KnobDrag {
public:
    static constexpr double travel = 180;          // points of vertical drag for the whole travel
    static constexpr double minimumDistance = 2;   // points before a press becomes a drag
    static constexpr double fineFactor = 0.1;      // the fine key's slowing
    static constexpr double accessibilityStep = 0.05;

    // One movement of a drag: whether it began the drag (the caller says "begin" first) and the new
    // shown position.
    struct Move {
        bool began = false;
        double position = 0;
    };

    // The speed factor for a sideways distance from the press, with or without the fine key.
    static double speed(double sideways, bool fineKey);

    // The pointer is `width` × `height` points from where it was pressed (down is positive). The
    // drag begins at the first movement 2 points or more from the press, from `shownNow`, the
    // position the knob shows at that moment. None while it has not begun.
    std::optional<Move> move(double width, double height, bool fineKey, double shownNow);
    // The pointer was released: whether a drag ran (the caller says "end"). Everything resets.
    bool end();

    bool isDragging() const { return position_.has_value(); }
    // The position shown during the drag.
    std::optional<double> position() const { return position_; }
    // Whether the drag moves slowly now.
    bool fine() const { return fine_; }

private:
    std::optional<double> position_;
    double lastHeight_ = 0;
    bool fine_ = false;
};

} // namespace vl
