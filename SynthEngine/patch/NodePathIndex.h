// The nodes of a patch by path, at every depth, found without searching. Patch::node walks each
// level from its first node, which is fine for one question but makes a pass that asks once for every
// node of a large sound take time in the square of its size; such a pass builds an index once (in
// time and memory in proportion to the nodes) and asks it instead. Any thread; an index is a plain
// value that reads the patch it was made from.
#pragma once

#include "SynthEngine/patch/Patch.h"

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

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
    std::size_t size() const { return count_; }

private:
    // The nodes in an open-addressed table of a power of two places, at most three quarters used
    // (linear probing): each place a node's address or null, 8 bytes, so that an index of a large
    // sound takes about 11 to 21 bytes a node. A node's key is the level it is in (the list of its
    // siblings, which its address lies in) and its id; the first node with an id in a level holds it.
    static std::size_t hashOf(const std::vector<Patch::Node>* level, std::string_view id) noexcept;
    static bool isIn(const Patch::Node* node, const std::vector<Patch::Node>* level) noexcept;
    static std::size_t countAll(const std::vector<Patch::Node>& level);
    const Patch::Node* find(const std::vector<Patch::Node>* level, std::string_view id) const;
    void add(const std::vector<Patch::Node>& level);

    const std::vector<Patch::Node>* top_;
    std::vector<const Patch::Node*> places_;
    std::size_t count_ = 0;
};

// How many node ids Patch::node has compared on the calling thread since it started: a test counts
// them around a pass to see that the pass does not search the patch once per node.
std::uint64_t nodeSearchSteps();

} // namespace vl
