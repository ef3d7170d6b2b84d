// Playing the face of a module of your own: its Knobs and Switches turn the settings inside the
// module live, in the sound and the running engine, and a whole gesture is one undo step.
#include "app/audio/AudioHost.h"
#include "app/library/PatchStore.h"
#include "app/model/FaceEditing.h"
#include "app/model/MacroEditing.h"
#include "app/model/SynthModel.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace vl {

namespace {

// Searches depth-first, checking a view before its children. A view with the id that is not a
// control is passed over, and the search still goes on into that view's children and siblings. The
// first control-kind match wins; when nothing matches, the result is nullptr.
const PanelView* firstFaceControl(const PanelView& view, std::string_view id) {
    if (view.id == id && PanelView::isControl(view.kind)) return &view;
    for (const PanelView& child : view.children)
        if (const PanelView* found = firstFaceControl(child, id)) return found;
    return nullptr;
}

// The same control to write: the position goes onto the control that was turned, even when a view
// of another kind before it shares its id.
PanelView* firstFaceControl(PanelView& view, std::string_view id) {
    // Reuses the const search. The cast only removes the const that std::as_const added, so the
    // pointer it returns can be written through the mutable view it came from.
    return const_cast<PanelView*>(firstFaceControl(std::as_const(view), id));
}

} // namespace

// Returns nullptr when the path names no node, the node has no group, or the group has no face
// yet.
const PanelView* SynthModel::faceControl(std::string_view path, std::string_view view) const {
    const Patch::Node* node = patch_->node(path);
    if (node == nullptr || !node->group() || !node->group()->panel) return nullptr;
    return firstFaceControl(*node->group()->panel, view);
}

// Each target's node is relative to the module, so it is joined as "path/node". Targets that
// macroTargetRangeForFace gives no value for are skipped, so there can be fewer changes than
// targets.
std::vector<FaceSettingChange>
SynthModel::faceControlSettings(std::string_view path, const PanelView& control, float position) const {
    std::vector<FaceSettingChange> changes;
    if (!control.targets) return changes;
    for (const MacroTarget& target : *control.targets) {
        std::string nodePath = std::string(path) + "/" + target.node;
        const Patch::Macro::Target flat{nodePath, target.param, target.from, target.to};
        if (const std::optional<float> value = macroTargetRangeForFace(*patch_, flat, position))
            changes.push_back({std::move(nodePath), target.param, *value});
    }
    return changes;
}

// Takes a snapshot of the patch that endFaceControlTurn compares against. ensureOwnPatch runs
// first, so the snapshot is of the patch the gesture will edit. Call this before the turns of a
// gesture.
void SynthModel::beginFaceControlTurn() {
    ensureOwnPatch();
    panelKnobStart = *patch_;
}

void SynthModel::turnFaceControl(std::string_view path, std::string_view view, float position) {
    const PanelView* control = faceControl(path, view);
    if (control == nullptr) return;
    // A position outside 0..1 is clamped first. For a Switch it is then snapped to one of its
    // states, so the stored value and the settings always match a real state.
    double at = std::clamp(double(position), 0.0, 1.0);
    if (control->kind == PanelView::Kind::switch_) at = snapToSwitchStates(at, switchStateCount(*control));
    const std::vector<FaceSettingChange> changes = faceControlSettings(path, *control, float(at));

    // Undo steps and the library may hold the present version: the change goes into a copy.
    auto edited = std::make_shared<Patch>(*patch_);
    edited->updateNode(path, [&](Patch::Node& module) {
        if (!module.group() || !module.group()->panel) return;
        if (PanelView* turned = firstFaceControl(*module.editGroup()->panel, view))
            turned->value = FiniteFloat(float(at));
    });
    for (const FaceSettingChange& change : changes) edited->setParam(change.node, change.param, change.value);
    patch_ = std::move(edited);
    // The new patch is published and patchChanged is emitted before the engine gets the values.
    // The library saves it unless it is the starting sound.
    Q_EMIT patchChanged();
    for (const FaceSettingChange& change : changes) audio_.setParam(change.node, change.param, change.value);
    if (library_ != nullptr && patch_->id != startingSoundID) library_->save(patch_);
}

void SynthModel::endFaceControlTurn(std::string_view actionName) {
    // Without a begin there is nothing to record. The snapshot is cleared, so a second end does
    // nothing, and a gesture that changed nothing adds no undo step.
    if (!panelKnobStart) return;
    auto start = std::make_shared<const Patch>(std::move(*panelKnobStart));
    panelKnobStart.reset();
    if (*start == *patch_) return;
    registerPatchUndo(patch_, std::move(start), actionName);
}

void SynthModel::stepFaceSwitch(std::string_view path, std::string_view view, std::int64_t step) {
    const PanelView* control = faceControl(path, view);
    if (control == nullptr || control->kind != PanelView::Kind::switch_) return;
    const std::int64_t count = switchStateCount(*control);
    const double value = control->value ? double(float(*control->value)) : 0.0;
    // Maps the 0..1 value back to a state index. For example, with 3 states a value of 0.5 gives
    // round(0.5 × 2) = 1.
    const auto state = std::int64_t(std::round(value * double(count - 1)));
    // C++ % keeps the sign of the left side, so count is added again to wrap negative steps. From
    // state 1 with a step of -2 and count 3: (-1 % 3 + 3) % 3 = 2, which is sent as position 2/2 =
    // 1.0.
    const std::int64_t next = ((state + step) % count + count) % count;
    const std::string name = control->text.value_or("Switch");
    beginFaceControlTurn();
    turnFaceControl(path, view, float(double(next) / double(count - 1)));
    endFaceControlTurn(name);
}

// Gives names like "Filter Cutoff": the module's name (or its path) followed by the control's text
// (or "Knob").
std::string SynthModel::faceTurnName(std::string_view path, const PanelView& control) const {
    const Patch::Node* node = patch_->node(path);
    const std::string module = node != nullptr && node->name() ? *node->name() : std::string(path);
    return module + " " + control.text.value_or("Knob");
}

} // namespace vl
