// The cost of one validated edit of the open sound, at 10, 50, 200 and 500 modules, against the one
// load into the engine that any edit needs:
// - BM_ValidatedCommitSteps times the road's steps one by one on the model the application makes (an
//   audio host on the null output, a library on a temporary folder): pruning of macro targets, the
//   check with its trial load in a scratch engine, the load into the selected part, and the library's
//   save; "ratio" is their sum over one SynthEngine::load of the same sound.
// - BM_CommitChecked runs SynthModel::commitChecked whole (the undo step and the module state
//   included); "ratio" is again its time over one SynthEngine::load.
// - BM_AddAndRemoveModule: addModule and removeModule against the validated commit of their results.
// - BM_DragStep: one movement of a knob drag (setParam: the sound changed, the engine told live, the
//   library's autosave asked) and one movement of a macro drag (moveMacro over its targets), against
//   commitChecked of the same change; "ratio" is the commit's time over the step's.
// - BM_ApplyCode: SynthModel::applyCode of a patch text of about 300 lines (a setting changed each
//   time) against reading the same text, checking and committing what was read (commitChecked) with
//   nothing merged; "ratio" is the first over the second.
// - BM_MakeVersion: the undo history's part of a commit, a version of the sound made against the one
//   before (one setting apart), and "rebuild_us", the sound rebuilt from a version as Undo does.
// - BM_MemoryAfterThousandCommits: the heap the model holds after 1,000 commits of a 200-module sound,
//   a setting of one module changed each time, in all and per commit, against what one whole version
//   of the sound holds; and the time of one of those commits (commitChecked whole).
// Times are the process's CPU time (manual time). The audio host is not started: its selected part renders one buffer after every commit, outside the
// timing, so that the engine takes each sound and is never busy.
#include "SynthEngine/bridge/SynthEngine.h"
#include "SynthEngine/catalog/ModuleCatalog.h"
#include "SynthEngine/patch/Patch.h"
#include "SynthEngine/patchtext/Vlpl.h"
#include "SynthEngine/tests/PatchFixtures.h"
#include "app/model/PatchEditing.h"
#include "app/model/PatchValidation.h"
#include "app/model/PatchVersion.h"
#include "app/model/SynthModel.h"
#include "bench/support/CoreBenchMain.h"
#include "bench/support/ModelFixture.h"

#include <algorithm>
#include <array>
#include <benchmark/benchmark.h>
#include <chrono>
#include <malloc.h>
#include <memory>
#include <string>
#include <time.h>

namespace {

// The CPU time of the whole process: the engine load runs on the engine-control queue's thread, and a
// busy shared machine makes wall time say more about its other users than about this code. Nothing
// else runs in the process while a step is timed (the host's output is not started).
struct Clock {
    using duration = std::chrono::nanoseconds;
    using time_point = std::chrono::time_point<Clock>;
    static time_point now() {
        timespec spent{};
        clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &spent);
        return time_point(std::chrono::seconds(spent.tv_sec) + std::chrono::nanoseconds(spent.tv_nsec));
    }
};

// Bytes the program holds from the C library's heap now (every operator new included).
std::size_t heldBytes() {
    const struct mallinfo2 heap = mallinfo2();
    return heap.uordblks + heap.hblkhd; // small blocks and the large ones mapped on their own
}

