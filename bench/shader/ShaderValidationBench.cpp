// What checking a scene costs beside compiling it: the validator on a scene of nearly 12 KiB (the
// largest it accepts), and Mesa compiling the same scene behind the interface, linking it and drawing
// one pixel (llvmpipe builds its machine code at the first draw), with Mesa's shader cache off. The GL
// benchmark needs an X display with GLX (run under xvfb-run); without one only the validator is
// measured.
#include "app/shader/ShaderValidator.h"
#include "app/shader/gl/GlShaderRunner.h"

#include <QGuiApplication>
#include <benchmark/benchmark.h>
#include <memory>
#include <string>

namespace {

using namespace vl;

// Layers of noise, shapes and note colours, one function each, until the scene is nearly 12 KiB.
std::string largeScene() {
    std::string helpers, sum;
    const std::string tail =
        "vec4 scene(vec2 uv, Uniforms u) {\n    vec2 p = centeredUV(uv, u);\n    vec3 c = vec3(0.0);\n";
    const std::string end = "    return vec4(toneMap(c), 1.0);\n}\n";
    for (int k = 0;; ++k) {
        const std::string n = std::to_string(k);
        std::string layer = "vec3 layer" + n +
                            "(vec2 p, Uniforms u) {\n"
                            "    vec2 q = rotate2D(u.time * 0.1 + " +
                            n + ".0 * 0.37) * p * (1.0 + " + n +
                            ".0 * 0.15);\n"
                            "    float d = sdCircle(q - vec2(0.2, -0.1), 0.3 + 0.1 * u.notes[" +
                            std::to_string(k % 8) +
                            "].y);\n"
                            "    float n = fbm(q * 2.0 + vec2(float(" +
                            n +
                            "), u.beat), 3);\n"
                            "    vec3 tint = palette(n + u.params[" +
                            std::to_string(k % 8) + "] + " + n +
                            ".0 * 0.1);\n"
                            "    return tint * smoothstep(0.02, 0.0, d) * (0.5 + 0.5 * u.signals[" +
                            std::to_string(k % 8) +
                            "]);\n"
                            "}\n";
        const std::string call = "    c += layer" + n + "(p, u);\n";
        if (helpers.size() + layer.size() + sum.size() + call.size() + tail.size() + end.size() >
            ShaderValidator::maxBytes)
            break;
        helpers += layer;
        sum += call;
    }
    return helpers + tail + sum + end;
}

void BM_ValidateLargeScene(benchmark::State& state) {
    const std::string scene = largeScene();
    if (!ShaderValidator::validate(scene).empty()) state.SkipWithError("the scene does not validate");
    for (auto _ : state) benchmark::DoNotOptimize(ShaderValidator::validate(scene));
    state.counters["bytes"] = static_cast<double>(scene.size());
}
BENCHMARK(BM_ValidateLargeScene)->Unit(benchmark::kMicrosecond);

std::unique_ptr<GlShaderRunner> runner;

void BM_MesaCompileLargeScene(benchmark::State& state) {
    if (!runner || runner->unavailable()) {
        state.SkipWithError("no OpenGL: run under xvfb-run");
        return;
    }
    const std::string scene = largeScene();
    int run = 0;
    for (auto _ : state) {
        // A different text each time (a comment at the end), so that no cache of Mesa's answers.
        if (auto error = runner->compile(scene + "// " + std::to_string(run++) + "\n"))
            state.SkipWithError(error->message.c_str());
    }
    state.SetLabel(runner->renderer());
}
BENCHMARK(BM_MesaCompileLargeScene)->Unit(benchmark::kMillisecond)->Iterations(5);

} // namespace

int main(int argc, char** argv) {
    std::unique_ptr<QGuiApplication> application;
    if (!qEnvironmentVariableIsEmpty("DISPLAY")) {
        qputenv("QT_QPA_PLATFORM", "xcb");
        qputenv("MESA_SHADER_CACHE_DISABLE", "true"); // compile, rather than read a compile of an earlier run
        application = std::make_unique<QGuiApplication>(argc, argv);
        runner = std::make_unique<GlShaderRunner>();
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    runner.reset();
    return 0;
}
