// Opening the plug-in picker with the machine's LV2 plug-ins (lilv's default folders: Debian's
// mda-lv2, x42-plugins and lv2-examples), over the editing model on an audio host that is not
// started, offscreen: from the request to the sheet drawn with a row per plug-in. Every opening
// asks discovery afresh, as the picker does. "rows" counts the plug-ins listed, "coldMs" the process's
// first opening (lilv reads every bundle then); the budget is 250 ms.
// - BM_OpenInstrumentPicker: the "Add a Plugin" sheet.
// - BM_OpenEffectPicker: the "Add an Effect Plugin" sheet (the longer list).
#include "../ViewBenchMain.h"
#include "app/audio/AudioHost.h"
#include "app/model/SynthModel.h"
#include "app/pluginviews/PluginPickerView.h"
#include "app/ui/UiHarness.h"
#include "platform/audio/NullAudioOutput.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QPainter>
#include <benchmark/benchmark.h>
#include <cstdio>
#include <memory>
#include <optional>
#include <utility>

namespace {

struct Session {
    std::unique_ptr<vl::AudioHost> host;
    std::unique_ptr<vl::SynthModel> model;
    Session() {
        vl::AudioHost::Options options;
        options.output = std::make_unique<vl::NullAudioOutput>(48000);
        options.arguments = QStringList();
        host = std::make_unique<vl::AudioHost>(std::move(options));
        model = std::make_unique<vl::SynthModel>(*host, vl::Patch::defaultPatch(), nullptr);
    }
};

// One opening: the sheet made, the plug-ins listed, laid out and drawn; the rows listed.
std::size_t openOnce(vl::SynthModel& model, const vl::PluginPickerRequest& request, QImage& picture) {
    vl::PluginPickerView sheet(model, request);
    sheet.resize(460, 560);
    sheet.loadNow();
    sheet.ensurePolished();
    QApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    sheet.render(&picture);
    benchmark::DoNotOptimize(picture.constBits());
    return sheet.state().components()->size();
}

void openPicker(benchmark::State& state, vl::PluginPickerRequest request) {
    Session session;
    QImage picture(460, 560, QImage::Format_ARGB32_Premultiplied);
    // The process's first opening also reads every bundle's data into lilv's world.
    static std::optional<std::pair<vl::PluginPickerRequest, double>> cold;
    if (!cold) {
        QElapsedTimer timer;
        timer.start();
        openOnce(*session.model, request, picture);
        cold = std::pair(request, double(timer.nsecsElapsed()) / 1e6);
    }
    if (cold->first == request) state.counters["coldMs"] = cold->second;
    std::size_t rows = 0;
    for (auto _ : state) rows = openOnce(*session.model, request, picture);
    state.counters["rows"] = double(rows);
}

void BM_OpenInstrumentPicker(benchmark::State& state) { openPicker(state, vl::PluginPickerRequest::add()); }
BENCHMARK(BM_OpenInstrumentPicker)->Unit(benchmark::kMillisecond);

void BM_OpenEffectPicker(benchmark::State& state) { openPicker(state, vl::PluginPickerRequest::addEffect()); }
BENCHMARK(BM_OpenEffectPicker)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) { return vl::bench::runViewBenchmarks(argc, argv, "plugin_picker_bench"); }
