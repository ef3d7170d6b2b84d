// A Knob of a face of a module of your own, without a widget: what the rack's knob shows for it and
// how the values it reports become face positions. Made afresh from the open sound each time the face
// is drawn, so an undo or a change elsewhere shows at once.
//
// Setting mode: the view has exactly one target and the target's setting has a knob scale. The knob
// shows that setting in its own units, its full travel narrowed to the target's from…to along the
// setting's taper, with the setting's note while another setting makes it unused. Amount mode
// otherwise (no target, two or more, or one whose module or setting is gone): an "amount" from 0 to
// 1, the control's own stored position. Either way: tinted orange, no default value (a double click
// does nothing), the view's picture strip at its size (64 points unset), else the stock dial at 58.
//
// Threads: main thread.
#pragma once

#include "SynthEngine/faces/PanelView.h"
#include "app/rack/KnobDrag.h"

#include <memory>
#include <string>

namespace vl {

class SynthModel;

struct PanelKnobState {
    static constexpr double stockDial = 58; // the dial without a picture, in points
    static constexpr double stripSide = 64; // a picture strip without a size, in points

    KnobLook look;
    bool settingMode = false;
    std::string turnName;   // the undo name of a turn: the module's name (else its path), a space, the title
    std::string identifier; // "panel." + module path + "." + view id

    // The knob `view` on the face of the module at the path `module` in the model's open sound. A
    // strip shown before (`shown`) is kept when it is the same picture (the same id is the same data),
    // so that bringing a knob up to date copies no picture.
    static PanelKnobState of(const SynthModel& model, const std::string& module, const PanelView& view,
                             std::shared_ptr<const PanelImage> shown = nullptr);

    // The face position, 0…1, of a value the knob reports: its place within the narrowed travel in
    // setting mode, the value itself (kept within 0…1) in amount mode.
    float facePosition(float value) const;
};

} // namespace vl
