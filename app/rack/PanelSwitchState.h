// A Switch of a face of a module of your own, without a widget: how many states it has, which one it
// shows, its label, size and identifier, the text of its state, and its picture strip. Its position
// lives in the face's view (`value`, 0…1); a click moves it to the next state through the editing
// model, wrapping round, while the accessibility adjustment stops at the ends.
//
// States: the view's `states` when 3 or more, else 2. The state shown is value × (states − 1),
// rounded half away from zero, and kept within the states (a value outside 0…1 would otherwise read
// "5 of 4"). The state's text: with exactly one target whose setting has a knob scale, the setting's
// value at that state between the target's from and to, along the knob's travel ("1.2 kHz"); else
// "Off"/"On" with two states, else "3 of 4".
//
// Threads: main thread.
#pragma once

#include "SynthEngine/faces/PanelImage.h"
#include "SynthEngine/faces/PanelView.h"
#include "SynthEngine/patch/Patch.h"

#include <optional>
#include <string>

namespace vl {

// What moves a face switch: the editing model's stepFaceSwitch (modules of your own), or a fake.
class FaceSwitchStepper {
public:
    virtual ~FaceSwitchStepper() = default;
    // Moves the switch `view` of the module at `module` by `step` (+1 or −1) through its states,
    // wrapping round, and writes its targets as one undo step named with its label.
    virtual void stepFaceSwitch(const std::string& module, const std::string& view, int step) = 0;
};

struct PanelSwitchState {
    int states = 2;
    int index = 0;                      // the state shown, 0 … states − 1
    std::string label;                  // the view's text, or "Switch"
    double size = 64;                   // the picture's side, in points
    std::string identifier;             // "panel." + module path + "." + view id
    std::string stateText;              // "On", "3 of 4", "1.2 kHz"
    std::optional<PanelImage> picture;  // the strip of the module's face, when the view names one

    // The switch `view` on the face of the module at the path `module` in the sound.
    static PanelSwitchState of(const Patch& patch, const std::string& module, const PanelView& view);

    // The position of the state shown, 0…1, for a picture strip.
    double position() const { return states > 1 ? double(index) / (states - 1) : 0; }
    // Whether the accessibility adjustment can move up or down.
    bool canIncrement() const { return index + 1 < states; }
    bool canDecrement() const { return index - 1 >= 0; }
};

} // namespace vl
