// The flow canvas at work on a large sound: 200 modules and 400 wires, every wire at level 0.5.
// - BM_CanvasPaint paints the whole canvas at 1920 × 1080 as a frame does: steady (the pictures of the
//   grid and the cards kept, the wires drawn afresh); after a change of zoom while the view moves (the
//   grid drawn, the pictures of the cards and still wires shown scaled); and after a change of zoom
//   once the view has rested (everything drawn sharp); plain at the fitted scale and typed at scale 2.
// - BM_HitTests: the nearest port to a point (hover), and a tap's wire search over every wire.
// - BM_ReadWireLevels: one read of every wire's level from a model's running engine.
// - BM_AccessibleElements: what assistive technology reads of the canvas, on a chain of 1,000 and of
//   10,000 modules (with their ports in editing mode): the time per module stays.
// - BM_DropRoles: the role of every input while an output is armed, on the same chains.
// - BM_WireDrag: one mouse move of a wire dragged from an output in editing mode (drop roles kept per
//   armed output, the snap target, the preview) and the frame it paints.
#include "app/audio/AudioHost.h"
#include "app/flow/FlowCanvasWidget.h"
#include "app/flow/FlowMeters.h"
#include "app/model/SynthModel.h"
#include "app/ui/UiHarness.h"
#include "bench/support/ModelFixture.h"
#include "platform/foundation/ManualClock.h"
#include "platform/foundation/MemorySettings.h"
#include "platform/foundation/SettingsKeys.h"
#include "synthengine.h"
#include "testsupport/SyntheticSound.h"

#include <QApplication>
#include <QImage>
#include <QPainter>
#include <QSettings>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

#include <array>
#include <cstdio>

namespace {

using vl::FlowCanvasState;
using vl::Patch;
using vl::testsupport::amplifierChain;

// 200 made-up modules, their links repeated under new ids up to 400 wires.
Patch largeSound() {
    Patch sound = vl::testsupport::syntheticSound(200, 20);
    const std::size_t made = sound.links.size();
    for (std::size_t i = 0; sound.links.size() < 400; ++i) {
        Patch::Link copy = sound.links[i % made];
        copy.id = "copy" + std::to_string(i);
        sound.links.push_back(copy);
    }
    return sound;
}

struct Canvas {
    vl::ManualClock clock;
    vl::FrameTicker ticker{clock};
    vl::MemorySettings settings;
    std::unique_ptr<vl::FlowCanvasWidget> widget;
    QImage frame{1920, 1080, QImage::Format_ARGB32_Premultiplied};

