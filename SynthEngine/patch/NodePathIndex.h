// The nodes of a patch by path, at every depth, found without searching. Patch::node walks each
// level from its first node, which is fine for one question but makes a pass that asks once for every
// node of a large sound take time in the square of its size; such a pass builds an index once (in
// time and memory in proportion to the nodes) and asks it instead. Any thread; an index is a plain
// value that reads the patch it was made from.
#pragma once

#include "SynthEngine/patch/Patch.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string_view>
#include <unordered_map>

namespace vl {

class NodePathIndex {
public:
    // Indexes every node of the patch. The patch must outlive the index and stay unchanged while it
    // is asked (a change or a move of the patch leaves the index pointing at what was there).
    explicit NodePathIndex(const Patch& patch);

    // What patch.node(path) gives: the node at a path (the first with the piece's id at every level),
    // or none.
    const Patch::Node* node(std::string_view path) const;
    // The same node, to change in place, in the patch the index was made from (given again, not
    // const). A change of the node's own fields keeps the index valid; adding or removing nodes does not.
    Patch::Node* node(std::string_view path, Patch& indexed) const;
    // How many nodes it holds, at every depth (those that a path can reach).
    std::size_t size() const { return nodes_.size(); }

private:
    // A node's place: the level it is in (the vector of its siblings) and its id there.
    struct Key {
        const void* level;
        std::string_view id;
        bool operator==(const Key&) const = default;
    };
    struct KeyHash {
        std::size_t operator()(const Key& key) const noexcept {
            const std::size_t id = std::hash<std::string_view>()(key.id);
            return id ^ (std::hash<const void*>()(key.level) + 0x9e3779b97f4a7c15ull + (id << 6) + (id >> 2));
        }
    };

    void add(const std::vector<Patch::Node>& level);

    const std::vector<Patch::Node>* top_;
    std::unordered_map<Key, const Patch::Node*, KeyHash> nodes_;
};

// How many node ids Patch::node has compared on the calling thread since it started: a test counts
// them around a pass to see that the pass does not search the patch once per node.
std::uint64_t nodeSearchSteps();

} // namespace vl
