// The effects of the effect section, measured three ways, each reporting how many seconds of audio
// one CPU second renders (counter "realtime"):
// - "module/…": one effect alone on a held saw voice, beside the Faust peers "faust/…" (zita-rev1
//   and a six-notch phaser) on the same input, and the hall reverb beside its scalar form (each line
//   alone over the block, as it ran before its twelve lines went side by side), "module/reverb2_scalar";
// - "patch/…": a whole patch of one held saw voice through effects into the master, in the lane
//   runtime;
// - "tail/…/loud" and "tail/…/after30s": one effect on the saw, and the same effect 30 seconds into
//   the silent tail that follows one second of it; the tail must cost no more than the start.
// At the end the program prints the comparisons. Run with --benchmark_repetitions=5 on a loaded machine.
#include "EffectPeers.h"
#include "RenderPiece.h"
#include "bench/support/RatioReport.h"

#include "core/Graph.h"
#include "tests/modules/HallReverbReference.h"
#include "modules/Module.h"
#include "modules/ModuleInfo.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <initializer_list>
#include <numbers>
#include <cstdint>
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace {

using se::graph::PatchBuilder;

using vlbench::piece;
using vlbench::sampleRate;

// The shared helper is given the piece length and the sample rate so it can turn the iterations
// into the "realtime" counter.
void setRealtime(benchmark::State& state) {
    vlbench::setRealtime(state, piece, sampleRate);
}

// One second of a band-limited-enough saw at 110 Hz, amplitude 0.3, the voice the effects hear.
const std::vector<float>& voiceSignal() {
    // Built once, on the first call; later calls return the same vector, so computing the sines
    // never falls inside a timed loop.
    static const std::vector<float> signal = [] {
        std::vector<float> s(static_cast<size_t>(sampleRate));
        for (size_t i = 0; i < s.size(); ++i) {
            double v = 0;
            // Forty harmonics of 110 Hz, the highest at 4400 Hz, each at 1/h of the fundamental:
            // the Fourier series of a saw, cut off there.
            for (int h = 1; h <= 40; ++h) v += std::sin(2 * std::numbers::pi * 110 * h * double(i) / sampleRate) / h;
            // The sum of sin(hx)/h swings to about ±π/2, so 2/π brings it to about ±1, a little
            // over near the jumps, before the 0.3 scales it.
            s[i] = float(0.3 * 2 / std::numbers::pi * v);
        }
        return s;
    }();
    return signal;
}

// ---- One effect module -------------------------------------------------------------------------

struct EffectModule {
    // The registry entry for the kind; its params fix the order of `settings`.
    const se::graph::ModuleInfo* info;
    std::unique_ptr<se::graph::Module> module;
    // One value per entry of info->params, in that order, handed to process as a plain array.
    std::vector<float> settings;
    std::vector<float> inLeft = std::vector<float>(piece), inRight = std::vector<float>(piece);
    std::vector<float> outLeft = std::vector<float>(piece), outRight = std::vector<float>(piece);
    // Frames rendered so far: the read position in the looped voice, and the time passed to
    // process.
    uint64_t time = 0;

    // The kind's module, or `instead` with the kind's settings.
    EffectModule(const char* kind, std::initializer_list<std::pair<const char*, float>> values,
                 std::unique_ptr<se::graph::Module> instead = nullptr) {
        // `kind` must be registered, because `info` is used without a check.
        info = se::graph::findModuleInfo(kind);
        // `instead` replaces only the processing: settings still come from the kind, so the scalar
        // hall reverb runs with fx.reverb@2's defaults.
        module = instead ? std::move(instead) : info->maker();
        module->prepare(sampleRate);
        for (const auto& param : info->params) settings.push_back(param.defaultValue);
        // Defaults first, then the named overrides; each name must be one findSetting knows.
        for (auto [name, value] : values) settings[size_t(info->findSetting(name))] = value;
    }
    // The next piece, of the voice or of silence.
    void render(bool loud) {
        const auto& voice = voiceSignal();
        for (int32_t i = 0; i < piece; ++i)
            inLeft[size_t(i)] = inRight[size_t(i)] = loud ? voice[(time + uint64_t(i)) % voice.size()] : 0.0f;
        const float* inputs[2] = {inLeft.data(), inRight.data()};
        float* outputs[2] = {outLeft.data(), outRight.data()};
        module->process({inputs, outputs, settings.data(), piece, nullptr, time, false});
        // Advancing by a piece makes the next call continue where this one stopped.
        time += piece;
    }
};

// `name` labels the benchmarks, `kind` is the registry id, and `settings` overrides defaults by
// name.
struct KindCase {
    const char* name;
    const char* kind;
    std::initializer_list<std::pair<const char*, float>> settings;
};

// This one list drives the module/ and tail/ benchmarks and the tail table of the report.
const KindCase kinds[] = {
    {"delay_tape", "fx.delay@1", {{"mode", 1}, {"feedback", 0.6f}}},
    {"chorus_bbd", "fx.chorus@1", {{"mode", 3}}},
    {"tremolo", "fx.tremolo@1", {}},
    {"phaser", "fx.phaser@1", {{"mix", 1}}},
    {"reverb1", "fx.reverb@1", {{"size", 0.6f}, {"mix", 0.3f}}},
    {"reverb2", "fx.reverb@2", {}},
};

// The module is made and prepared outside the loop, so that work is untimed, and its state runs on
// from one iteration to the next.
void moduleAlone(benchmark::State& state, const KindCase* c) {
    EffectModule effect(c->kind, c->settings);
    for (auto _ : state) {
        effect.render(true);
        benchmark::DoNotOptimize(effect.outLeft.data());
    }
    setRealtime(state);
}

void scalarHallAlone(benchmark::State& state) {
    EffectModule effect("fx.reverb@2", {}, std::make_unique<vltest::ScalarHallReverb>());
    for (auto _ : state) {
        effect.render(true);
        benchmark::DoNotOptimize(effect.outLeft.data());
    }
    setRealtime(state);
}

// The peer hears the same looped voice as the modules, so their figures compare like for like.
void peerAlone(benchmark::State& state, EffectPeerKind kind) {
    const auto peer = makeEffectPeer(kind, int(sampleRate));
    std::vector<float> inLeft(piece), inRight(piece), outLeft(piece), outRight(piece);
    const auto& voice = voiceSignal();
    uint64_t time = 0;
    for (auto _ : state) {
        for (int32_t i = 0; i < piece; ++i) inLeft[size_t(i)] = inRight[size_t(i)] = voice[(time + uint64_t(i)) % voice.size()];
        float* inputs[2] = {inLeft.data(), inRight.data()};
        float* outputs[2] = {outLeft.data(), outRight.data()};
        peer->compute(piece, inputs, outputs);
        benchmark::DoNotOptimize(outLeft.data());
        time += piece;
    }
    setRealtime(state);
}

void tail(benchmark::State& state, const KindCase* c, bool after30s) {
    EffectModule effect(c->kind, c->settings);
    // One second of voice, then silence, so the timed pieces start 30 seconds in. The counts use
    // integer division: at 48000 Hz with 512-frame pieces, 93 pieces are loud (47616 frames) and
    // 2718 are silent.
    if (after30s) {
        for (int i = 0; i < int(sampleRate) / piece; ++i) effect.render(true);
        // Multiplying by 29 before dividing loses less to rounding than 29 times a per-second
        // count would.
        for (int i = 0; i < 29 * int(sampleRate) / piece; ++i) effect.render(false);
    }
    for (auto _ : state) {
        // The loud case keeps feeding the voice; the late case keeps feeding silence into the
        // tail.
        effect.render(!after30s);
        benchmark::DoNotOptimize(effect.outLeft.data());
    }
    setRealtime(state);
}

// ---- Whole patches -----------------------------------------------------------------------------

struct PatchCase {
    const char* name;
    std::initializer_list<KindCase> effects;
};

const PatchCase patches[] = {
    {"voice_master", {}},
    {"reverb1", {{"reverb1", "fx.reverb@1", {}}}},
    {"reverb2", {{"reverb2", "fx.reverb@2", {}}}},
    {"phaser", {{"phaser", "fx.phaser@1", {}}}},
    {"tape_bbd_phaser_reverb2",
     {{"delay", "fx.delay@1", {{"mode", 1}}},
      {"chorus", "fx.chorus@1", {{"mode", 3}}},
      {"phaser", "fx.phaser@1", {}},
      {"reverb", "fx.reverb@2", {}}}},
};

// Chain: voice → osc → vca → out inside the voice, then voices → each effect in series → master.
PatchBuilder patchOf(const PatchCase& c) {
    PatchBuilder b;
    for (auto [id, type] : {std::pair{"voice", "voice@1"}, std::pair{"osc", "osc.basic@1"}, std::pair{"vca", "vca@1"},
                            std::pair{"out", "out@1"}, std::pair{"voices", "voices@1"}, std::pair{"master", "master@1"}})
        b.addNode(id, type);
    b.addLink("1", "voice", "freq", "osc", "freq");
    b.addLink("2", "osc", "out", "vca", "in");
    b.addLink("3", "voice", "gate", "vca", "gain");
    b.addLink("4", "vca", "out", "out", "in");
    b.setParam(b.findNode("osc"), "wave", 1);
    b.setParam(b.findNode("vca"), "level", 0.3f);
    // `from` is the node whose left and right feed the next effect; with no effects, voices link
    // straight to master.
    std::string from = "voices";
    // Effect links take ids 10, 11, … (two per effect), clear of the fixed ids 1–4, 98 and 99
    // while there are fewer than 44 effects.
    int n = 10;
    for (const KindCase& effect : c.effects) {
        const int32_t node = b.addNode(effect.name, effect.kind);
        for (auto [name, value] : effect.settings) b.setParam(node, name, value);
        b.addLink(std::to_string(n++), from, "left", effect.name, "left");
        b.addLink(std::to_string(n++), from, "right", effect.name, "right");
        from = effect.name;
    }
    b.addLink("98", from, "left", "master", "left");
    b.addLink("99", from, "right", "master", "right");
    return b;
}

void wholePatch(benchmark::State& state, const PatchCase* c) {
    se::graph::LoadError error;
    // The graph's block is one piece, matching what each render asks for.
    const auto graph = se::graph::compile(patchOf(*c), piece, error, se::graph::Runtime::Lanes, sampleRate);
    if (!graph) {
        state.SkipWithError(("the patch does not compile: " + error.detail).c_str());
        return;
    }
    vlbench::GraphPiece sound;
    // One note, held and never released, sounds through every timed iteration.
    graph->voices().noteOn(0, 45, 0.8f);
    for (auto _ : state) {
        sound.render(*graph);
        benchmark::DoNotOptimize(sound.left.data());
    }
    setRealtime(state);
}

// ---- The report --------------------------------------------------------------------------------

void printFigures(const vlbench::RatioReporter& r) {
    // Each pairs a label with two benchmark names whose figures are compared.
    const vlbench::Ratio ratios[] = {
        {"fx.reverb@1 / zita_rev1_stereo", "module/reverb1", "faust/zita_rev1_stereo"},
        {"fx.reverb@2 / zita_rev1_stereo", "module/reverb2", "faust/zita_rev1_stereo"},
        {"fx.phaser@1 / phaser2_stereo(6)", "module/phaser", "faust/phaser2_stereo_6"},
        {"fx.reverb@2 / its scalar form", "module/reverb2", "module/reverb2_scalar"},
    };
    vlbench::printRatios(r, "effect alone", ratios);
    std::vector<std::string> names;
    for (const PatchCase& c : patches) names.push_back(std::string("patch/") + c.name);
    vlbench::printFigures(r, "one voice into the master", names);
    std::printf("\n%-34s %12s %12s %8s\n", "per-buffer time", "loud", "after 30 s", "tail/loud");
    for (const KindCase& k : kinds) {
        // Turning the figure back into microseconds per buffer: a 512-frame piece at 48000 Hz is
        // 10667 µs of audio, so a realtime of 100 means 106.67 µs of work.
        const double loud = vlbench::figureOf(r, std::string("tail/") + k.name + "/loud");
        const double late = vlbench::figureOf(r, std::string("tail/") + k.name + "/after30s");
        // Kinds whose runs are absent or zero, for example filtered out, are left out of the
        // table.
        if (loud > 0 && late > 0)
            std::printf("%-34s %10.2fus %10.2fus %8.2f\n", k.kind, 1e6 * piece / sampleRate / loud,
                        1e6 * piece / sampleRate / late, loud / late);
    }
}

} // namespace

int main(int argc, char** argv) {
    // The cases are passed as pointers into the static arrays, which outlive every run.
    for (const KindCase& k : kinds)
        benchmark::RegisterBenchmark((std::string("module/") + k.name).c_str(), moduleAlone, &k);
    benchmark::RegisterBenchmark("module/reverb2_scalar", scalarHallAlone);
    benchmark::RegisterBenchmark("faust/zita_rev1_stereo", peerAlone, EffectPeerKind::ZitaRev1);
    benchmark::RegisterBenchmark("faust/phaser2_stereo_6", peerAlone, EffectPeerKind::Phaser6);
    for (const PatchCase& c : patches)
        benchmark::RegisterBenchmark((std::string("patch/") + c.name).c_str(), wholePatch, &c);
    for (const KindCase& k : kinds) {
        benchmark::RegisterBenchmark((std::string("tail/") + k.name + "/loud").c_str(), tail, &k, false);
        benchmark::RegisterBenchmark((std::string("tail/") + k.name + "/after30s").c_str(), tail, &k, true);
    }
    // printFigures is handed over to print the comparisons once the runs have finished.
    return vlbench::runWithRatios(argc, argv, printFigures);
}
