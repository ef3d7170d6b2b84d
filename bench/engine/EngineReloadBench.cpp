// Loading a patch through the C interface into an engine just created and into one that has been
// playing, as the application does after every edit of the sound it plays. The two should cost the
// same: a host reloads while notes sound, and the load runs on a thread the editor waits for.
//
// The patch is the shape of the starter "Acid Starter" (a basic oscillator through a filter and an
// amplifier, into a ping-pong delay and the master) with `chains` oscillator-filter-amplifier chains
// in its voice; each load moves the filter's cutoff, so that the engine carries every node's state
// over. Only the load is timed (manual time), from caches cleared of what the benchmark did before
// it; creating, playing and destroying the engines is not.
// The counter "per_load_us" is the mean time of one load in microseconds, "faults_per_load" the
// page faults a load takes on average: each is a page of memory new to the process, which the load
// then clears, and on a virtual machine a fault can cost as much as the rest of a small load.
#include "synthengine.h"

#include <benchmark/benchmark.h>
#include <chrono>
#include <sys/resource.h>
#include <string>
#include <vector>

namespace {

constexpr double reloadRate = 48000;
constexpr uint32_t reloadBuffer = 256;

// The starter's shape with `chains` oscillator chains summed into the voice's output, the filters'
// cutoff at `cutoff` Hz.
se_patch* reloadPatch(int chains, float cutoff) {
    se_patch* patch = se_patch_new();
    se_patch_add_node(patch, "voice", "voice@1");
    se_patch_add_node(patch, "env", "env.adsr@1");
    se_patch_set_param(patch, "env", "attack", 0.002f);
    se_patch_set_param(patch, "env", "decay", 0.35f);
    se_patch_set_param(patch, "env", "sustain", 0.15f);
    se_patch_set_param(patch, "env", "release", 0.2f);
    se_patch_add_link(patch, "d", "voice", "gate", "env", "gate");
    se_patch_add_node(patch, "out", "out@1");
    for (int c = 0; c < chains; ++c) {
        const std::string n = std::to_string(c);
        const std::string osc = "osc" + n, filter = "filter" + n, vca = "vca" + n;
        se_patch_add_node(patch, osc.c_str(), "osc.basic@1");
        se_patch_set_param(patch, osc.c_str(), "wave", 1);
        se_patch_add_node(patch, filter.c_str(), "filter.svf@1");
        se_patch_set_param(patch, filter.c_str(), "cutoff", cutoff);
        se_patch_set_param(patch, filter.c_str(), "resonance", 0.55f);
        se_patch_set_param(patch, filter.c_str(), "envAmount", 5.5f);
        se_patch_add_node(patch, vca.c_str(), "vca@1");
        se_patch_set_param(patch, vca.c_str(), "level", 0.16f / float(chains));
        se_patch_add_link(patch, ("a" + n).c_str(), "voice", "freq", osc.c_str(), "freq");
        se_patch_add_link(patch, ("b" + n).c_str(), osc.c_str(), "out", filter.c_str(), "in");
        se_patch_add_link(patch, ("c" + n).c_str(), filter.c_str(), "out", vca.c_str(), "in");
        se_patch_add_link(patch, ("e" + n).c_str(), "env", "out", vca.c_str(), "gain");
        se_patch_add_link(patch, ("f" + n).c_str(), "env", "out", filter.c_str(), "env");
        se_patch_add_link(patch, ("g" + n).c_str(), "voice", "velocity", vca.c_str(), "gain2");
        se_patch_add_link(patch, ("h" + n).c_str(), vca.c_str(), "out", "out", "in");
    }
    se_patch_add_node(patch, "voices", "voices@1");
    se_patch_add_node(patch, "delay", "fx.delay@1");
    se_patch_set_param(patch, "delay", "time", 363);
    se_patch_set_param(patch, "delay", "feedback", 0.4f);
    se_patch_set_param(patch, "delay", "mix", 0.25f);
    se_patch_set_param(patch, "delay", "pingPong", 1);
    se_patch_add_node(patch, "master", "master@1");
    se_patch_add_link(patch, "L1", "voices", "left", "delay", "left");
    se_patch_add_link(patch, "R1", "voices", "right", "delay", "right");
    se_patch_add_link(patch, "L2", "delay", "left", "master", "left");
    se_patch_add_link(patch, "R2", "delay", "right", "master", "right");
    return patch;
}

// The page faults this thread has taken that the kernel served without reading a file: pages of
// memory the process had not touched since the system gave them.
long reloadPageFaults() {
    rusage usage{};
    getrusage(RUSAGE_THREAD, &usage);
    return usage.ru_minflt;
}

// What the loads of one run took.
struct LoadTotals {
    double seconds = 0;
    long faults = 0;
};

// Writes a buffer larger than the processor's caches, so that every load starts from memory as a
// loading thread finds it after the audio thread and the rest of the program have run: what a load
// reads and writes is not left in the caches by whatever the benchmark did just before it (making
// an engine in one case, rendering 20 buffers in the other).
void evictReloadCaches() {
    static std::vector<char> sweep(64u << 20, 1);
    for (size_t i = 0; i < sweep.size(); i += 64) sweep[i] = char(sweep[i] + 1);
    benchmark::ClobberMemory();
}

// Times one load of `patch` into `engine` and counts its page faults; false (with the benchmark
// marked) when it is refused.
bool timedLoad(benchmark::State& state, se_engine* engine, const se_patch* patch, LoadTotals& totals) {
    evictReloadCaches();
    se_load_error error;
    const long faultsBefore = reloadPageFaults();
    const auto start = std::chrono::steady_clock::now();
    const int32_t code = se_engine_load_patch(engine, patch, &error);
    const auto end = std::chrono::steady_clock::now();
    const double seconds = std::chrono::duration<double>(end - start).count();
    state.SetIterationTime(seconds);
    totals.seconds += seconds;
    totals.faults += reloadPageFaults() - faultsBefore;
    if (code == SE_LOAD_OK) return true;
    state.SkipWithError((std::string("the patch was refused: ") + error.detail).c_str());
    return false;
}

void reportPerLoad(benchmark::State& state, const LoadTotals& totals) {
    const double loads = double(state.iterations());
    state.counters["per_load_us"] = totals.seconds / loads * 1e6;
    state.counters["faults_per_load"] = double(totals.faults) / loads;
}

// Loads into new engines: each load goes into an engine made for it, which has rendered nothing.
class FreshEngines {
public:
    explicit FreshEngines(int chains) : chains_(chains), engine_(se_engine_create(reloadBuffer, reloadRate)) {}
    ~FreshEngines() { se_engine_destroy(engine_); }
    FreshEngines(const FreshEngines&) = delete;
    FreshEngines& operator=(const FreshEngines&) = delete;

