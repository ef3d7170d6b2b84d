// What the lane runtime's graph of a long chain of amplifiers holds and costs to compile, with its
// outputs sharing buffers and (second argument 0) with a buffer for every output: the compile's CPU
// time per module ("per_element"), the buffers of eight voices its outputs hold ("buffers") and the
// memory figure the budget counts ("figure_MB"), at the block the engine loads with (512 frames); the
// same for a chain of every kind whose kernel writes every lane.
#include "CompileMeasure.h"
#include "core/Graph.h"

#include <benchmark/benchmark.h>
#include <cstdint>
#include <iterator>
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

uint64_t laneBuffers(const Graph& graph) { return graph.voices().lanePlan()->outputBuffers; }

void BM_CompileChain(benchmark::State& state) {
    benchcompile::measureCompile(state, chainOf(state.range(0)), laneBuffers);
}
BENCHMARK(BM_CompileChain)
    ->ArgNames({"modules", "share"})
    ->ArgsProduct({{1'000, 10'000, 100'000}, {1, 0}})
    ->Unit(benchmark::kMillisecond);

// The voice and `count` modules one after the other, each reading the one before, of the kinds whose
// kernels write every lane in turn: amplifier, filter, FM operator (its phase input), oscillator (its
// pitch), phasor and sine.
PatchBuilder kindsChainOf(int64_t count) {
    static const char* const kinds[][2] = {{"vca@1", "in"},          {"filter.svf@1", "in"}, {"fm.op@1", "pm"},
                                           {"osc.basic@1", "pitch"}, {"osc.phasor@1", "freq"}, {"osc.sine@1", "phase"}};
    PatchBuilder b;
    b.addNode("voice", "voice@1");
    std::string previous = "voice", port = "freq";
    for (int64_t i = 0; i < count; ++i) {
        const auto& kind = kinds[i % int64_t(std::size(kinds))];
        const std::string id = "m" + std::to_string(i);
        b.addNode(id, kind[0]);
        b.addLink("l" + std::to_string(i), previous, port, id, kind[1]);
        previous = id;
        port = "out";
    }
    b.addNode("out", "out@1");
    b.addLink("last", previous, "out", "out", "in");
    return b;
}

void BM_CompileChainOfKinds(benchmark::State& state) {
    benchcompile::measureCompile(state, kindsChainOf(state.range(0)), laneBuffers);
}
BENCHMARK(BM_CompileChainOfKinds)
    ->ArgNames({"modules", "share"})
    ->ArgsProduct({{1'000, 10'000}, {1, 0}})
    ->Unit(benchmark::kMillisecond);

} // namespace
