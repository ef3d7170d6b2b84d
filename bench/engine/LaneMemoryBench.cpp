// What the lane runtime's graph of a long chain of amplifiers holds and costs to compile, with its
// outputs sharing buffers and (second argument 0) with a buffer for every output: the compile's CPU
// time per module ("per_element"), the buffers of eight voices its outputs hold ("buffers") and the
// memory figure the budget counts ("figure_MB"), at the block the engine loads with (512 frames).
#include "core/Graph.h"

#include <benchmark/benchmark.h>
#include <cstdint>
#include <memory>
#include <string>

namespace {

using se::graph::Graph;
using se::graph::PatchBuilder;

// The voice, a phasor and sine, `count` amplifiers one after the other, the output.
PatchBuilder chainOf(int64_t count) {
    PatchBuilder b;
    b.addNode("voice", "voice@1");
    b.addNode("phasor", "osc.phasor@1");
    b.addNode("sine", "osc.sine@1");
    b.addLink("l0", "voice", "freq", "phasor", "freq");
    b.addLink("p", "phasor", "out", "sine", "phase");
    std::string previous = "sine";
    for (int64_t i = 0; i < count; ++i) {
        const std::string id = "vca" + std::to_string(i);
        b.addNode(id, "vca@1");
        b.setParam(b.findNode(id), "level", 0.99f);
        b.addLink("l" + std::to_string(i + 1), previous, "out", id, "in");
        previous = id;
    }
    b.addNode("out", "out@1");
    b.addLink("last", previous, "out", "out", "in");
    return b;
}

void BM_CompileChain(benchmark::State& state) {
    const PatchBuilder patch = chainOf(state.range(0));
    const bool share = state.range(1) != 0;
    uint64_t figure = 0, buffers = 0;
    for (auto _ : state) {
        se::graph::LoadError error;
        std::unique_ptr<Graph> graph = se::graph::compile(patch, 512, error, se::graph::Runtime::Lanes, 48000, share);
        if (!graph) {
            state.SkipWithError(("compile: " + error.detail).c_str());
            return;
        }
        figure = graph->memoryFigure();
        buffers = graph->voices().lanePlan()->outputBuffers;
        state.PauseTiming();
        graph.reset(); // freeing is the loading thread's too, but not the compile's
        state.ResumeTiming();
    }
    state.counters["buffers"] = double(buffers);
    state.counters["figure_MB"] = double(figure) / 1e6;
    state.counters["per_element"] = benchmark::Counter(double(state.range(0)),
                                                       benchmark::Counter::kIsIterationInvariantRate |
                                                           benchmark::Counter::kInvert);
}
BENCHMARK(BM_CompileChain)
    ->ArgNames({"modules", "share"})
    ->ArgsProduct({{1'000, 10'000, 100'000}, {1, 0}})
    ->Unit(benchmark::kMillisecond);

} // namespace
