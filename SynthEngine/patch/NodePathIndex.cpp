/*
 * Indexes every node of a patch, at every group depth, in one open-addressing hash table keyed by
 * the node's level vector and its id. A path of ids joined by Patch::pathSeparator then resolves
 * one lookup per level, with no scanning. The constructor counts the nodes, sizes the table and
 * then fills it. node() walks the path down through groups, looking up each piece in the level
 * reached so far. The table holds pointers into the patch's own node vectors.
 */
#include "SynthEngine/patch/NodePathIndex.h"

#include <algorithm>
#include <bit>
#include <cassert>
#include <functional>

namespace vl {

NodePathIndex::NodePathIndex(const Patch& patch) : top_(&patch.nodes) {
    const std::size_t nodes = countAll(patch.nodes);
    // The size is a power of two above nodes * 4 / 3, which leaves at least one empty slot so
    // every probe ends; 6 nodes give 6 + 2 + 1 = 9, so 16 slots.
    places_.assign(std::bit_ceil(nodes + nodes / 3 + 1), nullptr);
    add(patch.nodes);
}

std::size_t NodePathIndex::hashOf(const std::vector<Patch::Node>* level, std::string_view id) noexcept {
    const std::size_t hash = std::hash<std::string_view>()(id);
    // The level pointer is mixed in so that equal ids in different groups usually land in
    // different slots.
    return hash ^ (std::hash<const void*>()(level) + 0x9e3779b97f4a7c15ull + (hash << 6) + (hash >> 2));
}

bool NodePathIndex::isIn(const Patch::Node* node, const std::vector<Patch::Node>* level) noexcept {
    const std::less<const Patch::Node*> before;
    // std::less gives a total order even for pointers outside this vector, where a plain < would
    // not.
    return !before(node, level->data()) && before(node, level->data() + level->size());
}

std::size_t NodePathIndex::countAll(const std::vector<Patch::Node>& level) {
    std::size_t count = level.size();
    for (const Patch::Node& node : level)
        if (node.group()) count += countAll(node.group()->nodes);
    return count;
}

const Patch::Node* NodePathIndex::find(const std::vector<Patch::Node>* level, std::string_view id) const {
    const std::size_t mask = places_.size() - 1;
    for (std::size_t at = hashOf(level, id) & mask;; at = (at + 1) & mask) {
        const Patch::Node* held = places_[at];
        // Nothing is ever removed from the table, so an empty slot means the id is absent from
        // this level.
        if (held == nullptr) return nullptr;
        if (held->id == id && isIn(held, level)) return held;
    }
}

void NodePathIndex::add(const std::vector<Patch::Node>& level) {
    const std::size_t mask = places_.size() - 1;
    for (const Patch::Node& node : level) {
        // The first node with an id wins, as a search from the front finds it.
        for (std::size_t at = hashOf(&level, node.id) & mask;; at = (at + 1) & mask) {
            const Patch::Node*& place = places_[at];
            if (place == nullptr) {
                place = &node;
                ++count_;
                break;
            }
            if (place->id == node.id && isIn(place, &level)) break;
        }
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
        found = find(level, piece);
        if (found == nullptr) return nullptr;
        level = found->group() ? &found->group()->nodes : nullptr;
    }
    // An empty path, or one made only of separators, gives null.
    return found;
}

Patch::Node* NodePathIndex::node(std::string_view path, Patch& indexed) const {
    assert(&indexed.nodes == top_);
    (void)indexed;
    // The caller holds the patch as not const, so the node is theirs to change.
    return const_cast<Patch::Node*>(node(path));
}

} // namespace vl
