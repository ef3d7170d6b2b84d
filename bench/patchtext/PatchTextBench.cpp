// Time to read patch text: a 40-module sound of the size people write and share, and a stress text of
// 1,000 modules and 5,000 links.
#include "patchtext/PatchTextReader.h"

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

} // namespace

BENCHMARK_MAIN();
