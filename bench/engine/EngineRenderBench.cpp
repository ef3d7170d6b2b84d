// The engine's render path through its C interface, as the audio device drives it: the default
// patch with 1, 8 and 16 held notes, in buffers of 128 and 512 frames, in both runtimes. The
// counter "realtime" is audio seconds rendered per second of CPU time.
#include "RenderPiece.h"
#include "synthengine.h"

#include <benchmark/benchmark.h>
#include <cstdlib>
#include <vector>

namespace {

using vlbench::sampleRate;

void engineRender(benchmark::State& state) {
    const int voices = int(state.range(0));
    const uint32_t buffer = uint32_t(state.range(1));
    const bool classic = state.range(2) == 0;
    // The runtime is chosen when an engine is created.
    setenv("SYNTHENGINE_RUNTIME", classic ? "classic" : "lanes", 1);
    se_engine* engine = se_engine_create(buffer, sampleRate);
    unsetenv("SYNTHENGINE_RUNTIME");
    std::vector<float> left(buffer), right(buffer);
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

BENCHMARK(engineRender)
    ->ArgNames({"voices", "frames", "lanes"})
    ->ArgsProduct({{1, 8, 16}, {128, 512}, {0, 1}});

} // namespace
