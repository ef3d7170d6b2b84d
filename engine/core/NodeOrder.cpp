/*
 * Orders a patch's nodes by their links and finds its loops. orderNodes is a plain topological
 * sort that fails when any cycle exists; loopNodes lists the nodes of every strongly connected
 * component with a cycle or a self-link. checkFeedback refuses a loop with a node outside the
 * voice section or without a lane kernel, then orders the components topologically, lays each loop
 * out by a depth-first search and tags its nodes with a loop group. Each call builds its own
 * adjacency from the builder; nothing is kept between calls.
 */
#include "core/NodeOrder.h"

#include <algorithm>
#include <deque>
#include <span>

namespace se::graph {
namespace {

// Successor lists in link order (repeats kept) and incoming-link counts. The lists lie node after
// node in one array, so that a large patch costs no allocation per node.
struct Adjacency {
    std::vector<uint32_t> first;  // per node, where its successors start in `targets`; one more at the end
    std::vector<int32_t> targets; // the target of every link, by source node, in link order
    std::vector<int32_t> incoming;

    // A counting layout: for links 0→2, 0→1, 1→2 the counts make first [0,2,1,0], the sums
    // [0,2,3,3], and targets becomes [2,1,2].
    explicit Adjacency(const PatchBuilder& builder)
        : first(builder.nodes.size() + 1, 0), incoming(builder.nodes.size(), 0) {
        const size_t count = builder.nodes.size();
        for (const auto& link : builder.links) {
            ++first[size_t(link.fromNode) + 1];
            ++incoming[size_t(link.toNode)];
        }
        for (size_t i = 0; i < count; ++i) first[i + 1] += first[i];
        targets.resize(first[count]);
        // next is each node's write cursor, starting at its first slot, so targets keeps every
        // node's links in link order.
        std::vector<uint32_t> next(first.begin(), first.end() - 1);
        for (const auto& link : builder.links) targets[next[size_t(link.fromNode)]++] = link.toNode;
    }

    std::span<const int32_t> successors(size_t node) const {
        return {targets.data() + first[node], targets.data() + first[node + 1]};
    }
};

// Strongly connected components by Tarjan's algorithm, without recursion. Components are numbered
// in the order they close; members are listed in ascending builder index.
struct Components {
    std::vector<int32_t> of;                   // component of every node
    std::vector<std::vector<int32_t>> members; // per component
    std::vector<uint8_t> cyclic;               // per component

