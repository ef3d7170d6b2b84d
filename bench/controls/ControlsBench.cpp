// Control sets and the strip library:
// - BM_ControlLibraryLoad: a library folder of 20 sets at the size limit (each five knob strips of
//   2048 × 8192 pixels, 4 frames, at 1.5 MB and one of 1024 × 4096 at 512 KB: 8 MB of pictures, about 11.2 MB of
//   file) read and checked whole, as at launch; no pixel is decoded;
// - BM_ControlPicturesDecode: the pictures of those 20 sets decoded once, the work a library that
//   decoded its pictures would do. Loading should take at most a twentieth of it ("ratio" in
//   BM_ControlLibraryLoad's counters is measured once in the fixture);
// - BM_StripLibraryOpen: the strip library for a knob over three full sets (32 knob strips of 64
//   frames of 80 × 80 pixels each) made, shown inside a scroll area of the inspector's size, and
//   painted once, with no preview made yet: the time to the first picture (within 100 ms); the
//   previews of the tiles in sight follow off the main thread ("previewsMs", after the last open).
#include "../ViewBenchMain.h"
#include "SynthEngine/faces/FacePictures.h"
#include "SynthEngine/faces/PictureDecode.h"
#include "SynthEngine/tests/FaceFixtures.h"
#include "SynthEngine/tests/PatchFixtures.h"
#include "app/audio/AudioHost.h"
#include "app/controls/ControlLibrary.h"
#include "app/model/SynthModel.h"
#include "app/ownmodules/StripLibraryView.h"
#include "app/ownmodules/StripPreviews.h"
#include "app/tests/FaceViewFixtures.h"
#include "platform/audio/NullAudioOutput.h"
#include "platform/foundation/AtomicWrite.h"

#include <QBuffer>
#include <QElapsedTimer>
#include <QImage>
#include <QPainter>
#include <QScrollArea>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>

namespace {

using vl::ControlSet;

constexpr int loadSets = 20;

vl::Bytes pngOf(const QImage& image) {
    QByteArray out;
    QBuffer buffer(&out);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return vl::Bytes(out.begin(), out.end());
}

// A knob strip of 2048 × 8192 pixels (16 million, the most a face takes) in 4 frames: rings on a
// gradient, which PNG compresses well below 1.5 MB, padded after its end to exactly `bytes`.
vl::Bytes largeStrip(std::size_t bytes, int seed, int side = 2048) {
    QImage image(side, side * 4, QImage::Format_RGB32);
    QPainter painter(&image);
    QLinearGradient fill(0, 0, side, 0);
    fill.setColorAt(0, QColor::fromHsv(seed * 40 % 360, 160, 200));
    fill.setColorAt(1, QColor::fromHsv((seed * 40 + 120) % 360, 200, 90));
    painter.fillRect(image.rect(), fill);
    for (int frame = 0; frame < 4; ++frame) {
        const QPointF centre(side / 2.0, frame * side + side / 2.0);
        for (int ring = 1; ring < 16; ++ring) {
            painter.setPen(QPen(QColor::fromHsv((ring * 7 + seed * 30) % 360, 180, 240), 3));
            painter.drawEllipse(centre, ring * side / 34.0 + frame * 3, ring * side / 34.0);
        }
    }
    painter.end();
    vl::Bytes data = pngOf(image);
    if (data.size() > bytes)
        throw std::runtime_error("the strip came out at " + std::to_string(data.size()) + " bytes");
    data.resize(bytes, 0); // after IEND: the same picture, the full size
    return data;
}

ControlSet fullSet(int index, const std::vector<vl::Bytes>& pictures) {
    ControlSet set;
    set.id = "set-" + std::to_string(index);
    set.name = "Set " + std::to_string(index);
    set.author = "Bench";
    for (std::size_t i = 0; i < pictures.size(); ++i) {
        ControlSet::Control control;
        control.id = "k" + std::to_string(i);
        control.kind = ControlSet::Control::Kind::knob;
        control.sweep = 300.0f;
        control.image.data = pictures[i];
        control.image.id = vl::pictureID(control.image.data);
        control.image.name = "Strip " + std::to_string(i);
        const auto size = vl::pictureSize(control.image.data);
        control.image.width = size->first;
        control.image.height = size->second;
        control.image.frames = 4;
        set.controls.push_back(std::move(control));
    }
    return set;
}

struct LoadFolder {
    QTemporaryDir dir;
    std::filesystem::path folder;
    std::vector<vl::Bytes> pictures;
    double decodeSeconds = 0;

