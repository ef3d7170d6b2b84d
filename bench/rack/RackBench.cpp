// BM_KnobScale: the text of every setting of the catalogue at its default, as the rack writes it
// under every knob it draws; the time reported is per text. Also the typed value read back.
// BM_FilmstripDecode: a 128-frame PNG strip of 128 × 128 frames decoded and sliced into its frames
// (the first draw of a knob), and a frame of a cached strip found (every later draw).
#include "SynthEngine/catalog/ModuleCatalog.h"
#include "app/rack/FilmstripCache.h"
#include "app/values/KnobScale.h"

#include <QBuffer>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <benchmark/benchmark.h>

namespace {

struct Setting {
    vl::KnobScale scale;
    float value;
    std::string text;
};

const std::vector<Setting>& catalogueSettings() {
    static const std::vector<Setting> settings = [] {
        std::vector<Setting> all;
        for (const auto& module : vl::ModuleCatalog::shared().modules)
            for (const auto& param : module.params) {
                vl::KnobScale scale = vl::KnobScale::forSetting(param, module.type);
                std::string text = scale.textFor(param.defaultValue);
                all.push_back({std::move(scale), param.defaultValue, std::move(text)});
            }
        return all;
    }();
    return settings;
}

void BM_KnobScale(benchmark::State& state) {
    const auto& settings = catalogueSettings();
    for (auto _ : state)
        for (const Setting& setting : settings) benchmark::DoNotOptimize(setting.scale.textFor(setting.value));
    state.SetItemsProcessed(std::int64_t(state.iterations() * settings.size()));
    state.counters["texts"] = double(settings.size());
}
BENCHMARK(BM_KnobScale);

void BM_KnobScaleParse(benchmark::State& state) {
    const auto& settings = catalogueSettings();
    for (auto _ : state)
        for (const Setting& setting : settings)
            benchmark::DoNotOptimize(setting.scale.parse(setting.text, setting.value));
    state.SetItemsProcessed(std::int64_t(state.iterations() * settings.size()));
}
BENCHMARK(BM_KnobScaleParse);

vl::PanelImage strip128() {
    QImage image(128, 128 * 128, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    for (int i = 0; i < 128; ++i) {
        // A knob turned a little further in every frame.
        painter.setPen(QPen(QColor(230, 230, 235), 6));
        painter.drawEllipse(QRectF(14, i * 128 + 14, 100, 100));
        painter.setPen(QPen(QColor(80, 140, 255), 6, Qt::SolidLine, Qt::RoundCap));
        painter.drawArc(QRectF(14, i * 128 + 14, 100, 100), 225 * 16, -int(270 * 16 * i / 127));
    }
    painter.end();
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    vl::PanelImage picture;
    picture.id = "strip128";
    picture.data.assign(bytes.begin(), bytes.end());
    picture.width = 128;
    picture.height = 128 * 128;
    picture.frames = 128;
    return picture;
}

void BM_FilmstripDecode(benchmark::State& state) {
    const vl::PanelImage picture = strip128();
    for (auto _ : state) {
        vl::FilmstripCache cache; // a new cache: every round decodes and slices
        const auto frames = cache.frames(picture);
        if (frames->size() != 128) state.SkipWithError("the strip did not give 128 frames");
        benchmark::DoNotOptimize(frames);
    }
    state.counters["bytes"] = double(picture.data.size());
}
BENCHMARK(BM_FilmstripDecode)->Unit(benchmark::kMillisecond);

void BM_FilmstripCachedFrame(benchmark::State& state) {
    vl::FilmstripCache cache;
    const vl::PanelImage picture = strip128();
    cache.frames(picture);
    double position = 0;
    for (auto _ : state) {
        const auto frames = cache.frames(picture);
        const QImage& frame = (*frames)[vl::frameIndex(frames->size(), position)];
        benchmark::DoNotOptimize(frame);
        position = position > 1 ? 0 : position + 0.013;
    }
}
BENCHMARK(BM_FilmstripCachedFrame);

} // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication application(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
