// The cello family at 48 kHz in buffers of 256 frames:
//  * eight voices of bow, string, vibrato and VCA into body.cello@1 and the master, in both runtimes,
//    beside Faust's pm.violinModel at eight voices (a far simpler bowed string: two delay lines and a
//    bow table). Each voice bows a note of its own and slurs to the next every half second. The
//    counter "realtime" is seconds of audio per CPU second; the program prints each case over the peer.
//  * the worst buffer of a ten-second slurred phrase by thread CPU time, one voice playing it and all
//    eight: "worstShare" is that buffer's time over its duration (5.33 ms).
//  * how many Newton steps the friction solve takes per bowed sample over the same phrase on one
//    string, printed as a histogram (the last row: samples that fell back to bisection).
// Run with --benchmark_repetitions=5 on a loaded machine.
#include "FaustPeer.h"
#include "RenderPiece.h"
#include "bench/support/RatioReport.h"

#include "core/Graph.h"
#include "modules/cello/BowModule.h"
#include "modules/cello/CelloStringModule.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <memory>
#include <string>
#include <utility>
#include <vector>

std::unique_ptr<Peer> makeViolinPeer(int sampleRate);

namespace {

using se::graph::Graph;
using se::graph::PatchBuilder;
using se::graph::Runtime;

using vlbench::piece;
using vlbench::sampleRate;
constexpr int voices = 8;
constexpr int64_t slurEvery = 94;    // pieces: about half a second
constexpr float velocity = 0.7f;

// The phrase: each voice climbs and falls a scale from its own starting note, one note a slur.
int noteOf(int voice, int64_t slur) {
    static const int steps[] = {0, 2, 4, 5, 7, 5, 4, 2};
    return 36 + 3 * voice + steps[slur % 8];
}

PatchBuilder celloPatch() {
    PatchBuilder b;
    for (auto [id, type] : {std::pair{"voice", "voice@1"}, {"bow", "bow@1"}, {"str", "string.cello@1"},
                            {"vib", "vibrato@1"}, {"vca", "vca@1"}, {"out", "out@1"}, {"voices", "voices@1"},
                            {"body", "body.cello@1"}, {"master", "master@1"}})
        b.addNode(id, type);
    int n = 0;
    for (auto [from, fromPort, to, toPort] :
         {std::tuple{"voice", "gate", "bow", "gate"}, {"bow", "speed", "str", "speed"}, {"bow", "force", "str", "force"},
          {"bow", "position", "str", "position"}, {"voice", "freq", "str", "freq"}, {"voice", "freq", "vib", "freq"},
          {"vib", "out", "str", "pitch"}, {"str", "out", "vca", "in"}, {"vca", "out", "out", "in"},
          {"voices", "left", "body", "left"}, {"voices", "right", "body", "right"}, {"body", "left", "master", "left"},
          {"body", "right", "master", "right"}})
        b.addLink(std::to_string(++n), from, fromPort, to, toPort);
    b.setParam(b.findNode("vca"), "level", 0.1f);
    return b;
}

// CPU time of this thread: on a shared machine wall-clock time would count other programs' work.
double threadSeconds() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) + 1e-9 * double(t.tv_nsec);
}

struct Playing {
    std::unique_ptr<Graph> graph;
    vlbench::GraphPiece sound;
    int64_t pieces = 0;

    int playing = voices;

    explicit Playing(Runtime runtime, int voicesPlaying = voices) : playing(voicesPlaying) {
        se::graph::LoadError error;
        graph = se::graph::compile(celloPatch(), piece, error, runtime, sampleRate);
    }
    void render() {
        if (pieces % slurEvery == 0) // a note on a sounding voice: a slur with a bow change
            for (int v = 0; v < playing; ++v) graph->voices().noteOn(v, noteOf(v, pieces / slurEvery), velocity);
        sound.render(*graph);
        benchmark::DoNotOptimize(sound.left.data());
        ++pieces;
    }
};

void BM_EightCelloVoices(benchmark::State& state, Runtime runtime) {
    Playing playing(runtime);
    if (!playing.graph) {
        state.SkipWithError("the cello patch does not compile");
        return;
    }
    for (auto _ : state) playing.render();
    vlbench::setRealtime(state, piece, sampleRate);
}

void BM_ViolinPeer(benchmark::State& state) {
    const auto peer = makeViolinPeer(int(sampleRate));
    std::vector<float> out(piece);
    int64_t pieces = 0;
    for (auto _ : state) {
        if (pieces % slurEvery == 0)
            for (int v = 0; v < voices; ++v) {
                peer->controls.set("freq" + std::to_string(v), noteFrequency(noteOf(v, pieces / slurEvery)));
                peer->controls.set("gate" + std::to_string(v), 1);
            }
        peer->compute(piece, out.data());
        benchmark::DoNotOptimize(out.data());
        ++pieces;
    }
    vlbench::setRealtime(state, piece, sampleRate);
}

