// What a keystroke costs in the library sidebar's search field and in the code pane:
// - BM_SidebarFilter: one keystroke in the search field over a library of 1,000 sounds of the user's
//   own (and the factory sounds): the query set and the whole list derived again, as the view does on
//   every change. Arg 0 searches (the query alternates between "pa" and "pad"); arg 1 lists every
//   sound by synth (a query of spaces alternating with none).
// - BM_CodeKeystroke: one keystroke in the text of a 200-module sound while the user edits it: the
//   draft changed and the pane's answer (the text compared with the sound's, the waiting apply
//   replaced) on the main thread. The apply itself waits for the pause and is not part of it.
// The model runs over an audio host on the null output that is never started, a library on a
// temporary folder and a manual clock, so that no autosave or apply falls inside the timing.
#include "SynthEngine/patchtext/Vlpl.h"
#include "SynthEngine/tests/PatchFixtures.h"
#include "app/codepane/CodePaneModel.h"
#include "app/model/CodeEditorState.h"
#include "app/sidebar/SidebarModel.h"
#include "bench/support/CoreBenchMain.h"
#include "bench/support/ModelFixture.h"

#include <benchmark/benchmark.h>

namespace {

// The default sound with `extra` amplifiers in a row between its amplifier and the output.
vl::Patch soundWithAmplifiers(int extra) {
    vl::Patch patch = vl::Patch::defaultPatch();
    patch.id = "bench";
    patch.name = "Bench";
    std::erase_if(patch.links, [](const vl::Patch::Link& link) { return link.to.node == "out"; });
    std::string last = "vca";
    for (int i = 1; i <= extra; ++i) {
        const std::string id = "amp" + std::to_string(i);
        patch.nodes.push_back(vl::fixtures::node(id, "vca@1", std::int64_t(patch.nodes.size())));
        patch.nodes.back().params["level"] = 0.9f;
        patch.links.push_back(vl::fixtures::link("chain" + std::to_string(i), last + ".out", id + ".in"));
        last = id;
    }
    patch.links.push_back(vl::fixtures::link("toOut", last + ".out", "out.in"));
    return patch;
}

using Fixture = vlbench::ModelFixture;

void BM_SidebarFilter(benchmark::State& state) {
    Fixture fixture(vl::Patch::defaultPatch());
    static const char* const kinds[] = {"pad", "lead", "bass", "fx", "keys", "synth:supersaw", "synth:fm", ""};
    for (int i = 0; i < 1000; ++i) {
        vl::Patch sound = vl::Patch::defaultPatch();
        sound.name = "Sound " + std::to_string(i) + (i % 3 == 0 ? " Pad" : " Lead");
        if (*kinds[i % 8]) sound.meta.tags = {kinds[i % 8]};
        fixture.library.add(sound);
    }
    vl::SidebarModel sidebar(fixture.library, fixture.model, nullptr, fixture.settings, fixture.clock);
    const bool browsing = state.range(0) == 1;
    sidebar.setBySynth(browsing);
    const QString queries[2] = {browsing ? QStringLiteral("  ") : QStringLiteral("pa"),
                                browsing ? QString() : QStringLiteral("pad")};
    std::size_t rows = 0;
    int k = 0;
    for (auto _ : state) {
        sidebar.setQuery(queries[k++ & 1]);
        const auto sections = sidebar.sections();
        rows = 0;
        for (const auto& section : sections) rows += section.sounds.size();
        benchmark::DoNotOptimize(rows);
    }
    state.counters["rows"] = double(rows);
}
BENCHMARK(BM_SidebarFilter)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_CodeKeystroke(benchmark::State& state) {
    const int modules = int(vl::Patch::defaultPatch().withTrackNotes().nodes.size());
    Fixture fixture(soundWithAmplifiers(200 - modules));
    if (fixture.model.patch().nodes.size() != 200) {
        state.SkipWithError("the sound does not have 200 modules");
        return;
    }
    vl::CodePaneModel pane(fixture.model, fixture.clock);
    pane.appear();
    pane.setEditing(true);
    const QString text = fixture.model.code().draft();
    // Two versions of the text a keystroke apart, in turn.
    const QString typed[2] = {text + QStringLiteral("\n#"), text + QStringLiteral("\n#x")};
    int k = 0;
    for (auto _ : state) {
        fixture.model.code().setDraft(typed[k++ & 1]);
        benchmark::DoNotOptimize(pane.isApplyPending());
    }
    state.counters["lines"] = double(text.count(u'\n'));
}
BENCHMARK(BM_CodeKeystroke)->Unit(benchmark::kMicrosecond);

} // namespace

// The model's tasks and the library run on a main thread that has a Qt application.
int main(int argc, char** argv) {
    return vlbench::runCoreBenchmarks(argc, argv);
}
