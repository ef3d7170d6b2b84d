#include "core/Topology.h"

#include <algorithm>
#include <bit>
#include <climits>
#include <cmath>
#include <unordered_map>

#include "core/NodeHash.h"
#include "modules/TypeNames.h"

namespace se::graph {

Topology::Topology(const PatchBuilder& builder, const std::vector<int32_t>& order,
                   const std::vector<Section>& sections, int32_t blockSize)
    : blockSize_(blockSize) {
    const size_t count = builder.nodes.size();
    const size_t block = size_t(blockSize);

    renderIndex_.resize(count);
    for (size_t n = 0; n < count; ++n) renderIndex_[size_t(order[n])] = int32_t(n);
    nodes_.reserve(count);
    sections_.resize(count);
    for (size_t n = 0; n < count; ++n) {
        nodes_.push_back(builder.nodes[size_t(order[n])]);
        sections_[n] = sections[size_t(order[n])];
    }

    for (size_t n = 0; n < count; ++n) {
        const std::string& type = nodes_[n].info->type;
        if (type == typeNames::output) outNode_ = int32_t(n);
        if (type == typeNames::master) masterNode_ = int32_t(n);
        if (type == typeNames::voices) voicesNode_ = int32_t(n);
        if (type == typeNames::voice && voiceNode_ < 0) voiceNode_ = int32_t(n);
        if (type == typeNames::trackNotes && trackNotesNode_ < 0) trackNotesNode_ = int32_t(n);
    }

    identityHashes_.resize(count);
    idHashes_.resize(count);
    for (size_t n = 0; n < count; ++n) {
        identityHashes_[n] = graph::identityHash(nodes_[n].id, nodes_[n].info->type);
        idHashes_[n] = graph::idHash(nodes_[n].id);
    }
    idsByHash_.reserve(count);
    identitiesByHash_.reserve(count);
    for (size_t n = 0; n < count; ++n) {
        idsByHash_.emplace_back(idHashes_[n], int32_t(n));
        identitiesByHash_.emplace_back(identityHashes_[n], int32_t(n));
    }
    std::sort(idsByHash_.begin(), idsByHash_.end());
    std::sort(identitiesByHash_.begin(), identitiesByHash_.end());

    inputs_.resize(count);
    std::unordered_map<uint32_t, uint32_t> constantOf; // the bits of a default to its stretch
    for (size_t n = 0; n < count; ++n) {
        for (const PortInfo& port : nodes_[n].info->inputs) {
            const auto [at, made] = constantOf.try_emplace(std::bit_cast<uint32_t>(port.defaultValue), uint32_t(constantOf.size()));
            if (made) constants_.insert(constants_.end(), block, port.defaultValue);
            inputs_[n].push_back({{}, port.defaultValue, at->second});
        }
    }

    settingWires_.resize(count);
    for (const auto& link : builder.links) {
        const int32_t from = renderIndex_[size_t(link.fromNode)];
        const int32_t to = renderIndex_[size_t(link.toNode)];
        if (link.toInput < 0) {
            auto& wires = settingWires_[size_t(to)];
            auto wire = std::find_if(wires.begin(), wires.end(), [&](const auto& w) { return w.setting == link.toSetting; });
            if (wire == wires.end()) wire = wires.insert(wires.end(), {link.toSetting, {}});
            wire->sources.push_back({from, link.fromPort});
            continue;
        }
        if (isNotes(size_t(from)) && !isNotes(size_t(to))) continue; // a note route
        inputs_[size_t(to)][size_t(link.toInput)].sources.push_back({from, link.fromPort});
    }

    if (outNode_ >= 0) {
        const auto& outInputs = inputs_[size_t(outNode_)];
        outStereo_ = outInputs.size() >= 3 && !outInputs[2].sources.empty();
    }
}

bool Topology::hasGlobal() const {
    return std::find(sections_.begin(), sections_.end(), Section::Global) != sections_.end();
}

int32_t Topology::findById(uint64_t hash) const {
    const auto found = std::lower_bound(idsByHash_.begin(), idsByHash_.end(), std::pair(hash, INT32_MIN));
    return found != idsByHash_.end() && found->first == hash ? found->second : -1;
}

int32_t Topology::counterpartIn(const Topology& other, size_t n) const {
    const uint64_t hash = identityHashes_[n];
    for (auto at = std::lower_bound(other.identitiesByHash_.begin(), other.identitiesByHash_.end(),
                                    std::pair(hash, INT32_MIN));
         at != other.identitiesByHash_.end() && at->first == hash; ++at)
        if (other.nodes_[size_t(at->second)].info == nodes_[n].info) return at->second;
    return -1;
}

VoiceMode Topology::voiceMode() const {
    if (voiceNode_ < 0) return VoiceMode::Poly;
    const int mode = int(nodes_[size_t(voiceNode_)].values[0] + 0.5f);
    return mode == 0 ? VoiceMode::Poly : mode == 2 ? VoiceMode::Legato : VoiceMode::Mono;
}

bool Topology::setValue(size_t n, uint32_t index, float value) {
    const ModuleInfo& info = *nodes_[n].info;
    if (index >= info.params.size()) return false;
    if (!std::isnan(value)) nodes_[n].values[index] = clampAndSnap(info.params[index], value);
    return true;
}

} // namespace se::graph
