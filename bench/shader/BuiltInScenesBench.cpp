// Each built-in visual drawing one 640 × 360 frame of the sample block on Mesa's software renderer,
// timed on the wall clock from the draw to the finished frame read back (run under xvfb-run with
// LIBGL_ALWAYS_SOFTWARE=1 and LP_NUM_THREADS=4). Without an X display nothing is measured.
#include "app/shader/gl/GlShaderRunner.h"
#include "app/visuals/BuiltInShader.h"

#include <QGuiApplication>
#include <benchmark/benchmark.h>
#include <memory>

namespace {

using namespace vl;

std::unique_ptr<GlShaderRunner> sceneRunner;

void BM_BuiltInSceneFrame(benchmark::State& state) {
    const BuiltInShader& entry = BuiltInShader::all()[std::size_t(state.range(0))];
    state.SetLabel(entry.id);
    if (!sceneRunner || sceneRunner->unavailable()) {
        state.SkipWithError("no OpenGL: run under xvfb-run");
        return;
    }
    if (auto error = sceneRunner->compile(entry.shader.source)) {
        state.SkipWithError(error->message.c_str());
        return;
    }
    VisualUniforms block = VisualUniforms::sample();
    std::vector<float> defaults;
    for (const VisualParam& param : entry.shader.params) defaults.push_back(param.defaultValue);
    block.setParams(defaults);
    block.aspect = 640.0f / 360.0f;
    sceneRunner->setUniforms(block);
    for (auto _ : state) {
        auto image = sceneRunner->render(640, 360);
        if (auto* error = std::get_if<ShaderError>(&image)) state.SkipWithError(error->message.c_str());
        benchmark::DoNotOptimize(image);
    }
}
BENCHMARK(BM_BuiltInSceneFrame)->DenseRange(0, 11)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char** argv) {
    std::unique_ptr<QGuiApplication> application;
    if (!qEnvironmentVariableIsEmpty("DISPLAY")) {
        qputenv("QT_QPA_PLATFORM", "xcb");
        application = std::make_unique<QGuiApplication>(argc, argv);
        sceneRunner = std::make_unique<GlShaderRunner>();
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    sceneRunner.reset();
    return 0;
}
