// The passes of the layered layout that work on indexes alone: columns, the order within columns,
// crossings and vertical placement. Sound files come from other people, so every loop here is
// bounded and nothing recurses: a graph of thousands of modules needs no deep stack.
#include "app/flow/FlowLayout.h"

#include <algorithm>
#include <cstdint>
#include <functional>
#include <limits>
#include <numeric>
#include <queue>
#include <span>
#include <tuple>
#include <unordered_set>

namespace vl {

namespace {

enum class Visit : unsigned char { unvisited, onPath, done };

// Sorts one column by key, ties kept in their current order, and renumbers its positions.
void sortLayer(std::vector<std::size_t>& layer, std::vector<double>& keys,
               std::vector<std::size_t>& positionOf) {
    std::vector<std::size_t> order(layer.size());
    std::iota(order.begin(), order.end(), std::size_t(0));
    std::stable_sort(order.begin(), order.end(),
                     [&](std::size_t x, std::size_t y) { return keys[x] < keys[y]; });
    std::vector<std::size_t> sorted(layer.size());
    for (std::size_t k = 0; k < order.size(); ++k) sorted[k] = layer[order[k]];
    layer = std::move(sorted);
    for (std::size_t k = 0; k < layer.size(); ++k) positionOf[layer[k]] = k;
}

} // namespace

std::vector<std::size_t>
FlowLayout::assignLayers(std::size_t count, const std::vector<std::pair<std::size_t, std::size_t>>& links,
                         const std::vector<bool>& isOut) {
    if (count < 1) return {};

    // Each distinct edge once, in order of first appearance; links of a node to itself are left out.
    const auto key = [count](std::size_t source, std::size_t target) {
        return std::uint64_t(source) * std::uint64_t(count) + std::uint64_t(target);
    };
    std::vector<std::pair<std::size_t, std::size_t>> edges;
    std::unordered_set<std::uint64_t> seen;
    std::vector<std::vector<std::size_t>> successors(count);
    for (const auto& [source, target] : links) {
        if (source == target || source >= count || target >= count) continue;
        if (!seen.insert(key(source, target)).second) continue;
        edges.emplace_back(source, target);
        successors[source].push_back(target);
    }
    for (auto& list : successors) std::sort(list.begin(), list.end());

    // Back edges: a depth-first search from every unvisited node in index order, successors
    // ascending, with an explicit stack of (node, next successor).
    std::vector<Visit> visit(count, Visit::unvisited);
    std::unordered_set<std::uint64_t> backEdges;
    std::vector<std::pair<std::size_t, std::size_t>> stack;
    for (std::size_t start = 0; start < count; ++start) {
        if (visit[start] != Visit::unvisited) continue;
        visit[start] = Visit::onPath;
        stack.emplace_back(start, 0);
        while (!stack.empty()) {
            auto& [v, next] = stack.back();
            if (next < successors[v].size()) {
                const std::size_t w = successors[v][next++];
                if (visit[w] == Visit::unvisited) {
                    visit[w] = Visit::onPath;
                    stack.emplace_back(w, 0);
                } else if (visit[w] == Visit::onPath) {
                    backEdges.insert(key(v, w));
                }
            } else {
                visit[v] = Visit::done;
                stack.pop_back();
            }
        }
    }

    // The acyclic rest.
    std::vector<std::vector<std::size_t>> predecessors(count), forward(count);
    std::vector<std::size_t> inDegree(count, 0);
    for (const auto& [u, w] : edges) {
        if (backEdges.contains(key(u, w))) continue;
        predecessors[w].push_back(u);
        forward[u].push_back(w);
        ++inDegree[w];
    }

    // Topological order, always taking the ready node with the smallest index.
    std::priority_queue<std::size_t, std::vector<std::size_t>, std::greater<>> ready;
    for (std::size_t k = 0; k < count; ++k)
        if (inDegree[k] == 0) ready.push(k);
    std::vector<std::size_t> order;
    order.reserve(count);
    while (!ready.empty()) {
        const std::size_t k = ready.top();
        ready.pop();
        order.push_back(k);
        for (const std::size_t w : forward[k])
            if (--inDegree[w] == 0) ready.push(w);
    }

    // Longest path from the sources.
    std::vector<std::size_t> layer(count, 0);
    for (const std::size_t w : order)
        for (const std::size_t p : predecessors[w]) layer[w] = std::max(layer[w], layer[p] + 1);

    // Pulled toward the consumers: a node stands just left of its nearest successor.
    for (auto it = order.rbegin(); it != order.rend(); ++it) {
        const std::size_t k = *it;
        if (forward[k].empty()) continue;
        std::size_t nearest = std::numeric_limits<std::size_t>::max();
        for (const std::size_t w : forward[k]) nearest = std::min(nearest, layer[w]);
        if (nearest >= 1) layer[k] = std::max(layer[k], nearest - 1);
    }

    // The output stands in the last column.
    const std::size_t last = *std::max_element(layer.begin(), layer.end());
    for (std::size_t k = 0; k < count; ++k)
        if (k < isOut.size() && isOut[k] && forward[k].empty()) layer[k] = last;
    return layer;
}

std::pair<std::vector<std::vector<std::size_t>>, int>
FlowLayout::orderLayers(std::vector<std::vector<std::size_t>> layerLists,
                        const std::vector<std::size_t>& layerOf, const std::vector<Piece>& forward,
                        const PortOffsetFunction& outputOffset, const PortOffsetFunction& inputOffset) {
    std::vector<std::size_t> positionOf(layerOf.size(), 0);
    for (const auto& layer : layerLists)
        for (std::size_t k = 0; k < layer.size(); ++k) positionOf[layer[k]] = k;

    int bestCount = countCrossings(forward, layerOf, positionOf, outputOffset, inputOffset);
    const std::size_t layers = layerLists.size();
    // Without crossings, or with one column, there is nothing to sweep: the order stays.
    if (layers <= 1 || bestCount == 0) return {std::move(layerLists), bestCount};
    auto best = layerLists;

    // Neighbours in the column above (to the left) and below (to the right), with their port offsets.
    struct Neighbour {
        std::size_t index;
        double offset;
    };
    std::vector<std::vector<Neighbour>> upper(layerOf.size()), lower(layerOf.size());
    for (const Piece& piece : forward) {
        upper[piece.b].push_back({piece.a, outputOffset(piece.a, piece.ap)});
        lower[piece.a].push_back({piece.b, inputOffset(piece.b, piece.bp)});
    }
    {
        std::vector<double> keys;
        for (int sweep = 0; sweep < 12 && bestCount > 0; ++sweep) {
            const bool down = sweep % 2 == 0;
            const auto& neighbours = down ? upper : lower;
            for (std::size_t step = 0; step + 1 < layers; ++step) {
                const std::size_t at = down ? step + 1 : layers - 2 - step;
                auto& layer = layerLists[at];
                keys.assign(layer.size(), 0);
                for (std::size_t k = 0; k < layer.size(); ++k) {
                    const auto& around = neighbours[layer[k]];
                    if (around.empty()) {
                        keys[k] = double(positionOf[layer[k]]);
                        continue;
                    }
                    double sum = 0;
                    for (const Neighbour& n : around) sum += double(positionOf[n.index]) + n.offset;
                    keys[k] = sum / double(around.size());
                }
                sortLayer(layer, keys, positionOf);
            }
            const int count = countCrossings(forward, layerOf, positionOf, outputOffset, inputOffset);
            if (count < bestCount) {
                best = layerLists;
                bestCount = count;
            }
        }
    }
    return {std::move(best), bestCount};
}

namespace {

// Two ends closer than this are at one height: their wires neither cross nor are crossed.
constexpr double sameHeight = 1e-9;

// The places 0, 1, 2… of values in ascending order, values within sameHeight of the one before
// sharing its place.
std::vector<std::size_t> ranksOf(std::span<const double> values) {
    std::vector<std::size_t> order(values.size());
    std::iota(order.begin(), order.end(), std::size_t(0));
    std::sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return values[a] < values[b]; });
    std::vector<std::size_t> ranks(values.size());
    std::size_t rank = 0;
    for (std::size_t k = 0; k < order.size(); ++k) {
        if (k > 0 && values[order[k]] - values[order[k - 1]] > sameHeight) ++rank;
        ranks[order[k]] = rank;
    }
    return ranks;
}

