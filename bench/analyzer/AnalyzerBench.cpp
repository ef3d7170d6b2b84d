// One analyzer update with new samples, as a redraw of the analyzer view runs it (the block copied
// in, the windowed FFT, 320 spectrum and 160 spectrogram bands, the fall and peaks, a spectrogram
// column and the scope trace), beside FFTW's bare 8192-point real transform of the same plan kind;
// and an update without new samples (the display only falls).
#include "app/analyzer/SpectrumAnalyzer.h"

#include <benchmark/benchmark.h>
#include <fftw3.h>

#include <cmath>
#include <numbers>
#include <random>
#include <vector>

namespace {

using vl::SpectrumAnalyzer;

// A chord of three sines under quiet noise: every band and the trigger search have work to do.
std::vector<float> analyzerBenchBlock() {
    std::mt19937 random(3);
    std::uniform_real_distribution<float> noise(-0.01f, 0.01f);
    std::vector<float> block(SpectrumAnalyzer::blockSize);
    for (std::size_t n = 0; n < block.size(); ++n) {
        const double t = double(n) / 48000;
        block[n] = float(0.4 * std::sin(2 * std::numbers::pi * 220 * t) + 0.3 * std::sin(2 * std::numbers::pi * 277 * t) +
                         0.2 * std::sin(2 * std::numbers::pi * 330 * t)) + noise(random);
    }
    return block;
}

void BM_AnalyzerUpdate(benchmark::State& state) {
    const std::vector<float> block = analyzerBenchBlock();
    SpectrumAnalyzer analyzer;
    std::uint64_t written = 0;
    double now = 0;
    for (auto _ : state) {
        written += 1600;
        now += 1.0 / 30;
        benchmark::DoNotOptimize(analyzer.update(block, written, 48000, now));
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_AnalyzerUpdate)->Unit(benchmark::kMicrosecond);

void BM_AnalyzerFallOnly(benchmark::State& state) {
    const std::vector<float> block = analyzerBenchBlock();
    SpectrumAnalyzer analyzer;
    analyzer.update(block, 1, 48000, 0);
    double now = 0;
    for (auto _ : state) {
        now += 1.0 / 30;
        benchmark::DoNotOptimize(analyzer.update(block, 1, 48000, now));
    }
}
BENCHMARK(BM_AnalyzerFallOnly)->Unit(benchmark::kMicrosecond);

void BM_FFTWRealTransform8192(benchmark::State& state) {
    const std::vector<float> block = analyzerBenchBlock();
    float* in = fftwf_alloc_real(block.size());
    fftwf_complex* out = fftwf_alloc_complex(block.size() / 2 + 1);
    const fftwf_plan plan = fftwf_plan_dft_r2c_1d(int(block.size()), in, out, FFTW_ESTIMATE);
    std::copy(block.begin(), block.end(), in);
    for (auto _ : state) {
        fftwf_execute(plan);
        benchmark::DoNotOptimize(out[1][0]);
        benchmark::ClobberMemory();
    }
    fftwf_destroy_plan(plan);
    fftwf_free(in);
    fftwf_free(out);
}
BENCHMARK(BM_FFTWRealTransform8192)->Unit(benchmark::kMicrosecond);

} // namespace
