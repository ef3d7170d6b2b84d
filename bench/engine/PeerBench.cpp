// The lane runtime beside its peers: the same 16-voice patches written in Faust and compiled to C++
// at build time (peers/*.dsp), rendered one after the other in this one program. Each patch has a case
// for the engine ("ours/…", the graph's voices and global section) and one for the peer ("faust/…");
// both report how many seconds of audio one CPU second renders (counter "realtime"). At the end the
// program prints, per patch, the engine's figure over the peer's (the ratio, with its spread over the
// repetitions), and the aliased energy of a 5 kHz saw from both at 48 kHz, so that the speed is
// compared at a known quality. Run with --benchmark_repetitions=5 on a loaded machine.
#include "FaustPeer.h"
#include "RenderPiece.h"
#include "bench/support/RatioReport.h"

#include "core/DefaultPatch.h"
#include "core/Graph.h"
#include "testsupport/SignalMeasures.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <map>
#include <memory>
#include <span>
#include <string>
#include <utility>
#include <vector>

namespace {

using se::graph::Graph;
using se::graph::PatchBuilder;
using se::graph::Runtime;

using vlbench::piece;
using vlbench::sampleRate;
constexpr int voices = 16;
constexpr float velocity = 0.8f;

int noteOf(int voice) {
    return 40 + 3 * voice;
}

// ---- The engine's patches ----------------------------------------------------------------------

// osc.basic@1 of one wave (0 sine .. 4 noise) through an ADSR (attack 5 ms, sustain 1) and an
// amplifier of level 0.1; `fine` tunes the oscillator in cents.
PatchBuilder chordPatch(int wave, float fine = 0) {
    PatchBuilder b;
    for (auto [id, type] : {std::pair{"voice", "voice@1"}, std::pair{"osc", "osc.basic@1"},
                            std::pair{"env", "env.adsr@1"}, std::pair{"vca", "vca@1"}, std::pair{"out", "out@1"}})
        b.addNode(id, type);
    b.addLink("1", "voice", "freq", "osc", "freq");
    b.addLink("2", "osc", "out", "vca", "in");
    b.addLink("3", "voice", "gate", "env", "gate");
    b.addLink("4", "env", "out", "vca", "gain");
    b.addLink("5", "vca", "out", "out", "in");
    b.setParam(b.findNode("osc"), "wave", float(wave));
    b.setParam(b.findNode("osc"), "fine", fine);
    b.setParam(b.findNode("env"), "attack", 0.005f);
    b.setParam(b.findNode("env"), "sustain", 1);
    b.setParam(b.findNode("vca"), "level", 0.1f);
    return b;
}

PatchBuilder defaultPatch() {
    PatchBuilder b;
    se::fillDefaultPatch(b);
    return b;
}

// A compiled patch and the buffers of one piece.
struct EnginePatch : vlbench::GraphPiece {
    std::unique_ptr<Graph> graph;

