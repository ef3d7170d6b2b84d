// Sixteen voices struck again every half second, rendered piece by piece by the engine (a patch in one
// of its runtimes) or by a Faust peer, each case reporting how many seconds of audio one CPU second
// renders (counter "realtime"). Shared by the benchmarks that set a patch beside its peer.
#pragma once

#include "FaustPeer.h"
#include "core/Graph.h"

#include <algorithm>
#include <benchmark/benchmark.h>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

namespace struck {

constexpr double sampleRate = 48000;
constexpr int32_t piece = 256;      // frames per render call, about 5 ms
constexpr int64_t strikeEvery = 94; // pieces between strikes, about half a second
constexpr int voices = 16;

inline int noteOf(int voice) {
    return 36 + 3 * voice;
}

inline float noteFrequency(int note) {
    return float(440.0 * std::exp2((note - 69) / 12.0));
}

inline void setRealtime(benchmark::State& state) {
    state.counters["realtime"] =
        benchmark::Counter(double(state.iterations()) * piece / sampleRate, benchmark::Counter::kIsRate);
}

// The patch in the runtime, its notes released for one piece and struck again every half second.
inline void renderPatch(benchmark::State& state, const se::graph::PatchBuilder& patch, se::graph::Runtime runtime) {
    se::graph::LoadError error;
    const auto graph = se::graph::compile(patch, piece, error, runtime, sampleRate);
    if (!graph) {
        state.SkipWithError(("the patch does not compile: " + error.detail).c_str());
        return;
    }
    std::vector<float> voiceLeft(piece), voiceRight(piece), left(piece), right(piece);
    uint64_t time = 0;
    int64_t pieces = 0;
    for (auto _ : state) {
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

// The peer with the same notes and gates ("freq0" .. "gate15").
inline void renderPeer(benchmark::State& state, Peer& peer) {
    for (int v = 0; v < voices; ++v)
        if (!peer.controls.set("freq" + std::to_string(v), noteFrequency(noteOf(v)))) {
            state.SkipWithError("the peer has no frequency of that voice");
            return;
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
    setRealtime(state);
}

} // namespace struck
