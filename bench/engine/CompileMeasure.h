// The loop of the compile benchmarks: compiles a patch for every iteration and reports what the last
// graph holds.
#pragma once

#include "core/Graph.h"

#include <benchmark/benchmark.h>
#include <cstdint>
#include <memory>
#include <string>

namespace benchcompile {

// Compiles `patch` (of state.range(0) modules, sharing buffers where state.range(1) is not 0) in the
// lane runtime at 512 frames for every iteration; counts the compile's CPU time per module
// ("per_element"), the buffers `buffersOf` finds in the last graph ("buffers") and its memory figure
// ("figure_MB").
template <class Buffers>
void measureCompile(benchmark::State& state, const se::graph::PatchBuilder& patch, Buffers&& buffersOf) {
    const bool share = state.range(1) != 0;
    uint64_t figure = 0, buffers = 0;
    for (auto _ : state) {
        se::graph::LoadError error;
        std::unique_ptr<se::graph::Graph> graph =
            se::graph::compile(patch, 512, error, se::graph::Runtime::Lanes, 48000, share);
        if (!graph) {
            state.SkipWithError(("compile: " + error.detail).c_str());
            return;
        }
        figure = graph->memoryFigure();
        buffers = buffersOf(*graph);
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

} // namespace benchcompile