// The pairs of wires between two columns that cross: one starts strictly above the other and ends
// strictly below it. Counted in n log n (sorted by start, then the ends seen so far that lie below
// each end counted in a Fenwick tree), so that thousands of wires between two columns cost little.
std::int64_t crossingsBetween(std::span<const double> starts, std::span<const double> ends) {
    const std::vector<std::size_t> startRank = ranksOf(starts);
    const std::vector<std::size_t> endRank = ranksOf(ends);
    std::vector<std::size_t> order(starts.size());
    std::iota(order.begin(), order.end(), std::size_t(0));
    // Wires of one start in ascending ends: none of them is counted against another.
    std::sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
        return std::tie(startRank[a], endRank[a]) < std::tie(startRank[b], endRank[b]);
    });
    std::vector<std::int64_t> tree(ends.size() + 1, 0); // ends seen, by rank (1-based)
    std::int64_t seen = 0, crossings = 0;
    for (const std::size_t wire : order) {
        std::int64_t atOrBelow = 0; // seen ends of a rank up to this one
        for (std::size_t i = endRank[wire] + 1; i > 0; i -= i & (~i + 1)) atOrBelow += tree[i];
        crossings += seen - atOrBelow;
        for (std::size_t i = endRank[wire] + 1; i < tree.size(); i += i & (~i + 1)) ++tree[i];
        ++seen;
    }
    return crossings;
}

} // namespace

