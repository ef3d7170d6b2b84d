// Modules of your own on the editing model the application makes (an audio host on the null output,
// a library on a temporary folder):
// - BM_MakeModule: SynthModel::makeModule of 10 modules of a 200-module sound (the plan, the targets
//   that follow the modules inside, the check and the commit), against commitChecked of the sound it
//   makes; "ratio" is the first over the second.
// - BM_AudioPorts: SynthModel::audioPorts of a module of your own 4 levels deep in a 500-module sound
//   (each enclosing level's patch built and its audio worked out), against one Patch::flattened of
//   the sound; "ratio" is the first over the second.
// - BM_FaceKnobMove: one move of a face knob turning two settings inside a module of your own of a
//   200-module sound (SynthModel::turnFaceControl: the position and both settings written into the
//   sound and handed to the running engine), against commitChecked of a one-setting change of that
//   sound; "ratio" is the first over the second.
// Times are the process's CPU time (manual time); the selected part renders one buffer after every
// commit, outside the timing, so that the engine takes each sound and is never busy.
#include "SynthEngine/patch/Patch.h"
#include "SynthEngine/tests/PatchFixtures.h"
#include "app/model/SynthModel.h"
#include "bench/support/CoreBenchMain.h"
#include "bench/support/ModelFixture.h"
#include "bench/support/ProcessClock.h"
#include "platform/foundation/UndoManager.h"

#include <benchmark/benchmark.h>
#include <chrono>
#include <string>

namespace {

using vl::bench::ProcessClock;
using vl::bench::microsecondsOf;

// The default voice (voice, phasor, sine, envelope, amplifier, output, the track's notes) and chains
// of phasor, sine and amplifier into the output, with amplifiers after the last chain, to exactly
// `modules` modules.
vl::Patch chainsOf(int modules) {
    using vl::fixtures::link;
    using vl::fixtures::node;
    vl::Patch sound = vl::Patch::defaultPatch().withTrackNotes();
    sound.id = "chains";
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
        sound.links.push_back(link("g" + n, "env.out", "vca" + n + ".gain"));
        sound.links.push_back(link("o" + n, "vca" + n + ".out", "out.in"));
    }
    for (int tail = 1; int(sound.nodes.size()) < modules; ++tail) {
        const std::string id = "tail" + std::to_string(tail);
        sound.nodes.push_back(node(id, "vca@1", std::int64_t(sound.nodes.size())));
        sound.links.push_back(link("t" + std::to_string(tail), last + ".out", id + ".in"));
        last = id;
    }
    return sound;
}

// The first three chains and the fourth phasor: 10 modules.
const std::vector<std::string> tenModules = {"phasor1", "sine1",   "vca1",  "phasor2", "sine2",
                                             "vca2",    "phasor3", "sine3", "vca3",    "phasor4"};

void BM_MakeModule(benchmark::State& state) {
    vlbench::ModelFixture fixture(chainsOf(200));
    if (fixture.model.patch().nodes.size() != 200) state.SkipWithError("the sound did not open");
    ProcessClock::duration making{}, committing{};
    for (auto _ : state) {
        auto start = ProcessClock::now();
        fixture.model.makeModule("Tone", tenModules);
        making += ProcessClock::now() - start;
        state.SetIterationTime(std::chrono::duration<double>(ProcessClock::now() - start).count());
        fixture.render();
        const vl::Patch made = fixture.model.patch();
        fixture.model.undo();
        fixture.render();
        start = ProcessClock::now();
        fixture.model.commitChecked(made, "Make Module Tone");
        committing += ProcessClock::now() - start;
        fixture.render();
        fixture.model.undo();
        fixture.render();
        if (fixture.model.isRetryingEngineLoad()) state.SkipWithError("the engine was busy");
    }
    const double n = double(state.iterations());
    state.counters["make_us"] = microsecondsOf(making) / n;
    state.counters["commit_us"] = microsecondsOf(committing) / n;
    state.counters["ratio"] = microsecondsOf(making) / microsecondsOf(committing);
}

