// The plucked strings at 16 voices: string@1 beside a Faust plucked string (a fourth-order Lagrange
// delay loop with a two-tap average, excited by a noise burst; peers/plucked_string.dsp), and the
// exciter → resonator.string@1 → body@1 chain. Every voice is struck again every half second, so the
// loops keep ringing as they do in play rather than decaying to silence. Each case reports how many
// seconds of audio one CPU second renders (counter "realtime"); at the end the program prints each
// engine case's figure over the peer's. Run with --benchmark_repetitions=5 on a loaded machine.
#include "FaustPeer.h"
#include "RatioReporter.h"

#include "core/Graph.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

std::unique_ptr<Peer> makePluckedStringPeer(int sampleRate);

namespace {

using se::graph::Graph;
using se::graph::PatchBuilder;
using se::graph::Runtime;

constexpr double sampleRate = 48000;
constexpr int32_t piece = 256;         // frames per render call, about 5 ms
constexpr int voices = 16;
constexpr float velocity = 0.8f;
constexpr int64_t strikeEvery = 94;    // pieces: about half a second

int noteOf(int voice) {
    return 40 + 3 * voice;
}

float noteFrequency(int note) {
    return float(440.0 * std::exp2((note - 69) / 12.0));
}

PatchBuilder patchOf(std::initializer_list<std::pair<const char*, const char*>> nodes,
                     std::initializer_list<std::pair<const char*, const char*>> links) {
    PatchBuilder b;
    for (auto [id, type] : nodes) b.addNode(id, type);
    int n = 0;
    for (auto [from, to] : links) {
        const std::string f = from, t = to;
        const size_t fd = f.find('.'), td = t.find('.');
        b.addLink(std::to_string(++n), f.substr(0, fd), f.substr(fd + 1), t.substr(0, td), t.substr(td + 1));
    }
    return b;
}

// voice.freq → string@1 → VCA (level 0.1) → out.
PatchBuilder stringPatch() {
    PatchBuilder b = patchOf({{"voice", "voice@1"}, {"str", "string@1"}, {"vca", "vca@1"}, {"out", "out@1"}},
                             {{"voice.freq", "str.freq"}, {"str.out", "vca.in"}, {"vca.out", "out.in"}});
    b.setParam(b.findNode("vca"), "level", 0.1f);
    return b;
}

// voice.gate → exciter → resonator (voice.freq, stiffness 0.3) → body → VCA (level 0.1) → out.
PatchBuilder chainPatch() {
    PatchBuilder b = patchOf({{"voice", "voice@1"}, {"exc", "exciter@1"}, {"res", "resonator.string@1"},
                              {"body", "body@1"}, {"vca", "vca@1"}, {"out", "out@1"}},
                             {{"voice.gate", "exc.gate"}, {"exc.out", "res.in"}, {"voice.freq", "res.freq"},
                              {"res.out", "body.in"}, {"body.out", "vca.in"}, {"vca.out", "out.in"}});
    b.setParam(b.findNode("res"), "stiffness", 0.3f);
    b.setParam(b.findNode("vca"), "level", 0.1f);
    return b;
}

void setRealtime(benchmark::State& state) {
    state.counters["realtime"] =
        benchmark::Counter(double(state.iterations()) * piece / sampleRate, benchmark::Counter::kIsRate);
}

void renderOurs(benchmark::State& state, PatchBuilder (*patch)(), Runtime runtime) {
    se::graph::LoadError error;
    const std::unique_ptr<Graph> graph = se::graph::compile(patch(), piece, error, runtime, sampleRate);
    if (!graph) {
        state.SkipWithError(("the patch does not compile: " + error.detail).c_str());
        return;
    }
    std::vector<float> voiceLeft(piece), voiceRight(piece), left(piece), right(piece);
    uint64_t time = 0;
    int64_t pieces = 0;
    for (auto _ : state) {
        if (pieces % strikeEvery == 0)
            for (int v = 0; v < voices; ++v) graph->voices().noteOn(v, noteOf(v), velocity);
        else if (pieces % strikeEvery == strikeEvery - 1)
            for (int v = 0; v < voices; ++v) graph->voices().noteOff(v);
        std::fill(voiceLeft.begin(), voiceLeft.end(), 0.0f);
        std::fill(voiceRight.begin(), voiceRight.end(), 0.0f);
        graph->renderVoices(voiceLeft.data(), voiceRight.data(), piece, 0, time);
        graph->renderGlobal(voiceLeft.data(), voiceRight.data(), left.data(), right.data(), piece, time);
        benchmark::DoNotOptimize(left.data());
        time += piece;
        ++pieces;
    }
    setRealtime(state);
}

void renderPeer(benchmark::State& state) {
    const auto peer = makePluckedStringPeer(int(sampleRate));
    for (int v = 0; v < voices; ++v) {
        const std::string index = std::to_string(v);
        peer->controls.set("freq" + index, noteFrequency(noteOf(v)));
        peer->controls.set("velocity" + index, velocity);
    }
    std::vector<float> out(piece);
    int64_t pieces = 0;
    for (auto _ : state) {
        const float gate = pieces % strikeEvery == strikeEvery - 1 ? 0.0f : 1.0f;
        if (pieces % strikeEvery == 0 || gate == 0)
            for (int v = 0; v < voices; ++v) peer->controls.set("gate" + std::to_string(v), gate);
        peer->compute(piece, out.data());
        benchmark::DoNotOptimize(out.data());
        ++pieces;
    }
    setRealtime(state);
}

} // namespace

int main(int argc, char** argv) {
    const std::pair<const char*, Runtime> runtimes[] = {{"lanes", Runtime::Lanes}, {"classic", Runtime::Classic}};
    std::vector<std::string> ours;
    for (auto [name, runtime] : runtimes) {
        ours.push_back(std::string("ours/string/") + name);
        benchmark::RegisterBenchmark(ours.back().c_str(), renderOurs, stringPatch, runtime);
        ours.push_back(std::string("ours/exciter_resonator_body/") + name);
        benchmark::RegisterBenchmark(ours.back().c_str(), renderOurs, chainPatch, runtime);
    }
    benchmark::RegisterBenchmark("faust/plucked_string", renderPeer);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const double peer = figureOf(reporter, "faust/plucked_string");
    std::printf("\n%-36s %12s %8s\n", "16 voices", "x realtime", "/ peer");
    std::printf("%-36s %12.0f\n", "faust/plucked_string", peer);
    for (const std::string& name : ours) {
        const double figure = figureOf(reporter, name);
        if (figure == 0) continue;
        std::printf("%-36s %12.0f %8.2f\n", name.c_str(), figure, peer > 0 ? figure / peer : NAN);
    }
    benchmark::Shutdown();
    return 0;
}
