// What a graph of a long chain of effects, or of note modules, holds and costs to compile, with the
// section's buffers shared and (second argument 0) with a buffer for every port: the compile's CPU
// time per module ("per_element"), the port buffers of the effects record or the note buffers
// ("buffers") and the memory figure the budget counts ("figure_MB"), at the block the engine loads
// with (512 frames).
#include "core/DefaultPatch.h"
#include "core/Graph.h"

#include <benchmark/benchmark.h>
#include <cstdint>
#include <memory>
#include <string>

namespace {

using se::graph::Graph;
using se::graph::PatchBuilder;

// The default voice, then `count` tremolos one after the other on both channels between the voices
// and the master.
PatchBuilder effectsChainOf(int64_t count) {
    PatchBuilder b;
    se::fillDefaultPatch(b);
    b.addNode("voices", "voices@1");
    b.addNode("master", "master@1");
    std::string previous = "voices";
    for (int64_t i = 0; i < count; ++i) {
        const std::string id = "fx" + std::to_string(i);
        b.addNode(id, "fx.tremolo@1");
        for (const char* side : {"left", "right"}) b.addLink(id + side, previous, side, id, side);
        previous = id;
    }
    for (const char* side : {"left", "right"}) b.addLink(std::string("m") + side, previous, side, "master", side);
    return b;
}

// The default voice fed by a pattern through `count` chance modules one after the other.
PatchBuilder noteChainOf(int64_t count) {
    PatchBuilder b;
    se::fillDefaultPatch(b);
    b.addNode("pattern", "euclid@1");
    std::string previous = "pattern", port = "notes";
    for (int64_t i = 0; i < count; ++i) {
        const std::string id = "c" + std::to_string(i);
        b.addNode(id, "chance@1");
        b.addLink("x" + std::to_string(i), previous, port, id, "in");
        previous = id;
        port = "out";
    }
    b.addLink("last", previous, port, "voice", "notes");
    return b;
}

// Compiles `patch` (of state.range(0) modules, sharing where state.range(1) is not 0) for every
// iteration and counts what the last graph holds.
void measureCompile(benchmark::State& state, const PatchBuilder& patch, bool notes) {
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
        buffers = notes ? graph->notes().bufferCount() : graph->global().record()->bufferFloats() / 512;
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

void BM_CompileEffectsChain(benchmark::State& state) {
    measureCompile(state, effectsChainOf(state.range(0)), false);
}
BENCHMARK(BM_CompileEffectsChain)
    ->ArgNames({"modules", "share"})
    ->ArgsProduct({{1'000, 10'000, 40'000}, {1, 0}})
    ->Args({100'000, 1})
    ->Unit(benchmark::kMillisecond);

void BM_CompileNoteChain(benchmark::State& state) {
    measureCompile(state, noteChainOf(state.range(0)), true);
}
BENCHMARK(BM_CompileNoteChain)
    ->ArgNames({"modules", "share"})
    ->ArgsProduct({{1'000, 10'000, 40'000}, {1, 0}})
    ->Args({100'000, 1})
    ->Unit(benchmark::kMillisecond);

} // namespace
