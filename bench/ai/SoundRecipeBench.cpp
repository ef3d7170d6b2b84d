// Inventing a sound, past the model: a recipe read from the model's JSON and made into a design, and
// one design's level matched (the patch compiled, 4 s of one held note rendered at 48 kHz, 192,000
// frames, and measured). The match's speed is reported as a real-time factor on one core
// ("realtime": seconds of audio rendered per second of wall time; at least 20, so that a sound
// invented shows in well under a second after the model answers).
#include "app/assistant/SoundRecipe.h"
#include "app/designs/Audition.h"

#include <benchmark/benchmark.h>

#include <string>

namespace {

vl::SoundRecipe benchRecipe(vl::SoundRecipe::Kind kind) {
    using vl::SoundRecipe;
    SoundRecipe recipe;
    recipe.name = "Bench";
    recipe.kind = kind;
    recipe.amp = {0.01, 0.3, 0.8, 0.3};
    recipe.wobbleRate = 1;
    switch (kind) {
    case SoundRecipe::Kind::pad: // two detuned saws, low-pass, chorus and reverb
        recipe.oscillators = {{SoundRecipe::Wave::saw, 0, -7, 1, 1, 0, 1}, {SoundRecipe::Wave::saw, 0, 7, 1, 1, 0, 1}};
        recipe.filter = SoundRecipe::Filter{SoundRecipe::FilterType::lowPass, 1300, 0.2, 0, {0.01, 0.3, 0.5, 0.5}};
        recipe.amp = {0.6, 0.5, 0.8, 2};
        recipe.effects = {0.6, 0, 0, 0.6};
        break;
    case SoundRecipe::Kind::bass: // acid: one saw into a resonant ladder with its envelope, delay
        recipe.oscillators = {{SoundRecipe::Wave::saw, -1, 0, 1, 1, 0, 1}};
        recipe.filter = SoundRecipe::Filter{SoundRecipe::FilterType::ladder, 220, 0.8, 4, {0.001, 0.2, 0.1, 0.2}};
        recipe.play = SoundRecipe::Play::legato;
        recipe.glide = 0.07;
        recipe.effects.delay = 0.3;
        break;
    default: // a bell: fm and reverb
        recipe.oscillators = {{SoundRecipe::Wave::fm, 0, 0, 1, 3.5, 0.5, 2.5}};
        recipe.amp = {0.001, 4, 0, 1};
        recipe.effects.reverb = 0.5;
        break;
    }
    return recipe;
}

void BM_RecipeToDesign(benchmark::State& state) {
    const std::string text = benchRecipe(vl::SoundRecipe::Kind::pad).generatedContent().jsonText();
    for (auto _ : state) {
        vl::SoundDesign design = vl::SoundRecipe::fromJSONText(text).makeDesign("made-0badcafe");
        benchmark::DoNotOptimize(design);
    }
}
BENCHMARK(BM_RecipeToDesign)->Unit(benchmark::kMicrosecond);

void BM_NormalizeLevel(benchmark::State& state, vl::SoundRecipe::Kind kind) {
    const vl::SoundDesign design = benchRecipe(kind).makeDesign("made-0badcafe");
    double audioSeconds = 0;
    for (auto _ : state) {
        vl::SoundDesign matched = vl::normalizeLevel(design);
        benchmark::DoNotOptimize(matched.level);
        audioSeconds += 192000.0 / 48000.0;
    }
    state.counters["realtime"] = benchmark::Counter(audioSeconds, benchmark::Counter::kIsRate);
}
BENCHMARK_CAPTURE(BM_NormalizeLevel, pad, vl::SoundRecipe::Kind::pad)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_NormalizeLevel, acidBass, vl::SoundRecipe::Kind::bass)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_NormalizeLevel, fmBell, vl::SoundRecipe::Kind::bell)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
