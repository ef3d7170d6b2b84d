// Macro drags: one knob moves several settings live, each along its own knob's travel between its two
// values, and a whole drag undoes as one step.
#include "app/audio/AudioHost.h"
#include "app/library/PatchStore.h"
#include "app/model/SynthModel.h"
#include "app/rack/KnobScale.h"

#include <algorithm>
#include <cmath>
#include <tuple>

namespace vl {
namespace {

// The scale of a setting as its knob shows it: a hosted plug-in's knob, else the catalogue setting of
// the node's module type.
std::optional<KnobScale> knobScale(const Patch& patch, std::string_view node, std::string_view param) {
    const Patch::Node* found = patch.node(node);
    if (found == nullptr) return std::nullopt;
    if (found->plugin)
        if (const Patch::Plugin::Knob* knob = found->plugin->knob(param)) return KnobScale::forPluginKnob(*knob);
    const ModuleCatalog::Module* entry = ModuleCatalog::shared().module(found->type);
    const ModuleCatalog::Param* setting = entry == nullptr ? nullptr : entry->param(param);
    if (setting == nullptr) return std::nullopt;
    return KnobScale::forSetting(*setting, found->type);
}

} // namespace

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
        const std::optional<KnobScale> scale = knobScale(*edited, target.node, target.param);
        if (!scale) continue;
        const double from = scale->positionOf(target.from);
        const double to = scale->positionOf(target.to);
        const double position = std::clamp(from + (to - from) * double(share), 0.0, 1.0);
        const float moved = scale->valueAt(position);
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