// A sound of exactly `modules` modules (at least 10): the voice with the track's notes, an envelope,
// the output, oscillator chains of phasor, sine and amplifier into the output, and amplifiers in a row
// after the last chain for what is left; four macros turn the amplifiers' levels.
vl::Patch soundOf(int modules) {
    using vl::fixtures::link;
    using vl::fixtures::node;
    vl::Patch patch = vl::Patch::defaultPatch();
    patch.id = "bench";
    patch.name = "Bench";
    patch.nodes = {patch.nodes.front(), node("env", "env.adsr@1", 1), node("out", "out@1", 2)};
    patch.nodes[1].params = {{"attack", 0.01f}, {"decay", 0.3f}, {"sustain", 0.7f}, {"release", 0.4f}};
    patch.links = {link("gate", "voice.gate", "env.gate")};
    const auto add = [&](const std::string& id, const std::string& type, float level) {
        patch.nodes.push_back(node(id, type, std::int64_t(patch.nodes.size())));
        if (type == "vca@1") patch.nodes.back().params["level"] = level;
    };
    const auto wire = [&](const std::string& from, const std::string& to) {
        patch.links.push_back(link("l" + std::to_string(patch.links.size()), from, to));
    };
    const int free = modules - 4; // the voice, its notes, the envelope and the output
    std::vector<std::string> amplifiers;
    std::string last;
    for (int i = 1; i <= free / 3; ++i) {
        const std::string n = std::to_string(i);
        add("phasor" + n, "osc.phasor@1", 0);
        add("sine" + n, "osc.sine@1", 0);
        add("vca" + n, "vca@1", 1.0f / float(i));
        wire("voice.freq", "phasor" + n + ".freq");
        wire("phasor" + n + ".out", "sine" + n + ".phase");
        wire("sine" + n + ".out", "vca" + n + ".in");
        wire("env.out", "vca" + n + ".gain");
        if (!last.empty()) wire(last + ".out", "out.in");
        last = "vca" + n;
        amplifiers.push_back(last);
    }
    for (int i = 1; i <= free % 3; ++i) {
        const std::string id = "tail" + std::to_string(i);
        add(id, "vca@1", 0.5f);
        wire(last + ".out", id + ".in");
        last = id;
    }
    wire(last + ".out", "out.in");
    for (int m = 0; m < 4; ++m) {
        vl::Patch::Macro macro;
        macro.id = "m" + std::to_string(m);
        macro.name = "Macro " + std::to_string(m + 1);
        macro.value = 0.5f;
        for (std::size_t a = std::size_t(m); a < amplifiers.size(); a += 4)
            macro.targets.push_back({amplifiers[a], "level", 0.0f, 1.0f});
        patch.macros.push_back(std::move(macro));
    }
    patch = patch.withTrackNotes();
    if (int(patch.nodes.size()) != modules) throw std::logic_error("the bench sound has the wrong size");
    return patch;
}

// The model of a sound of `modules` modules, and two versions of it in turn, so that every commit
// changes the sound.
struct ModelFixture : vlbench::ModelFixture {
    explicit ModelFixture(int modules) : vlbench::ModelFixture(soundOf(modules)) {
        versions[0] = model.patch();
        versions[1] = model.patch();
        versions[1].setParam("vca1", "level", 0.25f);
    }

    std::array<vl::Patch, 2> versions;
};

double microseconds(Clock::duration total, benchmark::IterationCount iterations) {
    return std::chrono::duration<double, std::micro>(total).count() / double(iterations);
}

// One SynthEngine::load of the sound into the host's engine, rendered after each so that it has room.
double engineLoadMicroseconds(ModelFixture& fixture, const vl::Patch& sound) {
    constexpr int loads = 20;
    Clock::duration spent{};
    for (int load = 0; load < loads; ++load) {
        const auto start = Clock::now();
        fixture.host.engine()->load(sound);
        spent += Clock::now() - start;
        fixture.render();
    }
    return microseconds(spent, loads);
}