    LoadFolder() : folder(dir.path().toStdString()) {
        for (int i = 0; i < 5; ++i) pictures.push_back(largeStrip(vl::FacePictureLimits::pictureBytes, i));
        pictures.push_back(largeStrip(512 * 1024, 9, 1024));
        for (int s = 0; s < loadSets; ++s) {
            const ControlSet set = fullSet(s, pictures);
            const std::string bytes = ControlSet::fileData(set);
            if (std::int64_t(bytes.size()) > vl::ControlSetLimits::fileBytes) throw std::runtime_error("set too large");
            vl::writeAtomically(folder / (set.id + ".vlcontrols"), bytes);
        }
    }
    static LoadFolder& shared() {
        static LoadFolder folder;
        return folder;
    }
    // The pictures of all sets decoded once.
    void decodeAll() const {
        for (int s = 0; s < loadSets; ++s)
            for (const vl::Bytes& picture : pictures) benchmark::DoNotOptimize(vl::decodePicture(picture));
    }
};

const std::vector<ControlSet> noBuiltIn;

void BM_ControlLibraryLoad(benchmark::State& state) {
    LoadFolder& folder = LoadFolder::shared();
    std::size_t sets = 0;
    for (auto _ : state) {
        vl::ControlLibrary library(folder.folder, &noBuiltIn);
        sets = library.sets().size();
        benchmark::DoNotOptimize(sets);
    }
    if (sets != loadSets) state.SkipWithError("not every set was read");
    // One decode of all pictures, for the ratio.
    QElapsedTimer timer;
    timer.start();
    folder.decodeAll();
    const double decode = double(timer.nsecsElapsed()) / 1e9;
    timer.restart();
    { vl::ControlLibrary library(folder.folder, &noBuiltIn); }
    const double load = double(timer.nsecsElapsed()) / 1e9;
    state.counters["sets"] = double(sets);
    state.counters["decodeOverLoad"] = decode / load;
}
BENCHMARK(BM_ControlLibraryLoad)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_ControlPicturesDecode(benchmark::State& state) {
    LoadFolder& folder = LoadFolder::shared();
    for (auto _ : state) folder.decodeAll();
    state.counters["pictures"] = double(loadSets * folder.pictures.size());
}
BENCHMARK(BM_ControlPicturesDecode)->Unit(benchmark::kMillisecond)->Iterations(1);

// Three sets of 32 knob strips of 64 frames.
std::vector<ControlSet> threeFullSets() {
    std::vector<ControlSet> sets;
    for (int s = 0; s < 3; ++s) {
        ControlSet set;
        set.id = "full-" + std::to_string(s);
        set.name = "Full " + std::to_string(s);
        set.author = "Bench";
        for (int k = 0; k < 32; ++k) {
            ControlSet::Control control;
            control.id = "k" + std::to_string(k);
            control.kind = ControlSet::Control::Kind::knob;
            control.image = vltest::knobStrip(64, 80, (s * 32 + k) * 11 % 360, "Knob " + std::to_string(k));
            set.controls.push_back(std::move(control));
        }
        sets.push_back(std::move(set));
    }
    return sets;
}

vl::Patch knobSound() {
    using namespace vl::fixtures;
    vl::Patch::Node bass = group("bass", {node("filter", "filter.svf@1")});
    bass.setName(std::string("Bass"));
    vl::PanelView tone = view("tone", vl::PanelView::Kind::knob);
    tone.targets = std::vector<vl::MacroTarget>{{"filter", "cutoff", 200, 2000}};
    bass.editGroup()->panel = vStack("face", {tone});
    vl::Patch sound = vl::Patch::defaultPatch();
    sound.nodes.push_back(std::move(bass));
    return sound;
}

void BM_StripLibraryOpen(benchmark::State& state) {
    static const std::vector<ControlSet> builtIn = threeFullSets();
    QTemporaryDir home;
    vl::ControlLibrary library(std::filesystem::path(home.path().toStdString()), &builtIn);
    vl::AudioHost::Options options;
    options.output = std::make_unique<vl::NullAudioOutput>(48000);
    options.arguments = QStringList();
    vl::AudioHost host(std::move(options));
    vl::SynthModel model(host, knobSound(), nullptr);
    QImage target(440, 640, QImage::Format_ARGB32_Premultiplied);
    // The inspector's scroll area, shown once: the panel opens inside a window that is already there.
    QScrollArea area;
    area.setWidgetResizable(true);
    area.setFrameShape(QFrame::NoFrame);
    vl::harness::show(area, {440, 640});
    for (auto _ : state) {
        state.PauseTiming();
        delete area.takeWidget();
        vl::StripPreviews::shared().clear(); // cold: no preview made yet
        QApplication::processEvents();
        state.ResumeTiming();
        vl::StripLibraryModel strips(model, library, vl::StripLibraryRequest{"bass", "tone"});
        area.setWidget(new vl::StripLibraryView(strips, true));
        area.render(&target);
        benchmark::DoNotOptimize(target.constBits());
        state.PauseTiming();
        delete area.takeWidget(); // before the model it shows
        state.ResumeTiming();
    }
    // Then the previews of the tiles in sight, made off the main thread.
    QElapsedTimer ready;
    ready.start();
    while (vl::StripPreviews::shared().isBusy()) QApplication::processEvents(QEventLoop::AllEvents, 5);
    state.counters["previewsMs"] = double(ready.nsecsElapsed()) / 1e6;
}
BENCHMARK(BM_StripLibraryOpen)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    return vl::bench::runViewBenchmarks(argc, argv, "controls_bench");
}
