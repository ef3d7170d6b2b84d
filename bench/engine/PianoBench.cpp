// The piano's preparation and strike costs: filling one rate's dispersion table (440 designs), one
// live design (what a string pays on the audio thread when table and memo miss), the two thump
// samples of one rate, and sixteen hammer strikes in one 256-frame buffer at 48 kHz.
#include "modules/piano/Dispersion.h"
#include "modules/piano/HammerModule.h"
#include "modules/piano/HammerThumps.h"
#include "modules/piano/PianoNoteDesign.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <vector>

namespace {

constexpr double sampleRate = 48000;

double keyFrequency(double note) { return 440 * std::exp2((note - 69) / 12); }

// What one warm table costs: the designs of all 88 keys at five pitch steps each. (The tables
// themselves fill once per rate for the whole program, so the bench repeats the work they do.)
void BM_WarmTableDesigns(benchmark::State& state) {
    for (auto _ : state) {
        for (int n = 21; n <= 108; ++n) {
            const double b = se::dsp::pianoNoteDesign(n).inharmonicity;
            for (double cents : {-10.0, -5.0, 0.0, 5.0, 10.0})
                benchmark::DoNotOptimize(
                    se::dsp::designDispersion(keyFrequency(n + cents / 100), b, 0, sampleRate));
        }
    }
}
BENCHMARK(BM_WarmTableDesigns)->Unit(benchmark::kMillisecond);

void BM_OneLiveDesign(benchmark::State& state) {
    const double b = se::dsp::pianoNoteDesign(60).inharmonicity;
    for (auto _ : state) benchmark::DoNotOptimize(se::dsp::designDispersion(keyFrequency(60.3), b, 0.1, sampleRate));
}
BENCHMARK(BM_OneLiveDesign)->Unit(benchmark::kMicrosecond);

void BM_ThumpSamples(benchmark::State& state) {
    for (auto _ : state) {
        benchmark::DoNotOptimize(se::dsp::makeThumpSample(0, sampleRate));
        benchmark::DoNotOptimize(se::dsp::makeThumpSample(1, sampleRate));
    }
}
BENCHMARK(BM_ThumpSamples)->Unit(benchmark::kMillisecond);

// Sixteen keys spread over the keyboard struck in one buffer; the counter "bufferShare" is the
// buffer's render time over its duration (5.33 ms).
void BM_SixteenStrikesInOneBuffer(benchmark::State& state) {
    constexpr int frames = 256;
    std::vector<std::unique_ptr<se::graph::HammerModule>> hammers;
    std::vector<float> freq[16];
    std::vector<float> gate(frames, 1.0f), out(frames), knock(frames);
    std::vector<float> settings{0.5f, 0.125f, 1, 1};
    se::graph::VoiceValues voice{440, 1, 0.8f, 0.8f, 69, 0, 0};
    for (int v = 0; v < 16; ++v) {
        hammers.push_back(std::make_unique<se::graph::HammerModule>());
        hammers.back()->prepare(sampleRate);
        freq[v].assign(frames, float(keyFrequency(24 + 5 * v)));
    }
    for (auto _ : state) {
        for (int v = 0; v < 16; ++v) {
            hammers[size_t(v)]->start(1);
            const float* inputs[] = {gate.data(), freq[v].data()};
            float* outputs[] = {out.data(), knock.data()};
            const se::graph::ProcessBlock block{inputs, outputs, settings.data(), frames, &voice, 0, false};
            hammers[size_t(v)]->process(block);
        }
        benchmark::DoNotOptimize(out.data());
    }
    state.counters["bufferShare"] = benchmark::Counter(
        double(state.iterations()) * frames / sampleRate, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_SixteenStrikesInOneBuffer)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
