#include "SynthEngine/patch/AudioCarrying.h"

#include <algorithm>
#include <array>
#include <unordered_map>
#include <vector>

namespace vl {

namespace {
constexpr std::array<std::string_view, 5> soundSourceTypes{"string@1", "fm.op@1", "exciter@1", "hammer@1",
                                                           "string.cello@1"};
} // namespace

namespace {

std::unordered_set<std::string_view> reachedByAudio(const std::vector<Patch::Node>& nodes,
                                                    const std::vector<Patch::Link>& links,
                                                    const std::set<std::string>* carryingInputs);

} // namespace

bool isSoundSource(const Patch::Node& node) {
    if (node.type.starts_with("osc.")) return true;
    if (std::find(soundSourceTypes.begin(), soundSourceTypes.end(), node.type) != soundSourceTypes.end())
        return true;
    if (node.type == Patch::groupType) return !audioOutputsFromInside(node).empty();
    if (node.type != Patch::groupInputType) return false;
    const auto carries = node.params.find(carriesAudioSetting);
    return carries != node.params.end() && float(carries->second) == 1.0f;
}

std::set<std::string> audioOutputsFromInside(const Patch::Node& module) {
    std::set<std::string> outputs;
    if (module.type != Patch::groupType || !module.group()) return outputs;
    const Patch::Group& inside = *module.group();
    const std::unordered_set<std::string_view> carrying = reachedByAudio(inside.nodes, inside.links, nullptr);
    for (const Patch::Node& member : inside.nodes)
        if (member.type == Patch::groupOutputType && carrying.contains(member.id.view())) outputs.insert(member.id.str());
    return outputs;
}

namespace {

std::unordered_set<std::string_view> reachedByAudio(const std::vector<Patch::Node>& nodes,
                                                    const std::vector<Patch::Link>& links,
                                                    const std::set<std::string>* carryingInputs) {
    // Audio reaches every node that a carrying node feeds through a port named "in", however the
    // links are listed: the set of everything reachable that way from the sound sources.
    std::unordered_map<std::string_view, std::vector<std::string_view>> feeds;
    feeds.reserve(links.size());
    for (const Patch::Link& link : links)
        if (link.to.port == "in") feeds[link.from.node.view()].push_back(link.to.node.view());
    std::unordered_set<std::string_view> carrying;
    carrying.reserve(nodes.size());
    std::vector<std::string_view> reached;
    reached.reserve(nodes.size());
    for (const Patch::Node& node : nodes) {
        const bool source = isSoundSource(node) || (carryingInputs != nullptr && node.type == Patch::groupInputType &&
                                                    carryingInputs->contains(node.id.str()));
        if (source && carrying.insert(node.id.view()).second) reached.push_back(node.id.view());
    }
    while (!reached.empty()) {
        const std::string_view next = reached.back();
        reached.pop_back();
        const auto found = feeds.find(next);
        if (found == feeds.end()) continue;
        for (const std::string_view fed : found->second)
            if (carrying.insert(fed).second) reached.push_back(fed);
    }
    return carrying;
}

} // namespace

std::unordered_set<std::string_view> audioCarryingNodeIDs(const Patch& level) {
    return reachedByAudio(level.nodes, level.links, nullptr);
}

std::unordered_set<std::string_view> audioCarryingNodeIDs(const std::vector<Patch::Node>& nodes,
                                                          const std::vector<Patch::Link>& links,
                                                          const std::set<std::string>& carryingInputs) {
    return reachedByAudio(nodes, links, &carryingInputs);
}

} // namespace vl
