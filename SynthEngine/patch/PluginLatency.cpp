// The latency with which a patch's sound reaches its master: the slowest chain of hosted plug-ins.
//
// The walk runs upstream from every "master@1" node over the links of the flattened patch (ports do
// not matter: notes and control links delay a sound as much as audio links). The links are grouped
// into strongly connected components first, so that a feedback loop is one step of the walk whose
// latency is that of its nodes counted once each: a signal reaches the master on its first way
// round, and its later turns do not delay that first arrival.
#include "SynthEngine/patch/Patch.h"

#include <algorithm>
#include <limits>
#include <unordered_map>

namespace vl {

namespace {

constexpr std::string_view masterType = "master@1";

std::int64_t saturatingAdd(std::int64_t a, std::int64_t b) {
    // Both are 0 or more.
    return b > std::numeric_limits<std::int64_t>::max() - a ? std::numeric_limits<std::int64_t>::max()
                                                            : a + b;
}

// The graph of one call: every node named by a link or a master, with the nodes linked into it.
struct SourceGraph {
    std::unordered_map<std::string_view, int> index;
    std::vector<std::vector<int>>
        sources;                       // in link order; a node linked twice from one source lists it twice
    std::vector<std::int64_t> latency; // the node's own latency, 0 when it adds none

    int add(std::string_view id) {
        const auto [at, added] = index.try_emplace(id, int(sources.size()));
        if (added) {
            sources.emplace_back();
            latency.push_back(0);
        }
        return at->second;
    }
};

// Tarjan's components, run without recursion so that a long chain cannot exhaust the stack. A
// component is finished only after every component upstream of it, so its value can be computed
// as soon as it is popped: its nodes' latencies plus the largest value among its outside sources.
class LatencyWalk {
public:
    explicit LatencyWalk(const SourceGraph& graph)
        : graph_(graph), order_(graph.sources.size(), -1), low_(graph.sources.size(), 0),
          onStack_(graph.sources.size(), false), component_(graph.sources.size(), -1) {}

    std::int64_t latencyAt(int node) {
        if (order_[std::size_t(node)] < 0) visit(node);
        return value_[std::size_t(component_[std::size_t(node)])];
    }

private:
    struct Frame {
        int node;
        std::size_t next; // the next source to look at
    };

    void enter(int node) {
        order_[std::size_t(node)] = low_[std::size_t(node)] = counter_++;
        stack_.push_back(node);
        onStack_[std::size_t(node)] = true;
        frames_.push_back({node, 0});
    }

    void visit(int start) {
        enter(start);
        while (!frames_.empty()) {
            const int node = frames_.back().node;
            const auto& sources = graph_.sources[std::size_t(node)];
            if (frames_.back().next < sources.size()) {
                const int source = sources[frames_.back().next++];
                if (order_[std::size_t(source)] < 0)
                    enter(source);
                else if (onStack_[std::size_t(source)])
                    low_[std::size_t(node)] = std::min(low_[std::size_t(node)], order_[std::size_t(source)]);
                continue;
            }
            if (low_[std::size_t(node)] == order_[std::size_t(node)]) finishComponent(node);
            frames_.pop_back();
            if (!frames_.empty()) {
                const std::size_t parent = std::size_t(frames_.back().node);
                low_[parent] = std::min(low_[parent], low_[std::size_t(node)]);
            }
        }
    }

    void finishComponent(int root) {
        const int id = int(value_.size());
        // The component is the top of the stack down to its root.
        const auto begin = std::find(stack_.rbegin(), stack_.rend(), root).base() - 1;
        const std::vector<int> members(begin, stack_.end());
        stack_.erase(begin, stack_.end());
        std::int64_t own = 0, upstream = 0;
        for (const int member : members) {
            onStack_[std::size_t(member)] = false;
            component_[std::size_t(member)] = id;
            own = saturatingAdd(own, graph_.latency[std::size_t(member)]);
        }
        for (const int member : members)
            for (const int source : graph_.sources[std::size_t(member)])
                if (component_[std::size_t(source)] != id)
                    upstream = std::max(upstream, value_[std::size_t(component_[std::size_t(source)])]);
        value_.push_back(saturatingAdd(upstream, own));
    }

    const SourceGraph& graph_;
    std::vector<int> order_, low_;
    std::vector<bool> onStack_;
    std::vector<int> component_;      // each node's component, -1 until it is finished
    std::vector<std::int64_t> value_; // each finished component's latency to its end
    std::vector<int> stack_;
    std::vector<Frame> frames_;
    int counter_ = 0;
};

} // namespace

std::int64_t Patch::pluginLatency(const std::map<std::string, std::int64_t>& latencies) const {
    // The common case, no plug-in or none with latency, costs no flattening.
    if (std::none_of(latencies.begin(), latencies.end(), [](const auto& entry) { return entry.second > 0; }))
        return 0;

    const Patch flat = flattened();
    SourceGraph graph;
    for (const Link& link : flat.links) {
        const int to = graph.add(link.to.node);
        const int from = graph.add(link.from.node);
        graph.sources[std::size_t(to)].push_back(from);
    }
    std::vector<int> masters;
    for (const Node& node : flat.nodes)
        if (node.type == masterType) masters.push_back(graph.add(node.id));
    for (const auto& [id, frames] : latencies)
        if (const auto found = graph.index.find(id); found != graph.index.end() && frames > 0)
            graph.latency[std::size_t(found->second)] = frames;

    LatencyWalk walk(graph);
    std::int64_t latency = 0;
    for (const int master : masters) latency = std::max(latency, walk.latencyAt(master));
    return latency;
}

} // namespace vl