void BM_ValidatedCommitSteps(benchmark::State& state) {
    ModelFixture fixture(int(state.range(0)));
    const vl::ModuleCatalog& catalog = vl::ModuleCatalog::shared();
    Clock::duration prune{}, validate{}, load{}, save{};
    std::size_t turn = 0;
    for (auto _ : state) {
        vl::Patch edited = fixture.versions[++turn % 2];
        const auto t0 = Clock::now();
        vl::SynthModel::normalizeMacros(edited);
        const auto t1 = Clock::now();
        const std::optional<vl::PatchOperationError> refusal = vl::validatePatch(edited, catalog);
        const auto t2 = Clock::now();
        fixture.model.setPatch(std::move(edited));
        const auto t3 = Clock::now();
        fixture.model.syncEngine();
        const auto t4 = Clock::now();
        fixture.library.save(fixture.model.sharedPatch());
        const auto t5 = Clock::now();
        prune += t1 - t0;
        validate += t2 - t1;
        load += t4 - t3;
        save += t5 - t4;
        state.SetIterationTime(std::chrono::duration<double>((t2 - t0) + (t5 - t3)).count());
        fixture.render();
        if (refusal) state.SkipWithError(refusal->message.c_str());
        if (fixture.model.isRetryingEngineLoad()) state.SkipWithError("the engine was busy");
    }
    const double engineLoad = engineLoadMicroseconds(fixture, fixture.versions[0]);
    const auto n = state.iterations();
    const double total = microseconds(prune + validate + load + save, n);
    state.counters["prune_us"] = microseconds(prune, n);
    state.counters["validate_us"] = microseconds(validate, n);
    state.counters["load_us"] = microseconds(load, n);
    state.counters["save_us"] = microseconds(save, n);
    state.counters["engine_load_us"] = engineLoad;
    state.counters["ratio"] = total / engineLoad;
}

void BM_CommitChecked(benchmark::State& state) {
    ModelFixture fixture(int(state.range(0)));
    Clock::duration spent{};
    std::size_t turn = 0;
    for (auto _ : state) {
        vl::Patch edited = fixture.versions[++turn % 2];
        const auto start = Clock::now();
        fixture.model.commitChecked(std::move(edited), "Change level");
        const auto taken = Clock::now() - start;
        spent += taken;
        state.SetIterationTime(std::chrono::duration<double>(taken).count());
        fixture.render();
        if (fixture.model.isRetryingEngineLoad()) state.SkipWithError("the engine was busy");
    }
    const double engineLoad = engineLoadMicroseconds(fixture, fixture.versions[0]);
    state.counters["commit_us"] = microseconds(spent, state.iterations());
    state.counters["engine_load_us"] = engineLoad;
    state.counters["ratio"] = microseconds(spent, state.iterations()) / engineLoad;
}

// The fewest modules whose sound's patch text runs to 300 lines or more.
int modulesForLines(std::size_t lines) {
    for (int modules = 10;; ++modules) {
        const std::string text = vl::Vlpl::text(soundOf(modules));
        if (std::size_t(std::count(text.begin(), text.end(), '\n')) >= lines) return modules;
    }
}

// Two patch texts of the fixture's sound in turn, a setting apart, each applied or read and committed
// `rounds` times; the process's CPU time of one, rendered after each outside the timing.
template <class Edit>
double codeEditMicroseconds(ModelFixture& fixture, int rounds, Edit edit) {
    const std::array<std::string, 2> texts = {vl::Vlpl::text(fixture.versions[0]), vl::Vlpl::text(fixture.versions[1])};
    Clock::duration spent{};
    for (int round = 1; round <= rounds; ++round) {
        const auto start = Clock::now();
        edit(texts[std::size_t(round % 2)]);
        spent += Clock::now() - start;
        fixture.render();
    }
    return microseconds(spent, rounds);
}

void BM_ApplyCode(benchmark::State& state) {
    static const int modules = modulesForLines(300);
    ModelFixture fixture(modules);
    const std::array<std::string, 2> texts = {vl::Vlpl::text(fixture.versions[0]), vl::Vlpl::text(fixture.versions[1])};
    const auto apply = [&](const std::string& text) { fixture.model.applyCode(text, "Edit code"); };
    codeEditMicroseconds(fixture, 10, apply); // the first loads grow the heaps
    Clock::duration spent{};
    std::size_t turn = 0;
    for (auto _ : state) {
        const std::string& text = texts[++turn % 2];
        const auto start = Clock::now();
        apply(text);
        const auto taken = Clock::now() - start;
        spent += taken;
        state.SetIterationTime(std::chrono::duration<double>(taken).count());
        fixture.render();
        if (fixture.model.isRetryingEngineLoad()) state.SkipWithError("the engine was busy");
    }
    ModelFixture plain(modules);
    const auto readAndCommit = [&](const std::string& text) {
        plain.model.commitChecked(vl::Vlpl::parse(text, plain.model.patch().id), "Edit code");
    };
    codeEditMicroseconds(plain, 10, readAndCommit);
    const double baseline = codeEditMicroseconds(plain, int(std::max<benchmark::IterationCount>(state.iterations(), 20)), readAndCommit);
    const double applied = microseconds(spent, state.iterations());
    state.counters["lines"] = double(std::count(texts[0].begin(), texts[0].end(), '\n'));
    state.counters["apply_us"] = applied;
    state.counters["read_validate_commit_us"] = baseline;
    state.counters["ratio"] = applied / baseline;
}

