// What a graph of a long chain of effects, or of note modules, holds and costs to compile, with the
// section's buffers shared and (second argument 0) with a buffer for every port: the compile's CPU
// time per module ("per_element"), the port buffers of the effects record or the note buffers
// ("buffers") and the memory figure the budget counts ("figure_MB"), at the block the engine loads
// with (512 frames).
#include "CompileMeasure.h"
#include "core/DefaultPatch.h"

#include <cstdint>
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

void BM_CompileEffectsChain(benchmark::State& state) {
    benchcompile::measureCompile(state, effectsChainOf(state.range(0)),
                                 [](const Graph& graph) { return graph.global().record()->bufferFloats() / 512; });
}
BENCHMARK(BM_CompileEffectsChain)
    ->ArgNames({"modules", "share"})
    ->ArgsProduct({{1'000, 10'000, 40'000}, {1, 0}})
    ->Args({100'000, 1})
    ->Unit(benchmark::kMillisecond);

void BM_CompileNoteChain(benchmark::State& state) {
    benchcompile::measureCompile(state, noteChainOf(state.range(0)),
                                 [](const Graph& graph) { return graph.notes().bufferCount(); });
}
BENCHMARK(BM_CompileNoteChain)
    ->ArgNames({"modules", "share"})
    ->ArgsProduct({{1'000, 10'000, 40'000}, {1, 0}})
    ->Args({100'000, 1})
    ->Unit(benchmark::kMillisecond);

} // namespace
