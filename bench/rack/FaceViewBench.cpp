// The face of a module of your own on screen, over the editing model on an audio host that is not
// started, in an offscreen window. Its 40 strip knobs (8 rows of 5) use 10 strips of 31 frames of
// 128 × 128 pixels, 4 knobs each, drawn at 64 points:
// - BM_FaceRepaint: the whole face painted once into a picture, knobs included, with the strips in
//   the shared cache ("decodes" counts pictures decoded per repaint: none);
// - BM_FaceStripsDecode: those 10 strips decoded and sliced once into a fresh cache, the work a
//   repaint would do without the cache. A repaint should take at most a tenth of it.
#include "../ViewBenchMain.h"
#include "app/audio/AudioHost.h"
#include "app/model/SynthModel.h"
#include "app/rack/FilmstripCache.h"
#include "app/rack/PanelFaceView.h"
#include "app/tests/FaceViewFixtures.h"
#include "platform/audio/NullAudioOutput.h"

#include <QApplication>
#include <QImage>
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

// A module of your own "bank" holding a filter, its face 8 rows of 5 strip knobs on the cutoff.
vl::Patch faceBenchSound(const std::vector<vl::PanelImage>& strips) {
    using namespace vl::fixtures;
    std::vector<vl::PanelView> rows;
    for (int r = 0; r < faceBenchRows; ++r) {
        std::vector<vl::PanelView> knobs;
        for (int c = 0; c < faceBenchColumns; ++c) {
            const int i = r * faceBenchColumns + c;
            vl::PanelView control = vltest::faceControl("k" + std::to_string(i), vl::PanelView::Kind::knob,
                                                        {{"filter", "cutoff", 200, 2000}}, "Knob " + std::to_string(i));
            control.image = strips[std::size_t(i % faceBenchStrips)].id;
            knobs.push_back(std::move(control));
        }
        rows.push_back(hStack("row" + std::to_string(r), std::move(knobs)));
    }
    vl::Patch::Node bank = group("bank", {node("filter", "filter.svf@1")});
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

int main(int argc, char** argv) { return vl::bench::runViewBenchmarks(argc, argv, "face_view_bench"); }
