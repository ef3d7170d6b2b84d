// The grain cloud and the soundboard: real-time factors (counter "realtime": seconds of audio one CPU
// second renders), a granular voice's memory and how long a granular patch takes to load or to be
// refused for needing more memory than the engine allows.
#include "RenderPiece.h"
#include "core/Graph.h"
#include "modules/ModuleInfo.h"
#include "modules/granular/GranularModule.h"

#include <benchmark/benchmark.h>
#include <cstdint>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace {

using se::graph::Graph;
using se::graph::PatchBuilder;
using se::graph::Runtime;

using vlbench::piece;
using vlbench::sampleRate;

// A saw voice through `count` granular modules in a row, with a density and a grain length.
PatchBuilder granularPatch(int count, float density = 20, float grain = 80) {
    PatchBuilder b;
    b.addNode("voice", "voice@1");
    b.addNode("osc", "osc.basic@1");
    b.addNode("vca", "vca@1");
    b.addNode("out", "out@1");
    b.addLink("f", "voice", "freq", "osc", "freq");
    b.addLink("g", "voice", "gate", "vca", "gain");
    std::string previous = "osc";
    for (int i = 0; i < count; ++i) {
        const std::string id = "g" + std::to_string(i);
        b.addNode(id, "granular@1");
        b.setParam(b.findNode(id), "density", density);
        b.setParam(b.findNode(id), "grain", grain);
        b.addLink("l" + id, previous, "out", id, "in");
        previous = id;
    }
    b.addLink("v", previous, "out", "vca", "in");
    b.addLink("o", "vca", "out", "out", "in");
    b.setParam(b.findNode("osc"), "wave", 1);
    b.setParam(b.findNode("vca"), "level", 0.2f);
    return b;
}

// 16 held notes of a saw through one granular module per voice, in the classic runtime.
void granularVoices(benchmark::State& state, float density, float grain) {
    se::graph::LoadError error;
    const std::unique_ptr<Graph> graph =
        se::graph::compile(granularPatch(1, density, grain), piece, error, Runtime::Classic, sampleRate);
    if (!graph) {
        state.SkipWithError(("compile: " + error.detail).c_str());
        return;
    }
    for (int v = 0; v < se::graph::voiceCount; ++v) graph->voices().noteOn(v, 40 + 3 * v, 0.8f);
    float voiceLeft[piece], voiceRight[piece], left[piece], right[piece];
    uint64_t time = 0;
    for (int i = 0; i < 400; ++i) { // two seconds, so that the clouds are full
        graph->renderVoices(voiceLeft, voiceRight, piece, 0, time);
        time += piece;
    }
    for (auto _ : state) {
        for (int32_t i = 0; i < piece; ++i) voiceLeft[i] = voiceRight[i] = 0;
        graph->renderVoices(voiceLeft, voiceRight, piece, 0, time);
        graph->renderGlobal(voiceLeft, voiceRight, left, right, piece, time);
        benchmark::DoNotOptimize(left);
        time += piece;
    }
    state.counters["realtime"] =
        benchmark::Counter(double(state.iterations()) * piece / sampleRate, benchmark::Counter::kIsRate);
    state.counters["bytes_per_voice"] = double(se::graph::GranularModule::bytesFor(sampleRate));
}
BENCHMARK_CAPTURE(granularVoices, defaults_16_voices, 20.0f, 80.0f);
BENCHMARK_CAPTURE(granularVoices, 64_grains_16_voices, 200.0f, 500.0f);

