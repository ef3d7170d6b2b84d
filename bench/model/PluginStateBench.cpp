// What closing a plug-in window costs when nothing changed inside the plug-in, against a validated
// commit of the same sound: SynthModel::keepPluginStates reads the loaded plug-in's state (mda-lv2's
// ePiano, through lilv) and finds it unchanged; SynthModel::commitChecked prunes macro targets and
// checks the sound with its trial load in a scratch engine before it finds the sound unchanged.
// "ratio" is the commit's time over keepPluginStates'. Times are the process's CPU time (manual time),
// the audio host is not started.
#include "SynthEngine/patch/Patch.h"
#include "SynthEngine/tests/PatchFixtures.h"
#include "app/pluginhost/PluginHost.h"
#include "bench/support/CoreBenchMain.h"
#include "bench/support/ModelFixture.h"
#include "platform/plugins/PluginDiscovery.h"

#include <QCoreApplication>
#include <array>
#include <benchmark/benchmark.h>
#include <chrono>
#include <stdexcept>
#include <thread>
#include <time.h>

namespace {

// The CPU time of the whole process: the engine work runs on the engine-control queue's thread.
std::chrono::nanoseconds processTime() {
    timespec spent{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &spent);
    return std::chrono::seconds(spent.tv_sec) + std::chrono::nanoseconds(spent.tv_nsec);
}

// The default sound with the ePiano beside the voice into the master, its card showing two knobs.
vl::Patch sound() {
    using vl::fixtures::link;
    using vl::fixtures::node;
    const std::optional<vl::PluginComponent> piano = vl::PluginDiscovery::findURI("http://drobilla.net/plugins/mda/EPiano");
    if (!piano) throw std::runtime_error("mda-lv2's ePiano is not installed (scripts/setup installs it)");
    vl::Patch made = vl::Patch::defaultPatch();
    made.id = "bench";
    made.name = "Bench";
    made.nodes.push_back(node("voices", "voices@1", 6));
    made.nodes.push_back(node("master", "master@1", 7));
    vl::Patch::Node plugin = node("plugin", "au.instrument@1", 8);
    plugin.setPlugin(piano->record());
    plugin.setName(piano->name);
    made.nodes.push_back(plugin);
    made.links.push_back(link("l8", "voices.left", "master.left"));
    made.links.push_back(link("l9", "voices.right", "master.right"));
    made.links.push_back(link("l10", "plugin.left", "master.left"));
    made.links.push_back(link("l11", "plugin.right", "master.right"));
    return made.withTrackNotes();
}

// The model of that sound, once the ePiano is ready and its window has been shown and closed.
struct Fixture : vlbench::ModelFixture {
    Fixture() : vlbench::ModelFixture(sound()) {
        const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (host.plugins()->status(0, "plugin") != vl::PluginHost::Status::ready()) {
            if (std::chrono::steady_clock::now() > giveUp) throw std::runtime_error("the ePiano did not load");
            QCoreApplication::processEvents();
            render();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        render();
        model.showPluginWindow("plugin");
        model.closePluginWindow("plugin"); // the state the host knows is the plug-in's own now
    }
};

constexpr int keepsPerRound = 100;

void BM_KeepUnchangedPluginState(benchmark::State& state) {
    Fixture fixture;
    const int version = fixture.model.undoVersion();
    std::chrono::nanoseconds keeping{}, committing{};
    std::int64_t rounds = 0;
    for (auto _ : state) {
        // A hundred in a row: the process clock's own cost would otherwise weigh on so short a call.
        auto start = processTime();
        for (int call = 0; call < keepsPerRound; ++call) fixture.model.keepPluginStates("plugin");
        const auto kept = (processTime() - start) / keepsPerRound;
        start = processTime();
        fixture.model.commitChecked(fixture.model.patch(), "Same");
        const auto committed = processTime() - start;
        keeping += kept;
        committing += committed;
        ++rounds;
        state.SetIterationTime(std::chrono::duration<double>(kept).count());
    }
    if (fixture.model.undoVersion() != version) state.SkipWithError("an unchanged state registered a step");
    const double keep = std::chrono::duration<double, std::micro>(keeping).count() / double(rounds);
    const double commit = std::chrono::duration<double, std::micro>(committing).count() / double(rounds);
    state.counters["keep_us"] = keep;
    state.counters["commit_us"] = commit;
    state.counters["ratio"] = commit / keep;
}

BENCHMARK(BM_KeepUnchangedPluginState)->Iterations(1000)->UseManualTime()->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char** argv) {
    return vlbench::runCoreBenchmarks(argc, argv);
}
