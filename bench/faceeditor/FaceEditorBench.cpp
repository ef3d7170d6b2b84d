// The face editor over the editing model on an audio host that is not started, in an offscreen window
// of 460 × 1100 points, on "Big": a module of your own holding an LFO and a filter whose face is an
// outer stack of rows (HStacks of ten views each: texts and knobs on the filter's cutoff):
// - BM_FaceEditorChange: one inspector change on a face of 200 views (the Spacing stepper of the
//   selected row clicked), from the click to the outline and the preview repainted;
// - BM_FaceEditorCommitChecked: the same change committed to that sound alone (commitChecked), the
//   yardstick for the change (which should stay within twice this);
// - BM_FaceOutline: the outline of a face of 500 views read from the sound (every row's label and
//   description) and the window's height of it (900 points) painted, as after a change.
#include "../ViewBenchMain.h"
#include "SynthEngine/tests/FaceFixtures.h"
#include "SynthEngine/tests/PatchFixtures.h"
#include "app/audio/AudioHost.h"
#include "app/faceeditor/FaceEditor.h"
#include "app/faceeditor/FaceEditorControls.h"
#include "app/faceeditor/FaceOutlineView.h"
#include "app/faceeditor/ViewInspectorView.h"
#include "app/model/SynthModel.h"
#include "app/rack/PanelFaceView.h"
#include "platform/audio/NullAudioOutput.h"

#include <QApplication>
#include <QImage>
#include <QToolButton>
#include <benchmark/benchmark.h>
#include <memory>
#include <string>

namespace {

using Kind = vl::PanelView::Kind;

// "Big" with a face of `views` views: the outer stack and rows of ten.
vl::Patch bigFaceSound(int views) {
    using namespace vl::fixtures;
    std::vector<vl::PanelView> rows;
    int made = 1;
    for (int r = 0; made < views; ++r) {
        std::vector<vl::PanelView> cells;
        ++made;
        for (int c = 0; c < 9 && made < views; ++c, ++made) {
            const std::string id = "v" + std::to_string(r) + "_" + std::to_string(c);
            if (c % 3 == 0) {
                vl::PanelView knob = view(id, Kind::knob);
                knob.text = "Cutoff";
                knob.targets = std::vector<vl::MacroTarget>{{"filter", "cutoff", 200, 2000}};
                cells.push_back(knob);
            } else {
                cells.push_back(text(id, "Label " + std::to_string(c)));
            }
        }
        vl::PanelView row = hStack("row" + std::to_string(r), std::move(cells));
        row.spacing = 8.0f;
        rows.push_back(std::move(row));
    }
    vl::Patch::Node big = group("big", {node("lfo", "lfo@1"), node("filter", "filter.svf@1")});
    big.setName(std::string("Big"));
    big.editGroup()->panel = vStack("face", std::move(rows));
    vl::Patch sound = vl::Patch::defaultPatch();
    sound.id = "big-face";
    sound.nodes.push_back(big);
    return sound;
}

struct EditorBench {
    std::unique_ptr<vl::AudioHost> host;
    std::unique_ptr<vl::SynthModel> model;

    explicit EditorBench(vl::Patch sound) {
        vl::AudioHost::Options options;
        options.output = std::make_unique<vl::NullAudioOutput>(48000);
        options.arguments = QStringList();
        host = std::make_unique<vl::AudioHost>(std::move(options));
        model = std::make_unique<vl::SynthModel>(*host, std::move(sound), nullptr);
        model->startEditingFace("big");
    }
    static void settle() {
        for (int i = 0; i < 2; ++i) QApplication::processEvents();
    }
};

vl::FaceStepper* spacingStepper(vl::FaceEditor& editor) {
    vl::ViewInspectorView* inspector = editor.inspector();
    if (inspector == nullptr) return nullptr;
    for (vl::FaceStepper* stepper : inspector->findChildren<vl::FaceStepper*>())
        if (stepper->title().startsWith("Spacing")) return stepper;
    return nullptr;
}

void BM_FaceEditorChange(benchmark::State& state) {
    EditorBench bench(bigFaceSound(200));
    vl::FaceEditor editor(*bench.model, "big", true);
    vl::harness::show(editor, {460, 1100});
    editor.editor().select("row3");
    bench.settle();
    int direction = 1;
    for (auto _ : state) {
        vl::FaceStepper* stepper = spacingStepper(editor);
        if (stepper == nullptr) {
            state.SkipWithError("no spacing stepper");
            break;
        }
        (direction > 0 ? stepper->up() : stepper->down())->click();
        direction = -direction;
        bench.settle();
        editor.outline()->repaint();
        editor.preview()->repaint();
    }
    state.counters["views"] = double(editor.editor().rows().size());
    state.counters["undoSteps"] = double(bench.model->undoVersion());
}
BENCHMARK(BM_FaceEditorChange)->Unit(benchmark::kMillisecond);

void BM_FaceEditorCommitChecked(benchmark::State& state) {
    EditorBench bench(bigFaceSound(200));
    float spacing = 10;
    for (auto _ : state) {
        vl::Patch changed = bench.model->patch();
        for (vl::Patch::Node& node : changed.nodes)
            if (node.id == "big")
                node.editGroup()->panel->modifyView("row3", [spacing](vl::PanelView& view) { view.spacing = spacing; });
        spacing = spacing == 10 ? 8 : 10;
        bench.model->commitChecked(std::move(changed), "Spacing");
    }
}
BENCHMARK(BM_FaceEditorCommitChecked)->Unit(benchmark::kMillisecond);

void BM_FaceOutline(benchmark::State& state) {
    EditorBench bench(bigFaceSound(int(state.range(0))));
    vl::FaceEditorModel editor(*bench.model, "big", true);
    vl::FaceOutlineView outline(editor);
    outline.resize(460, outline.sizeHint().height());
    QImage target(460, 900, QImage::Format_ARGB32_Premultiplied);
    for (auto _ : state) {
        outline.refresh();
        target.fill(Qt::transparent);
        outline.render(&target, QPoint(), QRegion(0, 0, 460, 900));
        benchmark::DoNotOptimize(target.constBits());
    }
    state.counters["rows"] = outline.rowCount();
}
BENCHMARK(BM_FaceOutline)->Arg(500)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    return vl::bench::runViewBenchmarks(argc, argv, "face_editor_bench");
}