// 16 granular modules on their own, one a voice, each recording a saw of its own and playing its
// grains: the module's own cost, without the oscillators that feed it.
void granularModules(benchmark::State& state, float density, float grain) {
    const se::graph::ModuleInfo* info = se::graph::findModuleInfo("granular@1");
    std::vector<float> settings;
    for (const auto& p : info->params) settings.push_back(p.defaultValue);
    settings[size_t(info->findSetting("density"))] = density;
    settings[size_t(info->findSetting("grain"))] = grain;
    struct Voice {
        std::unique_ptr<se::graph::Module> module;
        se::graph::VoiceValues record;
        std::vector<float> in, out;
    };
    std::vector<Voice> voices(size_t(se::graph::voiceCount));
    for (size_t v = 0; v < voices.size(); ++v) {
        Voice& voice = voices[v];
        voice.module = info->maker();
        voice.module->prepare(sampleRate);
        voice.record = {float(110 * (1 + 0.1 * double(v))), 1, 0.8f, 0.8f, float(45 + v), 0, 0};
        voice.in.resize(piece);
        voice.out.resize(piece);
        for (int32_t i = 0; i < piece; ++i) voice.in[size_t(i)] = float(i % (50 + int(v))) / float(50 + v) - 0.5f;
        voice.module->start(1);
    }
    uint64_t time = 0;
    const auto block = [&] {
        for (Voice& voice : voices) {
            const float* inputs[] = {voice.in.data()};
            float* outputs[] = {voice.out.data()};
            voice.module->process({inputs, outputs, settings.data(), piece, &voice.record, time, false});
        }
        time += piece;
    };
    for (int i = 0; i < 400; ++i) block(); // two seconds, so that the clouds are full
    for (auto _ : state) {
        block();
        benchmark::DoNotOptimize(voices[0].out.data());
    }
    state.counters["realtime"] =
        benchmark::Counter(double(state.iterations()) * piece / sampleRate, benchmark::Counter::kIsRate);
}
BENCHMARK_CAPTURE(granularModules, defaults_16_voices, 20.0f, 80.0f);
BENCHMARK_CAPTURE(granularModules, 64_grains_16_voices, 200.0f, 500.0f);

// The soundboard on its own over stereo noise, every string taking up the sound.
void soundboard(benchmark::State& state) {
    const se::graph::ModuleInfo* info = se::graph::findModuleInfo("soundboard@1");
    const std::unique_ptr<se::graph::Module> board = info->maker();
    board->prepare(sampleRate);
    std::vector<float> settings;
    for (const auto& p : info->params) settings.push_back(p.defaultValue);
    settings[size_t(info->findSetting("resonance"))] = 1;
    std::mt19937 random(1);
    std::uniform_real_distribution<float> uniform(-0.3f, 0.3f);
    std::vector<float> inLeft(piece), inRight(piece), outLeft(piece), outRight(piece);
    for (int32_t i = 0; i < piece; ++i) inLeft[size_t(i)] = uniform(random), inRight[size_t(i)] = uniform(random);
    const float* inputs[] = {inLeft.data(), inRight.data()};
    float* outputs[] = {outLeft.data(), outRight.data()};
    se::graph::VoiceValues voice{};
    uint64_t time = 0;
    for (auto _ : state) {
        board->process({inputs, outputs, settings.data(), piece, &voice, time, false});
        benchmark::DoNotOptimize(outLeft.data());
        time += piece;
    }
    state.counters["realtime"] =
        benchmark::Counter(double(state.iterations()) * piece / sampleRate, benchmark::Counter::kIsRate);
}
BENCHMARK(soundboard);

// Compiling a patch of `count` granular modules (16 voices each): what a load of it costs, or a
// refusal when it needs more than the engine allows.
void granularLoad(benchmark::State& state) {
    const PatchBuilder patch = granularPatch(int(state.range(0)));
    bool loaded = false;
    for (auto _ : state) {
        se::graph::LoadError error;
        const std::unique_ptr<Graph> graph = se::graph::compile(patch, piece, error, Runtime::Lanes, sampleRate);
        loaded = graph != nullptr;
        benchmark::DoNotOptimize(graph.get());
    }
    state.counters["loaded"] = loaded ? 1 : 0;
}
BENCHMARK(granularLoad)->Arg(1)->Arg(8)->Arg(2000)->Unit(benchmark::kMillisecond);

} // namespace