void BM_MemoryAfterThousandCommits(benchmark::State& state) {
    constexpr int commits = 1000;
    for (auto _ : state) {
        ModelFixture fixture(200);
        const std::size_t before = heldBytes();
        Clock::duration spent{};
        for (int commit = 1; commit <= commits; ++commit) {
            vl::Patch edited = fixture.model.patch();
            edited.setParam("vca1", "level", float(commit % 100) / 100.0f + 0.001f);
            const auto start = Clock::now();
            fixture.model.commitChecked(std::move(edited), "Change level");
            spent += Clock::now() - start;
            fixture.render();
        }
        const std::size_t after = heldBytes();
        state.counters["commit_us"] = microseconds(spent, commits);
        // What one version of the sound holds on the heap: the undo history keeps one per commit.
        const std::size_t beforeCopy = heldBytes();
        auto copy = std::make_unique<vl::Patch>(fixture.model.patch());
        state.counters["sound_heap_KiB"] = double(heldBytes() - beforeCopy) / 1024;
        copy.reset();
        state.counters["sound_file_KiB"] = double(fixture.model.patch().encoded().size()) / 1024;
        state.counters["held_MiB"] = double(after - before) / (1 << 20);
        state.counters["per_commit_KiB"] = double(after - before) / commits / 1024;
    }
}

// What the undo history's share of a commit costs: a version of the sound made against the one before
// it, one setting of one module apart (PatchVersion::make), and the sound rebuilt from a version, as
// Undo and Redo do (PatchVersion::patch).
void BM_MakeVersion(benchmark::State& state) {
    vl::Patch sound = soundOf(int(state.range(0)));
    std::shared_ptr<const vl::PatchVersion> base = vl::PatchVersion::make(sound);
    int turn = 0;
    for (auto _ : state) {
        sound.setParam("vca1", "level", float(++turn % 100) / 100.0f + 0.001f);
        base = vl::PatchVersion::make(sound, base);
        benchmark::DoNotOptimize(base.get());
    }
    const auto start = Clock::now();
    constexpr int rebuilds = 20;
    for (int rebuild = 0; rebuild < rebuilds; ++rebuild) benchmark::DoNotOptimize(base->patch());
    state.counters["rebuild_us"] = microseconds(Clock::now() - start, rebuilds);
}

