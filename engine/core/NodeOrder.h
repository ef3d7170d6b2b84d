// The order in which a patch's nodes run, and the check of its feedback loops.
#pragma once

#include <cstdint>
#include <vector>

#include "core/LoadError.h"
#include "core/PatchBuilder.h"
#include "core/Topology.h"

namespace se::graph {

// Kahn's order over every link (setting links included), nodes without incoming links first in
// builder order. Returns false when a cycle leaves nodes out; `order` then holds the nodes it could
// place. Node numbers are builder indexes.
bool orderNodes(const PatchBuilder& builder, std::vector<int32_t>& order);

// Decides whether every cycle of the patch may run as a one-sample loop of the lane runtime. On
// success fills the loop-aware order and the loop group of every node (-1 off any loop), both in
// builder numbering. On refusal writes SE_LOAD_CYCLE (a loop outside the voice section, no texts) or
// SE_LOAD_LOOP_REFUSED. `sections` holds the resolved section of every node.
// The nodes on a loop: every member of a strongly connected component of more than one node, or
// with a link from a node to itself, in builder order.
std::vector<int32_t> loopNodes(const PatchBuilder& builder);

bool checkFeedback(const PatchBuilder& builder, const std::vector<Section>& sections, std::vector<int32_t>& order,
                   std::vector<int32_t>& loopGroup, LoadError& error);

} // namespace se::graph