int FlowLayout::countCrossings(const std::vector<Piece>& forward, const std::vector<std::size_t>& layerOf,
                               const std::vector<std::size_t>& positionOf,
                               const PortOffsetFunction& outputOffset,
                               const PortOffsetFunction& inputOffset) {
    std::size_t layers = 0;
    for (const Piece& piece : forward) layers = std::max(layers, layerOf[piece.a] + 1);
    // The wires leaving each column, in the order of forward, one column after another.
    std::vector<std::size_t> first(layers + 1, 0);
    for (const Piece& piece : forward) ++first[layerOf[piece.a] + 1];
    for (std::size_t layer = 0; layer < layers; ++layer) first[layer + 1] += first[layer];
    std::vector<double> starts(forward.size()), ends(forward.size());
    {
        std::vector<std::size_t> next(first.begin(), first.end() - 1);
        for (const Piece& piece : forward) {
            const std::size_t at = next[layerOf[piece.a]]++;
            starts[at] = double(positionOf[piece.a]) + outputOffset(piece.a, piece.ap);
            ends[at] = double(positionOf[piece.b]) + inputOffset(piece.b, piece.bp);
        }
    }
    std::int64_t crossings = 0;
    for (std::size_t layer = 0; layer < layers; ++layer) {
        const std::size_t from = first[layer], count = first[layer + 1] - first[layer];
        crossings += crossingsBetween(std::span<const double>(starts).subspan(from, count),
                                      std::span<const double>(ends).subspan(from, count));
    }
    // Tens of thousands of wires between two columns can cross more often than an int counts.
    return int(std::min<std::int64_t>(crossings, std::numeric_limits<int>::max()));
}

