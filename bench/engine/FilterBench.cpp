// The filters at work: 16 voices of a saw through a filter whose cutoff the voice's envelope sweeps
// four octaves, then through the amplifier that the same envelope opens, every note struck again every
// half second so that the cutoff keeps moving. The state-variable filter in the classic runtime, in
// the lane runtime and as its Faust peer (fi.svf.lp); the classic ladder beside Faust's ve.moogLadder;
// the oversampled ladder alone. Every case reports how many seconds of audio one CPU second renders
// (counter "realtime"); at the end the program prints the ratios. Run with --benchmark_repetitions=5
// on a loaded machine.
#include "FilterPeers.h"
#include "StruckVoices.h"
#include "bench/support/RatioReport.h"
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

using struck::sampleRate;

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

void renderEngine(benchmark::State& state, const Case* c) {
    struck::renderPatch(state, filteredSaw(c->filter), c->runtime);
}

void renderPeer(benchmark::State& state, const Case* c) {
    struck::renderPeer(state, *makeFilterPeer(c->peer, int(sampleRate)));
}

void printRatios(const vlbench::RatioReporter& reporter) {
    std::vector<std::string> names;
    for (const Case& c : cases) names.push_back(c.name);
    vlbench::printFigures(reporter, "median, 16 voices at 48 kHz", names);
    const vlbench::Ratio ratios[] = {
        {"svf: lane runtime / classic runtime", "lanes/svf", "classic/svf", "at least 2"},
        {"svf: lane runtime / Faust fi.svf.lp", "lanes/svf", "faust/svf", "at least 1.5"},
        {"classic ladder / Faust ve.moogLadder", "lanes/ladder1", "faust/moog_ladder", "at least 1"},
    };
    vlbench::printRatios(reporter, "ratios", ratios);
    const double ladder2 = vlbench::figureOf(reporter, "lanes/ladder2");
    if (ladder2 > 0) std::printf("%-52s %12.1f  (at least 10)\n", "oversampled ladder, times real time", ladder2);
}

} // namespace

int main(int argc, char** argv) {
    for (const Case& c : cases)
        benchmark::RegisterBenchmark(c.name, c.filter ? renderEngine : renderPeer, &c);
    return vlbench::runWithRatios(argc, argv, printRatios);
}
