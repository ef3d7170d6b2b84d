// Read-only questions about a module of your own that the views ask while they draw: which of its
// ports carry audio, what a port connects to at the level around it, and its inside as a patch of its
// own (the flow area's level). Nothing is cached: every call reads the open sound.
#include "app/flow/FlowLayout.h"
#include "app/model/SynthModel.h"

namespace vl {

std::set<std::string> SynthModel::audioPorts(std::string_view path) const {
    const Patch::Node* module = node(path);
    if (module == nullptr) return {};
    const std::optional<ModuleCatalog::Module> entry = ModuleCatalog::shared().moduleForNode(*module);
    if (!entry) return {};
    std::optional<Patch> enclosing;
    const Patch* level = &patch();
    if (Patch::splitPath(path).size() > 1) {
        enclosing = levelPatch(splitModulePath(path).first);
        if (!enclosing) return {};
        level = &*enclosing;
    }
    const std::set<std::string> audio = FlowLayout::audioCarryingNodes(*level);
    std::set<std::string> ports;
    for (const Patch::Link& link : level->links)
        if (link.to.node == path && audio.contains(link.from.node.str())) ports.insert(link.to.port.str());
    if (audio.contains(std::string(path)))
        for (const ModuleCatalog::Port& output : entry->outputs) ports.insert(output.name);
    return ports;
}

std::optional<std::string> SynthModel::outsideConnection(std::string_view port, std::string_view path,
                                                         bool isInput) const {
    const auto [level, id] = splitModulePath(path);
    const std::optional<LevelContents> contents = levelContents(level);
    if (!contents) return std::nullopt;
    std::string joined;
    for (const Patch::Link& link : *contents->links) {
        const Patch::Link::Endpoint& self = isInput ? link.to : link.from;
        if (self.node != id || self.port != port) continue;
        if (!joined.empty()) joined += ", ";
        joined += endpointLabel(isInput ? link.from : link.to, *contents->nodes);
    }
    if (joined.empty()) return std::nullopt;
    return joined;
}

std::optional<Patch> SynthModel::levelPatch(std::string_view path) const {
    const Patch::Node* module = node(path);
    if (module == nullptr || !module->group()) return std::nullopt;
    const Patch::Group& group = *module->group();
    const std::string prefix = std::string(path) + std::string(Patch::pathSeparator);
    const std::set<std::string> audio = audioPorts(path);

    Patch level;
    level.schemaVersion = 1;
    level.id = std::string(path);
    level.name = module->name() ? *module->name() : std::string(path);
    level.nodes.reserve(group.nodes.size());
    std::int64_t highest = -1;
    for (const Patch::Node& inner : group.nodes) {
        highest = std::max(highest, inner.rack.order);
        Patch::Node mapped = inner;
        mapped.id = prefix + inner.id.str();
        if (inner.type == Patch::groupInputType) {
            mapped.setName(std::string("Input"));
            if (audio.contains(inner.id.str())) mapped.params["flow.carriesAudio"] = 1.0f;
        } else if (inner.type == Patch::groupOutputType) {
            mapped.setName(std::string("Output"));
        }
        level.nodes.push_back(std::move(mapped));
    }
    level.links.reserve(group.links.size());
    for (const Patch::Link& inner : group.links)
        level.links.push_back({prefix + inner.id.str(),
                               {prefix + inner.from.node.str(), inner.from.port},
                               {prefix + inner.to.node.str(), inner.to.port}});
    if (group.panel) {
        std::int64_t counter = highest + 1;
        if (group.nodes.empty()) counter = 1;
        appendFaceNodes(*group.panel, std::nullopt, prefix, counter, group, level.nodes, level.links);
    }
    return level;
}

} // namespace vl
