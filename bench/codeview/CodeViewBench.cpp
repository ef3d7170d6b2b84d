// The code pane's text view on a patch text of 1,000 lines (modules with settings, units and
// comments, wires with arrows, quoted names, sections), in an offscreen window:
// - BM_HighlightWholeText: the whole text coloured anew (what a change of the problem's line, the
//   chosen module or the module types costs); within one frame at 60 Hz it must stay under 16.7 ms.
// - BM_FindPieces: the pattern's pieces of every line alone, without a text view.
// - BM_LessonKeystroke: one character more in the draft, as a lesson types it: the view brought up
//   to date (only the changed line replaced and coloured).
#include "../ViewBenchMain.h"
#include "app/codeview/CodeHighlighting.h"
#include "app/codeview/CodeTextView.h"
#include "app/model/CodeEditorState.h"
#include "app/ui/UiHarness.h"

#include <QApplication>
#include <benchmark/benchmark.h>
#include <cstdio>
#include <map>
#include <string>

namespace {

QString thousandLines() {
    QString text = QStringLiteral("# A long sound\nnotes\n");
    int line = 2;
    for (int i = 0; line < 1000; ++i) {
        const QString n = QString::number(i);
        text += QStringLiteral("osc%1 = Oscillator(shape: 2, detune: -1.5 ct, octave: +1 oct) # voice %1\n").arg(n);
        text += QStringLiteral("lp%1 = Filter(cutoff: 1.2 kHz, resonance: 0.35, envAmount: 2 oct)\n").arg(n);
        text += QStringLiteral("env%1 = Envelope(attack: 12 ms, decay: 0.4 s, sustain: 0.7, release: 300 ms)\n").arg(n);
        text += QStringLiteral("osc%1.out -> lp%1.in → vca.in ×2\n").arg(n);
        text += QStringLiteral("name%1: \"Pad #%1\"\n").arg(n);
        line += 5;
    }
    text += QStringLiteral("effects\n");
    return text;
}

std::map<std::string, std::string> typesOf(int count) {
    std::map<std::string, std::string> types;
    for (int i = 0; i < count; ++i) {
        const std::string n = std::to_string(i);
        types["osc" + n] = "osc.basic@1";
        types["lp" + n] = "filter.svf@1";
        types["env" + n] = "env.adsr@1";
    }
    return types;
}

struct Pane {
    vl::CodeEditorState state;
    std::unique_ptr<vl::CodeTextView> view;
    Pane() {
        state.setDraft(thousandLines());
        view = std::make_unique<vl::CodeTextView>(state);
        view->setTypes(typesOf(200));
        vl::harness::show(*view, {600, 800});
    }
};

void BM_HighlightWholeText(benchmark::State& state) {
    Pane pane;
    for (auto _ : state) pane.view->rehighlight();
    state.counters["lines"] = pane.view->document()->blockCount();
}
BENCHMARK(BM_HighlightWholeText)->Unit(benchmark::kMillisecond);

void BM_FindPieces(benchmark::State& state) {
    const QStringList lines = thousandLines().split(QLatin1Char('\n'));
    std::size_t pieces = 0;
    for (auto _ : state) {
        pieces = 0;
        for (const QString& line : lines) pieces += vl::codeSpans(line).size();
        benchmark::DoNotOptimize(pieces);
    }
    state.counters["pieces"] = double(pieces);
}
BENCHMARK(BM_FindPieces)->Unit(benchmark::kMillisecond);

void BM_LessonKeystroke(benchmark::State& state) {
    Pane pane;
    QString draft = pane.state.draft();
    const qsizetype middle = draft.indexOf(QStringLiteral("lp100 ="));
    bool grow = true;
    for (auto _ : state) {
        if (grow) draft.insert(middle, QLatin1Char('x'));
        else draft.remove(middle, 1);
        grow = !grow;
        pane.state.setDraft(draft);
    }
}
BENCHMARK(BM_LessonKeystroke)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char** argv) { return vl::bench::runViewBenchmarks(argc, argv, "code_view_bench"); }
