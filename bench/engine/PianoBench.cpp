// The piano's preparation and strike costs: filling one rate's dispersion table (440 designs), one
// live design (what a string pays on the audio thread when table and memo miss), the two thump
// samples of one rate, and sixteen hammer strikes in one 256-frame buffer at 48 kHz; then sixteen
// piano keys (hammer and strings) held, struck together in one buffer, and bent two semitones.
#include "modules/piano/Dispersion.h"
#include "modules/piano/HammerModule.h"
#include "modules/piano/HammerThumps.h"
#include "modules/piano/PianoNoteDesign.h"
#include "modules/piano/PianoStringsModule.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <ctime>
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

// warmDesignTables itself at a rate no table holds yet. The program has four tables, one of which the
// keys below take at 48 kHz, so each run fills one table once.
void BM_WarmDesignTables(benchmark::State& state) {
    static double rate = 40000;
    for (auto _ : state) {
        rate += 1;
        se::dsp::warmDesignTables(rate);
        if (!se::dsp::hasDesignTable(rate)) state.SkipWithError("every design table is taken");
    }
}
BENCHMARK(BM_WarmDesignTables)->Unit(benchmark::kMillisecond)->Iterations(1);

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


// Sixteen keys spread over the keyboard, each a hammer feeding its strings, rendered by buffers of
// 256 frames the way the classic runtime calls them.
struct Keys {
    static constexpr int frames = 256;
    std::vector<std::unique_ptr<se::graph::HammerModule>> hammers;
    std::vector<std::unique_ptr<se::graph::PianoStringsModule>> strings;
    std::vector<float> freq[16];
    std::vector<float> gate = std::vector<float>(frames, 1.0f), zero = std::vector<float>(frames, 0.0f);
    std::vector<float> pulse = std::vector<float>(frames), knock = std::vector<float>(frames),
                       out = std::vector<float>(frames), pan = std::vector<float>(frames);
    std::vector<float> hammerSettings{0.5f, 0.125f, 1, 1};
    std::vector<float> stringSettings{0, 2.4f, 1, 1, 1, 0.08f, 0.25f};
    se::graph::VoiceValues voice{440, 1, 0.8f, 0.8f, 69, 0, 0};
    uint64_t time = 0;

    Keys() {
        for (int v = 0; v < 16; ++v) {
            hammers.push_back(std::make_unique<se::graph::HammerModule>());
            hammers.back()->prepare(sampleRate);
            strings.push_back(std::make_unique<se::graph::PianoStringsModule>());
            strings.back()->prepare(sampleRate);
            freq[v].assign(frames, float(keyFrequency(24 + 5 * v)));
        }
    }
    void strike() {
        for (int v = 0; v < 16; ++v) {
            hammers[size_t(v)]->start(1);
            strings[size_t(v)]->start(1);
        }
    }
    void bend(double semitones) {
        for (int v = 0; v < 16; ++v) std::fill(freq[v].begin(), freq[v].end(), float(keyFrequency(24 + 5 * v + semitones)));
    }
    void render() {
        for (int v = 0; v < 16; ++v) {
            const float* hammerIn[] = {gate.data(), freq[v].data()};
            float* hammerOut[] = {pulse.data(), knock.data()};
            hammers[size_t(v)]->process({hammerIn, hammerOut, hammerSettings.data(), frames, &voice, time, false});
            const float* stringIn[] = {pulse.data(), freq[v].data(), zero.data()};
            float* stringOut[] = {out.data(), pan.data()};
            strings[size_t(v)]->process({stringIn, stringOut, stringSettings.data(), frames, &voice, time, false});
        }
        time += frames;
    }
};

void BM_SixteenHeldKeys(benchmark::State& state) {
    Keys keys;
    keys.strike();
    for (int i = 0; i < 20; ++i) keys.render();
    int64_t buffers = 0;
    for (auto _ : state) {
        keys.render();
        ++buffers;
    }
    state.counters["realtime"] = benchmark::Counter(double(buffers) * Keys::frames / sampleRate, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_SixteenHeldKeys)->Unit(benchmark::kMillisecond);

void BM_SixteenKeysStruckInOneBuffer(benchmark::State& state) {
    Keys keys;
    int64_t buffers = 0;
    for (auto _ : state) {
        keys.strike();
        keys.render();
        ++buffers;
    }
    state.counters["bufferShare"] = benchmark::Counter(double(buffers) * Keys::frames / sampleRate,
                                                       benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_SixteenKeysStruckInOneBuffer)->Unit(benchmark::kMillisecond);

// CPU time of this thread: on a shared machine wall-clock time would count other programs' work.
double threadSeconds() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) + 1e-9 * double(t.tv_nsec);
}

// A two-semitone bend over 0.5 s across sixteen held keys: every control point finds a new pitch step,
// missing table and memo. "worstShare" is the slowest buffer's CPU time over the buffer's duration.
void BM_SixteenKeysBent(benchmark::State& state) {
    double worst = 0;
    for (auto _ : state) {
        Keys keys;
        keys.strike();
        keys.render();
        const int steps = int(0.5 * sampleRate / Keys::frames);
        for (int i = 0; i < steps; ++i) {
            keys.bend(2.0 * i / steps + 0.013 * state.iterations());
            const double begin = threadSeconds();
            keys.render();
            worst = std::max(worst, (threadSeconds() - begin) / (Keys::frames / sampleRate));
        }
    }
    state.counters["worstShare"] = worst;
}
BENCHMARK(BM_SixteenKeysBent)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace

BENCHMARK_MAIN();
