// The look-ahead limiter's cost per frame over window lengths from 8 to 255 frames (the sample rate
// sets the window: 1.5 ms). It is the same whatever the length.
#include "modules/dsp/LookAheadLimiter.h"

#include <benchmark/benchmark.h>
#include <cmath>
#include <cstdint>
#include <vector>

namespace {

void limiterStep(benchmark::State& state) {
    const double rate = double(state.range(0));
    se::dsp::LookAheadLimiter limiter;
    limiter.prepare(rate);
    // A loud chord with a spike every 1000 frames: the gain falls and recovers throughout.
    std::vector<float> signal(48000);
    for (size_t i = 0; i < signal.size(); ++i)
        signal[i] = float(1.2 * std::sin(0.031 * double(i)) + 0.7 * std::sin(0.0173 * double(i)) +
                          (i % 1000 == 0 ? 3.0 : 0.0));
    size_t i = 0;
    for (auto _ : state) {
        float left, right;
        limiter.step(signal[i], -signal[i], left, right);
        benchmark::DoNotOptimize(left);
        benchmark::DoNotOptimize(right);
        i = i + 1 == signal.size() ? 0 : i + 1;
    }
    state.counters["window"] = double(limiter.lookAhead() + 1);
}

BENCHMARK(limiterStep)->Arg(4000)->Arg(48000)->Arg(96000)->Arg(192000);

} // namespace