    explicit Canvas(bool typed, bool editing = false) {
        FlowCanvasState::Inputs inputs;
        if (editing) inputs.editor = vl::FlowEditor{};
        inputs.patch = largeSound();
        for (const auto& link : inputs.patch.links) inputs.activity[link.id.str()] = 0.5;
        settings.set(vl::SettingsKey::wireTypes, typed);
        widget = std::make_unique<vl::FlowCanvasWidget>(std::move(inputs), settings, nullptr, ticker);
        widget->resize(1920, 1080);
        widget->state().resize({1920, 1080});
        if (typed) widget->state().setView(2, {-600, -400});
    }
    void paint(double seconds) {
        QPainter painter(&frame);
        widget->paintCanvas(painter, seconds);
    }
};

// Arguments: typed (0, 1), a zoom change before every frame (0 none, 1 while moving, 2 then rested).
void BM_CanvasPaint(benchmark::State& state) {
    Canvas canvas(state.range(0) != 0);
    const bool zooming = state.range(1) != 0, rested = state.range(1) == 2;
    vl::FlowCanvasState& view = canvas.widget->state();
    canvas.paint(0);
    double seconds = 0;
    int step = 0;
    for (auto _ : state) {
        if (zooming) view.zoomBy(++step % 2 == 0 ? 1.01 : 1 / 1.01, {960, 540});
        if (rested) canvas.clock.advance(FlowCanvasState::viewRest);
        canvas.paint(seconds += 1.0 / 30);
    }
    state.counters["modules"] = double(view.layout().nodes.size());
    state.counters["wires"] = double(view.layout().links.size());
    state.counters["scale"] = view.scale();
}
BENCHMARK(BM_CanvasPaint)
    ->ArgNames({"typed", "zoom"})
    ->Args({0, 0})
    ->Args({0, 1})
    ->Args({0, 2})
    ->Args({1, 0})
    ->Args({1, 1})
    ->Args({1, 2})
    ->Unit(benchmark::kMillisecond);

// Arguments: typed (0, 1). The wire's end moves over the modules to the right of the output, snapping
// to inputs on its way.
void BM_WireDrag(benchmark::State& state) {
    Canvas canvas(state.range(0) != 0, true);
    vl::FlowCanvasState& view = canvas.widget->state();
    view.setEditing(true);
    const vl::FlowLayout& layout = view.layout();
    // An output in the middle of the sound, and the inputs to the right of it to pass over.
    const vl::FlowLayout::NodeBox& from = layout.nodes[layout.nodes.size() / 2];
    const vl::FlowPoint start = from.outputs.front().position;
    std::vector<vl::FlowPoint> path;
    for (const auto& box : layout.nodes)
        for (const auto& input : box.inputs)
            if (input.position.x > start.x && path.size() < 64) path.push_back({input.position.x - 4, input.position.y + 3});
    for (std::size_t i = 0, n = path.size(); i < n; ++i) path.push_back({(path[i].x + start.x) / 2, path[i].y + 40});
    vl::WiringController& wiring = canvas.widget->wiring();
    if (!wiring.pressBegan(start)) {
        state.SkipWithError("no port at the output");
        return;
    }
    wiring.pressMoved({start.x + 20, start.y + 20});
    canvas.paint(0);
    std::size_t i = 0, snapped = 0;
    double seconds = 0;
    for (auto _ : state) {
        wiring.pressMoved(path[i++ % path.size()]);
        if (view.snapTarget()) ++snapped;
        canvas.paint(seconds += 1.0 / 60);
    }
    state.counters["modules"] = double(layout.nodes.size());
    state.counters["snapped"] = benchmark::Counter(double(snapped), benchmark::Counter::kAvgIterations);
    state.counters["scale"] = view.scale();
}
BENCHMARK(BM_WireDrag)->ArgName("typed")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// Arguments: 0 the nearest port within the hover radius, 1 a tap's wire search.
void BM_HitTests(benchmark::State& state) {
    const vl::FlowLayout layout(largeSound());
    std::size_t samples = 0;
    for (const auto& link : layout.links) samples += 25 * link.segments.size();
    const double w = layout.size.width, h = layout.size.height;
    int i = 0;
    for (auto _ : state) {
        // Points spread over the drawing.
        const vl::FlowPoint point{std::fmod(i * 97.3, w), std::fmod(i * 61.7, h)};
        ++i;
        if (state.range(0) == 0)
            benchmark::DoNotOptimize(FlowCanvasState::nearestPort(layout, point, FlowCanvasState::hoverRadius));
        else
            benchmark::DoNotOptimize(FlowCanvasState::nearestWire(layout, point));
    }
    state.counters["wires"] = double(layout.links.size());
    state.counters["samples"] = double(samples);
}
BENCHMARK(BM_HitTests)->ArgName("tap")->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

// Arguments: amplifiers in the chain (1,000 and 10,000), editing (0, 1: every port is an element
// too). What assistive technology reads of the canvas: every module with its connection summary and,
// in editing mode, every port with its explanation.
void BM_AccessibleElements(benchmark::State& state) {
    vl::ManualClock clock;
    vl::FrameTicker ticker{clock};
    vl::MemorySettings settings;
    FlowCanvasState::Inputs inputs;
    inputs.patch = amplifierChain(int(state.range(0)));
    inputs.editor = vl::FlowEditor{};
    vl::FlowCanvasWidget canvas(std::move(inputs), settings, nullptr, ticker);
    canvas.state().setEditing(state.range(1) != 0);
    std::size_t elements = 0;
    for (auto _ : state) elements = canvas.accessibleElements().size();
    state.counters["modules"] = double(canvas.state().layout().nodes.size());
    state.counters["elements"] = double(elements);
    state.counters["perModule"] =
        benchmark::Counter(double(canvas.state().layout().nodes.size()),
                           benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_AccessibleElements)
    ->ArgNames({"amplifiers", "editing"})
    ->Args({1000, 0})
    ->Args({10000, 0})
    ->Args({1000, 1})
    ->Args({10000, 1})
    ->Unit(benchmark::kMillisecond);

// Arguments: amplifiers in the chain (1,000 and 10,000). The role of every input while an output is
// armed in editing mode (the whole check of each wire), worked out anew: two outputs armed in turn.
void BM_DropRoles(benchmark::State& state) {
    vl::ManualClock clock;
    vl::FrameTicker ticker{clock};
    vl::MemorySettings settings;
    FlowCanvasState::Inputs inputs;
    inputs.patch = amplifierChain(int(state.range(0)));
    inputs.editor = vl::FlowEditor{};
    FlowCanvasState canvas(std::move(inputs), settings, ticker);
    canvas.setEditing(true);
    int turn = 0;
    std::size_t roles = 0;
    for (auto _ : state) {
        canvas.setArmed(Patch::Link::Endpoint{++turn % 2 == 0 ? "a1" : "a2", "out"});
        roles = canvas.dragRoles().size();
    }
    state.counters["modules"] = double(canvas.layout().nodes.size());
    state.counters["roles"] = double(roles);
    state.counters["perModule"] =
        benchmark::Counter(double(canvas.layout().nodes.size()),
                           benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_DropRoles)->ArgName("amplifiers")->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

// The default voice with 200 sines more, each fed by the phasor and feeding the amplifier: 407 wires
// that the engine plays, with a note sounding.
Patch playedSound() {
    Patch sound = Patch::defaultPatch();
    for (int i = 0; i < 200; ++i) {
        const std::string id = "s" + std::to_string(i);
        Patch::Node node;
        node.id = id;
        node.type = "osc.sine@1";
        sound.nodes.push_back(node);
        sound.links.push_back({"p" + std::to_string(i), {"phasor", "out"}, {id, "phase"}});
        sound.links.push_back({"a" + std::to_string(i), {id, "out"}, {"vca", "in"}});
    }
    return sound;
}

void BM_ReadWireLevels(benchmark::State& state) {
    QTemporaryDir folder;
    QSettings settings(folder.filePath("settings.ini"), QSettings::IniFormat);
    vl::AudioHost host(vlbench::nullHostOptions(settings));
    vl::ManualClock clock;
    vl::SynthModel model(host, playedSound(), nullptr, clock);
    host.engine()->noteOn(60, 1);
    std::array<float, 64> left{}, right{};
    for (int buffer = 0; buffer < 4; ++buffer)
        se_engine_render(host.engine()->handle(), left.data(), right.data(), 64);
    const Patch shown = model.patch();
    const bool readings = state.range(0) != 0;
    for (auto _ : state) benchmark::DoNotOptimize(vl::readWireLevels(model, shown, readings));
    const vl::FlowLevels levels = vl::readWireLevels(model, shown, true);
    state.counters["wires"] = double(shown.links.size());
    state.counters["published"] = double(levels.readings.size());
}
BENCHMARK(BM_ReadWireLevels)->ArgName("readings")->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

} // namespace

// Fonts and painting need a Qt application; no window is shown.
int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    if (const QString problem = vl::harness::prepareApplication(); !problem.isEmpty()) {
        std::fprintf(stderr, "flow_canvas_bench: %s\n", qPrintable(problem));
        return 1;
    }
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
