// Macro drags: one knob moves several settings live, each along its own knob's travel between its two
// values, and a whole drag undoes as one step.
#include "app/audio/AudioHost.h"
#include "app/library/PatchStore.h"
#include "app/model/MacroEditing.h"
#include "app/model/SynthModel.h"

#include <algorithm>
#include <cmath>

namespace vl {

std::optional<SynthModel::MacroState> SynthModel::macroState(std::string_view macroID) const {
    const auto macro = std::ranges::find(patch_->macros, macroID, &Patch::Macro::id);
    if (macro == patch_->macros.end()) return std::nullopt;
    // A snapshot of the macro's value and each target's present setting; a missing node or value
    // reads 0, so two snapshots compare by value.
    MacroState state{macro->id, macro->value, {}};
    for (const Patch::Macro::Target& target : macro->targets) {
        const Patch::Node* found = node(target.node);
        const std::optional<float> value = found ? Patch::paramValueOf(*found, target.param) : std::nullopt;
        state.settings.push_back({target.node, target.param, value.value_or(0.0f)});
    }
    return state;
}

void SynthModel::beginMacroEdit(const std::string& macroID) {
    ensureOwnPatch();
    // Nothing is recorded for an unknown macro; a second begin replaces the recorded start.
    if (std::optional<MacroState> state = macroState(macroID)) macroStart_[macroID] = std::move(*state);
}

void SynthModel::moveMacro(std::string_view macroID, float value) {
    const auto found = std::ranges::find(patch_->macros, macroID, &Patch::Macro::id);
    if (found == patch_->macros.end()) return;
    // The position is taken so that the same macro can be reached in the copy made below.
    const std::size_t index = std::size_t(found - patch_->macros.begin());
    // NaN reads as 0, and anything else is clamped to 0…1.
    const float share = std::isnan(value) ? 0.0f : std::clamp(value, 0.0f, 1.0f);
    // A fresh copy, so that undo steps and the library holding the previous version keep it
    // unchanged.
    auto edited = std::make_shared<Patch>(*patch_);
    Patch::Macro& macro = edited->macros[index];
    macro.value = share;
    std::vector<AudioHost::ParamChange> sent;
    // Found once for every target: a macro may turn a setting of every module of the sound.
    const NodePathIndex nodes(*edited);
    for (const Patch::Macro::Target& target : macro.targets) {
        Patch::Node* module = nodes.node(target.node, *edited);
        if (module == nullptr) continue;
        const std::optional<KnobScale> scale = knobScaleOf(*module, target.param);
        if (!scale) continue;
        const float moved = placeTarget(*scale, target.from, target.to, share);
        module->setParam(target.param, moved);
        // Only the settings that actually moved are sent to the engine, in one batch.
        sent.push_back({target.node, target.param, moved});
    }
    patch_ = std::move(edited);
    Q_EMIT patchChanged();
    audio_.setParams(sent);
    // Saved to the library except for the starting sound; no undo step is made here, since
    // endMacroEdit adds one per drag.
    if (library_ != nullptr && patch_->id != startingSoundID) library_->save(patch_);
}

void SynthModel::endMacroEdit(const std::string& macroID, std::string_view actionName) {
    const auto started = macroStart_.find(macroID);
    if (started == macroStart_.end()) return;
    const MacroState start = std::move(started->second);
    macroStart_.erase(started);
    const std::optional<MacroState> now = macroState(macroID);
    // No step when no drag began, when the macro has gone, or when nothing changed.
    if (!now || *now == start) return;
    registerMacroUndo(start, *now, actionName);
}

void SynthModel::registerMacroUndo(const MacroState& restore, const MacroState& replaced,
                                   std::string_view actionName) {
    // No step is registered during a request.
    if (requestStart_) return;
    // Each step restores one state and registers its inverse, so undo and redo alternate between
    // the two snapshots without end.
    registerStep([this, restore, replaced, name = std::string(actionName)] {
        restoreMacroState(restore);
        registerMacroUndo(replaced, restore, name);
    }, actionName);
}

void SynthModel::restoreMacroState(const MacroState& state) {
    auto edited = std::make_shared<Patch>(*patch_);
    const auto macro = std::ranges::find(edited->macros, state.macro, &Patch::Macro::id);
    if (macro != edited->macros.end()) macro->value = state.value;
    const NodePathIndex nodes(*edited);
    for (const MacroState::Setting& setting : state.settings)
        if (Patch::Node* found = nodes.node(setting.node, *edited)) found->setParam(setting.param, setting.value);
    patch_ = std::move(edited);
    Q_EMIT patchChanged();
    std::vector<AudioHost::ParamChange> sent;
    sent.reserve(state.settings.size());
    // Every setting of the snapshot is sent to the engine, including those skipped above.
    for (const MacroState::Setting& setting : state.settings) sent.push_back({setting.node, setting.param, setting.value});
    audio_.setParams(sent);
    if (library_ != nullptr && patch_->id != startingSoundID) library_->save(patch_);
}

} // namespace vl
