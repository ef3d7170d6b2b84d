// Time to lay out a whole sound, as the flow canvas does after every edit: made-up sounds of 10 to
// 500 modules from the engine's catalogue (1.5 links a module, long links, cycles, one in ten a note
// generator, one global LFO). Beside it, Graphviz's dot laying out the same graph: boxes of the same
// sizes, the same links, left to right. And the layout of a long chain written as JSON.
#include "app/flow/FlowLayout.h"
#include "app/flow/FlowLayoutPicture.h"
#include "testsupport/SyntheticSound.h"

#include <benchmark/benchmark.h>
#include <graphviz/cgraph.h>
#include <graphviz/gvc.h>
#include <string>
#include <vector>

namespace {

using vl::FlowLayout;
using vl::Patch;
using vl::testsupport::amplifierChain;

constexpr std::uint32_t seed = 20;

Patch sound(benchmark::State& state) {
    return vl::testsupport::syntheticSound(int(state.range(0)), seed);
}

void BM_FlowLayout(benchmark::State& state) {
    const Patch patch = sound(state);
    const vl::FlowCatalog& catalog = vl::FlowCatalog::shared();
    for (auto _ : state) benchmark::DoNotOptimize(FlowLayout(patch, catalog));

    // What the layout made of it: a link across k columns passes k − 1 dummies and has 2k − 1 curves.
    const FlowLayout layout(patch, catalog);
    double dummies = 0;
    for (const FlowLayout::LinkPath& link : layout.links) dummies += double(link.segments.size() - 1) / 2;
    state.counters["modules"] = double(layout.nodes.size());
    state.counters["links"] = double(layout.links.size());
    state.counters["crossings"] = layout.crossings;
    state.counters["dummies"] = dummies;
}
BENCHMARK(BM_FlowLayout)->Arg(10)->Arg(50)->Arg(200)->Arg(500)->Unit(benchmark::kMillisecond);

// The layout of a chain of 1,000 and of 10,000 amplifiers written as JSON, as `se-probe flow layout
// --json` prints it: every box with its anchors and its connection summary, every wire.
void BM_FlowLayoutJson(benchmark::State& state) {
    const FlowLayout layout(amplifierChain(int(state.range(0))));
    std::size_t bytes = 0;
    for (auto _ : state) bytes = vl::flowLayoutJson(layout).size();
    state.counters["modules"] = double(layout.nodes.size());
    state.counters["bytes"] = double(bytes);
    state.counters["perModule"] = benchmark::Counter(
        double(layout.nodes.size()), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_FlowLayoutJson)->ArgName("amplifiers")->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

// cgraph takes its names as char* but copies them.
char* text(const char* literal) {
    return const_cast<char*>(literal);
}

// The same graph for dot: one box a module, as large as the flow layout makes it, one edge a link.
void BM_DotLayout(benchmark::State& state) {
    const Patch patch = sound(state);
    const FlowLayout layout(patch);
    struct Box {
        std::string id, width, height;
    };
    struct Edge {
        std::string id, from, to;
    };
    std::vector<Box> boxes;
    for (const FlowLayout::NodeBox& box : layout.nodes)
        boxes.push_back(
            {box.id.str(), std::to_string(box.frame.width / 72), std::to_string(box.frame.height / 72)});
    std::vector<Edge> edges;
    for (const FlowLayout::LinkPath& link : layout.links)
        edges.push_back({link.id.str(), link.from.node.str(), link.to.node.str()});

    GVC_t* context = gvContext();
    for (auto _ : state) {
        Agraph_t* graph = agopen(text("sound"), Agdirected, nullptr);
        agattr(graph, AGRAPH, text("rankdir"), text("LR"));
        agattr(graph, AGNODE, text("shape"), text("box"));
        agattr(graph, AGNODE, text("fixedsize"), text("true"));
        agattr(graph, AGNODE, text("label"), text(""));
        Agsym_t* width = agattr(graph, AGNODE, text("width"), text("1"));
        Agsym_t* height = agattr(graph, AGNODE, text("height"), text("1"));
        for (Box& box : boxes) {
            Agnode_t* node = agnode(graph, box.id.data(), 1);
            agxset(node, width, box.width.data());
            agxset(node, height, box.height.data());
        }
        for (Edge& edge : edges)
            agedge(graph, agnode(graph, edge.from.data(), 0), agnode(graph, edge.to.data(), 0),
                   edge.id.data(), 1);
        if (gvLayout(context, graph, "dot") != 0) state.SkipWithError("dot could not lay the graph out");
        gvFreeLayout(context, graph);
        agclose(graph);
    }
    gvFreeContext(context);
    state.counters["modules"] = double(boxes.size());
    state.counters["links"] = double(edges.size());
}
BENCHMARK(BM_DotLayout)->Arg(10)->Arg(50)->Arg(200)->Arg(500)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
