// Macro drags: one knob moves several settings live, each along its own knob's travel between its two
// values, and a whole drag undoes as one step.
#include "app/audio/AudioHost.h"
#include "app/library/PatchStore.h"
#include "app/model/MacroEditing.h"
#include "app/model/SynthModel.h"

#include <algorithm>
#include <cmath>
#include <tuple>

namespace vl {

std::optional<SynthModel::MacroState> SynthModel::macroState(std::string_view macroID) const {
    const auto macro = std::ranges::find(patch_->macros, macroID, &Patch::Macro::id);
    if (macro == patch_->macros.end()) return std::nullopt;
    MacroState state{macro->id, macro->value, {}};
    for (const Patch::Macro::Target& target : macro->targets)
        state.settings.push_back({target.node, target.param, presentValue(target.node, target.param)});
    return state;
}

void SynthModel::beginMacroEdit(const std::string& macroID) {
    ensureOwnPatch();
    if (std::optional<MacroState> state = macroState(macroID)) macroStart_[macroID] = std::move(*state);
}

void SynthModel::moveMacro(std::string_view macroID, float value) {
    const auto found = std::ranges::find(patch_->macros, macroID, &Patch::Macro::id);
    if (found == patch_->macros.end()) return;
    const std::size_t index = std::size_t(found - patch_->macros.begin());
    const float share = std::isnan(value) ? 0.0f : std::clamp(value, 0.0f, 1.0f);
    auto edited = std::make_shared<Patch>(*patch_);
    Patch::Macro& macro = edited->macros[index];
    macro.value = share;
    std::vector<std::tuple<std::string, std::string, float>> sent;
    for (const Patch::Macro::Target& target : macro.targets) {
        const std::optional<KnobScale> scale = knobScaleOf(*edited, target.node, target.param);
        if (!scale) continue;
        const float moved = placeTarget(*scale, target.from, target.to, share);
        edited->setParam(target.node, target.param, moved);
        sent.emplace_back(target.node, target.param, moved);
    }
    patch_ = std::move(edited);
    Q_EMIT patchChanged();
    for (const auto& [node, param, moved] : sent) audio_.setParam(node, param, moved);
    if (library_ != nullptr && patch_->id != startingSoundID) library_->save(patch_);
}

void SynthModel::endMacroEdit(const std::string& macroID, std::string_view actionName) {
    const auto started = macroStart_.find(macroID);
    if (started == macroStart_.end()) return;
    const MacroState start = std::move(started->second);
    macroStart_.erase(started);
    const std::optional<MacroState> now = macroState(macroID);
    if (!now || *now == start) return;
    registerMacroUndo(start, *now, actionName);
}

void SynthModel::registerMacroUndo(const MacroState& restore, const MacroState& replaced,
                                   std::string_view actionName) {
    if (requestStart_) return;
    registerStep([this, restore, replaced, name = std::string(actionName)] {
        restoreMacroState(restore);
        registerMacroUndo(replaced, restore, name);
    }, actionName);
}

void SynthModel::restoreMacroState(const MacroState& state) {
    auto edited = std::make_shared<Patch>(*patch_);
    const auto macro = std::ranges::find(edited->macros, state.macro, &Patch::Macro::id);
    if (macro != edited->macros.end()) macro->value = state.value;
    for (const MacroState::Setting& setting : state.settings) edited->setParam(setting.node, setting.param, setting.value);
    patch_ = std::move(edited);
    Q_EMIT patchChanged();
    for (const MacroState::Setting& setting : state.settings) audio_.setParam(setting.node, setting.param, setting.value);
    if (library_ != nullptr && patch_->id != startingSoundID) library_->save(patch_);
}

} // namespace vl
