// Time to read and write patch text, and to take a patch through both C entries as the host does: a
// 40-module sound of the size people write and share, and a stress text of 1,000 modules and 5,000
// links.
#include "patchtext/PatchTextReader.h"
#include "patchtext/PatchTextWriter.h"
#include "synthengine.h"

#include <benchmark/benchmark.h>
#include <cstdint>
#include <string>

namespace {

// voice, 8 layers of oscillator, envelope, filter and VCA, one LFO, and a chain of six effects.
std::string soundText() {
    std::string text =
        "# Vellora \xC2\xB7 Layered pad\nvoice = Voice(mode: Poly, glide: 20 ms)\nlfo = LFO(rate: 0.3 Hz)\n";
    std::string wires;
    for (int i = 0; i < 8; ++i) {
        const std::string n = std::to_string(i);
        text += "osc" + n + " = Oscillator(wave: Saw, fine: +" + n +
                " ct, octave: " + std::to_string(i % 3 - 1) + ")\n";
        text += "env" + n + " = Envelope(attack: " + std::to_string(5 + i) +
                " ms, release: 1.5 s, decaySync: 1/8T)\n";
        text += "filt" + n + " = Filter(cutoff: " + std::to_string(1 + i) +
                ".5 kHz, resonance: 0.3, envAmount: +2 oct)\n";
        text += "amp" + n + " = VCA(level: 0.8)\n";
        wires += "voice -> osc" + n + " -> filt" + n + " -> amp" + n + " -> out\n";
        wires += "env" + n + " -> amp" + n + ".gain, filt" + n + ".env\n";
        wires += "lfo -> filt" + n + ".mod\n";
    }
    text += "\n" + wires;
    text += "\neffects\n"
            "chorus = Chorus(rate: 0.6 Hz, mode: \"BBD I+II\")\n"
            "phaser = Phaser(rate: 0.4 Hz, depth: 0.7)\n"
            "trem = Tremolo(rate: 4.5 Hz)\n"
            "delay = Delay(time: 375 ms, sync: \"1 bar\", mode: Tape)\n"
            "board = Soundboard(size: 1.2)\n"
            "reverb = Reverb(decay: 3.5 s, predelay: 20 ms, lowCut: 250 Hz)\n"
            "\nvoices -> chorus -> phaser -> trem -> delay -> board -> reverb -> master\n";
    return text;
}

// 1,000 modules of four kinds with settings, and 5,000 single-link wire lines between them.
std::string stressText() {
    static const char* const kinds[] = {"VCA(level: 0.5)", "Filter(cutoff: 800 Hz, resonance: 0.2)",
                                        "Shaper(drive: 3, focus: 1.2 kHz)", "DelayLine(time: 12.5 ms)"};
    std::string text = "# Vellora \xC2\xB7 Stress\n";
    for (int i = 0; i < 1000; ++i) text += "n" + std::to_string(i) + " = " + kinds[i % 4] + "\n";
    uint32_t state = 12345;
    for (int i = 0; i < 5000; ++i) {
        state = state * 1664525u + 1013904223u;
        const uint32_t from = (state >> 8) % 1000;
        state = state * 1664525u + 1013904223u;
        const uint32_t to = (state >> 8) % 1000;
        text += "n" + std::to_string(from) + " -> n" + std::to_string(to) + "\n";
    }
    return text;
}

void readBenchmark(benchmark::State& state, const std::string& text) {
    size_t links = 0;
    for (auto _ : state) {
        se::patchtext::ParsedPatch patch;
        se::patchtext::TextProblem problem;
        if (!se::patchtext::read(text, patch, problem)) {
            state.SkipWithError(("line " + std::to_string(problem.line) + ": " + problem.message).c_str());
            return;
        }
        links = patch.links.size();
        benchmark::DoNotOptimize(patch);
    }
    state.counters["links"] = double(links);
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(text.size()));
}

void BM_ReadSound40(benchmark::State& state) {
    static const std::string text = soundText();
    readBenchmark(state, text);
}
BENCHMARK(BM_ReadSound40);

void BM_ReadStress1000(benchmark::State& state) {
    static const std::string text = stressText();
    readBenchmark(state, text);
}
BENCHMARK(BM_ReadStress1000)->Unit(benchmark::kMillisecond);

// The patch that a text stands for, read once outside the timing.
se::patchtext::ParsedPatch patchOf(const std::string& text) {
    se::patchtext::ParsedPatch patch;
    se::patchtext::TextProblem problem;
    se::patchtext::read(text, patch, problem);
    return patch;
}

void writeBenchmark(benchmark::State& state, const se::patchtext::ParsedPatch& patch) {
    std::string text;
    for (auto _ : state) {
        se::patchtext::write(text, patch);
        benchmark::DoNotOptimize(text.data());
    }
    state.counters["links"] = double(patch.links.size());
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(text.size()));
}

void BM_WriteSound40(benchmark::State& state) {
    static const se::patchtext::ParsedPatch patch = patchOf(soundText());
    writeBenchmark(state, patch);
}
BENCHMARK(BM_WriteSound40);

void BM_WriteStress1000(benchmark::State& state) {
    static const se::patchtext::ParsedPatch patch = patchOf(stressText());
    writeBenchmark(state, patch);
}
BENCHMARK(BM_WriteStress1000)->Unit(benchmark::kMillisecond);

// One entry used as the host uses it: once for the length, once with a buffer of length + 1.
std::string callEntry(int64_t (*entry)(const char*, char*, size_t), const std::string& input) {
    const int64_t length = entry(input.c_str(), nullptr, 0);
    std::string result(size_t(length) + 1, '\0');
    entry(input.c_str(), result.data(), result.size());
    result.resize(size_t(length));
    return result;
}

// Text to line form to text through the C entries, each called twice as the host calls it.
void roundTripBenchmark(benchmark::State& state, const std::string& text) {
    std::string back;
    for (auto _ : state) {
        back = callEntry(se_patch_to_text, callEntry(se_patch_from_text, text));
        benchmark::DoNotOptimize(back.data());
    }
    if (back.starts_with("E ")) state.SkipWithError(back.c_str());
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(text.size()));
}

void BM_RoundTripSound40(benchmark::State& state) {
    static const std::string text = soundText();
    roundTripBenchmark(state, text);
}
BENCHMARK(BM_RoundTripSound40);

void BM_RoundTripStress1000(benchmark::State& state) {
    static const std::string text = stressText();
    roundTripBenchmark(state, text);
}
BENCHMARK(BM_RoundTripStress1000)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
