// The manual window's costs on the shipped manual, offscreen:
// - BM_ManualKeystroke: one keystroke in the search field until the results are laid out and
//   painted (the query alternates between "filter envelop" and "filter envelope"); to stay within
//   16 ms;
// - BM_ManualPageOpen: the page with the most pictures (the most blocks among equals) opened from
//   the root list until it is painted, warm (the window keeps the pages it built); "cold_ms" is the
//   first opening in the process, when the page is built and its pictures are asked for (they are
//   decoded off the main thread, a faint fill standing in); to stay within 16 ms warm and 150 ms cold.
#include "../ViewBenchMain.h"
#include "app/manual/Manual.h"
#include "app/manual/ManualNavigation.h"
#include "app/manualwindow/ManualWindow.h"

#include <QApplication>
#include <QImage>
#include <QLineEdit>
#include <QPainter>

#include <chrono>
#include <cstdio>
#include <memory>

namespace {

const vl::Manual& shippedManual() {
    static const vl::Manual manual = [] {
        if (const vl::Manual* shared = vl::Manual::shared()) return *shared;
        std::fprintf(stderr, "manual_window_bench: the shipped manual is missing\n");
        std::exit(1);
    }();
    return manual;
}

void paint(QWidget& window) {
    QApplication::processEvents();
    QImage picture(window.size(), QImage::Format_ARGB32_Premultiplied);
    QPainter painter(&picture);
    window.render(&painter);
}

void BM_ManualKeystroke(benchmark::State& state) {
    vl::ManualWindow window(shippedManual(), {});
    window.resize(760, 820);
    window.show();
    window.searchField().setText(QStringLiteral("filter envelop"));
    paint(window);
    bool longer = true;
    for (auto _ : state) {
        window.searchField().setText(longer ? QStringLiteral("filter envelope") : QStringLiteral("filter envelop"));
        longer = !longer;
        paint(window);
    }
}
BENCHMARK(BM_ManualKeystroke)->Unit(benchmark::kMillisecond);

void BM_ManualPageOpen(benchmark::State& state) {
    const vl::Manual& manual = shippedManual();
    const vl::Manual::Section* busiest = &manual.sections.front();
    for (const vl::Manual::Section& section : manual.sections) {
        const auto pictures = [](const vl::Manual::Section& s) { return vl::Manual::allImages(s.blocks).size(); };
        if (pictures(section) > pictures(*busiest) ||
            (pictures(section) == pictures(*busiest) && section.blocks.size() > busiest->blocks.size()))
            busiest = &section;
    }
    vl::ManualWindow window(manual, {});
    window.resize(760, 820);
    window.show();
    paint(window);
    double cold = -1;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        window.navigation().openSection(busiest->id);
        paint(window);
        if (cold < 0) cold = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
        state.PauseTiming();
        window.navigation().back();
        paint(window);
        state.ResumeTiming();
    }
    state.counters["cold_ms"] = cold;
    state.counters["pictures"] = double(vl::Manual::allImages(busiest->blocks).size());
    state.counters["blocks"] = double(busiest->blocks.size());
    state.SetLabel(busiest->id);
}
BENCHMARK(BM_ManualPageOpen)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    return vl::bench::runViewBenchmarks(argc, argv, "manual_window_bench");
}
