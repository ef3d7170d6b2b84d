// The FM operator's lane kernel alone: eight voices of a carrier (110 to 880 Hz) under a modulation
// deep enough for the depth limiter to act, without feedback and with, in blocks of 128 frames, as
// the processor's copy runs it (argument 0: eight lanes as one vector where AVX-512 runs, else as two
// of four) and as two vectors of four whatever the processor (argument 1). Built alone for one
// instruction set (-march=... -DSE_NO_VECTOR_CLONES), it shows what processors of that set get. Run
// with --benchmark_repetitions=5 on a loaded machine.
#include "lanes/FmLanes.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <vector>

namespace {

constexpr int32_t frames = 128;
constexpr double rate = 48000;

constexpr int32_t blocks = 32; // inputs precomputed for this many blocks, then played again

void fmLanes(benchmark::State& state, float feedback) {
    se::graph::FmLanes kernel;
    kernel.prepare(rate);
    for (int l = 0; l < 8; ++l) kernel.start(l, true);
    kernel.core().useWideVectors(state.range(0) == 0 && se::dsp::wideVectorsNative());
    const size_t block = size_t(frames) * 8;
    std::vector<float> freq(block * blocks), pm(block * blocks), amp(block, 1.0f), pitch(block, 0.0f), out(block);
    for (size_t i = 0; i < freq.size(); ++i) {
        const double hz = 110.0 * double(1 + i % 8), t = double(i / 8) / rate;
        freq[i] = float(hz);
        pm[i] = float(3 * std::sin(6.283185307179586 * 2 * hz * t));
    }
    const float settings[7] = {1, 0, 1, feedback, 0, 0, 0};
    float* outputs[] = {out.data()};
    se::graph::LaneTable table{};
    for (int l = 0; l < 8; ++l) {
        table.values[2 * 8 + l] = 1;                 // velocity
        table.values[4 * 8 + l] = float(48 + 5 * l); // note
    }
    uint64_t time = 0;
    for (auto _ : state) {
        const size_t at = size_t(time / uint64_t(frames) % blocks) * block;
        const float* inputs[] = {freq.data() + at, pm.data() + at, amp.data(), pitch.data()};
        const se::graph::LaneBlock lanes{inputs, outputs, settings, frames, 8, 0xFFu, &table, time, false};
        kernel.process(&lanes);
        benchmark::DoNotOptimize(out.data());
        time += frames;
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * frames * 8);
}
BENCHMARK_CAPTURE(fmLanes, modulated, 0.0f)->Arg(0)->Arg(1);
BENCHMARK_CAPTURE(fmLanes, feedback, 0.8f)->Arg(0)->Arg(1);

} // namespace

BENCHMARK_MAIN();
