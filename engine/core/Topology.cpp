/*
 * Builds a patch's compiled topology from a validated builder and answers queries on it. The
 * constructor moves every node into render order and lays out each per-node list as one flat array
 * with a table of start offsets: setting values, inputs and their sources, setting wires and their
 * sources. It also keeps the nodes sorted by their id hash and by their identity hash, so lookups
 * are binary searches. Input and wire spans point into the object's own vectors, which are filled
 * to their final size before any span is taken. After construction only setValue changes anything.
 */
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
    // order[n] is the builder index of render position n, so this inverts it: order {2,0,1} gives
    // renderIndex_ {1,2,0}. Every index must appear in order exactly once, or some entries stay 0.
    for (size_t n = 0; n < count; ++n) renderIndex_[size_t(order[n])] = int32_t(n);
    nodes_.reserve(count);
    sections_.resize(count);
    firstValue_.resize(count + 1);
    for (size_t n = 0; n < count; ++n) {
        const PatchBuilder::Node& node = builder.nodes[size_t(order[n])];
        nodes_.push_back({node.id, node.info});
        sections_[n] = sections[size_t(order[n])];
        // Running totals of setting counts: nodes with 3 and 2 settings give firstValue_ {0,3,5},
        // and node n's values run from firstValue_[n] up to firstValue_[n+1].
        firstValue_[n + 1] = firstValue_[n] + uint32_t(node.values.size());
        // Entries are appended in increasing render index, which keeps hosted_ sorted for the
        // binary search in hosted().
        if (node.info->hosted)
            hosted_.push_back({int32_t(n), {node.render, node.renderContext, node.paramsCallback, node.hostParams}});
    }
    values_.reserve(firstValue_[count]);
    for (size_t n = 0; n < count; ++n) {
        const std::vector<float>& values = builder.nodes[size_t(order[n])].values;
        values_.insert(values_.end(), values.begin(), values.end());
    }

    for (size_t n = 0; n < count; ++n) {
        const std::string& type = nodes_[n].info->type;
        // Output, master and voices keep the last node of their kind, while voice and trackNotes
        // keep the first (the < 0 guards).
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
    idsByHash_.resize(count);
    for (size_t n = 0; n < count; ++n) idsByHash_[n] = int32_t(n);
    identitiesByHash_ = idsByHash_;
    // Equal hashes are ordered by node index, so the order is total and a lower_bound on a hash
    // lands on the lowest index that has it.
    const auto byHash = [](const std::vector<uint64_t>& hashes) {
        return [&hashes](int32_t a, int32_t b) {
            return hashes[size_t(a)] != hashes[size_t(b)] ? hashes[size_t(a)] < hashes[size_t(b)] : a < b;
        };
    };
    std::sort(idsByHash_.begin(), idsByHash_.end(), byHash(idHashes_));
    std::sort(identitiesByHash_.begin(), identitiesByHash_.end(), byHash(identityHashes_));

    // Every input, with its default's stretch.
    firstInput_.resize(count + 1);
    for (size_t n = 0; n < count; ++n) firstInput_[n + 1] = firstInput_[n] + uint32_t(nodes_[n].info->inputs.size());
    inputs_.resize(firstInput_[count]);
    std::unordered_map<uint32_t, uint32_t> constantOf; // the bits of a default to its stretch
    for (size_t n = 0; n < count; ++n) {
        const auto& ports = nodes_[n].info->inputs;
        for (size_t k = 0; k < ports.size(); ++k) {
            const float value = ports[k].defaultValue;
            // Keys are the float's bits, so 0.0 and -0.0 get separate stretches. A new key takes
            // the map's size from before the insert: defaults 0, 1, 0 give stretches 0, 1, 0.
            const auto [at, made] = constantOf.try_emplace(std::bit_cast<uint32_t>(value), uint32_t(constantOf.size()));
            // Appending blockSize copies per new default puts stretch c at offset c * blockSize,
            // which is where constantInput reads it.
            if (made) constants_.insert(constants_.end(), block, value);
            Input& input = inputs_[firstInput_[n] + k];
            input.defaultValue = value;
            input.constant = at->second;
        }
    }

    // The sources of every input, counted first and then placed in link order. A note link that leaves
    // the note section is a route, and a link to a setting is a wire.
    const auto inputOf = [&](const PatchBuilder::Link& link) -> int64_t {
        const int32_t from = renderIndex_[size_t(link.fromNode)];
        const int32_t to = renderIndex_[size_t(link.toNode)];
        // -1 drops links to settings and note links that leave the note section, so neither
        // becomes an input source.
        if (link.toInput < 0 || (isNotes(size_t(from)) && !isNotes(size_t(to)))) return -1;
        return int64_t(firstInput_[size_t(to)]) + link.toInput;
    };
    // This is a counting sort. Counts go one slot up, at input + 1, so the prefix sum below turns
    // firstSource[i] into input i's first place; the second pass then fills places in link order.
    std::vector<uint32_t> firstSource(inputs_.size() + 1, 0);
    size_t wireLinks = 0;
    for (const auto& link : builder.links) {
        wireLinks += link.toInput < 0;
        const int64_t input = inputOf(link);
        if (input >= 0) ++firstSource[size_t(input) + 1];
    }
    for (size_t i = 0; i < inputs_.size(); ++i) firstSource[i + 1] += firstSource[i];
    // sources_ gets its final size before the spans at 265 are taken from its data() and is never
    // resized afterwards.
    sources_.resize(firstSource[inputs_.size()]);
    {
        std::vector<uint32_t> next(firstSource.begin(), firstSource.end() - 1);
        for (const auto& link : builder.links) {
            const int64_t input = inputOf(link);
            if (input >= 0) sources_[next[size_t(input)]++] = {renderIndex_[size_t(link.fromNode)], link.fromPort};
        }
    }
    for (size_t i = 0; i < inputs_.size(); ++i)
        inputs_[i].sources = {sources_.data() + firstSource[i], sources_.data() + firstSource[i + 1]};

    // The setting wires: few, on global nodes only. Each node's wires in the order of their first
    // links, each wire's sources in link order.
    firstWire_.assign(count + 1, 0);
    // Without setting links, firstWire_ stays all zeros and every settingWires(n) is empty.
    if (wireLinks > 0) {
        struct Wired {
            int32_t node, setting;
            uint32_t wire; // the wire's place among its node's wires
            Source source;
        };
        std::vector<Wired> wired;
        wired.reserve(wireLinks);
        std::vector<uint32_t> wiresOf(count, 0);
        std::unordered_map<uint64_t, uint32_t> wireOf; // node and setting to the wire's place
        for (const auto& link : builder.links) {
            if (link.toInput >= 0) continue;
            const int32_t to = renderIndex_[size_t(link.toNode)];
            // Render index in the high 32 bits and setting in the low 32 bits give one key per
            // node and setting.
            const uint64_t key = uint64_t(uint32_t(to)) << 32 | uint32_t(link.toSetting);
            // The first link to a node and setting gets that node's next wire place, so wires are
            // numbered in order of their first links.
            const auto [at, made] = wireOf.try_emplace(key, wiresOf[size_t(to)]);
            if (made) ++wiresOf[size_t(to)];
            wired.push_back({to, link.toSetting, at->second, {renderIndex_[size_t(link.fromNode)], link.fromPort}});
        }
        // A stable sort keeps link order among the sources of the same wire.
        std::stable_sort(wired.begin(), wired.end(), [](const Wired& a, const Wired& b) {
            return a.node != b.node ? a.node < b.node : a.wire < b.wire;
        });
        for (size_t n = 0; n < count; ++n) firstWire_[n + 1] = firstWire_[n] + wiresOf[n];
        settingWires_.resize(firstWire_[count]);
        // The exact reservation means push_back never reallocates, so the spans built from data()
        // at 300 stay valid.
        wireSources_.reserve(wired.size());
        for (size_t i = 0; i < wired.size();) {
            size_t end = i;
            while (end < wired.size() && wired[end].node == wired[i].node && wired[end].wire == wired[i].wire) ++end;
            const size_t first = wireSources_.size();
            for (size_t j = i; j < end; ++j) wireSources_.push_back(wired[j].source);
            settingWires_[firstWire_[size_t(wired[i].node)] + wired[i].wire] = {
                wired[i].setting, {wireSources_.data() + first, end - i}};
            i = end;
        }
    }

    if (outNode_ >= 0) {
        const auto outInputs = inputs(size_t(outNode_));
        // Stereo needs a third output input with at least one linked source.
        outStereo_ = outInputs.size() >= 3 && !outInputs[2].sources.empty();
    }
}

