// The rack on screen, over the editing model on an audio host that is not started, in an offscreen
// window:
// - BM_KnobDrag: one mouse move on a knob of a 60-module rack, from the event to the new value in the
//   sound and the knob repainted (the posted paint processed); "rowsMade" counts cards made during
//   the run (none: cards are updated in place), "paints" the knob's repaints per move.
// - BM_RackUpdate: a change of the sound that touches every one of 60 modules (one setting each),
//   from the model's notice to every card brought up to date and the visible ones repainted.
#include "../ViewBenchMain.h"
#include "app/audio/AudioHost.h"
#include "app/model/SynthModel.h"
#include "app/rack/KnobView.h"
#include "app/rack/ModuleCardView.h"
#include "app/rack/RackView.h"
#include "app/ui/UiHarness.h"
#include "platform/audio/NullAudioOutput.h"

#include <QApplication>
#include <QMouseEvent>
#include <benchmark/benchmark.h>
#include <cstdio>
#include <memory>
#include <string>

namespace {

// The default voice and unwired filters and oscillators up to `modules` modules.
vl::Patch rackOf(int modules) {
    vl::Patch sound = vl::Patch::defaultPatch();
    std::int64_t order = 0;
    for (auto& node : sound.nodes) node.rack.order = order++;
    for (int i = int(sound.nodes.size()); i < modules; ++i) {
        vl::Patch::Node node;
        const bool filter = i % 2 == 0;
        node.id = (filter ? "filter" : "sine") + std::to_string(i);
        node.type = filter ? "filter.svf@1" : "osc.sine@1";
        node.rack.order = order++;
        sound.nodes.push_back(std::move(node));
    }
    return sound;
}

struct Rack {
    std::unique_ptr<vl::AudioHost> host;
    std::unique_ptr<vl::SynthModel> model;
    std::unique_ptr<vl::RackView> view;

    explicit Rack(int modules) {
        vl::AudioHost::Options options;
        options.output = std::make_unique<vl::NullAudioOutput>(48000);
        options.arguments = QStringList();
        host = std::make_unique<vl::AudioHost>(std::move(options));
        model = std::make_unique<vl::SynthModel>(*host, rackOf(modules), nullptr);
        view = std::make_unique<vl::RackView>(*model);
        vl::harness::show(*view, {440, 900});
    }
};

void BM_KnobDrag(benchmark::State& state) {
    Rack rack(60);
    const std::string node = "filter30";
    rack.view->scrollToRow({node, true, false});
    QApplication::processEvents();
    vl::KnobView* knob = rack.view->knob(node, "cutoff");
    const QPointF centre = knob->dialRect().center();
    QMouseEvent press(QEvent::MouseButtonPress, centre, knob->mapToGlobal(centre), Qt::LeftButton, Qt::LeftButton, {});
    QApplication::sendEvent(knob, &press);
    const int made = rack.view->rowsMade();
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
    state.counters["rowsMade"] = rack.view->rowsMade() - made;
    state.counters["paints"] = double(knob->paintCount() - paints) / double(state.iterations());
}
BENCHMARK(BM_KnobDrag)->Unit(benchmark::kMicrosecond);

void BM_RackUpdate(benchmark::State& state) {
    Rack rack(60);
    // Two versions of the sound that differ in one setting of every module.
    vl::Patch a = rack.model->patch(), b = a;
    for (auto& node : b.nodes) {
        const auto* module = vl::ModuleCatalog::shared().module(node.type);
        if (module == nullptr || module->params.empty()) continue;
        const auto& param = module->params.front();
        node.params[param.name] = param.min + (param.max - param.min) * 0.37f;
    }
    const int made = rack.view->rowsMade();
    bool flip = false;
    for (auto _ : state) {
        rack.model->setPatch((flip = !flip) ? b : a);
        QApplication::processEvents();
    }
    state.counters["rowsMade"] = rack.view->rowsMade() - made;
    state.counters["cards"] = double(rack.view->rowOrder().size());
}
BENCHMARK(BM_RackUpdate)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char** argv) { return vl::bench::runViewBenchmarks(argc, argv, "rack_view_bench"); }
