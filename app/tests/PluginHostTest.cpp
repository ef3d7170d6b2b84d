// The plug-in host's slots and callbacks, alone and wired to the audio host: following a part's
// patch, a new sample rate, finished loads, and the callbacks once the audio host is gone.
#include "HostFixtures.h"

#include <utility>

namespace vl {
namespace {

using namespace fixtures;

// The bind and released calls a plug-in host makes.
struct Calls {
    std::vector<std::tuple<int, std::string, std::shared_ptr<HostedInstrument>>> binds;
    std::vector<int> released;
    std::vector<int> reloads;
    int latencyChanges = 0;

    explicit Calls(PluginHost& plugins) {
        plugins.bind = [this](int part, const std::string& path,
                              std::shared_ptr<HostedInstrument> instrument) {
            binds.emplace_back(part, path, std::move(instrument));
        };
        plugins.released = [this](int part) { released.push_back(part); };
        plugins.reload = [this](int part) { reloads.push_back(part); };
        plugins.onLatencyChange = [this] { ++latencyChanges; };
    }
};

TEST(PluginHost, ANewHostAnswersWithTheDefaults) {
    PluginHost plugins;
    EXPECT_EQ(plugins.sampleRate(), 48000);
    EXPECT_EQ(plugins.patchOfPart(3), Patch::defaultPatch());
    plugins.bind(0, "plug", nullptr);
    plugins.reload(0);
    plugins.released(0);
    plugins.onParameterChange(0, "plug", "p1", 0.5f);
    plugins.onLatencyChange();
    EXPECT_TRUE(plugins.slots.empty());
}

TEST(PluginHost, SyncKeepsTheSlotsOfThePartsHostedNodesAndDetachesTheOthers) {
    PluginHost plugins;
    Calls calls(plugins);
    const auto loaded = std::make_shared<FakeInstrument>();
    plugins.slots[{0, "plug"}] = {loaded, nullptr, 0};
    plugins.slots[{0, "old"}] = {std::make_shared<FakeInstrument>(), nullptr, 0};
    plugins.slots[{0, "pending"}] = {};
    plugins.slots[{1, "old"}] = {std::make_shared<FakeInstrument>(), nullptr, 0};
    plugins.failures[{0, "pending"}] = "It can't play at 8000 Hz.";

    plugins.sync(pluggedPatch("plug"), 0);

    std::vector<PluginHost::Key> kept;
    for (const auto& [key, slot] : plugins.slots) kept.push_back(key);
    EXPECT_EQ(kept, (std::vector<PluginHost::Key>{{0, "plug"}, {1, "old"}}));
    ASSERT_EQ(calls.binds.size(), 1u) << "only a loaded plug-in is detached";
    EXPECT_EQ(std::get<0>(calls.binds[0]), 0);
    EXPECT_EQ(std::get<1>(calls.binds[0]), "old");
    EXPECT_EQ(std::get<2>(calls.binds[0]), nullptr);
    EXPECT_EQ(calls.released, std::vector<int>{0});
    EXPECT_TRUE(plugins.failures.empty());
    EXPECT_EQ(plugins.loadedInstruments(0),
              (std::map<std::string, std::shared_ptr<HostedInstrument>>{{"plug", loaded}}));
    EXPECT_TRUE(plugins.loadedInstruments(2).empty());

    plugins.sync(pluggedPatch("plug"), 0);
    EXPECT_EQ(calls.released.size(), 1u) << "nothing detached, nothing released";
}

TEST(PluginHost, ANewRateAttachesThePluginsThatPlayAtItAndFailsTheOthers) {
    PluginHost plugins;
    Calls calls(plugins);
    plugins.sampleRate = [] { return 44100.0; };
    const auto flexible = std::make_shared<LatentInstrument>(48000, 0);
    plugins.slots[{2, "flexible"}] = {flexible, nullptr, 0};
    plugins.slots[{2, "fixed"}] = {std::make_shared<FakeInstrument>(48000),
                                   std::make_shared<FakeParameters>(), 0};

    plugins.setSampleRate();

    EXPECT_TRUE(calls.reloads.empty()) << "the audio host loads every part into its new engine itself";
    EXPECT_EQ(flexible->sampleRate(), 44100);
    ASSERT_EQ(calls.binds.size(), 1u);
    EXPECT_EQ(std::get<1>(calls.binds[0]), "flexible");
    EXPECT_EQ(std::get<2>(calls.binds[0]), flexible);
    EXPECT_EQ(plugins.failures.at({2, "fixed"}), "It can't play at 44100 Hz.");
    EXPECT_EQ(plugins.loadedInstruments(2).size(), 1u);
    EXPECT_EQ(plugins.slots.at({2, "fixed"}).parameters, nullptr);
}

TEST(PluginHost, AFinishedLoadIsAttachedLoadedAndItsLatencyReported) {
    PluginHost plugins;
    Calls calls(plugins);
    plugins.failures[{4, "plug"}] = "It can't play at 8000 Hz.";
    const auto instrument = std::make_shared<LatentInstrument>(48000, 64);
    plugins.install({4, "plug"}, {instrument, nullptr, 9});
    ASSERT_EQ(calls.binds.size(), 1u);
    EXPECT_EQ(std::get<2>(calls.binds[0]), instrument);
    EXPECT_EQ(calls.reloads, std::vector<int>{4});
    EXPECT_EQ(calls.latencyChanges, 1);
    EXPECT_TRUE(plugins.failures.empty());
    EXPECT_EQ(plugins.slots.at({4, "plug"}).parameterToken, 9u);
}

TEST(PluginHost, TheAudioHostAnswersItsQuestionsUntilItIsGone) {
    std::shared_ptr<PluginHost> plugins;
    {
        TestHost test(44100);
        AudioHost& host = *test.host;
        plugins = host.plugins();
        EXPECT_EQ(plugins->sampleRate(), 48000);
        host.start();
        EXPECT_EQ(plugins->sampleRate(), 44100);
        host.load(otherSound(), 6);
        EXPECT_EQ(plugins->patchOfPart(6), otherSound());

        // reload loads the stored patch into the engine again.
        const std::uint64_t loads = loadsOf(*host.mixer()->parts()[6]);
        plugins->reload(6);
        EXPECT_EQ(loadsOf(*host.mixer()->parts()[6]), loads + 1);
        // bind gives the part's engine the instrument for its next loads.
        const auto instrument = std::make_shared<FakeInstrument>(44100);
        plugins->bind(6, "plug", instrument);
        EXPECT_GT(instrument.use_count(), 1);
    }
    EXPECT_EQ(plugins->sampleRate(), 48000);
    EXPECT_EQ(plugins->patchOfPart(6), Patch::defaultPatch());
    plugins->bind(0, "plug", std::make_shared<FakeInstrument>());
    plugins->reload(0);
    plugins->released(0);
    plugins->onLatencyChange();
    QCoreApplication::processEvents();
}

TEST(PluginHost, ADetachedPluginIsLetGoAQuarterSecondLater) {
    TestHost test;
    AudioHost& host = *test.host;
    host.start();
    host.load(pluggedPatch(), 0);
    auto instrument = std::make_shared<FakeInstrument>();
    host.plugins()->install({0, "plug"}, {instrument, nullptr, 0}); // loaded again, now with it
    const SynthEngine& engine = *host.engine();
    const auto taken = [&] {
        std::uint64_t handed = 0, took = 0;
        se_engine_patch_counts(engine.handle(), &handed, &took);
        return handed == took;
    };
    ASSERT_TRUE(waitFor(taken));

    host.load(otherSound(), 0); // without the plug-in: detached, released
    EXPECT_GT(instrument.use_count(), 1) << "the graph that the audio thread still plays uses it";
    EXPECT_TRUE(waitFor([&] { return instrument.use_count() == 1; }));
}

} // namespace
} // namespace vl
