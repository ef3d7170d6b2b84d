// The visuals window on screen, over the editing model on an audio host that is not started, in an
// offscreen window:
// - BM_VisualKnobDrag: one mouse move on a knob of the visuals window's panel, from the event to the
//   new value in the model's visual, the title and every knob brought up to date and the knob
//   repainted (the posted paint processed); "knobsMade" counts knobs made during the run (none: the
//   panel updates its knobs in place), "paints" the knob's repaints per move.
#include "../ViewBenchMain.h"
#include "app/audio/AudioHost.h"
#include "app/model/SynthModel.h"
#include "app/rack/KnobView.h"
#include "app/ui/UiHarness.h"
#include "app/visualswindow/VisualsWindow.h"
#include "platform/audio/NullAudioOutput.h"

#include <QApplication>
#include <QMouseEvent>
#include <QToolButton>
#include <benchmark/benchmark.h>
#include <cstdio>
#include <memory>

namespace {

// A shader of eight knobs, the most a visual has.
vl::Visual eightKnobs() {
    vl::VisualShader shader{"Bench", "float4 scene() { return 0; }", {}};
    for (int i = 0; i < 8; ++i) shader.params.push_back({"Knob " + std::to_string(i), 0, float(i + 1), 0.5f});
    return vl::Visual(shader);
}

void BM_VisualKnobDrag(benchmark::State& state) {
    vl::AudioHost::Options options;
    options.output = std::make_unique<vl::NullAudioOutput>(48000);
    options.arguments = QStringList();
    vl::AudioHost host(std::move(options));
    vl::SynthModel model(host, vl::Patch::defaultPatch(), nullptr);
    model.setVisual(eightKnobs(), "Bench");
    vl::VisualsWindow window(model);
    vl::harness::show(window, {900, 520});
    window.knobsToggle().click();
    QApplication::processEvents();
    const std::vector<vl::KnobView*> before = window.knobs();
    vl::KnobView* knob = before.at(3);
    const QPointF centre = knob->dialRect().center();
    QMouseEvent press(QEvent::MouseButtonPress, centre, knob->mapToGlobal(centre), Qt::LeftButton, Qt::LeftButton, {});
    QApplication::sendEvent(knob, &press);
    const int paints = knob->paintCount();
    int step = 0;
    for (auto _ : state) {
        // Up and down over 60 points, so that the value always changes.
        const int i = step++;
        const double dy = -30.0 - 3.0 * (i / 20 % 2 == 0 ? i % 20 : 20 - i % 20);
        const QPointF at = centre + QPointF(0, dy);
        QMouseEvent move(QEvent::MouseMove, at, knob->mapToGlobal(at), Qt::NoButton, Qt::LeftButton, {});
        QApplication::sendEvent(knob, &move);
        QApplication::processEvents();
    }
    QMouseEvent release(QEvent::MouseButtonRelease, centre, knob->mapToGlobal(centre), Qt::LeftButton, Qt::NoButton, {});
    QApplication::sendEvent(knob, &release);
    state.counters["knobsMade"] = window.knobs() == before ? 0 : double(window.knobs().size());
    state.counters["paints"] = double(knob->paintCount() - paints) / double(state.iterations());
}
BENCHMARK(BM_VisualKnobDrag)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char** argv) { return vl::bench::runViewBenchmarks(argc, argv, "visuals_window_bench"); }
