// The sound file as it was written before the writer went value by value: a tree of the library's
// JSON, dumped. Kept for the tests only, as the reference the writer's bytes must equal.
#pragma once

#include "SynthEngine/json/IsoDate.h"
#include "SynthEngine/json/JsonDocument.h"
#include "SynthEngine/patch/Patch.h"

#include <string>
#include <vector>

namespace vltest::reference {

using vl::Json;
using vl::Patch;

// Keeps the order of the texts; an empty list still gives an empty array rather than a missing
// key.
inline Json strings(const std::vector<std::string>& texts) {
    Json out = Json::array();
    for (const std::string& text : texts) out.push_back(text);
    return out;
}

// Converts each item with `write` in order. Used with the named converters below and with lambdas
// that call an item's own toJson.
template <class T, class Write>
Json list(const std::vector<T>& items, Write write) {
    Json out = Json::array();
    for (const T& item : items) out.push_back(write(item));
    return out;
}

// Both keys are always written, whatever the endpoint holds.
inline Json endpoint(const Patch::Link::Endpoint& endpoint) {
    return Json::object({{"node", endpoint.node}, {"port", endpoint.port}});
}

inline Json link(const Patch::Link& link) {
    return Json::object({{"id", link.id}, {"from", endpoint(link.from)}, {"to", endpoint(link.to)}});
}

// The value is converted to float before it enters the tree, so the reference text carries float
// precision for it.
inline Json macro(const Patch::Macro& macro) {
    return Json::object({{"id", macro.id},
                         {"name", macro.name},
                         {"value", float(macro.value)},
                         {"targets", list(macro.targets, [](const vl::MacroTarget& t) { return t.toJson(); })}});
}

// Tags are always present, even when empty; author, created and remixOf appear only when set, the
// date as the library's ISO text.
inline Json meta(const Patch::Meta& meta) {
    Json out = Json::object({{"tags", strings(meta.tags)}});
    if (meta.author) out["author"] = *meta.author;
    if (meta.created) out["created"] = vl::isoDateText(*meta.created);
    if (meta.remixOf) out["remixOf"] = *meta.remixOf;
    return out;
}

// The six keys here are always written, each number converted to float; the optional fields below
// are added only when present.
inline Json knob(const Patch::Plugin::Knob& knob) {
    Json out = Json::object({{"param", knob.param},
                             {"name", knob.name},
                             {"min", float(knob.min)},
                             {"max", float(knob.max)},
                             {"unit", knob.unit},
                             {"value", float(knob.value)}});
    if (knob.unitName) out["unitName"] = *knob.unitName;
    if (knob.options) out["options"] = strings(*knob.options);
    if (knob.logarithmic) out["logarithmic"] = *knob.logarithmic;
    return out;
}

inline Json plugin(const Patch::Plugin& plugin) {
    Json out = Json::object({{"type", plugin.type},
                             {"subtype", plugin.subtype},
                             {"manufacturer", plugin.manufacturer},
                             {"name", plugin.name},
                             {"maker", plugin.maker}});
    // The plugin state goes into the tree as base64 text, not raw bytes.
    if (plugin.state) out["state"] = vl::base64Text(*plugin.state);
    if (plugin.knobs) out["knobs"] = list(*plugin.knobs, knob);
    return out;
}

// Declared ahead because group and node call each other: a node may hold a group whose nodes are
// written through node.
inline Json node(const Patch::Node& node);

// Nodes and links are always written; panel and images appear only when present, each through its
// own toJson.
inline Json group(const Patch::Group& group) {
    Json out = Json::object({{"nodes", list(group.nodes, node)}, {"links", list(group.links, link)}});
    if (group.panel) out["panel"] = group.panel->toJson();
    if (group.images) out["images"] = list(*group.images, [](const vl::PanelImage& image) { return image.toJson(); });
    return out;
}

inline Json node(const Patch::Node& node) {
    Json params = Json::object();
    // Params become an object keyed by name, each value converted to float.
    for (const auto& [name, value] : node.params) params[name] = float(value);
    Json out = Json::object({{"id", node.id},
                             {"type", node.type},
                             {"params", std::move(params)},
                             {"rack", Json::object({{"order", node.rack.order}})}});
    // Name, group, plugin and code are added only when their accessors return something; a group
    // recurses back into node for its members.
    if (node.name()) out["name"] = *node.name();
    if (node.group()) out["group"] = group(*node.group());
    if (node.plugin()) out["plugin"] = plugin(*node.plugin());
    if (node.code()) out["code"] = *node.code();
    return out;
}

// The whole sound file's tree.
inline Json tree(const Patch& patch) {
    // These six keys are written for every sound, with nodes and links in the order the patch
    // holds them.
    Json out = Json::object({{"schemaVersion", patch.schemaVersionToWrite()},
                             {"id", patch.id},
                             {"name", patch.name},
                             {"nodes", list(patch.nodes, node)},
                             {"links", list(patch.links, link)},
                             {"meta", meta(patch.meta)}});
    // A sound with no macros gets no macros key at all, not an empty array.
    if (!patch.macros.empty()) out["macros"] = list(patch.macros, macro);
    return out;
}

// The sound file's text.
inline std::string text(const Patch& patch) {
    // Dumps the tree with the library's writer; this is the text the writer's output is compared
    // with.
    return vl::writeJson(tree(patch));
}

} // namespace vltest::reference