    // Times a load into the current engine, then makes the next one; false when it was refused.
    bool load(benchmark::State& state, LoadTotals& totals) {
        se_patch* patch = reloadPatch(chains_, cutoff_);
        cutoff_ = cutoff_ == 120 ? 130 : 120;
        const bool loaded = timedLoad(state, engine_, patch, totals);
        se_patch_free(patch);
        se_engine_render(engine_, left_.data(), right_.data(), reloadBuffer);
        // The next engine is made before this one goes, so that the heap keeps the memory this one
        // gives back for the next load rather than handing it to the system between the two.
        se_engine* next = se_engine_create(reloadBuffer, reloadRate);
        se_engine_destroy(engine_);
        engine_ = next;
        return loaded;
    }

private:
    int chains_;
    se_engine* engine_;
    float cutoff_ = 120;
    std::vector<float> left_ = std::vector<float>(reloadBuffer), right_ = std::vector<float>(reloadBuffer);
};

// Reloads into one engine that plays four held notes through the patch; after each load it renders
// 20 buffers (about 0.1 s), so that it takes the patch over and plays on with it.
class PlayedEngine {
public:
    explicit PlayedEngine(int chains) : chains_(chains), engine_(se_engine_create(reloadBuffer, reloadRate)) {
        se_patch* first = reloadPatch(chains, 120);
        se_engine_load_patch(engine_, first, nullptr);
        se_patch_free(first);
        for (int note : {36, 43, 48, 55}) se_engine_note_on(engine_, note, 0.9f);
        render(200);
        // Two reloads before the timed ones, as an edit session has made: from the third load on,
        // the graph the engine frees at a load is one of this patch.
        for (float warm : {130.0f, 120.0f}) {
            se_patch* patch = reloadPatch(chains, warm);
            se_engine_load_patch(engine_, patch, nullptr);
            se_patch_free(patch);
            render(20);
        }
    }
    ~PlayedEngine() { se_engine_destroy(engine_); }
    PlayedEngine(const PlayedEngine&) = delete;
    PlayedEngine& operator=(const PlayedEngine&) = delete;

