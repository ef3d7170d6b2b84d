/*
 * Turns one patch edit asked for by a language model into a checked change on the SynthModel, plus
 * a one-line answer. applyPatchToolCall counts the call against the per-request limit and then
 * dispatches on the variant to one apply helper per edit kind. Each helper resolves the module
 * text with resolveModuleID and asks the guards for a refusal first; only then does it call the
 * model's operation. A PatchOperationError thrown by the model is caught and returned as text with
 * the rejected prefix, so a failed edit reaches the caller as an answer rather than an exception.
 * Nudges are converted to absolute values and re-enter applyPatchToolCall as SetParam calls.
 */
#include "app/assistant/PatchToolCall.h"

#include "app/assistant/ChangeSummary.h"
#include "app/assistant/PatchDescription.h"
#include "app/model/RefusalMessages.h"
#include "app/model/SynthModel.h"
#include "app/values/KnobScale.h"

#include <algorithm>

namespace vl {

namespace {

// This is the shared start of each rejection built in this file; most guard refusals begin with
// the same words.
constexpr std::string_view rejectedPrefix = "Rejected, nothing changed: ";

// Linear scan by id. The returned pointer points into patch.nodes, so it stays valid only until
// the patch's node list changes.
const Patch::Node* toolNodeWithID(const Patch& patch, std::string_view id) {
    for (const Patch::Node& node : patch.nodes)
        if (node.id == id) return &node;
    return nullptr;
}

std::string toolRejected(const std::string& message) {
    return std::string(rejectedPrefix) + message;
}

// The old value is read before any guard runs, because refuseWrongDirection compares it with the
// new one and the answer reports both. Guards run in a fixed order and the first refusal wins;
// setParamChecked is reached only when none refuses.
std::string applySetParam(std::string_view module, std::string_view param, float value, SynthModel& model) {
    const std::string id = resolveModuleID(module, model);
    // A tone setting aimed at an id that no node has is treated like a request for a new filter.
    // Under a darker or brighter request with tone controls already present, refuseExtraFilter
    // turns it away.
    if ((param == "cutoff" || param == "brightness") && toolNodeWithID(model.patch(), id) == nullptr)
        if (std::optional<std::string> refusal = refuseExtraFilter("filter", model)) return *refusal;
    const std::optional<float> old = model.patch().paramValue(id, param);
    if (std::optional<std::string> refusal = refuseSideEdit(id, param, model)) return *refusal;
    if (std::optional<std::string> refusal = refuseWrongDirection(id, param, old, value, model)) return *refusal;
    try {
        model.setParamChecked(id, param, value);
    } catch (const PatchOperationError& refusal) {
        return toolRejected(refusal.message);
    }
    // Reports the value the patch holds after the call, not the requested one. It falls back to 0
    // if the value cannot be read back, and the old value prints as "?" when it was unknown.
    const float now = model.patch().paramValue(id, param).value_or(0.0f);
    return "Done: " + id + "." + std::string(param) + " " + (old ? PatchDescription::numberText(*old) : "?") +
           " → " + PatchDescription::numberText(now) + ".";
}

// Turns a relative move into an absolute value. The current value is mapped to a 0–1 knob
// position, the amount is added, and the result is mapped back. It is then applied as a SetParam
// through applyPatchToolCall, so it meets the same guards and counts once more against the request
// limit.
std::string applyNudge(const PatchToolCall::NudgeParam& nudge, SynthModel& model) {
    const std::string id = resolveModuleID(nudge.module, model);
    const Patch::Node* node = toolNodeWithID(model.patch(), id);
    const ModuleCatalog::Module* entry = node ? ModuleCatalog::shared().module(node->type.view()) : nullptr;
    const ModuleCatalog::Param* param = entry ? entry->param(nudge.param) : nullptr;
    std::optional<KnobScale> scale;
    if (param != nullptr) {
        // A positive step marks a parameter with discrete choices, where a share of travel has no
        // meaning, so the nudge is refused with a hint to pick a value.
        if (param->step > 0)
            return toolRejected(id + "." + nudge.param + " is a choice; use setParam with one of its values.");
        scale = KnobScale::forSetting(*param, node->type);
    } else if (node != nullptr && node->plugin()) {
        // A plug-in knob moves the same share of its own range.
        if (const Patch::Plugin::Knob* knob = node->plugin()->knob(nudge.param))
            scale = KnobScale::forPluginKnob(*knob);
    }
    if (!scale) return applyPatchToolCall(PatchToolCall::SetParam{nudge.module, nudge.param, 0}, model);
    const float current = model.patch().paramValue(id, nudge.param).value_or(0.0f);
    // Example: a knob at position 0.40 nudged by 0.15 goes to 0.55. At 0.90 the same nudge would
    // give 1.05, which is clamped to 1.0.
    const double target = std::clamp(scale->positionOf(current) + nudge.amount, 0.0, 1.0);
    return applyPatchToolCall(PatchToolCall::SetParam{id, nudge.param, double(scale->valueAt(target))}, model);
}

// The filter guard runs before the model is touched.
std::string applyAddModule(const PatchToolCall::AddModule& add, SynthModel& model) {
    if (std::optional<std::string> refusal = refuseExtraFilter(add.type, model)) return *refusal;
    std::string newID;
    try {
        // The map of settings is copied into a vector of pairs, which keeps the map's key order.
        const std::vector<std::pair<std::string, float>> settings(add.params.begin(), add.params.end());
        newID = model.addModule(add.type, add.id ? std::optional<std::string_view>(*add.id) : std::nullopt, settings,
                                false);
    } catch (const PatchOperationError& refusal) {
        return toolRejected(refusal.message);
    }
    const ModuleCatalog::Module* entry = ModuleCatalog::shared().module(add.type);
    // When the catalog has no entry for the requested type, both port lists read "none".
    const std::string inputs = entry ? PatchDescription::portNames(entry->inputs) : "none";
    const std::string outputs = entry ? PatchDescription::portNames(entry->outputs) : "none";
    return "Added module “" + newID + "” (" + add.type + "); inputs: " + inputs + "; outputs: " + outputs +
           ". It is not connected yet: use connect.";
}

std::string applyRemoveModule(const PatchToolCall::RemoveModule& remove, SynthModel& model) {
    std::vector<std::string> links;
    // Every link that starts or ends at the module is gathered, so the removal guard can judge
    // whether taking the module out cuts wiring still in use.
    for (const Patch::Link& link : model.patch().links)
        if (link.from.node == remove.id || link.to.node == remove.id) links.push_back(link.id.str());
    if (std::optional<std::string> refusal = refuseUnaskedRemoval(links, remove.id, model)) return *refusal;
    try {
        model.removeModule(remove.id);
    } catch (const PatchOperationError& refusal) {
        return toolRejected(refusal.message);
    }
    return "Removed module “" + remove.id + "” and its links.";
}

std::string applyConnect(const PatchToolCall::Connect& connect, SynthModel& model) {
    const std::string from = resolveModuleID(connect.from, model);
    const std::string to = resolveModuleID(connect.to, model);
    std::string linkID;
    try {
        linkID = model.connect(from, connect.fromPort, to, connect.toPort);
    } catch (const PatchOperationError& refusal) {
        return toolRejected(refusal.message);
    }
    return "Linked " + from + "." + connect.fromPort + " → " + to + "." + connect.toPort + " (link " + linkID + ").";
}

std::string applyDisconnect(const PatchToolCall::Disconnect& disconnect, SynthModel& model) {
    // A single link is passed with no module id, so the guard only weighs whether that link feeds
    // a port that no other link feeds.
    if (std::optional<std::string> refusal = refuseUnaskedRemoval({disconnect.link}, std::nullopt, model))
        return *refusal;
    try {
        model.disconnect(disconnect.link);
    } catch (const PatchOperationError& refusal) {
        return toolRejected(refusal.message);
    }
    return "Removed link " + disconnect.link + ".";
}

// Every target is checked before setMacro runs, so one bad target rejects the whole macro and
// nothing changes.
std::string applySetMacro(const PatchToolCall::SetMacro& macro, SynthModel& model) {
    const ModuleCatalog& catalog = ModuleCatalog::shared();
    std::vector<Patch::Macro::Target> targets;
    for (const PatchToolCall::MacroTarget& target : macro.targets) {
        const std::string id = resolveModuleID(target.module, model);
        const Patch::Node* node = toolNodeWithID(model.patch(), id);
        if (node == nullptr) return toolRejected(missingModuleError(id, model.patch()).message);
        const ModuleCatalog::Module* entry = catalog.module(node->type.view());
        if (entry == nullptr) return toolRejected(unknownModuleTypeError(node->type.view(), catalog).message);
        float from = float(target.from), to = float(target.to);
        const Patch::Plugin::Knob* knob = node->plugin() ? node->plugin()->knob(target.param) : nullptr;
        // Plug-in knob values are clamped into the knob's range, while catalog parameters are
        // checked and rejected when their values fail; an out-of-range plug-in target is therefore
        // accepted in clipped form.
        if (knob != nullptr) {
            const auto [low, high] = knob->range();
            from = std::clamp(from, low, high);
            to = std::clamp(to, low, high);
        } else {
            const ModuleCatalog::Param* param = entry->param(target.param);
            if (param == nullptr) return toolRejected(missingParameterError(target.param, id, *entry).message);
            for (const float value : {from, to})
                if (std::optional<PatchOperationError> error = parameterValueError(*param, id, value))
                    return toolRejected(error->message);
        }
        // Stores the resolved id and the possibly clamped values; the answer below reports these,
        // not the requested numbers.
        targets.push_back({id, target.param, from, to});
    }
    try {
        model.setMacro(macro.name, macro.value ? std::optional<float>(float(*macro.value)) : std::nullopt, targets);
    } catch (const PatchOperationError& refusal) {
        return toolRejected(refusal.message);
    }
    // A macro given no targets is reported as deleted once setMacro has accepted the empty list.
    if (targets.empty()) return "Deleted macro “" + macro.name + "”.";
    std::string moves;
    for (const Patch::Macro::Target& target : targets) {
        if (!moves.empty()) moves += ", ";
        moves += target.node + "." + target.param + " " + PatchDescription::numberText(target.from) + "→" +
                 PatchDescription::numberText(target.to);
    }
    return "Done: macro “" + macro.name + "” moves " + moves + ".";
}

} // namespace

// Line breaks are flattened to spaces, then characters are counted by skipping UTF-8 continuation
// bytes (10xxxxxx), so a multi-byte character counts once.
std::string requestTitle(std::string_view text) {
    std::string flat(text);
    std::replace(flat.begin(), flat.end(), '\n', ' ');
    std::replace(flat.begin(), flat.end(), '\r', ' ');
    // Character starts: every byte that is not a UTF-8 continuation byte.
    std::size_t characters = 0, cut = flat.size();
    for (std::size_t i = 0; i < flat.size(); ++i) {
        if ((static_cast<unsigned char>(flat[i]) & 0xC0) == 0x80) continue;
        // cut becomes the byte offset where the 40th character starts. Example: 41 characters give
        // characters == 41, so the first 39 are kept and an ellipsis is added; exactly 40
        // characters are returned whole.
        if (characters == 39) cut = i;
        ++characters;
    }
    if (characters <= 40) return flat;
    return flat.substr(0, cut) + "…";
}

// Tries three readings in order. First an exact node id, then the part before the first dot when
// it names a node ("osc1.cutoff" gives "osc1"), then a match on node type.
std::string resolveModuleID(std::string_view text, const SynthModel& model) {
    const Patch& patch = model.patch();
    if (toolNodeWithID(patch, text)) return std::string(text);
    if (const std::size_t dot = text.find('.'); dot != std::string_view::npos)
        if (toolNodeWithID(patch, text.substr(0, dot))) return std::string(text.substr(0, dot));
    const Patch::Node* only = nullptr;
    int gathered = 0;
    for (const Patch::Node& node : patch.nodes) {
        const std::string_view type = node.type.view();
        // A type matches either whole or up to its "@", so the text "filter" matches the type
        // "filter@2". A single match gives that node's id; two or more matching nodes leave the
        // text unchanged.
        if (type == text || type.substr(0, type.find('@')) == text) {
            only = &node;
            ++gathered;
        }
    }
    return gathered == 1 ? only->id.str() : std::string(text);
}

std::string applyPatchToolCall(const PatchToolCallValue& call, SynthModel& model) {
    // The counter is raised before the check, so with a limit of 20 the 21st call is the first to
    // get the stop answer. A nudge counts twice: once for itself and once for the SetParam it
    // issues.
    if (++model.requestToolCalls > maxToolCallsPerRequest)
        return "Stop: that's enough changes for one request. Don't call any more tools; answer in one short sentence.";
    return std::visit(
        [&](const auto& edit) -> std::string {
            using Edit = std::decay_t<decltype(edit)>;
            // Dispatch is chosen at compile time from the alternative's type. Describe, the only
            // alternative not named, falls to the last branch and returns the patch as JSON
            // without changing it.
            if constexpr (std::is_same_v<Edit, PatchToolCall::SetParam>)
                return applySetParam(edit.module, edit.param, float(edit.value), model);
            else if constexpr (std::is_same_v<Edit, PatchToolCall::NudgeParam>)
                return applyNudge(edit, model);
            else if constexpr (std::is_same_v<Edit, PatchToolCall::AddModule>)
                return applyAddModule(edit, model);
            else if constexpr (std::is_same_v<Edit, PatchToolCall::RemoveModule>)
                return applyRemoveModule(edit, model);
            else if constexpr (std::is_same_v<Edit, PatchToolCall::Connect>)
                return applyConnect(edit, model);
            else if constexpr (std::is_same_v<Edit, PatchToolCall::Disconnect>)
                return applyDisconnect(edit, model);
            else if constexpr (std::is_same_v<Edit, PatchToolCall::SetMacro>)
                return applySetMacro(edit, model);
            else
                return "Current patch: " + PatchDescription::json(model.patch(), ModuleCatalog::shared());
        },
        call);
}

} // namespace vl
