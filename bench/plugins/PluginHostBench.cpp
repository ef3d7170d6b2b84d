// The plug-in host's costs around a patch load:
//   sync of an unchanged sound with two loaded plug-ins (mda ePiano and Piano, each with its saved
//   state and knobs), as before every patch load: under 20 µs, writing nothing into the plug-ins;
//   load to ready of mda ePiano: instantiation in the background, state, knobs, back on the main
//   thread (reported).
#include "app/pluginhost/PluginHost.h"
#include "platform/plugins/PluginDiscovery.h"

#include <QCoreApplication>
#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>

namespace {

const char* const ePiano = "http://drobilla.net/plugins/mda/EPiano";
const char* const piano = "http://drobilla.net/plugins/mda/Piano";

vl::Patch::Node hostedNode(const std::string& id, const char* uri) {
    const std::optional<vl::PluginComponent> found = vl::PluginDiscovery::findURI(uri);
    if (!found) throw std::runtime_error(std::string(uri) + " is not installed (scripts/setup installs it)");
    vl::Patch::Node node;
    node.id = id;
    node.type = "au.instrument@1";
    node.setPlugin(found->record());
    return node;
}

bool waitUntilReady(vl::PluginHost& plugins, int part, const std::string& path) {
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (plugins.status(part, path) != vl::PluginHost::Status::ready()) {
        if (std::chrono::steady_clock::now() > giveUp) return false;
        QCoreApplication::processEvents();
        std::this_thread::yield();
    }
    return true;
}

void BM_SyncOfAnUnchangedSoundWithTwoPlugins(benchmark::State& state) {
    vl::PluginHost plugins;
    vl::Patch sound = vl::Patch::defaultPatch();
    sound.nodes.push_back(hostedNode("keys", ePiano));
    sound.nodes.push_back(hostedNode("piano", piano));
    plugins.patchOfPart = [&](int) { return sound; };
    plugins.sync(sound, 0);
    if (!waitUntilReady(plugins, 0, "keys") || !waitUntilReady(plugins, 0, "piano")) {
        state.SkipWithError("the plug-ins did not load");
        return;
    }
    // The sound as the editing model keeps it: each plug-in's state and four knobs at their values.
    std::atomic<int> writes{0};
    for (const std::string path : {"keys", "piano"}) {
        const auto& slot = plugins.slots.at({0, path});
        sound.updateNode(path, [&](vl::Patch::Node& node) {
            node.editPlugin()->state = plugins.slots.at({0, path})->knownState;
            std::vector<vl::Patch::Plugin::Knob> knobs;
            for (const vl::PluginHost::Parameter& parameter : plugins.parameters(0, path))
                if (knobs.size() < 4) knobs.push_back(parameter.knob);
            node.editPlugin()->knobs = knobs;
        });
        slot->unit->addParameterObserver([&](std::uint64_t, float) { ++writes; });
    }
    plugins.sync(sound, 0);
    writes = 0;
    for (auto _ : state) plugins.sync(sound, 0);
    if (writes != 0) state.SkipWithError("the sync wrote into the plug-ins");
    state.counters["writes"] = writes.load();
}
BENCHMARK(BM_SyncOfAnUnchangedSoundWithTwoPlugins)->Unit(benchmark::kMicrosecond);

void BM_LoadOfTheEPianoToReady(benchmark::State& state) {
    vl::PluginHost plugins;
    vl::Patch sound = vl::Patch::defaultPatch();
    sound.nodes.push_back(hostedNode("keys", ePiano));
    plugins.patchOfPart = [&](int) { return sound; };
    const vl::Patch::Plugin record = *sound.nodes.back().plugin();
    for (auto _ : state) {
        plugins.reloadPlugin(0, "keys", record);
        if (!waitUntilReady(plugins, 0, "keys")) {
            state.SkipWithError("the ePiano did not load");
            return;
        }
    }
}
BENCHMARK(BM_LoadOfTheEPianoToReady)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(20);

} // namespace

int main(int argc, char** argv) {
    QCoreApplication application(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
