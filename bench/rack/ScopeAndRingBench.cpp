// The live pictures of the rack, offscreen:
// - BM_ScopeTick: one frame of 40 visible module scopes (20 LFO traces with full histories and 20
//   level bars) over a real engine that has rendered the sound: each reads its output from the
//   engine, records it and the 40 are repainted; the main thread's time a tick, budget 2 ms.
// - BM_EuclidRingPaint: a full Euclid ring of 32 steps (13 hits) as the song plays, the step moving on
//   every paint (a glowing hit or a lit rest, and the hand), painted into a 150 × 150-point picture
//   at twice the scale; budget 0.2 ms. BM_EuclidRingPaintStopped: the same ring standing still.
#include "../ViewBenchMain.h"
#include "app/audio/AudioHost.h"
#include "app/controls/EuclidRing.h"
#include "app/ownmodules/ModuleScopeView.h"
#include "app/rack/ModuleTint.h"
#include "platform/audio/NullAudioOutput.h"
#include "synthengine.h"

#include <QGridLayout>
#include <QImage>
#include <QPainter>
#include <QWidget>
#include <benchmark/benchmark.h>

#include <array>
#include <memory>
#include <string>

namespace {

void BM_ScopeTick(benchmark::State& state) {
    vl::Patch sound = vl::Patch::defaultPatch();
    for (int n = 1; n <= 20; ++n) {
        vl::Patch::Node lfo;
        lfo.id = "lfo" + std::to_string(n);
        lfo.type = "lfo@1";
        sound.nodes.push_back(lfo);
        vl::Patch::Node vca;
        vca.id = "amp" + std::to_string(n);
        vca.type = "vca@1";
        sound.nodes.push_back(vca);
    }
    vl::AudioHost::Options options;
    options.output = std::make_unique<vl::NullAudioOutput>(48000);
    options.arguments = QStringList();
    vl::AudioHost host(std::move(options));
    host.load(sound, host.selectedPart());
    std::array<float, 64> left{}, right{};
    host.engine()->noteOn(60, 1);
    for (int i = 0; i < 8; ++i) se_engine_render(host.engine()->handle(), left.data(), right.data(), 64);

    QWidget rack;
    auto* grid = new QGridLayout(&rack);
    std::vector<vl::ModuleScopeView*> scopes;
    vl::ModuleScopeView::Reader reader = [&host](const std::string& node, const std::string& port) {
        return host.engine()->readPort(node, port);
    };
    for (const vl::Patch::Node& node : sound.nodes) {
        if (!node.id.starts_with("lfo") && !node.id.starts_with("amp")) continue;
        auto* scope = new vl::ModuleScopeView(vl::ModuleScopeModel(node.id.str(), node.type.str(), "out"), reader,
                                              vl::moduleTint(node.type), &rack);
        grid->addWidget(scope, int(scopes.size()) / 4, int(scopes.size()) % 4);
        scopes.push_back(scope);
    }
    vl::harness::show(rack, {400, 400});
    for (vl::ModuleScopeView* scope : scopes) scope->hide(); // no frames of their own
    for (vl::ModuleScopeView* scope : scopes) scope->setVisible(true);
    auto now = vl::Clock::Instant{};
    for (int i = 0; i < 70; ++i) { // full histories
        now += vl::FrameTicker::framePeriod;
        for (vl::ModuleScopeView* scope : scopes) scope->tick(now);
    }
    for (auto _ : state) {
        now += vl::FrameTicker::framePeriod;
        for (vl::ModuleScopeView* scope : scopes) scope->tick(now);
        rack.repaint();
    }
    state.counters["scopes"] = double(scopes.size());
}
BENCHMARK(BM_ScopeTick)->Unit(benchmark::kMicrosecond);

void paintRings(benchmark::State& state, bool playing) {
    QImage picture(300, 300, QImage::Format_ARGB32_Premultiplied);
    picture.setDevicePixelRatio(2);
    vl::EuclidRingLook look{vl::euclideanPattern(32, 13, 3), std::nullopt};
    int step = 0;
    for (auto _ : state) {
        if (playing) look.current = step++ % 32; // the song moves on every frame
        picture.fill(Qt::transparent);
        QPainter painter(&picture);
        vl::paintEuclidRing(painter, QRectF(0, 0, 150, 150), look, false);
    }
}

void BM_EuclidRingPaint(benchmark::State& state) {
    paintRings(state, true);
}
BENCHMARK(BM_EuclidRingPaint)->Unit(benchmark::kMicrosecond);

// The same ring with the transport stopped.
void BM_EuclidRingPaintStopped(benchmark::State& state) {
    paintRings(state, false);
}
BENCHMARK(BM_EuclidRingPaintStopped)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char** argv) {
    return vl::bench::runViewBenchmarks(argc, argv, "scope_ring_bench");
}
