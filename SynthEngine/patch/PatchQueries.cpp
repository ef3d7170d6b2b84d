// The questions every part of the application asks of a patch (unknown types, setting values,
// driven inputs, hosted plug-ins, whether it plays by itself) and its small in-place edits.
#include "SynthEngine/catalog/ModuleCatalog.h"
#include "SynthEngine/patch/Patch.h"

#include <algorithm>
#include <set>

namespace vl {

namespace {

constexpr std::string_view voiceType = "voice@1";
constexpr std::string_view performType = "perform@1";

void removeLinksInto(std::vector<Patch::Link>& links, std::string_view node, std::string_view port) {
    std::erase_if(links,
                  [&](const Patch::Link& link) { return link.to.node == node && link.to.port == port; });
}

} // namespace

const Patch::Plugin::Knob* Patch::Plugin::knob(std::string_view key) const {
    if (!knobs) return nullptr;
    const auto found =
        std::find_if(knobs->begin(), knobs->end(), [&](const Knob& knob) { return knob.param == key; });
    return found == knobs->end() ? nullptr : &*found;
}

void Patch::Node::setParam(const std::string& name, float value) {
    if (plugin() && plugin()->knobs) {
        std::vector<Plugin::Knob>& knobs = *editPlugin()->knobs;
        const auto knob = std::find_if(knobs.begin(), knobs.end(),
                                       [&](const Plugin::Knob& knob) { return knob.param == name; });
        if (knob != knobs.end()) {
            float clamped = value <= knob->min ? float(knob->min) : value;
            if (knob->max < clamped) clamped = knob->max;
            knob->value = clamped;
            return;
        }
    }
    const FiniteFloat stored = value; // refused before params gains an entry
    params.insert_or_assign(name, stored);
}

void Patch::Node::removeGroupLinks(std::string_view member, std::string_view port) {
    if (group()) removeLinksInto(editGroup()->links, member, port);
}

namespace {

// The unknown types of a level and of the levels inside it, depth first, in path order. A node with
// the id of an earlier node of its level is that node to every path, so it and its members are
// passed by. Linear in the nodes, so that a sound of thousands of nodes is checked at once.
void collectUnknownTypes(const std::vector<Patch::Node>& nodes, const ModuleCatalog& catalog,
                         std::set<std::string_view>& known, std::vector<std::string>& unknown) {
    std::set<std::string_view> ids;
    for (const Patch::Node& node : nodes) {
        if (!ids.insert(node.id).second) continue;
        const std::string_view type = node.type;
        const bool exempt =
            type == Patch::groupType || type == Patch::groupInputType || type == Patch::groupOutputType;
        if (!exempt && !known.contains(type)) {
            if (catalog.module(type) != nullptr)
                known.insert(type);
            else if (std::find(unknown.begin(), unknown.end(), type) == unknown.end())
                unknown.emplace_back(type);
        }
        if (node.group()) collectUnknownTypes(node.group()->nodes, catalog, known, unknown);
    }
}

} // namespace

std::vector<std::string> Patch::unknownTypes(const ModuleCatalog& catalog) const {
    std::set<std::string_view> known;
    std::vector<std::string> unknown;
    collectUnknownTypes(nodes, catalog, known, unknown);
    return unknown;
}

bool Patch::setParam(std::string_view path, const std::string& name, float value) {
    return updateNode(path, [&](Node& node) { node.setParam(name, value); });
}

std::optional<float> Patch::paramValue(std::string_view path, std::string_view name) const {
    const Node* found = node(path);
    if (found == nullptr) return std::nullopt;
    return paramValueOf(*found, name);
}

std::optional<float> Patch::paramValueOf(const Node& node, std::string_view name) {
    const Node* found = &node;
    if (found->plugin())
        if (const Plugin::Knob* knob = found->plugin()->knob(name)) return float(knob->value);
    if (const auto value = found->params.find(std::string(name)); value != found->params.end())
        return float(value->second);
    if (const ModuleCatalog::Module* kind = ModuleCatalog::shared().module(found->type))
        if (const ModuleCatalog::Param* param = kind->param(name)) return param->defaultValue;
    return std::nullopt;
}

void Patch::removeLinks(std::string_view path, std::string_view port) {
    const std::vector<std::string_view> pieces = splitPath(path);
    if (pieces.empty()) return;
    if (pieces.size() == 1) {
        removeLinksInto(links, pieces.front(), port);
        return;
    }
    std::string parent;
    for (std::size_t i = 0; i + 1 < pieces.size(); ++i) {
        if (i > 0) parent += pathSeparator;
        parent += pieces[i];
    }
    const std::string_view member = pieces.back();
    updateNode(parent, [&](Node& node) { node.removeGroupLinks(member, port); });
}

bool Patch::isDriven(std::string_view nodeId, std::string_view port) const {
    if (!usesGroups()) // its own flattening: no copy is made of it
        return std::any_of(links.begin(), links.end(),
                           [&](const Link& link) { return link.to.node == nodeId && link.to.port == port; });
    return drivenInputs().contains(nodeId, port);
}

Patch::DrivenInputs Patch::drivenInputs() const {
    DrivenInputs driven;
    const auto take = [&](const std::vector<Link>& flatLinks) {
        for (const Link& link : flatLinks) driven.inputs_.emplace(link.to.node, link.to.port);
    };
    if (usesGroups())
        take(flattened().links);
    else
        take(links);
    return driven;
}

std::vector<std::pair<std::string, Patch::Node>> Patch::hostedNodes() const {
    std::vector<std::pair<std::string, Node>> hosted;
    for (Node& node : flattenedNodes())
        if (node.type == HostedType::instrument || node.type == HostedType::effect)
            hosted.emplace_back(node.id, std::move(node));
    return hosted;
}

bool Patch::playsByItself() const {
    std::set<std::string_view> players, trackNotes, performers;
    for (const Node& node : nodes) {
        if (node.type == voiceType || node.type == HostedType::instrument) players.insert(node.id);
        if (node.type == trackNotesType) trackNotes.insert(node.id);
        if (node.type == performType) performers.insert(node.id);
    }
    // A performer plays what it is given: it counts only when something other than the track's
    // notes feeds it. Those performers are found in one pass.
    std::set<std::string_view> fedPerformers;
    for (const Link& into : links)
        if (into.to.port == "in" && performers.contains(into.to.node) && !trackNotes.contains(into.from.node))
            fedPerformers.insert(into.to.node);
    for (const Link& link : links) {
        if (!players.contains(link.to.node) || link.to.port != "notes") continue;
        const std::string_view source = link.from.node;
        if (trackNotes.contains(source)) continue;
        if (!performers.contains(source) || fedPerformers.contains(source)) return true;
    }
    return false;
}

} // namespace vl
