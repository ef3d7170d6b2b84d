// What the application does with a sound it opens, model by model, for sounds ten times apart in
// size, so that the time and memory per element can be compared across sizes (they must stay flat):
// - BM_OpenModel: SynthModel::open (the check, the trial load, the load into the selected part).
// - BM_RackModel: the rack's rows and every module card's knobs as the rack shows them (title,
//   scale, value, note, default).
// - BM_FlowModel: the flow canvas's state over the sound and its layout.
// - BM_CommandModel: the menu's enabled states and the modules a selection of every top-level module
//   would put inside a module of your own.
// - BM_Validation: the check of a sound before it may become the open sound.
// The sounds: a chain of amplifiers (4,000 and 40,000), modules of your own nested 10 and 40 levels
// deep (100 amplifiers a level), and one amplifier fed by parallel links (4,000 and 40,000).
// Counters: "elements" (modules and links at every depth), "ns/element" and "peak B/element" (the
// most the step held at once on the heap, per element). Times are wall time of one pass.
#include "../ViewBenchMain.h"
#include "SynthEngine/catalog/ModuleCatalog.h"
#include "app/audio/AudioHost.h"
#include "app/commands/CommandTable.h"
#include "app/flow/FlowCanvasState.h"
#include "app/model/PatchValidation.h"
#include "app/model/SynthModel.h"
#include "app/rack/CardKnobs.h"
#include "app/rack/RackState.h"
#include "platform/audio/NullAudioOutput.h"
#include "platform/foundation/MemorySettings.h"
#include "testsupport/AllocationTrap.h"
#include "testsupport/LoadShapes.h"

#include <benchmark/benchmark.h>
#include <chrono>
#include <functional>
#include <memory>
#include <string>

namespace {

using vl::Patch;

enum Shape : std::int64_t { chain, nested, parallel };

Patch soundOf(const benchmark::State& state) {
    const auto size = std::size_t(state.range(1));
    switch (Shape(state.range(0))) {
    case chain: return vl::testsupport::chainOf(size);
    case nested: return vl::testsupport::nested(int(size), 100);
    case parallel: return vl::testsupport::parallelLinks(size);
    }
    return {};
}

std::size_t elements(const std::vector<Patch::Node>& nodes, const std::vector<Patch::Link>& links) {
    std::size_t count = nodes.size() + links.size();
    for (const Patch::Node& node : nodes)
        if (node.group()) count += elements(node.group()->nodes, node.group()->links);
    return count;
}

// A model over a host on the null output that is never started, the sound opened.
struct Opened {
    std::unique_ptr<vl::AudioHost> host = [] {
        vl::AudioHost::Options options;
        options.output = std::make_unique<vl::NullAudioOutput>(48000);
        options.arguments = QStringList();
        return std::make_unique<vl::AudioHost>(std::move(options));
    }();
    vl::SynthModel model{*host, Patch::defaultPatch(), nullptr};
    explicit Opened(const Patch& sound) { model.open(sound); }
};

// Times one pass of step a run, and reports its time and peak heap per element.
void measure(benchmark::State& state, const Patch& sound, const std::function<void()>& step) {
    const double count = double(elements(sound.nodes, sound.links));
    double peak = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        {
            const vltest::AllocationTrap trap;
            step();
            peak = double(trap.peakBytes());
        }
        state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    state.counters["elements"] = count;
    state.counters["ns/element"] =
        benchmark::Counter(count, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
    state.counters["peak B/element"] = peak / count;
}

void BM_OpenModel(benchmark::State& state) {
    const Patch sound = soundOf(state);
    Opened opened(Patch::defaultPatch());
    bool big = false;
    // Between the default sound and this one, so that every pass opens a different sound.
    measure(state, sound, [&] {
        opened.model.open(big ? Patch::defaultPatch() : sound);
        big = !big;
    });
}

void BM_RackModel(benchmark::State& state) {
    const Patch sound = soundOf(state);
    Opened opened(sound);
    const vl::ModuleCatalog& catalog = vl::ModuleCatalog::shared();
    measure(state, sound, [&] {
        vl::RackState rack(opened.model);
        benchmark::DoNotOptimize(rack.topCard());
        for (const vl::RackRow& row : rack.rows()) {
            if (row.kind != vl::RackRow::Kind::module) continue;
            const Patch::Node* node = opened.model.node(row.id);
            for (const vl::ModuleCatalog::Param* param : vl::knobParams(*catalog.module(node->type)))
                benchmark::DoNotOptimize(vl::cardKnobLook(opened.model, *node, *param));
        }
    });
}

void BM_FlowModel(benchmark::State& state) {
    const Patch sound = soundOf(state);
    Opened opened(sound);
    vl::MemorySettings settings;
    measure(state, sound, [&] {
        vl::FlowCanvasState::Inputs inputs;
        inputs.patch = opened.model.patch();
        vl::FlowCanvasState canvas(std::move(inputs), settings);
        benchmark::DoNotOptimize(canvas.layout().nodes.size());
    });
}

void BM_CommandModel(benchmark::State& state) {
    const Patch sound = soundOf(state);
    Opened opened(sound);
    std::vector<std::string> everything;
    for (const Patch::Node& node : opened.model.patch().nodes) everything.push_back(node.id.str());
    measure(state, sound, [&] {
        benchmark::DoNotOptimize(vl::commandInputs(opened.model, vl::CommandLessonPhase::none, false));
        benchmark::DoNotOptimize(vl::modulesToPutInside(opened.model.patch(), everything, std::nullopt));
    });
}

void BM_Validation(benchmark::State& state) {
    const Patch sound = soundOf(state);
    measure(state, sound, [&] { benchmark::DoNotOptimize(vl::validatePatch(sound, vl::ModuleCatalog::shared())); });
}

void sizes(benchmark::internal::Benchmark* bench) {
    bench->ArgNames({"shape", "size"});
    bench->Args({chain, 4000})->Args({chain, 40000});
    bench->Args({nested, 10})->Args({nested, 40});
    bench->Args({parallel, 4000})->Args({parallel, 40000});
    bench->UseManualTime()->Iterations(2)->Unit(benchmark::kMillisecond);
}

BENCHMARK(BM_OpenModel)->Apply(sizes);
BENCHMARK(BM_RackModel)->Apply(sizes);
BENCHMARK(BM_FlowModel)->Apply(sizes);
BENCHMARK(BM_CommandModel)->Apply(sizes);
BENCHMARK(BM_Validation)->Apply(sizes);

} // namespace

int main(int argc, char** argv) { return vl::bench::runViewBenchmarks(argc, argv, "open_sound_bench"); }
