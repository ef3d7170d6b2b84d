// The filters at work: 16 voices of a saw through a filter whose cutoff the voice's envelope sweeps
// four octaves, then through the amplifier that the same envelope opens, every note struck again every
// half second so that the cutoff keeps moving. The state-variable filter in the classic runtime, in
// the lane runtime and as its Faust peer (fi.svf.lp); the classic ladder beside Faust's ve.moogLadder;
// the oversampled ladder alone. Every case reports how many seconds of audio one CPU second renders
// (counter "realtime"); at the end the program prints the ratios. Run with --benchmark_repetitions=5
// on a loaded machine.
#include "FilterPeers.h"
#include "RatioReporter.h"
#include "core/Graph.h"

#include <algorithm>
#include <benchmark/benchmark.h>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace {

using se::graph::Graph;
using se::graph::PatchBuilder;
using se::graph::Runtime;

constexpr double sampleRate = 48000;
constexpr int32_t piece = 256;      // frames per render call, about 5 ms
constexpr int64_t strikeEvery = 94; // pieces between strikes, about half a second
constexpr int voices = 16;

int noteOf(int voice) {
    return 36 + 3 * voice;
}

float noteFrequency(int note) {
    return float(440.0 * std::exp2((note - 69) / 12.0));
}

// voice → saw → filter → amplifier, the envelope on the filter's env input (four octaves) and the
// amplifier's gain; the filter at 300 Hz with resonance 0.5.
PatchBuilder filteredSaw(const char* filter) {
    PatchBuilder b;
    for (auto [id, type] :
         {std::pair{"voice", "voice@1"}, std::pair{"osc", "osc.basic@1"}, std::pair{"filter", filter},
          std::pair{"env", "env.adsr@1"}, std::pair{"vca", "vca@1"}, std::pair{"out", "out@1"}})
        b.addNode(id, type);
    b.addLink("1", "voice", "freq", "osc", "freq");
    b.addLink("2", "osc", "out", "filter", "in");
    b.addLink("3", "voice", "gate", "env", "gate");
    b.addLink("4", "env", "out", "vca", "gain");
    b.addLink("5", "env", "out", "filter", "env");
    b.addLink("6", "filter", "out", "vca", "in");
    b.addLink("7", "vca", "out", "out", "in");
    b.setParam(b.findNode("osc"), "wave", 1);
    b.setParam(b.findNode("filter"), "cutoff", 300);
    b.setParam(b.findNode("filter"), "resonance", 0.5f);
    b.setParam(b.findNode("filter"), "envAmount", 4);
    b.setParam(b.findNode("env"), "attack", 0.005f);
    b.setParam(b.findNode("env"), "decay", 0.3f);
    b.setParam(b.findNode("env"), "sustain", 0.2f);
    b.setParam(b.findNode("env"), "release", 0.1f);
    b.setParam(b.findNode("vca"), "level", 0.1f);
    return b;
}

struct Case {
    const char* name;
    const char* filter;  // the engine's kind, or null for a peer
    Runtime runtime;     // the engine's runtime
    FilterPeerKind peer; // the peer, when filter is null
};

const Case cases[] = {
    {"classic/svf", "filter.svf@1", Runtime::Classic, {}},
    {"lanes/svf", "filter.svf@1", Runtime::Lanes, {}},
    {"faust/svf", nullptr, {}, FilterPeerKind::Svf},
    {"lanes/ladder1", "filter.ladder@1", Runtime::Lanes, {}},
    {"faust/moog_ladder", nullptr, {}, FilterPeerKind::MoogLadder},
    {"lanes/ladder2", "filter.ladder@2", Runtime::Lanes, {}},
    {"classic/ladder2", "filter.ladder@2", Runtime::Classic, {}},
};

void setRealtime(benchmark::State& state) {
    state.counters["realtime"] =
        benchmark::Counter(double(state.iterations()) * piece / sampleRate, benchmark::Counter::kIsRate);
}

void renderEngine(benchmark::State& state, const Case* c) {
    se::graph::LoadError error;
    const auto graph = se::graph::compile(filteredSaw(c->filter), piece, error, c->runtime, sampleRate);
    if (!graph) {
        state.SkipWithError(("the patch does not compile: " + error.detail).c_str());
        return;
    }
    std::vector<float> voiceLeft(piece), voiceRight(piece), left(piece), right(piece);
    uint64_t time = 0;
    int64_t pieces = 0;
    for (auto _ : state) {
        // Each note released for one piece, then struck again.
        if (pieces % strikeEvery == 0)
            for (int v = 0; v < voices; ++v) graph->voices().noteOn(v, noteOf(v), 0.8f);
        else if (pieces % strikeEvery == strikeEvery - 1)
            for (int v = 0; v < voices; ++v) graph->voices().noteOff(v);
        ++pieces;
        std::fill(voiceLeft.begin(), voiceLeft.end(), 0.0f);
        std::fill(voiceRight.begin(), voiceRight.end(), 0.0f);
        graph->renderVoices(voiceLeft.data(), voiceRight.data(), piece, 0, time);
        graph->renderGlobal(voiceLeft.data(), voiceRight.data(), left.data(), right.data(), piece, time);
        time += piece;
        benchmark::DoNotOptimize(left.data());
    }
    setRealtime(state);
}

void renderPeer(benchmark::State& state, const Case* c) {
    const auto peer = makeFilterPeer(c->peer, int(sampleRate));
    for (int v = 0; v < voices; ++v)
        if (!peer->controls.set("freq" + std::to_string(v), noteFrequency(noteOf(v)))) {
            state.SkipWithError("the peer has no frequency of that voice");
            return;
        }
    std::vector<float> out(piece);
    int64_t pieces = 0;
    for (auto _ : state) {
        if (pieces % strikeEvery == 0 || pieces % strikeEvery == strikeEvery - 1) {
            const float gate = pieces % strikeEvery == 0 ? 1.0f : 0.0f;
            for (int v = 0; v < voices; ++v) peer->controls.set("gate" + std::to_string(v), gate);
        }
        ++pieces;
        peer->compute(piece, out.data());
        benchmark::DoNotOptimize(out.data());
    }
    setRealtime(state);
}

void printRatios(const RatioReporter& reporter) {
    std::printf("\nmedian real-time factors (seconds of audio per CPU second, 16 voices at 48 kHz)\n");
    for (const Case& c : cases) std::printf("  %-18s %8.0f\n", c.name, figureOf(reporter, c.name));
    const auto ratio = [&](const char* what, const char* a, const char* b, double wanted) {
        const double x = figureOf(reporter, a), y = figureOf(reporter, b);
        if (x == 0 || y == 0) return;
        std::printf("  %-44s %6.2f  (at least %.1f)\n", what, x / y, wanted);
    };
    std::printf("\nratios\n");
    ratio("svf: lane runtime / classic runtime", "lanes/svf", "classic/svf", 2);
    ratio("svf: lane runtime / Faust fi.svf.lp", "lanes/svf", "faust/svf", 1.5);
    ratio("classic ladder / Faust ve.moogLadder", "lanes/ladder1", "faust/moog_ladder", 1);
    const double ladder2 = figureOf(reporter, "lanes/ladder2");
    if (ladder2 > 0)
        std::printf("  %-44s %6.1f  (at least 10)\n", "oversampled ladder, times real time", ladder2);
}

} // namespace

int main(int argc, char** argv) {
    for (const Case& c : cases)
        benchmark::RegisterBenchmark(c.name, c.filter ? renderEngine : renderPeer, &c);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    printRatios(reporter);
    benchmark::Shutdown();
    return 0;
}
