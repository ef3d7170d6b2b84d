// Modules of your own on the rack, over the editing model on an audio host that is not started, in an
// offscreen window of 460 × 900 points:
// - BM_RackOpenLevel: opening "Big", a module of 40 modules of your own (each with a face of a title
//   and a knob), from the model's change to the level laid out and the window's frame painted
//   (then closed again, untimed; "painted" is 1 when the level's own card was painted every time).
//   One frame at 60 Hz is 16.7 ms;
// - BM_RackFaceKnobRepaint: one mouse move on the face knob of one of 40 module-of-your-own cards,
//   from the event to the sound changed and the rack's dirty region repainted ("cardPaints" counts the
//   cards repainted per move, "knobPaints" the face knobs: only the turned knob should repaint);
// - BM_RackFaceCardPaint: that one card painted alone into a picture, the yardstick for the move
//   (which should stay within twice this).
#include "../ViewBenchMain.h"
#include "app/audio/AudioHost.h"
#include "app/model/SynthModel.h"
#include "app/ownmodules/ModuleLevelView.h"
#include "app/ownmodules/ModuleOfYourOwnRow.h"
#include "app/rack/PanelFaceView.h"
#include "app/rack/PanelKnob.h"
#include "app/rack/RackView.h"
#include "app/tests/OwnModuleFixtures.h"
#include "platform/audio/NullAudioOutput.h"

#include <QApplication>
#include <QImage>
#include <QMouseEvent>
#include <benchmark/benchmark.h>
#include <memory>
#include <string>

namespace {

constexpr int benchModules = 40;

struct RackBench {
    std::unique_ptr<vl::AudioHost> host;
    std::unique_ptr<vl::SynthModel> model;
    std::unique_ptr<vl::RackView> rack;

    explicit RackBench(vl::Patch sound) {
        vl::registerModuleOfYourOwnViews();
        vl::AudioHost::Options options;
        options.output = std::make_unique<vl::NullAudioOutput>(48000);
        options.arguments = QStringList();
        host = std::make_unique<vl::AudioHost>(std::move(options));
        model = std::make_unique<vl::SynthModel>(*host, std::move(sound), nullptr);
        rack = std::make_unique<vl::RackView>(*model);
        vl::harness::show(*rack, {460, 900});
    }
    static void settle() {
        for (int i = 0; i < 2; ++i) QApplication::processEvents();
    }
};

void BM_RackOpenLevel(benchmark::State& state) {
    RackBench bench(vltest::manyModulesSound(benchModules));
    int cards = 0, paints = 0;
    for (auto _ : state) {
        // The change, the level made and laid out, and the window's next frame painted.
        bench.model->openModule("big");
        bench.settle();
        state.PauseTiming();
        auto* level = dynamic_cast<vl::ModuleLevelView*>(bench.rack->row("big"));
        cards = level != nullptr ? int(level->cardOrder().size()) : 0;
        paints += level != nullptr && level->ownCard()->paintCount() > 0 ? 1 : 0;
        bench.model->closeModule("big");
        bench.settle();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        state.ResumeTiming();
    }
    state.counters["cards"] = cards;
    state.counters["painted"] = double(paints) / double(state.iterations());
}
BENCHMARK(BM_RackOpenLevel)->Unit(benchmark::kMillisecond);

vl::ModuleOfYourOwnRow* card(RackBench& bench, const std::string& id) {
    return dynamic_cast<vl::ModuleOfYourOwnRow*>(bench.rack->row(id));
}

void BM_RackFaceKnobRepaint(benchmark::State& state) {
    RackBench bench(vltest::rackOfModules(benchModules));
    bench.rack->scrollToRow({"m3", false, false});
    bench.settle();
    vl::ModuleOfYourOwnRow* turned = card(bench, "m3");
    vl::KnobView* knob = turned->faceView()->knob("cut");
    const QPointF centre = knob->dialRect().center();
    QMouseEvent press(QEvent::MouseButtonPress, centre, knob->mapToGlobal(centre), Qt::LeftButton, Qt::LeftButton, {});
    QApplication::sendEvent(knob, &press);
    const auto paints = [&bench](bool knobs) {
        int count = 0;
        for (int i = 1; i <= benchModules; ++i) {
            vl::ModuleOfYourOwnRow* row = card(bench, "m" + std::to_string(i));
            count += knobs ? row->faceView()->knob("cut")->paintCount() : row->paintCount() + row->faceView()->paintCount();
        }
        return count;
    };
    bench.settle();
    const int cardPaints = paints(false), knobPaints = paints(true);
    int step = 0;
    for (auto _ : state) {
        const int i = step++;
        const double dy = -30.0 - 3.0 * (i / 20 % 2 == 0 ? i % 20 : 20 - i % 20);
        const QPointF at = centre + QPointF(0, dy);
        QMouseEvent move(QEvent::MouseMove, at, knob->mapToGlobal(at), Qt::NoButton, Qt::LeftButton, {});
        QApplication::sendEvent(knob, &move);
        QApplication::processEvents();
    }
    QMouseEvent release(QEvent::MouseButtonRelease, centre, knob->mapToGlobal(centre), Qt::LeftButton, Qt::NoButton, {});
    QApplication::sendEvent(knob, &release);
    state.counters["cardPaints"] = double(paints(false) - cardPaints) / double(state.iterations());
    state.counters["knobPaints"] = double(paints(true) - knobPaints) / double(state.iterations());
}
BENCHMARK(BM_RackFaceKnobRepaint)->Unit(benchmark::kMicrosecond);

void BM_RackFaceCardPaint(benchmark::State& state) {
    RackBench bench(vltest::rackOfModules(benchModules));
    vl::ModuleOfYourOwnRow* one = card(bench, "m3");
    QImage target(one->size(), QImage::Format_ARGB32_Premultiplied);
    for (auto _ : state) {
        target.fill(Qt::transparent);
        one->render(&target);
        benchmark::DoNotOptimize(target.constBits());
    }
}
BENCHMARK(BM_RackFaceCardPaint)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char** argv) {
    return vl::bench::runViewBenchmarks(argc, argv, "own_module_rack_bench");
}
