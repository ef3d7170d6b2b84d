// The XY plots: the CPU upsampling of a full frame (4,096 points to 32,769), and one 1000 × 1000 plot
// drawn with 800 and with 4,096 points a frame, glow and paint, on Mesa's software renderer (run under
// xvfb-run with LIBGL_ALWAYS_SOFTWARE=1 and LP_NUM_THREADS=4): milliseconds a frame, from the draw to
// the finished frame, after the adaptive render scale has settled over 300 frames; the counter
// "scale" is where it settled. Without an X display the GL benchmarks are skipped.
#include "app/xyplot/XYFramePlan.h"
#include "app/xyplot/tests/XYGlFixture.h"

#include <QGuiApplication>
#include <benchmark/benchmark.h>
#include <cmath>
#include <memory>

namespace {

using namespace vl;

// A Lissajous knot, continuing from sample `start`.
XYFrame knotFrame(std::int64_t start, std::size_t points, bool paint) {
    XYFrame frame;
    frame.node = "plot";
    frame.continuous = start > 0;
    frame.sampleRate = 48000;
    frame.settings.width = paint ? 0.65f : 0.15f;
    if (paint) {
        frame.settings.blend = XYSettings::Blend::paint;
        frame.settings.symmetry = 6;
        frame.settings.mirror = true;
        frame.settings.hue = 0.8f;
        frame.settings.feedback = 0.975f;
    }
    for (std::size_t i = 0; i < points; ++i) {
        const double t = double(start + std::int64_t(i)) / 48000;
        frame.samples.push_back({float(0.7 * std::sin(2 * M_PI * 110 * t)),
                                 float(0.7 * std::sin(2 * M_PI * 165.3 * t)),
                                 float(0.3 * std::sin(2 * M_PI * 55 * t)), 0.9f});
    }
    return frame;
}

void BM_XYUpsample(benchmark::State& state) {
    XYPlotState plot;
    const XYFramePlan plan = planFrame(knotFrame(0, 4096, false), plot, 1000, 1000, 1.0 / 60);
    std::vector<XYFrame::Point> out(plan.upsampled);
    for (auto _ : state) {
        xyUpsample(plan.uploaded, plan.newPoints, out);
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * std::int64_t(plan.upsampled));
}
BENCHMARK(BM_XYUpsample)->Unit(benchmark::kMicrosecond);

std::unique_ptr<xytest::GlTarget> target;

void BM_XYPlotFrame(benchmark::State& state) {
    const auto points = std::size_t(state.range(0));
    const bool paint = state.range(1) != 0;
    state.SetLabel(std::string(paint ? "paint" : "glow") + ", " + std::to_string(points) + " points");
    if (!target || !target->ready()) {
        state.SkipWithError("no OpenGL: run under xvfb-run");
        return;
    }
    std::unique_ptr<XYScreenRenderer> screen = XYScreenRenderer::create(target->gl());
    if (!screen) {
        state.SkipWithError("the plot's GPU objects could not be made");
        return;
    }
    std::int64_t sample = 0;
    const auto frame = [&] {
        screen->draw({{"0/plot", knotFrame(sample, points, paint)}}, target->target(), 1.0 / 60);
        screen->finish();
        sample += std::int64_t(points);
    };
    for (int settle = 0; settle < 300; ++settle) frame();
    for (auto _ : state) frame();
    state.counters["scale"] = screen->renderer("0/plot")->state().renderScale;
    state.counters["gpu_ms"] = screen->renderer("0/plot")->timer().seconds() * 1000;
}
BENCHMARK(BM_XYPlotFrame)
    ->Args({800, 0})
    ->Args({4096, 0})
    ->Args({800, 1})
    ->Args({4096, 1})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(60);

} // namespace

int main(int argc, char** argv) {
    std::unique_ptr<QGuiApplication> application;
    if (!qEnvironmentVariableIsEmpty("DISPLAY")) {
        qputenv("QT_QPA_PLATFORM", "xcb");
        application = std::make_unique<QGuiApplication>(argc, argv);
        target = std::make_unique<xytest::GlTarget>(1000, 1000);
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    target.reset();
    return 0;
}