    // Renders the next piece into left and right.
    void render() { GraphPiece::render(*graph); }
};

std::unique_ptr<EnginePatch> compiled(const PatchBuilder& patch) {
    se::graph::LoadError error;
    auto engine = std::make_unique<EnginePatch>();
    engine->graph = se::graph::compile(patch, piece, error, Runtime::Lanes, sampleRate);
    if (!engine->graph) {
        std::fprintf(stderr, "compile: %s\n", error.detail.c_str());
        return nullptr;
    }
    return engine;
}

// ---- The peers ---------------------------------------------------------------------------------

struct PatchCase {
    const char* name;
    PatchBuilder (*ours)();
    PeerKind peer;
};

template <int Wave>
PatchBuilder chordOf() {
    return chordPatch(Wave);
}

const PatchCase patches[] = {
    {"saw_chord", chordOf<1>, PeerKind::SawChord},
    {"default_sound", defaultPatch, PeerKind::DefaultSound},
    {"sine_chord", chordOf<0>, PeerKind::SineChord},
    {"pulse_chord", chordOf<2>, PeerKind::PulseChord},
    {"triangle_chord", chordOf<3>, PeerKind::TriangleChord},
    {"noise_chord", chordOf<4>, PeerKind::NoiseChord},
};

// The engine holding 16 notes of the patch, piece after piece.
void renderOurs(benchmark::State& state, const PatchCase* patch) {
    const auto engine = compiled(patch->ours());
    if (!engine) {
        state.SkipWithError("the patch does not compile");
        return;
    }
    for (int v = 0; v < voices; ++v) engine->graph->voices().noteOn(v, noteOf(v), velocity);
    for (auto _ : state) {
        engine->render();
        benchmark::DoNotOptimize(engine->left.data());
        benchmark::DoNotOptimize(engine->right.data());
    }
    vlbench::setRealtime(state, piece, sampleRate);
}

// The peer holding the same 16 notes.
void renderPeer(benchmark::State& state, const PatchCase* patch) {
    const auto peer = makePeer(patch->peer, int(sampleRate));
    for (int v = 0; v < voices; ++v) {
        const std::string index = std::to_string(v);
        peer->controls.set("freq" + index, noteFrequency(noteOf(v)));
        peer->controls.set("velocity" + index, velocity);
        if (!peer->controls.set("gate" + index, 1)) {
            state.SkipWithError("the peer has no gate of that voice");
            return;
        }
    }
    std::vector<float> out(piece);
    for (auto _ : state) {
        peer->compute(piece, out.data());
        benchmark::DoNotOptimize(out.data());
    }
    vlbench::setRealtime(state, piece, sampleRate);
}

// ---- Aliasing ----------------------------------------------------------------------------------

constexpr double sawFrequency = 5000;
constexpr size_t settle = 4800;     // frames left out at the start: the attack and the oscillator's delay
constexpr size_t measured = 16384; // frames whose spectrum is measured

// The energy of the bins more than 60 Hz from every harmonic below the Nyquist frequency (what
// aliasing adds) over the energy of the bins within 60 Hz of one, in dB.
double aliasedEnergy(std::span<const float> signal, double frequency) {
    const std::vector<double> spectrum = vltest::magnitudeSpectrum(signal);
    const double binWidth = sampleRate / double((spectrum.size() - 1) * 2);
    double aliased = 0, harmonics = 0;
    for (size_t k = 4; k < spectrum.size(); ++k) {
        const double f = double(k) * binWidth;
        const double harmonic = std::round(f / frequency) * frequency;
        const double energy = spectrum[k] * spectrum[k];
        if (harmonic > 0 && harmonic < sampleRate / 2 && std::fabs(f - harmonic) <= 60)
            harmonics += energy;
        else
            aliased += energy;
    }
    return 10 * std::log10(aliased / harmonics);
}

// A 5 kHz saw from the engine (note 111 tuned up) and from the saw chord's peer (one voice).
std::pair<double, double> sawAliasing() {
    const int note = 111;
    const float cents = float(1200 * std::log2(sawFrequency / double(noteFrequency(note))));
    const auto engine = compiled(chordPatch(1, cents));
    if (!engine) return {NAN, NAN};
    engine->graph->voices().noteOn(0, note, 1.0f);
    std::vector<float> ours, theirs(settle + measured);
    while (ours.size() < settle + measured) {
        engine->render();
        ours.insert(ours.end(), engine->left.begin(), engine->left.end());
    }
    const auto peer = makePeer(PeerKind::SawChord, int(sampleRate));
    peer->controls.set("freq0", float(sawFrequency));
    peer->controls.set("gate0", 1);
    for (size_t done = 0; done < theirs.size(); done += piece)
        peer->compute(int(std::min<size_t>(piece, theirs.size() - done)), theirs.data() + done);
    const double exact = double(noteFrequency(note)) * std::exp2(double(cents) / 1200);
    return {aliasedEnergy(std::span<const float>(ours).subspan(settle, measured), exact),
            aliasedEnergy(std::span<const float>(theirs).subspan(settle, measured), sawFrequency)};
}

// ---- The report --------------------------------------------------------------------------------

void printRatios(const vlbench::RatioReporter& reporter) {
    std::vector<vlbench::Ratio> rows;
    for (const PatchCase& patch : patches)
        rows.push_back({patch.name, std::string("ours/") + patch.name, std::string("faust/") + patch.name});
    vlbench::printRatios(reporter, "16 voices: ours / faust", rows);
    const auto [ours, theirs] = sawAliasing();
    // A naive saw (2 x phase - 1) for scale.
    std::vector<float> naive(measured);
    double phase = 0;
    for (float& sample : naive) {
        phase += sawFrequency / sampleRate;
        phase -= std::floor(phase);
        sample = float(2 * phase - 1);
    }
    std::printf("\naliased energy of a 5 kHz saw at 48 kHz, relative to its harmonics: ours %.1f dB, faust %.1f dB "
                "(a naive saw: %.1f dB)\n",
                ours, theirs, aliasedEnergy(naive, sawFrequency));
}

} // namespace

int main(int argc, char** argv) {
    for (const PatchCase& patch : patches) {
        benchmark::RegisterBenchmark((std::string("ours/") + patch.name).c_str(), renderOurs, &patch);
        benchmark::RegisterBenchmark((std::string("faust/") + patch.name).c_str(), renderPeer, &patch);
    }
    return vlbench::runWithRatios(argc, argv, printRatios);
}
