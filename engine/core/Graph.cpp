// What a graph does across its parts: live setting changes and the handover to a new graph.
#include "core/Graph.h"

namespace se::graph {

Graph::~Graph() = default;

bool Graph::applyLiveSetting(uint64_t nodeIdHash, uint32_t index, float value) {
    const int32_t node = topology_.findById(nodeIdHash);
    if (node < 0) return false;
    // Indexes from pluginParameterBase up select plug-in parameters: 0x8003 goes to slot 3 of that
    // node.
    if (index >= pluginParameterBase) return global_.setPluginParameter(size_t(node), index - pluginParameterBase, value);
    return topology_.setValue(size_t(node), index, value);
}

void Graph::takeStateFrom(Graph& old) {
    for (size_t mine = 0; mine < topology_.size(); ++mine) {
        const int32_t theirs = topology_.counterpartIn(old.topology_, mine);
        // Skips nodes with no counterpart, and counterparts now in another section, since each
        // section swaps state only between its own records.
        if (theirs < 0 || old.topology_.section(size_t(theirs)) != topology_.section(mine)) continue;
        switch (topology_.section(mine)) {
        case Section::Voice:
            voices_.swapNodeState(old.voices_, mine, size_t(theirs));
            break;
        case Section::Global:
            global_.swapNodeState(old.global_, mine, size_t(theirs));
            break;
        case Section::Notes:
            notes_.swapNodeState(old.notes_, mine, size_t(theirs));
            break;
        }
    }
    // Runs after the per-node swaps, handing over the sounding voices themselves.
    voices_.takeVoicesFrom(old.voices_);
}

} // namespace se::graph
