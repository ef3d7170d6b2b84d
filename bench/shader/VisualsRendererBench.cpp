// The visuals renderer's work on the main thread in one frame besides drawing: draining eight part
// engines' played notes, releasing the due ones, stepping the driver and the beat lock, the song's next
// notes, looking for XY plots and art chains in eight part patches, and eight bindings (knobs, signals,
// loudness, onsets) applied. The engines are real and render offline between frames, four notes a
// frame; the program is cached, as it is after the first frames.
#include "SynthEngine/catalog/ModuleCatalog.h"
#include "app/visuals/BuiltInShader.h"
#include "app/visualsrender/VisualBindingsApply.h"
#include "app/visualsrender/VisualsRenderer.h"

#include <benchmark/benchmark.h>
#include <cmath>
#include <memory>

namespace {

using namespace vl;

class CachedCompiler final : public ShaderCompiling {
public:
    void compile(const std::string& source, std::function<void(ShaderCompileResult)> done) override {
        done(std::make_shared<const ShaderProgram>(ShaderProgram{source, "text"}));
    }
};

void BM_VisualsRendererFrame(benchmark::State& state) {
    std::vector<std::unique_ptr<SynthEngine>> engines;
    std::vector<SynthEngine*> parts;
    std::vector<const SynthEngine*> readers;
    const Patch sound = Patch::defaultPatch();
    std::vector<const Patch*> patches;
    for (int part = 0; part < 8; ++part) {
        engines.push_back(std::make_unique<SynthEngine>(256, 48000));
        engines.back()->load(sound);
        parts.push_back(engines.back().get());
        readers.push_back(engines.back().get());
        patches.push_back(&sound);
    }
    const EnginePortReadings readings(readers);
    Visual visual = BuiltInShader::find("arrivals")->visual();
    std::vector<VisualBinding> bindings;
    for (int i = 0; i < 8; ++i) {
        VisualBinding::Source source = VisualBinding::Loudness{};
        if (i % 4 == 1) source = VisualBinding::Knob{i % 8, "vca", "level"};
        if (i % 4 == 2) source = VisualBinding::Signal{i % 8, "vca", "out"};
        if (i % 4 == 3) source = VisualBinding::Track{i};
        bindings.push_back({source, i % 3, 0, 1, 0.2f});
    }
    visual = Visual(visual.shader(), visual.values(), visual.builtIn(), bindings);
    ClipScheduler::Pattern pattern;
    pattern.lengthTicks = 3840 * 4;
    for (int step = 0; step < 64; ++step)
        pattern.steps.push_back(
            {step * 240, ClipScheduler::Kind::noteOn, std::uint8_t(48 + step % 24), 0.8f, step % 8});

    ShaderPrograms programs;
    CachedCompiler compiler;
    VisualsRenderer renderer(programs, compiler, ModuleCatalog::shared());
    VisualsRenderer::Sources sources;
    sources.engines = parts;
    sources.readings = &readings;
    sources.patches = patches;
    sources.visual = &visual;
    sources.pattern = &pattern;
    sources.loudness = 0.4f;
    sources.clock = AudioClock{0, 0, 48000, 0.02};
    renderer.frame(sources); // the program cached
    std::int64_t frame = 0;
    for (auto _ : state) {
        state.PauseTiming();
        for (int n = 0; n < 4; ++n)
            engines[std::size_t(n)]->noteOnAt(std::uint8_t(50 + (frame + n) % 30), -1, 0.7f);
        for (auto& engine : engines) engine->renderOffline(800, 256);
        ++frame;
        sources.now = double(frame) / 60;
        sources.playhead =
            ClipPlayer::Status{true, std::fmod(frame * 0.0333, 16.0), frame * 800, 2.0 / 48000, 16, true};
        state.ResumeTiming();
        benchmark::DoNotOptimize(renderer.frame(sources));
    }
}
BENCHMARK(BM_VisualsRendererFrame)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
