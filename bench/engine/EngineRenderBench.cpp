// The engine's render path through its C interface, as the audio device drives it: the default
// patch with 1, 8 and 16 held notes, in buffers of 128 and 512 frames, in both runtimes; and a bass
// voice through a delay into the master, where every wire of the mix is metered too. The counter
// "realtime" is audio seconds rendered per second of CPU time.
#include "RenderPiece.h"
#include "synthengine.h"

#include <benchmark/benchmark.h>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

using vlbench::sampleRate;

// Holds `voices` notes, then times one buffer a run; the engine is destroyed after.
void timeHeldVoices(benchmark::State& state, se_engine* engine, int voices, std::vector<float>& left,
                    std::vector<float>& right) {
    const auto buffer = uint32_t(left.size());
    for (int v = 0; v < voices; ++v) se_engine_note_on(engine, 40 + 3 * v, 0.8f);
    se_engine_render(engine, left.data(), right.data(), buffer);
    for (auto _ : state) {
        se_engine_render(engine, left.data(), right.data(), buffer);
        benchmark::DoNotOptimize(left.data());
    }
    if (se_engine_active_voices(engine) != voices) state.SkipWithError("voices stopped sounding");
    state.counters["realtime"] =
        benchmark::Counter(double(buffer) / sampleRate * double(state.iterations()), benchmark::Counter::kIsRate);
    se_engine_destroy(engine);
}

void engineRender(benchmark::State& state) {
    const int voices = int(state.range(0));
    const uint32_t buffer = uint32_t(state.range(1));
    const bool classic = state.range(2) == 0;
    // The runtime is chosen when an engine is created.
    setenv("SYNTHENGINE_RUNTIME", classic ? "classic" : "lanes", 1);
    se_engine* engine = se_engine_create(buffer, sampleRate);
    unsetenv("SYNTHENGINE_RUNTIME");
    std::vector<float> left(buffer), right(buffer);
    timeHeldVoices(state, engine, voices, left, right);
}

BENCHMARK(engineRender)
    ->ArgNames({"voices", "frames", "lanes"})
    ->ArgsProduct({{1, 8, 16}, {128, 512}, {0, 1}});

// A saw through an enveloped filter and amplifier, the voices through a ping-pong delay into the
// master: the starter bass, with a global section whose wires are all metered.
se_patch* renderBenchBassWithDelay() {
    se_patch* patch = se_patch_new();
    const auto node = [patch](const char* id, const char* type) { se_patch_add_node(patch, id, type); };
    const auto link = [patch](const char* id, const char* from, const char* out, const char* to, const char* in) {
        se_patch_add_link(patch, id, from, out, to, in);
    };
    node("voice", "voice@1");
    node("osc", "osc.basic@1");
    se_patch_set_param(patch, "osc", "wave", 1);
    node("filter", "filter.svf@1");
    se_patch_set_param(patch, "filter", "cutoff", 120);
    se_patch_set_param(patch, "filter", "envAmount", 5.5f);
    node("env", "env.adsr@1");
    se_patch_set_param(patch, "env", "sustain", 0.5f);
    node("vca", "vca@1");
    se_patch_set_param(patch, "vca", "level", 0.16f);
    node("out", "out@1");
    node("voices", "voices@1");
    node("delay", "fx.delay@1");
    se_patch_set_param(patch, "delay", "pingPong", 1);
    node("master", "master@1");
    link("a", "voice", "freq", "osc", "freq");
    link("b", "osc", "out", "filter", "in");
    link("c", "filter", "out", "vca", "in");
    link("d", "voice", "gate", "env", "gate");
    link("e", "env", "out", "vca", "gain");
    link("f", "env", "out", "filter", "env");
    link("h", "vca", "out", "out", "in");
    link("L1", "voices", "left", "delay", "left");
    link("R1", "voices", "right", "delay", "right");
    link("L2", "delay", "left", "master", "left");
    link("R2", "delay", "right", "master", "right");
    return patch;
}

void engineRenderWithEffects(benchmark::State& state) {
    const int voices = int(state.range(0));
    const uint32_t buffer = uint32_t(state.range(1));
    se_engine* engine = se_engine_create(buffer, sampleRate);
    se_patch* patch = renderBenchBassWithDelay();
    if (se_engine_load_patch(engine, patch, nullptr) != SE_LOAD_OK) state.SkipWithError("the patch did not load");
    se_patch_free(patch);
    std::vector<float> left(buffer), right(buffer);
    se_engine_render(engine, left.data(), right.data(), buffer); // takes the patch over
    timeHeldVoices(state, engine, voices, left, right);
}

BENCHMARK(engineRenderWithEffects)->ArgNames({"voices", "frames"})->ArgsProduct({{1, 8}, {128, 512}});

} // namespace