bool Topology::hasGlobal() const {
    return std::find(sections_.begin(), sections_.end(), Section::Global) != sections_.end();
}

int32_t Topology::findById(uint64_t hash) const {
    // Binary search over the sorted ids. Among nodes that share a hash, it returns the lowest
    // render index.
    const auto found = std::lower_bound(idsByHash_.begin(), idsByHash_.end(), hash,
                                        [&](int32_t n, uint64_t value) { return idHashes_[size_t(n)] < value; });
    return found != idsByHash_.end() && idHashes_[size_t(*found)] == hash ? *found : -1;
}

int32_t Topology::counterpartIn(const Topology& other, size_t n) const {
    const uint64_t hash = identityHashes_[n];
    const std::vector<uint64_t>& hashes = other.identityHashes_;
    // This walks every node of other that has the same identity hash, and the info pointer
    // comparison rejects one whose hash matches but whose kind differs.
    for (auto at = std::lower_bound(other.identitiesByHash_.begin(), other.identitiesByHash_.end(), hash,
                                    [&](int32_t m, uint64_t value) { return hashes[size_t(m)] < value; });
         at != other.identitiesByHash_.end() && hashes[size_t(*at)] == hash; ++at)
        if (other.nodes_[size_t(*at)].info == nodes_[n].info) return *at;
    return -1;
}

const Topology::Hosted& Topology::hosted(size_t n) const {
    // A shared empty binding for nodes that are not hosted, with null callbacks and no parameters.
    static const Hosted none;
    const auto at = std::lower_bound(hosted_.begin(), hosted_.end(), int32_t(n),
                                     [](const auto& entry, int32_t node) { return entry.first < node; });
    return at != hosted_.end() && at->first == int32_t(n) ? at->second : none;
}

VoiceMode Topology::voiceMode() const {
    if (voiceNode_ < 0) return VoiceMode::Poly;
    // Rounds the first setting to the nearest whole number: 0.4 gives Poly, 1.6 gives Legato, and
    // 1, 3 or any other value gives Mono.
    const int mode = int(values(size_t(voiceNode_))[0] + 0.5f);
    return mode == 0 ? VoiceMode::Poly : mode == 2 ? VoiceMode::Legato : VoiceMode::Mono;
}

bool Topology::setValue(size_t n, uint32_t index, float value) {
    const ModuleInfo& info = *nodes_[n].info;
    // The index check comes first, so NaN at a valid index returns true and leaves the value
    // unchanged.
    if (index >= info.params.size()) return false;
    if (!std::isnan(value)) values_[firstValue_[n] + index] = clampAndSnap(info.params[index], value);
    return true;
}

} // namespace se::graph
