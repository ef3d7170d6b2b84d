// Renders sustained 16-voice patches at graph level in both runtimes and reports how many seconds of
// audio one CPU second renders (the real-time factor, counter "realtime").
#include "RenderPiece.h"
#include "core/DefaultPatch.h"
#include "core/Graph.h"

#include <benchmark/benchmark.h>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <utility>

namespace {

using se::graph::Graph;
using se::graph::PatchBuilder;
using se::graph::Runtime;

using vlbench::piece;
using vlbench::sampleRate;

void addLink(PatchBuilder& b, const char* id, const char* from, const char* fromPort, const char* to,
             const char* toPort) {
    if (!b.addLink(id, from, fromPort, to, toPort)) std::fprintf(stderr, "link %s refused\n", id);
}

// The default patch: voice, phasor, sine, envelope, amplifier, output.
PatchBuilder defaultPatch() {
    PatchBuilder b;
    se::fillDefaultPatch(b);
    return b;
}

// A band-limited saw through an envelope and an amplifier.
PatchBuilder sawPatch() {
    PatchBuilder b;
    for (auto [id, type] :
         {std::pair{"voice", "voice@1"}, std::pair{"osc", "osc.basic@1"}, std::pair{"env", "env.adsr@1"},
          std::pair{"vca", "vca@1"}, std::pair{"out", "out@1"}})
        b.addNode(id, type);
    addLink(b, "1", "voice", "freq", "osc", "freq");
    addLink(b, "2", "osc", "out", "vca", "in");
    addLink(b, "3", "voice", "gate", "env", "gate");
    addLink(b, "4", "env", "out", "vca", "gain");
    addLink(b, "5", "voice", "velocity", "vca", "gain2");
    addLink(b, "6", "vca", "out", "out", "in");
    b.setParam(b.findNode("osc"), "wave", 1);
    b.setParam(b.findNode("env"), "sustain", 0.7f);
    b.setParam(b.findNode("vca"), "level", 0.25f);
    return b;
}

// Holds 16 notes of a patch compiled for one runtime and renders them piece after piece.
void renderVoices(benchmark::State& state, PatchBuilder (*patch)(), Runtime runtime) {
    se::graph::LoadError error;
    const std::unique_ptr<Graph> graph = se::graph::compile(patch(), piece, error, runtime, sampleRate);
    if (!graph) {
        state.SkipWithError(("compile: " + error.detail).c_str());
        return;
    }
    for (int v = 0; v < se::graph::voiceCount; ++v) graph->voices().noteOn(v, 40 + 3 * v, 0.8f);
    float voiceLeft[piece], voiceRight[piece], left[piece], right[piece];
    uint64_t time = 0;
    for (auto _ : state) {
        for (int32_t i = 0; i < piece; ++i) voiceLeft[i] = voiceRight[i] = 0;
        graph->renderVoices(voiceLeft, voiceRight, piece, 0, time);
        graph->renderGlobal(voiceLeft, voiceRight, left, right, piece, time);
        benchmark::DoNotOptimize(left);
        benchmark::DoNotOptimize(right);
        time += piece;
    }
    state.counters["realtime"] =
        benchmark::Counter(double(state.iterations()) * piece / sampleRate, benchmark::Counter::kIsRate);
}

BENCHMARK_CAPTURE(renderVoices, default_patch_16_voices_classic, defaultPatch, Runtime::Classic);
BENCHMARK_CAPTURE(renderVoices, default_patch_16_voices_lanes, defaultPatch, Runtime::Lanes);
BENCHMARK_CAPTURE(renderVoices, saw_adsr_vca_16_voices_classic, sawPatch, Runtime::Classic);
BENCHMARK_CAPTURE(renderVoices, saw_adsr_vca_16_voices_lanes, sawPatch, Runtime::Lanes);

} // namespace

BENCHMARK_MAIN();
