// The catalogue entry of one node of a patch: modules of your own described by their members, the
// fixed entries of port members, and the settings of a node that a link may drive.
#include "SynthEngine/catalog/ModuleCatalog.h"
#include "SynthEngine/patch/PluginIdentity.h"

#include <algorithm>
#include <numeric>
#include <set>

namespace vl {

namespace {

using Module = ModuleCatalog::Module;
using Port = ModuleCatalog::Port;


Port throughPort(std::string name) {
    return {std::move(name), "signal", "through", 0};
}

Module portMemberEntry(const Patch::Node& node) {
    Module entry;
    entry.type = node.type;
    entry.section = Module::Section::voice;
    if (node.type == Patch::groupInputType) {
        entry.title = "Input";
        entry.outputs = {throughPort("out")};
    } else {
        entry.title = "Output";
        entry.inputs = {throughPort("in")};
    }
    return entry;
}

} // namespace

std::optional<ModuleCatalog::Module> ModuleCatalog::moduleForNode(const Patch::Node& node) const {
    if (node.type == Patch::groupInputType || node.type == Patch::groupOutputType)
        return portMemberEntry(node);
    if (node.type != Patch::groupType) {
        const Module* kind = module(node.type);
        return kind ? std::optional<Module>(*kind) : std::nullopt;
    }

    static const Patch::Group empty{{}, {}, std::nullopt, std::nullopt};
    const Patch::Group& group = node.group() ? *node.group() : empty;
    const std::vector<Patch::Node>& members = group.nodes;

    // Each member's entry once, nested modules of your own included, for the section and for
    // every search of a port member below: worked out again per search, the cost would double
    // with every level of nesting.
    std::vector<std::optional<Module>> entries;
    entries.reserve(members.size());
    for (const Patch::Node& member : members) entries.push_back(moduleForNode(member));
    const auto entryOf = [&](std::string_view id) -> const Module* {
        const auto found = std::find_if(members.begin(), members.end(),
                                        [&](const Patch::Node& member) { return member.id == id; });
        if (found == members.end()) return nullptr;
        const auto& entry = entries[std::size_t(found - members.begin())];
        return entry ? &*entry : nullptr;
    };

    // A port member's port takes the type and role of what its first fitting link reaches inside.
    const auto portOf = [&](const Patch::Node& member, bool input) {
        Port port = throughPort(member.id.str());
        for (const Patch::Link& link : group.links) {
            const Patch::Link::Endpoint& here = input ? link.from : link.to;
            const Patch::Link::Endpoint& there = input ? link.to : link.from;
            if (here.node != member.id) continue;
            const Module* reached = entryOf(there.node);
            if (reached == nullptr) continue;
            const auto& ports = input ? reached->inputs : reached->outputs;
            const auto match =
                std::find_if(ports.begin(), ports.end(), [&](const Port& p) { return p.name == there.port; });
            if (match == ports.end()) continue;
            port.type = match->type;
            port.role = match->role;
            break;
        }
        return port;
    };

    // The ports follow the members' places in the rack.
    std::vector<std::size_t> order(members.size());
    std::iota(order.begin(), order.end(), std::size_t(0));
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
        return members[a].rack.order < members[b].rack.order;
    });

    Module entry;
    entry.type = node.type;
    entry.title = node.name().value_or("Module");
    for (const std::size_t at : order) {
        const Patch::Node& member = members[at];
        if (member.type == Patch::groupInputType) entry.inputs.push_back(portOf(member, true));
        if (member.type == Patch::groupOutputType) entry.outputs.push_back(portOf(member, false));
    }

    std::set<Module::Section> sections;
    for (const auto& member : entries)
        if (member) sections.insert(member->section);
    const auto only = [&](Module::Section section) {
        return sections.size() == 1 && *sections.begin() == section;
    };
    entry.section = only(Module::Section::global)  ? Module::Section::global
                    : only(Module::Section::notes) ? Module::Section::notes
                                                   : Module::Section::voice;
    return entry;
}

std::vector<ModuleCatalog::Setting> ModuleCatalog::wireSettings(const Patch::Node& node) const {
    std::vector<Setting> settings;
    if (node.type == HostedType::instrument || node.type == HostedType::effect) {
        if (node.plugin() && node.plugin()->knobs)
            for (const Patch::Plugin::Knob& knob : *node.plugin()->knobs)
                if (knob.isWireable()) settings.push_back({knob.param, knob.name});
        return settings;
    }
    if (const Module* kind = module(node.type))
        for (const Param& param : kind->params)
            if (param.wire == true) settings.push_back({param.name, param.name});
    return settings;
}

} // namespace vl
