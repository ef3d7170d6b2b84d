// A Knob of a face of a module of your own: the rack's knob showing what PanelKnobState works out from
// the open sound, turning the settings inside the module through the editing model. A drag is one
// gesture (beginFaceControlTurn, a turnFaceControl at every movement, endFaceControlTurn with the turn
// name): one undo step, the settings written live into the sound and the running engine at every
// movement. Each assistive or arrow-key step of 0.05 of the travel is a gesture of its own. No typed
// entry and no reset: a face knob has no default.
//
// Threads: main thread.
#pragma once

#include "app/rack/KnobView.h"
#include "app/rack/PanelKnobState.h"

#include <string>

namespace vl {

class SynthModel;

class PanelKnob : public KnobView {
    Q_OBJECT

public:
    // The knob `view` on the face of the module at the path `module`.
    PanelKnob(SynthModel& model, std::string module, const PanelView& view, QWidget* parent = nullptr,
              FrameTicker& ticker = FrameTicker::shared());

    // The sound or the view changed: shown anew.
    void refresh(const PanelView& view);
    const PanelKnobState& state() const { return state_; }
    const std::string& viewID() const { return view_; }

    // The size a knob of this state takes: at least 64 points wide, the knob's height for its dial.
    static QSizeF sizeFor(const PanelKnobState& state);

    // Makes the sound the user's own and marks the start of a gesture.
    void beginTurn();
    // One change as a whole gesture: one undo step.
    void adjustTo(float position);

private:
    SynthModel& model_;
    std::string module_;
    std::string view_;
    PanelKnobState state_;
};

} // namespace vl
