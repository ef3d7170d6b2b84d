// BM_MacroKnobMove: one move of a macro knob with 8 targets in a 200-module sound
// (SynthModel::moveMacro: the macro's value and its eight settings written into the sound and handed
// to the running engine as live changes), against commitChecked of a one-setting change of that sound
// (checked, loaded into the engine, registered for undo); "ratio" is the first over the second and
// should stay within 1/20. Times are the process's CPU time (manual time); the selected part renders
// one buffer after every commit, outside the timing.
#include "SynthEngine/patch/Patch.h"
#include "SynthEngine/tests/PatchFixtures.h"
#include "app/model/SynthModel.h"
#include "bench/support/CoreBenchMain.h"
#include "bench/support/ModelFixture.h"
#include "bench/support/ProcessClock.h"

#include <benchmark/benchmark.h>
#include <chrono>
#include <string>

namespace {

using vl::bench::ProcessClock;
using vl::bench::microsecondsOf;

// The default voice and chains of phasor, sine and amplifier into the output, to about `modules`
// modules, with a macro "Tone" turning the first eight amplifiers' levels.
vl::Patch macroSound(int modules) {
    using vl::fixtures::link;
    using vl::fixtures::node;
    vl::Patch sound = vl::Patch::defaultPatch().withTrackNotes();
    sound.id = "macro-chains";
    std::string last = "vca";
    int chain = 0;
    while (int(sound.nodes.size()) + 3 <= modules) {
        const std::string n = std::to_string(++chain);
        sound.nodes.push_back(node("phasor" + n, "osc.phasor@1", std::int64_t(sound.nodes.size())));
        sound.nodes.push_back(node("sine" + n, "osc.sine@1", std::int64_t(sound.nodes.size())));
        sound.nodes.push_back(node("vca" + n, "vca@1", std::int64_t(sound.nodes.size())));
        sound.links.push_back(link("f" + n, "voice.freq", "phasor" + n + ".freq"));
        sound.links.push_back(link("p" + n, "phasor" + n + ".out", "sine" + n + ".phase"));
        sound.links.push_back(link("s" + n, "sine" + n + ".out", "vca" + n + ".in"));
        sound.links.push_back(link("v" + n, "vca" + n + ".out", last + ".gain2"));
        last = "vca" + n;
    }
    vl::Patch::Macro macro;
    macro.id = "tone";
    macro.name = "Tone";
    macro.value = 0.5f;
    for (int n = 1; n <= 8; ++n) macro.targets.push_back({"vca" + std::to_string(n), "level", 0.1f, 0.9f});
    sound.macros.push_back(std::move(macro));
    return sound;
}

void BM_MacroKnobMove(benchmark::State& state) {
    vlbench::ModelFixture fixture(macroSound(200));
    fixture.render();
    if (fixture.model.patch().macros.size() != 1 || fixture.model.patch().macros[0].targets.size() != 8)
        state.SkipWithError("the macro did not come through");
    ProcessClock::duration moving{}, committing{};
    int move = 0;
    fixture.model.beginMacroEdit("tone");
    for (auto _ : state) {
        auto start = ProcessClock::now();
        fixture.model.moveMacro("tone", (++move % 2) ? 0.25f : 0.75f);
        const auto taken = ProcessClock::now() - start;
        moving += taken;
        state.SetIterationTime(std::chrono::duration<double>(taken).count());
        fixture.render();
        vl::Patch changed = fixture.model.patch();
        changed.setParam("vca20", "level", (move % 2) ? 0.3f : 0.6f);
        start = ProcessClock::now();
        fixture.model.commitChecked(std::move(changed), "Level");
        committing += ProcessClock::now() - start;
        fixture.render();
        if (fixture.model.isRetryingEngineLoad()) state.SkipWithError("the engine was busy");
    }
    fixture.model.endMacroEdit("tone", "Macro Tone");
    const double n = double(state.iterations());
    state.counters["move_us"] = microsecondsOf(moving) / n;
    state.counters["commit_us"] = microsecondsOf(committing) / n;
    state.counters["ratio"] = microsecondsOf(moving) / microsecondsOf(committing);
}

} // namespace

BENCHMARK(BM_MacroKnobMove)->UseManualTime()->Unit(benchmark::kMicrosecond);

// The model's tasks and the library run on a main thread that has a Qt application.
int main(int argc, char** argv) {
    return vlbench::runCoreBenchmarks(argc, argv);
}
