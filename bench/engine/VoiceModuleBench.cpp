// The voice modules at work, 16 voices struck again every half second: a four-operator FM stack with
// feedback (classic runtime, lane runtime, and its Faust peer of four sine operators with the same
// routing), the supersaw (beside a Faust stack of seven os.sawtooth), and a saw with vibrato from an LFO
// through a shaper and a short delay line (both runtimes: the LFO, the shaper and the delay run in the
// lane runtime through the per-lane adapter). Every case reports how many seconds of audio one CPU
// second renders (counter "realtime"); at the end the program prints the ratios. Run with
// --benchmark_repetitions=5 on a loaded machine.
#include "StruckVoices.h"
#include "bench/support/RatioReport.h"
#include "VoiceModulePeers.h"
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

using se::graph::PatchBuilder;
using se::graph::Runtime;

using struck::sampleRate;

void node(PatchBuilder& b, const char* id, const char* type, std::initializer_list<std::pair<const char*, float>> settings = {}) {
    b.addNode(id, type);
    for (auto [name, value] : settings) b.setParam(b.findNode(id), name, value);
}

// voice → … → amplifier opened by an ADSR → output; `source` is the node that feeds the amplifier.
void envelopeAndOutput(PatchBuilder& b, const char* source, float sustain) {
    node(b, "env", "env.adsr@1", {{"attack", 0.005f}, {"decay", 0.3f}, {"sustain", sustain}, {"release", 0.1f}});
    node(b, "vca", "vca@1", {{"level", 0.1f}});
    node(b, "out", "out@1");
    b.addLink("e1", "voice", "gate", "env", "gate");
    b.addLink("e2", "env", "out", "vca", "gain");
    b.addLink("e3", source, "out", "vca", "in");
    b.addLink("e4", "vca", "out", "out", "in");
}

// Four operators: op4 (ratio 2, feedback) → op3 (ratio 3) → op2 (ratio 1.5) → op1, the carrier.
PatchBuilder fmStack() {
    PatchBuilder b;
    node(b, "voice", "voice@1");
    node(b, "op4", "fm.op@1", {{"ratio", 2}, {"feedback", 0.8f}, {"level", 0.3f}});
    node(b, "op3", "fm.op@1", {{"ratio", 3}, {"level", 0.3f}});
    node(b, "op2", "fm.op@1", {{"ratio", 1.5f}, {"level", 0.4f}});
    node(b, "op1", "fm.op@1");
    for (const char* op : {"op1", "op2", "op3", "op4"}) b.addLink((std::string("f") + op).c_str(), "voice", "freq", op, "freq");
    b.addLink("m4", "op4", "out", "op3", "pm");
    b.addLink("m3", "op3", "out", "op2", "pm");
    b.addLink("m2", "op2", "out", "op1", "pm");
    envelopeAndOutput(b, "op1", 0.5f);
    return b;
}

PatchBuilder supersaw() {
    PatchBuilder b;
    node(b, "voice", "voice@1");
    node(b, "osc", "osc.super@1");
    b.addLink("f", "voice", "freq", "osc", "freq");
    envelopeAndOutput(b, "osc", 1);
    return b;
}

// A saw with an LFO's vibrato, shaped and sent through a 7 ms delay line.
PatchBuilder modulatedSaw() {
    PatchBuilder b;
    node(b, "voice", "voice@1");
    node(b, "lfo", "lfo@1", {{"rate", 5}, {"depth", 0.02f}});
    node(b, "osc", "osc.basic@1", {{"wave", 1}});
    node(b, "shaper", "shaper@1", {{"drive", 3}});
    node(b, "delay", "delay@1", {{"time", 7}});
    b.addLink("f", "voice", "freq", "osc", "freq");
    b.addLink("v", "lfo", "out", "osc", "pitch");
    b.addLink("s", "osc", "out", "shaper", "in");
    b.addLink("d", "shaper", "out", "delay", "in");
    envelopeAndOutput(b, "delay", 1);
    return b;
}

struct Case {
    const char* name;
    PatchBuilder (*patch)(); // the engine's patch, or null for a peer
    Runtime runtime;
    VoicePeerKind peer;
};

const Case cases[] = {
    {"classic/fm_stack", fmStack, Runtime::Classic, {}},
    {"lanes/fm_stack", fmStack, Runtime::Lanes, {}},
    {"faust/fm_stack", nullptr, {}, VoicePeerKind::FmStack},
    {"lanes/supersaw", supersaw, Runtime::Lanes, {}},
    {"classic/supersaw", supersaw, Runtime::Classic, {}},
    {"faust/supersaw", nullptr, {}, VoicePeerKind::Supersaw},
    {"classic/lfo_shaper_delay", modulatedSaw, Runtime::Classic, {}},
    {"lanes/lfo_shaper_delay", modulatedSaw, Runtime::Lanes, {}},
};

void renderEngine(benchmark::State& state, const Case* c) {
    struck::renderPatch(state, c->patch(), c->runtime);
}

void renderPeer(benchmark::State& state, const Case* c) {
    struck::renderPeer(state, *makeVoicePeer(c->peer, int(sampleRate)));
}

void printRatios(const vlbench::RatioReporter& reporter) {
    std::vector<std::string> names;
    for (const Case& c : cases) names.push_back(c.name);
    vlbench::printFigures(reporter, "median, 16 voices at 48 kHz", names);
    const vlbench::Ratio ratios[] = {
        {"FM stack: lane runtime / classic runtime", "lanes/fm_stack", "classic/fm_stack", "at least 2"},
        {"FM stack: lane runtime / Faust", "lanes/fm_stack", "faust/fm_stack", "at least 1.5"},
        {"supersaw: lane runtime / Faust seven os.sawtooth", "lanes/supersaw", "faust/supersaw", "for comparison"},
        {"LFO, shaper, delay: classic cost / lane cost", "lanes/lfo_shaper_delay", "classic/lfo_shaper_delay",
         "at least 1/1.1 = 0.91"},
    };
    vlbench::printRatios(reporter, "ratios", ratios);
    const double super = vlbench::figureOf(reporter, "lanes/supersaw");
    if (super > 0) std::printf("%-52s %12.1f  (at least 20)\n", "supersaw, times real time", super);
}

} // namespace

int main(int argc, char** argv) {
    for (const Case& c : cases) benchmark::RegisterBenchmark(c.name, c.patch ? renderEngine : renderPeer, &c);
    return vlbench::runWithRatios(argc, argv, printRatios);
}
