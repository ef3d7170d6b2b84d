// Sound designs: compiling the worked lead (the factory list compiles every design once, the song
// tools on every use), and the audition of every starter sound, rendered offline as the preview and
// the silence check render it. An audition's speed is reported as a real-time factor: seconds of
// audio rendered per second of wall time, on one core ("realtime"; at least 20 to keep a preview
// press prompt). The engine picks its runtime from SYNTHENGINE_RUNTIME when it is made, so each
// run sets it first.
#include "app/designs/Audition.h"
#include "app/designs/DesignedPatches.h"
#include "app/designs/FactoryDesigns.h"
#include "app/designs/SoundDesign.h"
#include "app/library/FactoryPatches.h"

#include "SynthEngine/bridge/SynthEngine.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

namespace {

vl::SoundDesign benchGlideLead() {
    using vl::SoundDesign;
    SoundDesign design;
    design.slug = "glide-lead";
    design.name = "Glide Lead";
    design.kind = vl::PatchKind::lead;
    design.play = SoundDesign::Play::legato;
    design.glide = 0.12f;
    design.oscillators = {{.wave = SoundDesign::Osc::Wave::saw},
                          {.wave = SoundDesign::Osc::Wave::saw, .fine = 7, .level = 0.8f}};
    design.filter = SoundDesign::Filter{.cutoff = 1800,
                                        .resonance = 0.3f,
                                        .envAmount = 1.5f,
                                        .envelope = SoundDesign::Envelope{0.01f, 0.4f, 0.4f, 0.3f},
                                        .ladder = true};
    design.amp = {0.01f, 0.2f, 0.85f, 0.2f};
    design.level = 0.4f;
    design.vibrato = SoundDesign::Wobble{0, 5.5f, 0.012f};
    design.effects.delay = SoundDesign::Effects::Delay{375, 0.35f, 0.2f};
    design.effects.reverb = SoundDesign::Effects::Reverb{0.5f, 0.5f, 0.18f};
    return design;
}

void BM_MakePatchGlideLead(benchmark::State& state) {
    const vl::SoundDesign design = benchGlideLead();
    for (auto _ : state) {
        vl::Patch patch = design.makePatch();
        benchmark::DoNotOptimize(patch);
    }
}
BENCHMARK(BM_MakePatchGlideLead)->Unit(benchmark::kMicrosecond);

void BM_RenderAudition(benchmark::State& state, const vl::Patch* patch, double rate, const char* runtime) {
    setenv("SYNTHENGINE_RUNTIME", runtime, 1);
    double audioSeconds = 0;
    for (auto _ : state) {
        const vl::StereoSamples samples = vl::renderAudition(*patch, std::nullopt, rate);
        audioSeconds += double(samples.left.size()) / rate;
        benchmark::DoNotOptimize(samples.left.data());
    }
    state.counters["realtime"] = benchmark::Counter(audioSeconds, benchmark::Counter::kIsRate);
    unsetenv("SYNTHENGINE_RUNTIME");
}

// The factory list built afresh and its 135 designs compiled: what the library's first use of the
// factory sounds costs (meant to stay under 20 ms).
void BM_BuildAndCompileFactoryDesigns(benchmark::State& state) {
    for (auto _ : state) {
        const std::vector<vl::SoundDesign> designs = vl::buildFactoryDesigns();
        std::vector<vl::Patch> patches;
        patches.reserve(designs.size());
        for (const vl::SoundDesign& design : designs) patches.push_back(design.makePatch());
        benchmark::DoNotOptimize(patches.data());
    }
}
BENCHMARK(BM_BuildAndCompileFactoryDesigns)->Unit(benchmark::kMillisecond);

// The audition of every factory design at 22,050 Hz (the silence check's rate), shared out over as
// many threads as the argument says, each with its own engines: wall time for all 135 (meant to stay
// under 30 s on two cores).
void BM_AuditionEveryFactoryDesign(benchmark::State& state) {
    const std::vector<vl::Patch>& patches = vl::designedPatches();
    const int threads = int(state.range(0));
    double audioSeconds = 0;
    for (auto _ : state) {
        std::atomic<std::size_t> next{0};
        std::atomic<std::int64_t> frames{0};
        std::vector<std::thread> workers;
        for (int t = 0; t < threads; ++t)
            workers.emplace_back([&] {
                for (std::size_t i = next++; i < patches.size(); i = next++)
                    frames += std::int64_t(vl::renderAudition(patches[i], std::nullopt, 22050).left.size());
            });
        for (std::thread& worker : workers) worker.join();
        audioSeconds += double(frames) / 22050;
    }
    state.counters["realtime"] = benchmark::Counter(audioSeconds, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_AuditionEveryFactoryDesign)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

// Registered from main: the starters are built from statics of other files, ready only then.
void registerAuditions() {
    for (const vl::Patch& patch : vl::starterPatches())
        for (const double rate : {22050.0, 48000.0})
            for (const char* runtime : {"lanes", "classic"})
                benchmark::RegisterBenchmark(("audition/" + patch.id + "/" + std::to_string(int(rate)) + "/" + runtime).c_str(),
                                             BM_RenderAudition, &patch, rate, runtime)
                    ->Unit(benchmark::kMillisecond)
                    ->UseRealTime();
}

} // namespace

int main(int argc, char** argv) {
    registerAuditions();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
