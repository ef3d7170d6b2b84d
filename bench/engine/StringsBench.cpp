// The plucked strings at 16 voices: string@1 beside a Faust plucked string (a fourth-order Lagrange
// delay loop with a two-tap average, excited by a noise burst; peers/plucked_string.dsp), and the
// exciter → resonator.string@1 → body@1 chain. Every voice is struck again every half second, so the
// loops keep ringing as they do in play rather than decaying to silence. Each case reports how many
// seconds of audio one CPU second renders (counter "realtime"); at the end the program prints each
// engine case's figure over the peer's. Run with --benchmark_repetitions=5 on a loaded machine.
#include "FaustPeer.h"
#include "StruckVoices.h"
#include "bench/support/RatioReport.h"

#include "core/Graph.h"

#include <benchmark/benchmark.h>

#include <initializer_list>
#include <memory>
#include <string>
#include <utility>
#include <vector>

std::unique_ptr<Peer> makePluckedStringPeer(int sampleRate);

namespace {

using se::graph::PatchBuilder;
using se::graph::Runtime;

constexpr int lowestNote = 40;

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

void renderOurs(benchmark::State& state, PatchBuilder (*patch)(), Runtime runtime) {
    struck::renderPatch(state, patch(), runtime, lowestNote);
}

void renderPeer(benchmark::State& state) {
    struck::renderPeer(state, *makePluckedStringPeer(int(struck::sampleRate)), lowestNote);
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
    return vlbench::runWithRatios(argc, argv, [&](const vlbench::RatioReporter& reporter) {
        std::vector<vlbench::Ratio> rows;
        for (const std::string& name : ours) rows.push_back({name, name, "faust/plucked_string"});
        vlbench::printRatios(reporter, "16 voices, over faust/plucked_string", rows);
    });
}
