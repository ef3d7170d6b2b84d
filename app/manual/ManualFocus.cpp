/*
 * Resolves manual links against a sound without changing it. manualFocusTarget sends focus links
 * to focusTarget and panel links to the control's target. listenSettingProblem checks one listen
 * setting against the sound and catalogue. withListenSettings runs that check before writing each
 * setting into its own copy of the sound.
 */
#include "app/manual/ManualFocus.h"

#include "app/values/PatchKind.h"

#include <algorithm>

namespace vl {

namespace {

// An exact id match wins first, so a node whose id is "amp" beats the amplitude envelope. A name
// of "amp" with no envelope gives none and never reaches the type search.
std::optional<Spotlight> focusTarget(const Patch& patch, const ManualLink::Focus& focus) {
    for (const Patch::Node& node : patch.nodes)
        if (node.id.view() == focus.module) return Spotlight{focus.module, focus.param, focus.port};
    if (focus.module == "amp") {
        if (const Patch::Node* envelope = ampEnvelope(patch))
            return Spotlight{envelope->id.str(), focus.param, focus.port};
        return std::nullopt;
    }
    std::vector<const Patch::Node*> ordered;
    ordered.reserve(patch.nodes.size());
    for (const Patch::Node& node : patch.nodes) ordered.push_back(&node);
    // Nodes are ordered by rack order, and stable_sort keeps the patch's order among nodes with
    // equal rack order.
    std::stable_sort(ordered.begin(), ordered.end(),
                     [](const Patch::Node* a, const Patch::Node* b) { return a->rack.order < b->rack.order; });
    for (const Patch::Node* node : ordered) {
        const std::string_view type = node->type.view();
        // The type must continue with "." or "@" after the name. So "osc" matches "osc.basic@1"
        // and "osc@1" but not "oscillator@1".
        if (type.size() > focus.module.size() && type.starts_with(focus.module) &&
            (type[focus.module.size()] == '.' || type[focus.module.size()] == '@'))
            return Spotlight{node->id.str(), focus.param, focus.port};
    }
    return std::nullopt;
}

Patch::Node* nodeWithID(Patch& patch, std::string_view id) {
    for (Patch::Node& node : patch.nodes)
        if (node.id.view() == id) return &node;
    return nullptr;
}

} // namespace

std::optional<Spotlight> manualFocusTarget(const Patch& patch, const ManualLink& link) {
    if (const auto* focus = std::get_if<ManualLink::Focus>(&link.action)) return focusTarget(patch, *focus);
    if (const auto* panel = std::get_if<ManualLink::FocusPanel>(&link.action)) {
        const std::optional<Synth::Target> target = panel->control.target(patch);
        if (!target) return std::nullopt;
        return Spotlight{target->path, target->setting, std::nullopt};
    }
    return std::nullopt;
}

std::optional<ListenSettingProblem> listenSettingProblem(const Patch& patch, const ManualLink::ListenSetting& setting,
                                                         const ModuleCatalog& catalogue) {
    // Uses the first node with the id.
    const Patch::Node* node = nullptr;
    for (const Patch::Node& candidate : patch.nodes)
        if (candidate.id.view() == setting.node) {
            node = &candidate;
            break;
        }
    if (node == nullptr) return ListenSettingProblem::noNode;
    const ModuleCatalog::Module* module = catalogue.module(node->type.view());
    if (module == nullptr) return ListenSettingProblem::noModule;
    if (module->param(setting.param) == nullptr) return ListenSettingProblem::noSetting;
    return std::nullopt;
}

std::optional<Patch> withListenSettings(Patch patch, const std::vector<ManualLink::ListenSetting>& settings,
                                        const ModuleCatalog& catalogue) {
    // Each setting is checked against the sound as already changed by the earlier ones. Because
    // the check found the node, nodeWithID cannot return null here. insert_or_assign adds the
    // setting or overwrites its old value.
    for (const ManualLink::ListenSetting& setting : settings) {
        if (listenSettingProblem(patch, setting, catalogue)) return std::nullopt;
        nodeWithID(patch, setting.node)->params.insert_or_assign(setting.param, FiniteFloat(setting.value));
    }
    return patch;
}

} // namespace vl
