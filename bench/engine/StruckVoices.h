// Sixteen voices struck again every half second, rendered piece by piece by the engine (a patch in one
// of its runtimes) or by a Faust peer, each case reporting how many seconds of audio one CPU second
// renders (counter "realtime"). Shared by the benchmarks that set a patch beside its peer.
#pragma once

#include "FaustPeer.h"
#include "RenderPiece.h"
#include "bench/support/RatioReport.h"
#include "core/Graph.h"

#include <algorithm>
#include <benchmark/benchmark.h>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

namespace struck {

using vlbench::piece;
using vlbench::sampleRate;
constexpr int64_t strikeEvery = 94; // pieces between strikes, about half a second
constexpr int voices = 16;
constexpr float velocity = 0.8f;
constexpr int lowestNote = 36; // of voice 0; each voice a minor third above the one before

inline int noteOf(int voice, int lowest = lowestNote) {
    return lowest + 3 * voice;
}

// The patch in the runtime, its notes released for one piece and struck again every half second.
inline void renderPatch(benchmark::State& state, const se::graph::PatchBuilder& patch, se::graph::Runtime runtime,
                        int lowest = lowestNote) {
    se::graph::LoadError error;
    const auto graph = se::graph::compile(patch, piece, error, runtime, sampleRate);
    if (!graph) {
        state.SkipWithError(("the patch does not compile: " + error.detail).c_str());
        return;
    }
    vlbench::GraphPiece sound;
    int64_t pieces = 0;
    for (auto _ : state) {
        if (pieces % strikeEvery == 0)
            for (int v = 0; v < voices; ++v) graph->voices().noteOn(v, noteOf(v, lowest), velocity);
        else if (pieces % strikeEvery == strikeEvery - 1)
            for (int v = 0; v < voices; ++v) graph->voices().noteOff(v);
        ++pieces;
        sound.render(*graph);
        benchmark::DoNotOptimize(sound.left.data());
    }
    vlbench::setRealtime(state, piece, sampleRate);
}

// The peer with the same notes, velocities (where it has them) and gates ("freq0" .. "gate15").
inline void renderPeer(benchmark::State& state, Peer& peer, int lowest = lowestNote) {
    for (int v = 0; v < voices; ++v) {
        if (!peer.controls.set("freq" + std::to_string(v), noteFrequency(noteOf(v, lowest)))) {
            state.SkipWithError("the peer has no frequency of that voice");
            return;
        }
        peer.controls.set("velocity" + std::to_string(v), velocity);
    }
    std::vector<float> out(piece);
    int64_t pieces = 0;
    for (auto _ : state) {
        if (pieces % strikeEvery == 0 || pieces % strikeEvery == strikeEvery - 1) {
            const float gate = pieces % strikeEvery == 0 ? 1.0f : 0.0f;
            for (int v = 0; v < voices; ++v) peer.controls.set("gate" + std::to_string(v), gate);
        }
        ++pieces;
        peer.compute(piece, out.data());
        benchmark::DoNotOptimize(out.data());
    }
    vlbench::setRealtime(state, piece, sampleRate);
}

} // namespace struck