std::vector<double> FlowLayout::placeVertically(const std::vector<std::vector<std::size_t>>& layerLists,
                                                const std::vector<std::size_t>& layerOf,
                                                const std::vector<double>& heights,
                                                const std::vector<Piece>& forward,
                                                const std::function<bool(std::size_t)>& isDummy,
                                                double dummyHeight, const Metrics& metrics) {
    const std::size_t count = layerOf.size();
    const std::size_t layers = layerLists.size();

    // Each column stacked from the top, with the lane gap beside dummies, and centred on the tallest.
    std::vector<double> stacked(count, 0);
    std::vector<double> layerHeight(layers, 0);
    for (std::size_t l = 0; l < layers; ++l) {
        const auto& layer = layerLists[l];
        double offset = 0;
        for (std::size_t k = 0; k < layer.size(); ++k) {
            stacked[layer[k]] = offset;
            if (k + 1 < layer.size()) {
                const bool besideDummy = isDummy(layer[k]) || isDummy(layer[k + 1]);
                offset = offset + heights[layer[k]] + (besideDummy ? metrics.laneGap : metrics.rowGap);
            }
        }
        if (!layer.empty()) layerHeight[l] = stacked[layer.back()] + heights[layer.back()];
    }
    const double tallest = layers == 0 ? 0 : *std::max_element(layerHeight.begin(), layerHeight.end());
    std::vector<double> y(count, 0);
    for (std::size_t i = 0; i < count; ++i) y[i] = stacked[i] + (tallest - layerHeight[layerOf[i]]) / 2;
    if (layers <= 1) return y;

    // Each linked port's height within its box; a dummy's middle.
    const auto portHeight = [&](std::size_t index, std::size_t row) {
        return isDummy(index) ? dummyHeight * 0.5
                              : (double(row) + 0.5) * metrics.rowHeight + metrics.headerHeight;
    };
    struct Neighbour {
        std::size_t index;
        double own;    // the height of this end's port in its box
        double theirs; // the height of the other end's port in its box
    };
    std::vector<std::vector<Neighbour>> neighbours(count);
    for (const Piece& piece : forward) {
        neighbours[piece.a].push_back(
            {piece.b, portHeight(piece.a, piece.ap), portHeight(piece.b, piece.bp)});
        neighbours[piece.b].push_back(
            {piece.a, portHeight(piece.b, piece.bp), portHeight(piece.a, piece.ap)});
    }

    enum class Side { lower, higher, all };
    std::vector<double> z;
    const auto fit = [&](std::size_t l, Side side) {
        const auto& layer = layerLists[l];
        z.assign(layer.size(), 0);
        for (std::size_t k = 0; k < layer.size(); ++k) {
            const std::size_t i = layer[k];
            double sum = 0;
            std::size_t chosen = 0;
            for (const Neighbour& n : neighbours[i]) {
                const std::size_t theirLayer = layerOf[n.index];
                if ((side == Side::lower && theirLayer >= l) || (side == Side::higher && theirLayer <= l))
                    continue;
                sum += y[n.index] + n.theirs - n.own;
                ++chosen;
            }
            const double target = chosen == 0 ? y[i] : sum / double(chosen);
            z[k] = target - stacked[i];
        }
        const std::vector<double> fitted = monotoneFit(z);
        for (std::size_t k = 0; k < layer.size(); ++k) y[layer[k]] = fitted[k] + stacked[layer[k]];
    };

    for (int iteration = 0; iteration < 6; ++iteration) {
        for (std::size_t l = 1; l < layers; ++l) fit(l, Side::lower);
        for (std::size_t l = layers - 1; l-- > 0;) fit(l, Side::higher);
    }
    for (int pass = 0; pass < 2; ++pass)
        for (std::size_t l = 0; l < layers; ++l) fit(l, Side::all);
    return y;
}

std::vector<double> FlowLayout::monotoneFit(const std::vector<double>& values) {
    struct Block {
        double sum;
        std::size_t count;
        double mean() const { return sum / double(count); }
    };
    std::vector<Block> blocks;
    blocks.reserve(values.size());
    for (const double value : values) {
        blocks.push_back({value, 1});
        while (blocks.size() >= 2 && blocks[blocks.size() - 2].mean() > blocks.back().mean()) {
            const Block last = blocks.back();
            blocks.pop_back();
            blocks.back().sum += last.sum;
            blocks.back().count += last.count;
        }
    }
    std::vector<double> fitted;
    fitted.reserve(values.size());
    for (const Block& block : blocks) fitted.insert(fitted.end(), block.count, block.mean());
    return fitted;
}

} // namespace vl
