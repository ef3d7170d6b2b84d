// Read-only questions about a module of your own that the views ask while they draw: which of its
// ports carry audio, what a port connects to at the level around it, and its inside as a patch of its
// own (the flow area's level). Nothing is cached: every call reads the open sound.
#include "SynthEngine/patch/AudioCarrying.h"
#include "app/model/SynthModel.h"

namespace vl {

std::set<std::string> SynthModel::audioPorts(std::string_view path) const {
    const Patch::Node* module = node(path);
    if (module == nullptr) return {};
    // Every module of your own has an entry (made from its ports): only another node's is looked up.
    std::optional<ModuleCatalog::Module> entry;
    if (module->type != Patch::groupType) {
        entry = ModuleCatalog::shared().moduleForNode(*module);
        if (!entry) return {};
    }
    // The level around the module: the sound at the top; inside an enclosing module its members and
    // links as they are stored, its inputs that audio reaches outside counting as sources, which is
    // what the enclosing module's level patch shows without copying it.
    const auto [levelPath, id] = splitModulePath(path);
    const std::vector<Patch::Node>* nodes = &patch().nodes;
    const std::vector<Patch::Link>* links = &patch().links;
    std::string_view self = path;
    std::set<std::string> carryingInputs;
    if (Patch::splitPath(path).size() > 1) {
        const std::optional<LevelContents> contents = levelContents(levelPath);
        if (!contents) return {};
        carryingInputs = audioPorts(levelPath);
        nodes = contents->nodes;
        links = contents->links;
        self = id;
    }
    const AudioReach reach(*nodes, *links, &carryingInputs);
    std::set<std::string> ports;
    for (const Patch::Link& link : *links)
        if (link.to.node == self && reach.carries(link.from)) ports.insert(link.to.port.str());
    // A module of your own carries audio out of the outputs that audio reaches from its inside, the
    // inputs above counting as sources there; any other module out of all its outputs once it
    // carries audio at its level.
    if (module->type == Patch::groupType) {
        ports.merge(reach.moduleOutputs(self));
    } else if (reach.carries(self)) {
        for (const ModuleCatalog::Port& output : entry->outputs) ports.insert(output.name);
    }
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
            if (audio.contains(inner.id.str())) mapped.params[carriesAudioSetting] = 1.0f;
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
