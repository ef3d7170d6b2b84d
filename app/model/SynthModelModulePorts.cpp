// Read-only questions about a module of your own that the views ask while they draw: which of its
// ports carry audio, what a port connects to at the level around it, and its inside as a patch of its
// own (the flow area's level). Nothing is cached: every call reads the open sound.
#include "SynthEngine/patch/AudioCarrying.h"
#include "app/model/SynthModel.h"

namespace vl {

namespace {

// The level around a nested module as its level patch shows it to audioCarryingNodes: the ids with
// the level's path and "/" before them, the types, links, and the mark on the inputs that carry
// audio; without the settings, insides and faces that the level patch copies and the audio does not
// depend on. None when the level holds no group.
std::optional<Patch> audioLevelOf(const SynthModel& model, std::string_view levelPath) {
    const Patch::Node* module = model.node(levelPath);
    if (module == nullptr || !module->group()) return std::nullopt;
    const Patch::Group& group = *module->group();
    const std::string prefix = std::string(levelPath) + std::string(Patch::pathSeparator);
    const std::set<std::string> audio = model.audioPorts(levelPath);
    Patch level;
    level.nodes.reserve(group.nodes.size());
    for (const Patch::Node& inner : group.nodes) {
        Patch::Node& mapped = level.nodes.emplace_back();
        mapped.id = prefix + inner.id.str();
        mapped.type = inner.type;
        if (inner.type == Patch::groupInputType && audio.contains(inner.id.str())) mapped.params[carriesAudioSetting] = 1.0f;
    }
    level.links.reserve(group.links.size());
    for (const Patch::Link& inner : group.links)
        level.links.push_back({inner.id,
                               {prefix + inner.from.node.str(), inner.from.port},
                               {prefix + inner.to.node.str(), inner.to.port}});
    return level;
}

} // namespace

std::set<std::string> SynthModel::audioPorts(std::string_view path) const {
    const Patch::Node* module = node(path);
    if (module == nullptr) return {};
    const std::optional<ModuleCatalog::Module> entry = ModuleCatalog::shared().moduleForNode(*module);
    if (!entry) return {};
    // The level around the module: the sound at the top, else what the enclosing module's level
    // patch shows of its audio.
    std::optional<Patch> enclosing;
    const Patch* level = &patch();
    if (Patch::splitPath(path).size() > 1) {
        enclosing = audioLevelOf(*this, splitModulePath(path).first);
        if (!enclosing) return {};
        level = &*enclosing;
    }
    const std::unordered_set<std::string_view> audio = audioCarryingNodeIDs(*level);
    std::set<std::string> ports;
    for (const Patch::Link& link : level->links)
        if (link.to.node == path && audio.contains(link.from.node.view())) ports.insert(link.to.port.str());
    if (audio.contains(path))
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