    // Times a reload and plays on; false when it was refused.
    bool load(benchmark::State& state, LoadTotals& totals) {
        se_patch* patch = reloadPatch(chains_, cutoff_);
        cutoff_ = cutoff_ == 120 ? 130 : 120;
        const bool loaded = timedLoad(state, engine_, patch, totals);
        se_patch_free(patch);
        render(20);
        return loaded;
    }
    bool sounding() const { return se_engine_active_voices(engine_) == 4; }

private:
    void render(int buffers) {
        for (int i = 0; i < buffers; ++i) se_engine_render(engine_, left_.data(), right_.data(), reloadBuffer);
    }

    int chains_;
    se_engine* engine_;
    float cutoff_ = 130;
    std::vector<float> left_ = std::vector<float>(reloadBuffer), right_ = std::vector<float>(reloadBuffer);
};

void loadIntoFreshEngine(benchmark::State& state) {
    FreshEngines engines(int(state.range(0)));
    LoadTotals totals;
    for (auto _ : state)
        if (!engines.load(state, totals)) break;
    reportPerLoad(state, totals);
}

void loadIntoPlayedEngine(benchmark::State& state) {
    PlayedEngine engine(int(state.range(0)));
    LoadTotals totals;
    for (auto _ : state)
        if (!engine.load(state, totals)) break;
    if (!engine.sounding()) state.SkipWithError("the notes stopped sounding");
    reportPerLoad(state, totals);
}

// Both in turn, a load into a new engine and one into the played engine each iteration, so that
// whatever else the machine runs meanwhile weighs on both alike: "played_over_fresh" is the ratio
// of their mean times, the figure the two benchmarks above give only when the machine is quiet.
// The iteration's time is the two loads' together.
void reloadAgainstFreshLoad(benchmark::State& state) {
    FreshEngines fresh(int(state.range(0)));
    PlayedEngine played(int(state.range(0)));
    LoadTotals freshTotals, playedTotals;
    for (auto _ : state)
        if (!fresh.load(state, freshTotals) || !played.load(state, playedTotals)) break;
    const double loads = double(state.iterations());
    state.counters["fresh_us"] = freshTotals.seconds / loads * 1e6;
    state.counters["played_us"] = playedTotals.seconds / loads * 1e6;
    state.counters["played_over_fresh"] = playedTotals.seconds / freshTotals.seconds;
    state.counters["played_faults_per_load"] = double(playedTotals.faults) / loads;
}

// A fixed number of loads: the untimed sweep and renders would otherwise stretch a run to minutes.
BENCHMARK(loadIntoFreshEngine)->ArgName("chains")->Arg(1)->Arg(16)->Iterations(400)->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(loadIntoPlayedEngine)->ArgName("chains")->Arg(1)->Arg(16)->Iterations(400)->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(reloadAgainstFreshLoad)->ArgName("chains")->Arg(1)->Arg(16)->Iterations(400)->UseManualTime()->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
