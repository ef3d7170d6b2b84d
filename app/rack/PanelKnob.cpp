/*
 * Ties the rack knob's callbacks to the editing model for one face knob, through a PanelKnobState
 * that turns the knob's shown value into the face position the model turns. A drag uses onBegin,
 * onChange and onEnd as one gesture; onAdjust wraps one change in its own begin, turn and end.
 */
#include "app/rack/PanelKnob.h"

#include "app/model/SynthModel.h"
#include "app/ui/LessonAnchorModifier.h"

#include <algorithm>
#include <cmath>

namespace vl {

PanelKnob::PanelKnob(SynthModel& model, std::string module, const PanelView& view, QWidget* parent,
                     FrameTicker& ticker)
    : KnobView(parent, ticker), model_(model), module_(std::move(module)), view_(view.id) {
    refresh(view);
    // Named after refresh, because the identifier comes from the state it sets.
    setObjectName(QString::fromStdString(state_.identifier));
    new LessonAnchorModifier(this, objectName());
    onBegin = [this] { beginTurn(); };
    onChange = [this](float value) { model_.turnFaceControl(module_, view_, state_.facePosition(value)); };
    onEnd = [this] { model_.endFaceControlTurn(state_.turnName); };
    onAdjust = [this](float value) { adjustTo(state_.facePosition(value)); };
}

void PanelKnob::refresh(const PanelView& view) {
    view_ = view.id;
    // The strip now shown is passed back, so an unchanged picture reuses the same shared image
    // instead of a new copy.
    state_ = PanelKnobState::of(model_, module_, view, state_.look.strip);
    setLook(state_.look);
}

QSizeF PanelKnob::sizeFor(const PanelKnobState& state) {
    // A dial of 48 gives ceil(72) = 72 wide; a dial of 30 gives 54, raised to 64.
    return {std::max(64.0, std::ceil(state.look.dial + 24)), double(KnobView::heightFor(state.look.dial))};
}

void PanelKnob::beginTurn() {
    model_.beginFaceControlTurn();
}

void PanelKnob::adjustTo(float position) {
    // The name is taken first: the turn redraws the face, and with it this knob's state.
    const std::string name = state_.turnName;
    beginTurn();
    model_.turnFaceControl(module_, view_, position);
    model_.endFaceControlTurn(name);
}

} // namespace vl
