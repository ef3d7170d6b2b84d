#include "SynthEngine/patch/NodePathIndex.h"

#include <algorithm>
#include <cassert>

namespace vl {

NodePathIndex::NodePathIndex(const Patch& patch) : top_(&patch.nodes) {
    nodes_.reserve(patch.nodes.size());
    add(patch.nodes);
}

void NodePathIndex::add(const std::vector<Patch::Node>& level) {
    for (const Patch::Node& node : level) {
        // The first node with an id wins, as a search from the front finds it.
        nodes_.try_emplace(Key{&level, std::string_view(node.id)}, &node);
        if (node.group()) add(node.group()->nodes);
    }
}

const Patch::Node* NodePathIndex::node(std::string_view path) const {
    const std::vector<Patch::Node>* level = top_;
    const Patch::Node* found = nullptr;
    while (!path.empty()) {
        const std::size_t end = std::min(path.find(Patch::pathSeparator), path.size());
        const std::string_view piece = path.substr(0, end);
        path.remove_prefix(std::min(end + Patch::pathSeparator.size(), path.size()));
        if (piece.empty()) continue; // g//m and /g/m/ are g and m
        if (level == nullptr) return nullptr; // the node before had no group
        const auto at = nodes_.find(Key{level, piece});
        if (at == nodes_.end()) return nullptr;
        found = at->second;
        level = found->group() ? &found->group()->nodes : nullptr;
    }
    return found;
}

Patch::Node* NodePathIndex::node(std::string_view path, Patch& indexed) const {
    assert(&indexed.nodes == top_);
    (void)indexed;
    // The caller holds the patch as not const, so the node is theirs to change.
    return const_cast<Patch::Node*>(node(path));
}

} // namespace vl