// addModule and removeModule of an amplifier (added with a setting, then removed), against
// commitChecked of the same edits worked out beforehand on another amplifier: every sound timed is new
// to the engine on both sides, and the two sides take turns going first (whichever goes first in an
// iteration pays about a fifth more). "ratio" is the operations' time over the commits'; "edit_us" is
// what working out an addition and a removal alone costs.
void BM_AddAndRemoveModule(benchmark::State& state) {
    ModelFixture fixture(int(state.range(0)));
    Clock::duration operations{}, commits{};
    int turn = 0;
    const auto timed = [&](Clock::duration& spent, const auto& run) {
        const auto start = Clock::now();
        run();
        spent += Clock::now() - start;
        fixture.render();
    };
    const auto throughOperations = [&](const std::string& id) {
        timed(operations, [&] { fixture.model.addModule("vca@1", id, {{"level", 0.5f}}); });
        timed(operations, [&] { fixture.model.removeModule(id); });
    };
    const auto throughCommits = [&](const std::string& id) {
        vl::PatchEdit added = vl::addModuleEdit(fixture.model.patch(), "vca@1", id, {{"level", 0.5f}}, false);
        timed(commits, [&] { fixture.model.commitChecked(std::move(added.patch), "Add"); });
        vl::PatchEdit removed = vl::removeModuleEdit(fixture.model.patch(), id);
        timed(commits, [&] { fixture.model.commitChecked(std::move(removed.patch), "Remove"); });
    };
    for (auto _ : state) {
        const std::string n = std::to_string(++turn);
        if (turn % 2 == 1) {
            throughOperations("extra" + n);
            throughCommits("other" + n);
        } else {
            throughCommits("other" + n);
            throughOperations("extra" + n);
        }
        if (fixture.model.isRetryingEngineLoad()) state.SkipWithError("the engine was busy");
    }
    Clock::duration edits{};
    constexpr int editCount = 20;
    for (int i = 0; i < editCount; ++i) {
        const auto start = Clock::now();
        const vl::PatchEdit added = vl::addModuleEdit(fixture.model.patch(), "vca@1", "zz", {{"level", 0.5f}}, false);
        benchmark::DoNotOptimize(vl::removeModuleEdit(added.patch, "zz"));
        edits += Clock::now() - start;
    }
    state.counters["edit_us"] = microseconds(edits, editCount);
    state.counters["operations_us"] = microseconds(operations, state.iterations() * 2);
    state.counters["commit_us"] = microseconds(commits, state.iterations() * 2);
    state.counters["ratio"] = double(operations.count()) / double(commits.count());
}

void BM_DragStep(benchmark::State& state) {
    ModelFixture fixture(int(state.range(0)));
    Clock::duration steps{}, macroSteps{}, commits{};
    std::size_t turn = 0;
    fixture.model.beginParamEdit("vca1", "level");
    fixture.model.beginMacroEdit("m0");
    for (auto _ : state) {
        const float value = float(++turn % 100) / 100.0f;
        auto start = Clock::now();
        fixture.model.setParam("vca1", "level", value);
        const auto step = Clock::now() - start;
        steps += step;
        state.SetIterationTime(std::chrono::duration<double>(step).count());
        start = Clock::now();
        fixture.model.moveMacro("m0", value);
        macroSteps += Clock::now() - start;
        fixture.render();
    }
    fixture.model.endMacroEdit("m0", "Macro 1");
    fixture.model.endParamEdit("vca1", "level", "VCA level");
    // The same change of one setting through the validated commit, a few times.
    constexpr int commitCount = 10;
    for (int commit = 0; commit < commitCount; ++commit) {
        vl::Patch edited = fixture.model.patch();
        edited.setParam("vca1", "level", float(commit) / 10.0f + 0.05f);
        const auto start = Clock::now();
        fixture.model.commitChecked(std::move(edited), "VCA level");
        commits += Clock::now() - start;
        fixture.render();
    }
    const double step = microseconds(steps, state.iterations());
    const double commit = microseconds(commits, commitCount);
    state.counters["step_us"] = step;
    state.counters["macro_step_us"] = microseconds(macroSteps, state.iterations());
    state.counters["commit_us"] = commit;
    state.counters["ratio"] = commit / step;
    state.counters["macro_ratio"] = commit / microseconds(macroSteps, state.iterations());
}

BENCHMARK(BM_ValidatedCommitSteps)->Arg(10)->Arg(50)->Arg(200)->Arg(500)->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_CommitChecked)->Arg(10)->Arg(50)->Arg(200)->Arg(500)->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_AddAndRemoveModule)->Arg(500)->Iterations(20)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_DragStep)->Arg(500)->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ApplyCode)->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_MakeVersion)->Arg(200)->Arg(500)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_MemoryAfterThousandCommits)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace

// The model's tasks and the library run on a main thread that has a Qt application.
int main(int argc, char** argv) {
    return vlbench::runCoreBenchmarks(argc, argv);
}
