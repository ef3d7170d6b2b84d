// BM_StepSnapshot: the snapshot a lesson step takes of the application as it begins (the open sound,
// and the live song with its tracks) in a song of 8 tracks whose sounds have 200 modules each, every
// step having turned one knob of the selected track; against a copy of the live song, which is what a
// snapshot would cost without shared pieces. The snapshot should stay under 1 ms ("snapshot_us").
//
// BM_StepSnapshotMemory: 40 such steps, each snapshot kept, against the same 40 steps with none kept:
// what the snapshots hold, over the bytes of one copy of the live song ("held_per_song", at most 4),
// counted by a counting allocator (operator new and delete of this program).
//
// Times are the process's CPU time (manual time); the knob turns and the engine's renders fall
// outside the timing.
#include "SynthEngine/patch/Patch.h"
#include "SynthEngine/tests/PatchFixtures.h"
#include "app/lessons/BuiltInLessonRunner.h"
#include "app/model/SynthModel.h"
#include "app/songmodel/SongModel.h"
#include "app/songmodel/Transport.h"
#include "bench/support/CoreBenchMain.h"
#include "bench/support/ModelFixture.h"
#include "bench/support/ProcessClock.h"

#include <benchmark/benchmark.h>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <malloc.h>
#include <new>
#include <string>
#include <vector>

// ---- Counting allocator ----------------------------------------------------------------------------

namespace {
std::atomic<long long> liveBytes{0};

void* allocate(std::size_t size) {
    void* memory = std::malloc(size == 0 ? 1 : size);
    if (memory == nullptr) throw std::bad_alloc();
    liveBytes.fetch_add(static_cast<long long>(malloc_usable_size(memory)), std::memory_order_relaxed);
    return memory;
}

void release(void* memory) noexcept {
    if (memory == nullptr) return;
    liveBytes.fetch_sub(static_cast<long long>(malloc_usable_size(memory)), std::memory_order_relaxed);
    std::free(memory);
}
} // namespace

void* operator new(std::size_t size) { return allocate(size); }
void* operator new[](std::size_t size) { return allocate(size); }
void operator delete(void* memory) noexcept { release(memory); }
void operator delete[](void* memory) noexcept { release(memory); }
void operator delete(void* memory, std::size_t) noexcept { release(memory); }
void operator delete[](void* memory, std::size_t) noexcept { release(memory); }

namespace {

using vl::BuiltInLessonRunner;
using vl::bench::ProcessClock;
using vl::bench::microsecondsOf;

constexpr int modules = 200;
constexpr int tracks = 8;
constexpr int steps = 40;

// The default voice and chains of phasor, sine and amplifier into the output, to about 200 modules.
vl::Patch chainsSound(const std::string& id) {
    using vl::fixtures::link;
    using vl::fixtures::node;
    vl::Patch sound = vl::Patch::defaultPatch().withTrackNotes();
    sound.id = id;
    sound.name = "Chains " + id;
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
    return sound;
}

// A lesson that works on the song (its steps are never played here: the benchmark takes the snapshots).
vl::Lesson songLesson() {
    return vl::Lesson::read(R"({"id": "bench", "title": "Bench", "summary": "A benchmark.", "patchName": "Bench",
        "riff": {"tempo": 120, "bars": [[60]]}, "steps": [{"text": "Go.", "actions": [{"select": "0"}]}]})");
}