void BM_AudioPorts(benchmark::State& state) {
    vlbench::ModelFixture fixture(chainsOf(500));
    // Four levels: each module of your own holds the next one beside ten amplifiers, each amplifier
    // fed audio from outside.
    std::vector<std::string> picked;
    for (int n = 1; n <= 40; ++n) picked.push_back("vca" + std::to_string(n));
    std::string path;
    for (int level = 1; level <= 4; ++level) {
        path = fixture.model.makeModule("Level" + std::to_string(level), picked);
        fixture.render();
        fixture.model.openModule(path);
        const std::string prefix = path + "/";
        std::vector<std::string> inner;
        for (int n = 1; n <= 40 - 10 * level; ++n) inner.push_back(prefix + "vca" + std::to_string(n));
        if (level < 4) picked = inner;
    }
    if (vl::Patch::splitPath(path).size() != 4) state.SkipWithError("the levels were not made");
    ProcessClock::duration asking{}, flattening{};
    std::size_t ports = 0;
    for (auto _ : state) {
        auto start = ProcessClock::now();
        ports = fixture.model.audioPorts(path).size();
        const auto taken = ProcessClock::now() - start;
        asking += taken;
        state.SetIterationTime(std::chrono::duration<double>(taken).count());
        start = ProcessClock::now();
        benchmark::DoNotOptimize(fixture.model.patch().flattened());
        flattening += ProcessClock::now() - start;
    }
    const double n = double(state.iterations());
    state.counters["ports"] = double(ports);
    state.counters["audio_ports_us"] = microsecondsOf(asking) / n;
    state.counters["flattened_us"] = microsecondsOf(flattening) / n;
    state.counters["ratio"] = microsecondsOf(asking) / microsecondsOf(flattening);
}

void BM_FaceKnobMove(benchmark::State& state) {
    vlbench::ModelFixture fixture(chainsOf(200));
    const std::string path = fixture.model.makeModule("Tone", tenModules);
    fixture.render();
    vl::FaceViewRequest knob;
    knob.kind = vl::PanelView::Kind::knob;
    knob.target = "vca1.level";
    knob.also = {vl::PanelTargetSpec{"vca2.level", 0.0f, 0.5f}};
    const std::string id = fixture.model.addFaceView(path, knob);
    fixture.render();
    if (fixture.model.faceControl(path, id) == nullptr) state.SkipWithError("the knob was not added");
    ProcessClock::duration moving{}, committing{};
    int move = 0;
    for (auto _ : state) {
        auto start = ProcessClock::now();
        fixture.model.turnFaceControl(path, id, (++move % 2) ? 0.25f : 0.75f);
        const auto taken = ProcessClock::now() - start;
        moving += taken;
        state.SetIterationTime(std::chrono::duration<double>(taken).count());
        fixture.render();
        vl::Patch changed = fixture.model.patch();
        changed.setParam("vca5", "level", (move % 2) ? 0.3f : 0.6f);
        start = ProcessClock::now();
        fixture.model.commitChecked(std::move(changed), "Level");
        committing += ProcessClock::now() - start;
        fixture.render();
        fixture.model.undo();
        fixture.render();
        if (fixture.model.isRetryingEngineLoad()) state.SkipWithError("the engine was busy");
    }
    const double n = double(state.iterations());
    state.counters["move_us"] = microsecondsOf(moving) / n;
    state.counters["commit_us"] = microsecondsOf(committing) / n;
    state.counters["ratio"] = microsecondsOf(moving) / microsecondsOf(committing);
}

} // namespace

BENCHMARK(BM_FaceKnobMove)->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_MakeModule)->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_AudioPorts)->UseManualTime()->Unit(benchmark::kMicrosecond);

// The model's tasks and the library run on a main thread that has a Qt application.
int main(int argc, char** argv) {
    return vlbench::runCoreBenchmarks(argc, argv);
}
