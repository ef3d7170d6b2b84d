// The face of a module of your own on screen, over the editing model on an audio host that is not
// started, in an offscreen window. Its 40 strip knobs (8 rows of 5) use 10 strips of 31 frames of
// 128 × 128 pixels, 4 knobs each, drawn at 64 points:
// - BM_FaceRepaint: the whole face painted once into a picture, knobs included, with the strips in
//   the shared cache ("decodes" counts pictures decoded per repaint: none);
// - BM_FaceStripsDecode: those 10 strips decoded and sliced once into a fresh cache, the work a
//   repaint would do without the cache. A repaint should take at most a tenth of it;
// - BM_FaceKnobDrag: one mouse move on one of those knobs, from the event to the cutoff written into
//   the sound and the engine, the face brought up to date and repainted ("facePaints" and
//   "knobPaints" count the face's and all knobs' repaints per move: only the turned knob repaints).
#include "../ViewBenchMain.h"
#include "app/audio/AudioHost.h"
#include "app/model/SynthModel.h"
#include "app/rack/FilmstripCache.h"
#include "app/rack/PanelFaceView.h"
#include "app/rack/PanelKnob.h"
#include "app/tests/FaceViewFixtures.h"
#include "platform/audio/NullAudioOutput.h"

#include <QApplication>
#include <QImage>
#include <QMouseEvent>
#include <benchmark/benchmark.h>
#include <memory>
#include <string>

namespace {

constexpr int faceBenchStrips = 10;
constexpr int faceBenchRows = 8;
constexpr int faceBenchColumns = 5;

std::vector<vl::PanelImage> faceBenchStripPictures() {
    std::vector<vl::PanelImage> strips;
    for (int i = 0; i < faceBenchStrips; ++i)
        strips.push_back(vltest::knobStrip(31, 128, i * 36, "Strip " + std::to_string(i)));
    return strips;
}

// A module of your own "bank" holding 40 filters, its face 8 rows of 5 strip knobs, each on the cutoff
// of a filter of its own.
vl::Patch faceBenchSound(const std::vector<vl::PanelImage>& strips) {
    using namespace vl::fixtures;
    std::vector<vl::PanelView> rows;
    for (int r = 0; r < faceBenchRows; ++r) {
        std::vector<vl::PanelView> knobs;
        for (int c = 0; c < faceBenchColumns; ++c) {
            const int i = r * faceBenchColumns + c;
            vl::PanelView control = vltest::faceControl("k" + std::to_string(i), vl::PanelView::Kind::knob,
                                                        {{"f" + std::to_string(i), "cutoff", 200, 2000}},
                                                        "Knob " + std::to_string(i));
            control.image = strips[std::size_t(i % faceBenchStrips)].id;
            knobs.push_back(std::move(control));
        }
        rows.push_back(hStack("row" + std::to_string(r), std::move(knobs)));
    }
    std::vector<vl::Patch::Node> filters;
    for (int i = 0; i < faceBenchRows * faceBenchColumns; ++i)
        filters.push_back(node("f" + std::to_string(i), "filter.svf@1"));
    vl::Patch::Node bank = group("bank", std::move(filters));
    bank.setName(std::string("Bank"));
    bank.editGroup()->panel = vStack("face", std::move(rows));
    bank.editGroup()->images = strips;
    vl::Patch sound = vl::Patch::defaultPatch();
    sound.nodes.push_back(std::move(bank));
    return sound;
}

struct FaceBench {
    std::vector<vl::PanelImage> strips = faceBenchStripPictures();
    std::unique_ptr<vl::AudioHost> host;
    std::unique_ptr<vl::SynthModel> model;
    std::unique_ptr<vl::PanelFaceView> view;

    FaceBench() {
        vl::AudioHost::Options options;
        options.output = std::make_unique<vl::NullAudioOutput>(48000);
        options.arguments = QStringList();
        host = std::make_unique<vl::AudioHost>(std::move(options));
        model = std::make_unique<vl::SynthModel>(*host, faceBenchSound(strips), nullptr);
        view = std::make_unique<vl::PanelFaceView>(*model, "bank");
        vl::harness::show(*view);
    }
};

void BM_FaceRepaint(benchmark::State& state) {
    FaceBench bench;
    QImage target(bench.view->size(), QImage::Format_ARGB32_Premultiplied);
    bench.view->render(&target); // the strips into the shared cache
    const std::size_t decodes = vl::FilmstripCache::shared().decodeCount();
    for (auto _ : state) {
        target.fill(Qt::transparent);
        bench.view->render(&target);
        benchmark::DoNotOptimize(target.constBits());
    }
    state.counters["knobs"] = double(faceBenchRows * faceBenchColumns);
    state.counters["decodes"] =
        double(vl::FilmstripCache::shared().decodeCount() - decodes) / double(state.iterations());
}
BENCHMARK(BM_FaceRepaint)->Unit(benchmark::kMicrosecond);

void BM_FaceKnobDrag(benchmark::State& state) {
    FaceBench bench;
    vl::KnobView* knob = bench.view->knob("k17");
    const QPointF centre = knob->dialRect().center();
    QMouseEvent press(QEvent::MouseButtonPress, centre, knob->mapToGlobal(centre), Qt::LeftButton,
                      Qt::LeftButton, {});
    QApplication::sendEvent(knob, &press);
    const auto knobPaints = [&bench] {
        int paints = 0;
        for (int i = 0; i < faceBenchRows * faceBenchColumns; ++i)
            paints += bench.view->knob("k" + std::to_string(i))->paintCount();
        return paints;
    };
    const int facePaints = bench.view->paintCount();
    const int paints = knobPaints();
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
    QMouseEvent release(QEvent::MouseButtonRelease, centre, knob->mapToGlobal(centre), Qt::LeftButton,
                        Qt::NoButton, {});
    QApplication::sendEvent(knob, &release);
    state.counters["facePaints"] = double(bench.view->paintCount() - facePaints) / double(state.iterations());
    state.counters["knobPaints"] = double(knobPaints() - paints) / double(state.iterations());
}
BENCHMARK(BM_FaceKnobDrag)->Unit(benchmark::kMicrosecond);

void BM_FaceStripsDecode(benchmark::State& state) {
    const std::vector<vl::PanelImage> strips = faceBenchStripPictures();
    for (auto _ : state) {
        vl::FilmstripCache fresh;
        for (const vl::PanelImage& strip : strips) benchmark::DoNotOptimize(fresh.frames(strip));
    }
    state.counters["strips"] = double(strips.size());
}
BENCHMARK(BM_FaceStripsDecode)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char** argv) {
    return vl::bench::runViewBenchmarks(argc, argv, "face_view_bench");
}