// On a loaded machine a lone buffer may take far longer than its work needs (caches emptied by other
// programs), so the 99th percentile ("p99Ms") is printed beside the worst.
void BM_WorstBufferOfASlurredPhrase(benchmark::State& state) {
    double worst = 0;
    std::vector<double> times;
    for (auto _ : state) {
        Playing playing(Runtime::Lanes, int(state.range(0)));
        const auto buffers = int64_t(10 * sampleRate / piece);
        for (int64_t i = 0; i < buffers; ++i) {
            const double begin = threadSeconds();
            playing.render();
            times.push_back(threadSeconds() - begin);
            worst = std::max(worst, times.back());
        }
    }
    std::sort(times.begin(), times.end());
    state.counters["worstShare"] = worst / (piece / sampleRate);
    state.counters["worstMs"] = worst * 1000;
    state.counters["p99Ms"] = times.empty() ? 0 : times[times.size() * 99 / 100] * 1000;
}

// Newton steps per bowed sample over the ten-second phrase on one string (voice 0's notes).
void printNewtonHistogram() {
    se::graph::BowModule bow;
    se::graph::CelloStringModule string;
    bow.prepare(sampleRate);
    string.prepare(sampleRate);
    uint64_t bins[se::graph::CelloStringCore::iterationBins] = {};
    string.core().countIterations(bins);
    std::vector<float> gate(piece, 1.0f), dynamics(piece, -1.0f), speed(piece), force(piece), position(piece),
        freq(piece), pitch(piece, 0.0f), out(piece);
    const std::vector<float> bowSettings{1, 1, 1, 0.065f, 0.3f, 1}, stringSettings{0, 0.5f, 1, 1, 1.2f, 0.06f};
    se::graph::VoiceValues voice{220, 1, velocity, velocity, 60, 0, 0};
    uint64_t time = 0;
    for (int64_t p = 0; p < int64_t(10 * sampleRate / piece); ++p) {
        if (p % slurEvery == 0) {
            const int note = noteOf(0, p / slurEvery);
            voice.note = float(note);
            std::fill(freq.begin(), freq.end(), noteFrequency(note));
            bow.start(p == 0 ? 1 : 0);
            string.start(p == 0 ? 1 : 0);
        }
        const float* bowIn[] = {gate.data(), dynamics.data()};
        float* bowOut[] = {speed.data(), force.data(), position.data()};
        bow.process({bowIn, bowOut, bowSettings.data(), piece, &voice, time, false});
        const float* stringIn[] = {freq.data(), pitch.data(), speed.data(), force.data(), position.data()};
        float* stringOut[] = {out.data()};
        string.process({stringIn, stringOut, stringSettings.data(), piece, &voice, time, false});
        time += piece;
    }
    uint64_t total = 0;
    for (uint64_t b : bins) total += b;
    std::printf("\nNewton steps per bowed sample, a ten-second slurred phrase (%llu samples solved)\n",
                static_cast<unsigned long long>(total));
    for (int32_t k = 0; k < se::graph::CelloStringCore::iterationBins; ++k) {
        if (bins[k] == 0) continue;
        const double share = total ? 100.0 * double(bins[k]) / double(total) : 0;
        const std::string label = k + 1 == se::graph::CelloStringCore::iterationBins ? "bisection" : std::to_string(k);
        std::printf("%10s %10llu %7.3f %% %s\n", label.c_str(), static_cast<unsigned long long>(bins[k]), share,
                    std::string(size_t(std::lround(share / 2)), '#').c_str());
    }
}

} // namespace

int main(int argc, char** argv) {
    benchmark::RegisterBenchmark("cello/8voices/lanes", BM_EightCelloVoices, Runtime::Lanes);
    benchmark::RegisterBenchmark("cello/8voices/classic", BM_EightCelloVoices, Runtime::Classic);
    benchmark::RegisterBenchmark("faust/violinModel/8voices", BM_ViolinPeer);
    benchmark::RegisterBenchmark("cello/worst_buffer_of_a_slurred_phrase", BM_WorstBufferOfASlurredPhrase)
        ->ArgName("voices")
        ->Arg(1)
        ->Arg(8)
        ->Unit(benchmark::kMillisecond)
        ->Iterations(3);
    return vlbench::runWithRatios(argc, argv, [](const vlbench::RatioReporter& reporter) {
        const vlbench::Ratio ratios[] = {
            {"cello/8voices/lanes", "cello/8voices/lanes", "faust/violinModel/8voices"},
            {"cello/8voices/classic", "cello/8voices/classic", "faust/violinModel/8voices"},
        };
        vlbench::printRatios(reporter, "8 voices, 256-frame buffers, over faust/violinModel", ratios);
        printNewtonHistogram();
    });
}