    Components(const PatchBuilder& builder, const Adjacency& graph) {
        const size_t n = builder.nodes.size();
        of.assign(n, -1);
        std::vector<int32_t> index(n, -1), low(n, 0);
        std::vector<uint8_t> onStack(n, 0);
        std::vector<int32_t> stack;
        struct Frame {
            int32_t node;
            size_t next; // next successor to follow
        };
        std::vector<Frame> calls;
        int32_t counter = 0;
        for (size_t root = 0; root < n; ++root) {
            if (index[root] >= 0) continue;
            calls.push_back({int32_t(root), 0});
            index[root] = low[root] = counter++;
            stack.push_back(int32_t(root));
            onStack[root] = 1;
            while (!calls.empty()) {
                // The reference is not used after calls grows, since the push can move the frames.
                Frame& frame = calls.back();
                const auto next = graph.successors(size_t(frame.node));
                if (frame.next < next.size()) {
                    const int32_t w = next[frame.next++];
                    if (index[size_t(w)] < 0) {
                        index[size_t(w)] = low[size_t(w)] = counter++;
                        stack.push_back(w);
                        onStack[size_t(w)] = 1;
                        calls.push_back({w, 0});
                    } else if (onStack[size_t(w)]) {
                        low[size_t(frame.node)] = std::min(low[size_t(frame.node)], index[size_t(w)]);
                    }
                    continue;
                }
                const int32_t v = frame.node;
                calls.pop_back();
                if (!calls.empty()) {
                    const int32_t parent = calls.back().node;
                    // On return the child's low link flows up to its caller, as recursion would do
                    // after the call.
                    low[size_t(parent)] = std::min(low[size_t(parent)], low[size_t(v)]);
                }
                // A node whose low link is its own index roots a component: everything above it on
                // the stack belongs to it.
                if (low[size_t(v)] == index[size_t(v)]) {
                    const int32_t component = int32_t(members.size());
                    std::vector<int32_t> list;
                    int32_t w;
                    do {
                        w = stack.back();
                        stack.pop_back();
                        onStack[size_t(w)] = 0;
                        of[size_t(w)] = component;
                        list.push_back(w);
                    } while (w != v);
                    std::sort(list.begin(), list.end());
                    // A lone node counts as cyclic only through a self-link, which the loop after
                    // the search marks.
                    cyclic.push_back(list.size() > 1);
                    members.push_back(std::move(list));
                }
            }
        }
        for (const auto& link : builder.links)
            if (link.fromNode == link.toNode) cyclic[size_t(of[size_t(link.fromNode)])] = 1;
    }
};

} // namespace

// First-in first-out, sources taken in builder order; a repeated link is counted and released once
// per copy. Nodes on a cycle never reach zero incoming links: for 0→1, 1→0 and a lone node 2 the
// order is [2] and the result false.
bool orderNodes(const PatchBuilder& builder, std::vector<int32_t>& order) {
    Adjacency graph(builder);
    order.clear();
    std::deque<int32_t> queue;
    for (size_t i = 0; i < builder.nodes.size(); ++i)
        if (graph.incoming[i] == 0) queue.push_back(int32_t(i));
    while (!queue.empty()) {
        const int32_t node = queue.front();
        queue.pop_front();
        order.push_back(node);
        for (int32_t next : graph.successors(size_t(node)))
            if (--graph.incoming[size_t(next)] == 0) queue.push_back(next);
    }
    return order.size() == builder.nodes.size();
}

std::vector<int32_t> loopNodes(const PatchBuilder& builder) {
    const Adjacency graph(builder);
    const Components components(builder, graph);
    std::vector<int32_t> nodes;
    for (size_t i = 0; i < builder.nodes.size(); ++i)
        if (components.cyclic[size_t(components.of[i])]) nodes.push_back(int32_t(i));
    return nodes;
}

// Components are checked in the order they closed, and the first failing one decides the error: a
// member outside the voice section reports the whole loop in ascending builder index; otherwise
// the first member without a lane kernel is named.
bool checkFeedback(const PatchBuilder& builder, const std::vector<Section>& sections, std::vector<int32_t>& order,
                   std::vector<int32_t>& loopGroup, LoadError& error) {
    const Adjacency graph(builder);
    const Components components(builder, graph);
    const size_t count = components.members.size();

    for (size_t c = 0; c < count; ++c) {
        if (!components.cyclic[c]) continue;
        const auto& members = components.members[c];
        for (int32_t node : members) {
            if (sections[size_t(node)] != Section::Voice) {
                error = {SE_LOAD_CYCLE, "", "", "", {}};
                for (int32_t member : members) error.loop.push_back(builder.nodes[size_t(member)].id);
                return false;
            }
        }
        for (int32_t node : members) {
            const auto& info = *builder.nodes[size_t(node)].info;
            if (!info.laneKernelMaker) {
                error = {SE_LOAD_LOOP_REFUSED, builder.nodes[size_t(node)].id, "", loadText::cannotLoop(info.title)};
                return false;
            }
        }
    }

    // The component graph, ordered by Kahn's algorithm with components keyed by their smallest member.
    std::vector<std::vector<int32_t>> successors(count);
    // Links inside a component are left out; repeats stay, each adding one incoming count that its
    // own release takes away.
    std::vector<int32_t> incoming(count, 0);
    for (const auto& link : builder.links) {
        const int32_t from = components.of[size_t(link.fromNode)];
        const int32_t to = components.of[size_t(link.toNode)];
        if (from == to) continue;
        successors[size_t(from)].push_back(to);
        ++incoming[size_t(to)];
    }
    // Only the first sources follow the key order; a component freed later joins the queue when
    // its last incoming link is released.
    std::vector<int32_t> byKey(count);
    for (size_t c = 0; c < count; ++c) byKey[c] = int32_t(c);
    std::sort(byKey.begin(), byKey.end(), [&](int32_t a, int32_t b) {
        return components.members[size_t(a)].front() < components.members[size_t(b)].front();
    });
    std::deque<int32_t> queue;
    for (int32_t c : byKey)
        if (incoming[size_t(c)] == 0) queue.push_back(c);

    order.clear();
    loopGroup.assign(builder.nodes.size(), -1);
    int32_t nextGroup = 0;
    std::vector<uint8_t> visited(builder.nodes.size(), 0);
    while (!queue.empty()) {
        const int32_t c = queue.front();
        queue.pop_front();
        const auto& members = components.members[size_t(c)];
        if (!components.cyclic[size_t(c)]) {
            order.push_back(members.front());
        } else {
            // Depth-first from the key node inside the component; reverse order of completion.
            std::vector<int32_t> finished;
            struct Frame {
                int32_t node;
                size_t next;
            };
            // The search starts at the smallest member and follows only links inside the
            // component, which, being strongly connected, it covers whole. For 3→5→3 it finishes 5
            // then 3, so the order gets 3, 5.
            std::vector<Frame> calls{{members.front(), 0}};
            visited[size_t(members.front())] = 1;
            while (!calls.empty()) {
                Frame& frame = calls.back();
                const auto next = graph.successors(size_t(frame.node));
                if (frame.next < next.size()) {
                    const int32_t w = next[frame.next++];
                    if (!visited[size_t(w)] && components.of[size_t(w)] == c) {
                        visited[size_t(w)] = 1;
                        calls.push_back({w, 0});
                    }
                    continue;
                }
                finished.push_back(frame.node);
                calls.pop_back();
            }
            // Loop groups are numbered from 0 in the order loops are placed; nodes outside loops
            // keep -1.
            const int32_t group = nextGroup++;
            for (auto it = finished.rbegin(); it != finished.rend(); ++it) {
                order.push_back(*it);
                loopGroup[size_t(*it)] = group;
            }
        }
        for (int32_t next : successors[size_t(c)])
            if (--incoming[size_t(next)] == 0) queue.push_back(next);
    }
    // Once every loop has passed the checks the component graph has no cycle, so the order holds
    // every node.
    return true;
}

} // namespace se::graph
