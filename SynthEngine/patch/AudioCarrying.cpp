#include "SynthEngine/patch/AudioCarrying.h"

#include <algorithm>
#include <array>

namespace vl {

namespace {

constexpr std::array<std::string_view, 5> soundSourceTypes{"string@1", "fm.op@1", "exciter@1", "hammer@1",
                                                           "string.cello@1"};

// A sound source that is not a module of your own.
bool isPlainSoundSource(const Patch::Node& node) {
    if (node.type.starts_with("osc.")) return true;
    if (std::find(soundSourceTypes.begin(), soundSourceTypes.end(), node.type) != soundSourceTypes.end())
        return true;
    if (node.type != Patch::groupInputType) return false;
    const auto carries = node.params.find(carriesAudioSetting);
    return carries != node.params.end() && float(carries->second) == 1.0f;
}

} // namespace

bool isSoundSource(const Patch::Node& node) {
    if (node.type == Patch::groupType) return !audioOutputsFromInside(node).empty();
    return isPlainSoundSource(node);
}

std::set<std::string> audioOutputs(const Patch::Node& module, const std::set<std::string>& carryingInputs) {
    std::set<std::string> outputs;
    if (module.type != Patch::groupType || !module.group()) return outputs;
    const Patch::Group& inside = *module.group();
    const AudioReach reach(inside.nodes, inside.links, &carryingInputs);
    for (const Patch::Node& member : inside.nodes)
        if (member.type == Patch::groupOutputType && reach.carries(member.id.view()))
            outputs.insert(member.id.str());
    return outputs;
}

std::set<std::string> audioOutputsFromInside(const Patch::Node& module) {
    return audioOutputs(module, {});
}

AudioReach::AudioReach(const std::vector<Patch::Node>& nodes, const std::vector<Patch::Link>& links,
                       const std::set<std::string>* carryingInputs) {
    // Each id once, its first node; links between nodes of the level.
    nodes_.reserve(nodes.size());
    places_.reserve(nodes.size());
    for (const Patch::Node& node : nodes)
        if (places_.try_emplace(node.id.view(), std::uint32_t(nodes_.size())).second) nodes_.push_back(&node);
    std::vector<Wire> wires;
    wires.reserve(links.size());
    for (const Patch::Link& link : links) {
        const auto from = places_.find(link.from.node.view());
        const auto to = places_.find(link.to.node.view());
        if (from != places_.end() && to != places_.end()) wires.push_back({from->second, to->second, &link});
    }
    spread(wires, carryingInputs);
}

AudioReach::AudioReach(std::vector<const Patch::Node*> nodes, const std::vector<Wire>& wires)
    : nodes_(std::move(nodes)) {
    spread(wires, nullptr);
}

std::optional<std::size_t> AudioReach::placeOf(std::string_view id) const {
    const auto found = places_.find(id);
    if (found == places_.end()) return std::nullopt;
    return found->second;
}

bool AudioReach::carries(std::size_t node, std::string_view port) const {
    if (node >= carrying_.size() || !carrying_[node]) return false;
    const auto module = moduleOutputs_.find(std::uint32_t(node));
    return module == moduleOutputs_.end() || module->second.contains(std::string(port));
}

bool AudioReach::carries(const Patch::Link::Endpoint& output) const {
    const std::optional<std::size_t> place = placeOf(output.node.view());
    return place && carries(*place, output.port.view());
}

bool AudioReach::carries(std::string_view node) const {
    const std::optional<std::size_t> place = placeOf(node);
    return place && carrying_[*place];
}

std::unordered_set<std::string_view> AudioReach::carryingNodes() const {
    std::unordered_set<std::string_view> ids;
    for (std::size_t place = 0; place < nodes_.size(); ++place)
        if (carrying_[place]) ids.insert(nodes_[place]->id.view());
    return ids;
}

std::set<std::string> AudioReach::moduleOutputs(std::size_t node) const {
    const auto found = moduleOutputs_.find(std::uint32_t(node));
    return found == moduleOutputs_.end() ? std::set<std::string>{} : found->second;
}

std::set<std::string> AudioReach::moduleOutputs(std::string_view node) const {
    const std::optional<std::size_t> place = placeOf(node);
    return place ? moduleOutputs(*place) : std::set<std::string>{};
}

void AudioReach::spread(const std::vector<Wire>& wires, const std::set<std::string>* carryingInputs) {
    // Audio leaves a carrying node by every output, a module of your own by the outputs it reaches
    // inside. It reaches any other node through a port named "in", and a module of your own through
    // any of its inputs, which then count as sources inside it. Rounds: audio spreads as far as it
    // goes, then every module of your own whose reached inputs changed (every one in the first round)
    // is asked once which of its outputs audio reaches, and the outputs that newly carry spread on in
    // the next round. What a module passes on only grows as more of its inputs carry, so however the
    // links are listed, and round cycles, this ends with everything reachable that way; and a module
    // is worked out inside once per round, not once per input, which keeps deep nesting cheap.
    const std::size_t count = nodes_.size();
    carrying_.assign(count, false);
    // The modules of your own, each with a slot for the inputs that audio reaches.
    std::vector<std::int32_t> slot(count, -1);
    std::vector<std::set<std::string>> reachedInputs;
    std::vector<std::uint32_t> modules; // to work out inside this round, each once
    std::vector<bool> queued;
    for (std::size_t place = 0; place < count; ++place)
        if (nodes_[place]->type == Patch::groupType) {
            slot[place] = std::int32_t(reachedInputs.size());
            reachedInputs.emplace_back();
            modules.push_back(std::uint32_t(place));
        }
    queued.assign(reachedInputs.size(), true);

    // The wires that may carry audio on, by the place they leave: those into a port named "in" or
    // into a module of your own.
    const auto onward = [&](const Wire& wire) { return slot[wire.to] >= 0 || wire.link->to.port == "in"; };
    std::vector<std::uint32_t> first(count + 1, 0);
    for (const Wire& wire : wires)
        if (onward(wire)) ++first[wire.from + 1];
    for (std::size_t place = 0; place < count; ++place) first[place + 1] += first[place];
    std::vector<const Wire*> leaving(first[count]);
    {
        std::vector<std::uint32_t> filled(first.begin(), first.end() - 1);
        for (const Wire& wire : wires)
            if (onward(wire)) leaving[filled[wire.from]++] = &wire;
    }

    std::vector<std::uint32_t> reached;
    for (std::size_t place = 0; place < count; ++place) {
        const Patch::Node& node = *nodes_[place];
        if (slot[place] >= 0) continue;
        if (isPlainSoundSource(node) || (carryingInputs != nullptr && node.type == Patch::groupInputType &&
                                         carryingInputs->contains(node.id.str()))) {
            carrying_[place] = true;
            reached.push_back(std::uint32_t(place));
        }
    }
    for (;;) {
        while (!reached.empty()) {
            const std::uint32_t next = reached.back();
            reached.pop_back();
            for (std::uint32_t k = first[next]; k < first[next + 1]; ++k) {
                const Wire& wire = *leaving[k];
                if (!carries(next, wire.link->from.port.view())) continue;
                const std::int32_t module = slot[wire.to];
                if (module < 0) {
                    if (!carrying_[wire.to]) {
                        carrying_[wire.to] = true;
                        reached.push_back(wire.to);
                    }
                } else if (reachedInputs[std::size_t(module)].insert(wire.link->to.port.str()).second &&
                           !queued[std::size_t(module)]) {
                    queued[std::size_t(module)] = true;
                    modules.push_back(wire.to);
                }
            }
        }
        if (modules.empty()) break;
        for (const std::uint32_t place : modules) {
            const std::size_t module = std::size_t(slot[place]);
            queued[module] = false;
            std::set<std::string> outputs = audioOutputs(*nodes_[place], reachedInputs[module]);
            if (outputs.empty()) continue;
            std::set<std::string>& known = moduleOutputs_[place];
            if (outputs.size() == known.size()) continue;
            known = std::move(outputs);
            carrying_[place] = true;
            reached.push_back(place);
        }
        modules.clear();
    }
}

std::unordered_set<std::string_view> audioCarryingNodeIDs(const Patch& level) {
    return AudioReach(level.nodes, level.links).carryingNodes();
}

} // namespace vl