// The model, a song of 8 tracks of 200-module sounds with the first selected, and a runner of a lesson
// that works on the song, over them.
struct SongFixture {
    SongFixture() : model(chainsSound("track0")), transport(model.model, nullptr, nullptr, model.clock) {
        vl::SongModel& song = transport.song();
        for (int t = 1; t < tracks; ++t) {
            vl::Song::Track track;
            track.name = "Track " + std::to_string(t);
            track.patch = chainsSound("track" + std::to_string(t));
            song.insertTrack(std::move(track));
            model.render();
        }
        song.selectTrack(0);
        model.render();
        BuiltInLessonRunner::Setup setup{model.model};
        setup.transport = &transport;
        setup.timing = BuiltInLessonRunner::Timing::instant;
        setup.clock = &model.clock;
        runner = std::make_unique<BuiltInLessonRunner>(songLesson(), std::move(setup));
    }
    ~SongFixture() { runner.reset(); }
    bool ready() const {
        const vl::Song live = transport.song().liveSong();
        if (int(live.tracks.size()) != tracks) return false;
        for (const vl::Song::Track& track : live.tracks)
            if (track.patch.nodes.size() < std::size_t(modules - 3)) return false;
        return true;
    }
    // One knob of the selected track turned, as a step of the lesson would.
    void turn(int k) {
        model.model.setParamWithUndo("vca" + std::to_string(1 + k % 60), "level", (k % 2) ? 0.3f : 0.6f, "Level");
        model.render();
    }

    vlbench::ModelFixture model;
    vl::Transport transport;
    std::unique_ptr<BuiltInLessonRunner> runner;
};

void BM_StepSnapshot(benchmark::State& state) {
    SongFixture fixture;
    if (!fixture.ready()) state.SkipWithError("the song of 8 tracks did not come together");
    fixture.runner->keepAsLast(fixture.runner->snapshot());
    ProcessClock::duration snapshotting{}, copying{};
    int step = 0;
    for (auto _ : state) {
        fixture.turn(++step);
        auto start = ProcessClock::now();
        BuiltInLessonRunner::Snapshot taken = fixture.runner->snapshot();
        const auto taking = ProcessClock::now() - start;
        snapshotting += taking;
        state.SetIterationTime(std::chrono::duration<double>(taking).count());
        fixture.runner->keepAsLast(taken);
        start = ProcessClock::now();
        auto copy = std::make_shared<const vl::Song>(fixture.transport.song().liveSong());
        copying += ProcessClock::now() - start;
        benchmark::DoNotOptimize(copy);
    }
    const double n = double(state.iterations());
    state.counters["snapshot_us"] = microsecondsOf(snapshotting) / n;
    state.counters["song_copy_us"] = microsecondsOf(copying) / n;
    state.counters["ratio"] = microsecondsOf(snapshotting) / microsecondsOf(copying);
}

void BM_StepSnapshotMemory(benchmark::State& state) {
    for (auto _ : state) {
        SongFixture fixture;
        if (!fixture.ready()) state.SkipWithError("the song of 8 tracks did not come together");
        long long songBytes = 0;
        {
            const long long before = liveBytes.load();
            const vl::Song copy = fixture.transport.song().liveSong();
            songBytes = liveBytes.load() - before;
            benchmark::DoNotOptimize(copy);
        }
        // The same 40 knob turns, first without snapshots, then each followed by a kept one.
        long long before = liveBytes.load();
        for (int k = 0; k < steps; ++k) fixture.turn(k);
        const long long alone = liveBytes.load() - before;
        std::vector<BuiltInLessonRunner::Snapshot> kept;
        kept.reserve(steps);
        before = liveBytes.load();
        for (int k = 0; k < steps; ++k) {
            fixture.turn(k);
            kept.push_back(fixture.runner->snapshot());
            fixture.runner->keepAsLast(kept.back());
        }
        const long long withSnapshots = liveBytes.load() - before;
        const double held = double(withSnapshots - alone);
        state.counters["song_kB"] = double(songBytes) / 1024;
        state.counters["held_kB"] = held / 1024;
        state.counters["held_per_song"] = held / double(songBytes);
        benchmark::DoNotOptimize(kept);
    }
}

} // namespace

BENCHMARK(BM_StepSnapshot)->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_StepSnapshotMemory)->Iterations(1)->Unit(benchmark::kMillisecond);

// The model's tasks, the song and the runner run on a main thread that has a Qt application.
int main(int argc, char** argv) {
    return vlbench::runCoreBenchmarks(argc, argv);
}
