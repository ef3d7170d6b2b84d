// Why the plug-in picker is open, and the kind of plug-in it lists. Plain values; any thread.
#pragma once

#include "SynthEngine/patch/Patch.h"

#include <string>
#include <string_view>

namespace vl {

// The kind of plug-in a picker lists; compared by its raw text.
enum class PluginKind { instrument, effect };

// "instrument" or "effect".
constexpr std::string_view rawText(PluginKind kind) {
    return kind == PluginKind::effect ? "effect" : "instrument";
}

// Why the picker is open: to put an effect into a link, to choose the component of a plug-in module,
// to add an instrument, or to add an effect.
struct PluginPickerRequest {
    enum class Case { insertEffect, choose, add, addEffect };

    Case which = Case::add;
    std::string target; // the link id of insertEffect, the node path of choose; empty otherwise

    static PluginPickerRequest insertEffect(std::string link) { return {Case::insertEffect, std::move(link)}; }
    static PluginPickerRequest choose(std::string node) { return {Case::choose, std::move(node)}; }
    static PluginPickerRequest add() { return {Case::add, {}}; }
    static PluginPickerRequest addEffect() { return {Case::addEffect, {}}; }

    // "insertEffect." and the link, "choose." and the path, "add" or "addEffect".
    std::string id() const {
        switch (which) {
        case Case::insertEffect: return "insertEffect." + target;
        case Case::choose: return "choose." + target;
        case Case::add: return "add";
        case Case::addEffect: return "addEffect";
        }
        return {};
    }

    // What the picker lists for this request in the patch: effects to insert or add, instruments to
    // add, and for choose the kind of the module at the path (an instrument when there is none).
    PluginKind kind(const Patch& patch) const {
        switch (which) {
        case Case::insertEffect:
        case Case::addEffect: return PluginKind::effect;
        case Case::add: return PluginKind::instrument;
        case Case::choose: {
            const Patch::Node* node = patch.node(target);
            return node != nullptr && node->type == HostedType::effect ? PluginKind::effect : PluginKind::instrument;
        }
        }
        return PluginKind::instrument;
    }

    bool operator==(const PluginPickerRequest&) const = default;
};

} // namespace vl
