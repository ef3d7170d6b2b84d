/*
 * Checks what PluginDiscovery makes of the probe plug-ins and the installed packages: which list a
 * plug-in lands in, how each list is ordered, how a saved record's codes lead back to its plug-in,
 * and how LV2_PATH is read. The fixture sets the test search path both before and after each test,
 * so a test that rewrites LV2_PATH leaves the next one the usual path. Lists are compared as
 * PluginComponent values, with plug-ins picked out of them by URI through listed.
 */
#include "PluginFixtures.h"
#include "SynthEngine/bridge/HostedInstrument.h"
#include "SynthEngine/patch/FourCharCode.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

namespace vl {
namespace {

using namespace fixtures;

// Gives a copy of the first component with this URI, or nullopt when the list has none, so a
// missing plug-in can be tested with has_value.
std::optional<PluginComponent> listed(const std::vector<PluginComponent>& list, const std::string& uri) {
    const auto found = std::find_if(list.begin(), list.end(), [&](const PluginComponent& c) { return c.uri == uri; });
    return found != list.end() ? std::optional(*found) : std::nullopt;
}

class PluginDiscoveryTest : public testing::Test {
protected:
    void SetUp() override { useTestSearchPath(); }
    // TheSearchPathIsReadOnEveryCall leaves LV2_PATH as "~/plugins::/opt/lv2:", which holds none
    // of the probe plug-ins; setting the test path again here keeps that from reaching later
    // tests.
    void TearDown() override { useTestSearchPath(); }
};

TEST_F(PluginDiscoveryTest, InstrumentsAndEffectsAreToldApartByTheirData) {
    const std::vector<PluginComponent> instruments = PluginDiscovery::installedInstruments();
    const std::vector<PluginComponent> effects = PluginDiscovery::installedEffects();
    struct Case {
        std::string uri;
        const char* list; // "instruments", "effects" or "" for neither
        const char* name;
        const char* maker;
    };
    const Case cases[] = {
        {probeSynth, "instruments", "Probe Synth", "Probe Works"},  // lv2:InstrumentPlugin
        {probeNeedy, "instruments", "Probe Needy", ""},             // MIDI in, no audio in
        {probeDrone, "instruments", "Probe Drone", ""},             // lv2:InstrumentPlugin without MIDI
        {probeEffect, "effects", "Probe Effect", "Probe Works"},    // audio in and out
        {probeMono, "effects", "Probe Mono", "Vellora Probes"},     // its project's name as maker
        {probeMeter, "", "", ""},                                   // no audio out
        {"http://lv2plug.in/plugins/eg-sampler", "instruments", "Exampler", "LV2"}, // a project without a maintainer
        {"http://drobilla.net/plugins/mda/EPiano", "instruments", "MDA ePiano", "David Robillard"},
        {"http://drobilla.net/plugins/mda/Delay", "effects", "MDA Delay", "David Robillard"},
        {"http://lv2plug.in/plugins/eg-metro", "", "", ""},         // takes no MIDI, only a transport
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.uri);
        const std::optional<PluginComponent> instrument = listed(instruments, c.uri);
        const std::optional<PluginComponent> effect = listed(effects, c.uri);
        // An empty list name matches neither comparison, so a plug-in meant for neither list must
        // be missing from both.
        EXPECT_EQ(instrument.has_value(), std::string(c.list) == "instruments");
        EXPECT_EQ(effect.has_value(), std::string(c.list) == "effects");
        // The two expectations above allow at most one list to hold it, so this picks whichever
        // found it; with neither, the name checks are skipped.
        const std::optional<PluginComponent> found = instrument ? instrument : effect;
        if (!found) continue;
        EXPECT_EQ(found->name, c.name);
        EXPECT_EQ(found->maker, c.maker);
        // The description's type follows the list the plug-in came from: the effect type from the
        // effects list, the music device type from the instruments list.
        const std::uint32_t type = effect ? ComponentType::effect : ComponentType::musicDevice;
        EXPECT_EQ(found->description, ComponentDescription::lv2(type, c.uri));
    }
}

TEST_F(PluginDiscoveryTest, ListsAreSortedByMakerThenNameIgnoringCase) {
    for (const std::vector<PluginComponent>& list : {PluginDiscovery::installedInstruments(), PluginDiscovery::installedEffects()}) {
        // More than two entries give the loop below at least two neighbouring pairs to compare.
        ASSERT_GT(list.size(), 2u);
        const auto lower = [](std::string text) {
            for (char& c : text) c = char(std::tolower(static_cast<unsigned char>(c)));
            return text;
        };
        for (std::size_t i = 1; i < list.size(); ++i) {
            // Pairs compare maker first, and the name only breaks a tie; lowering both makes
            // "apple" sort before "Banana".
            const auto key = [&](const PluginComponent& c) { return std::pair(lower(c.maker), lower(c.name)); };
            EXPECT_LE(key(list[i - 1]), key(list[i])) << list[i - 1].uri << " before " << list[i].uri;
        }
    }
    // Makers without a name come first, and both lists hold every listed plug-in once.
    const std::vector<PluginComponent> all = PluginDiscovery::installed();
    // installed() has as many entries as the two lists together.
    EXPECT_EQ(all.size(), PluginDiscovery::installedInstruments().size() + PluginDiscovery::installedEffects().size());
    // An empty maker is the smallest key, so it sorts before every named maker.
    EXPECT_EQ(all.front().maker, "");
}

TEST_F(PluginDiscoveryTest, ARecordFindsItsPluginByItsCodes) {
    const PluginComponent piano = installed("http://drobilla.net/plugins/mda/Piano");
    const Patch::Plugin record = piano.record();
    EXPECT_EQ(record.type, "aumu");
    // A code is written as "0x" and eight hex digits: ten characters in all.
    EXPECT_TRUE(record.subtype.starts_with("0x") && record.subtype.size() == 10) << record.subtype;
    EXPECT_TRUE(record.manufacturer.starts_with("0x") && record.manufacturer.size() == 10) << record.manufacturer;
    EXPECT_EQ(record.name, "MDA Piano");
    EXPECT_EQ(record.maker, "David Robillard");
    EXPECT_EQ(record.state, std::nullopt);
    EXPECT_EQ(record.knobs, std::nullopt);
    EXPECT_EQ(record.nodeType(), "au.instrument@1");
    EXPECT_EQ(PluginDiscovery::find(record), piano);

    // Codes compare as numbers: the same subtype written in lower case finds the same plug-in.
    Patch::Plugin lowerCase = record;
    // Only the hex digits change case, since the "x" of "0x" is already lower case; the parsed
    // number is the same, so find still matches.
    for (char& c : lowerCase.subtype) c = char(std::tolower(static_cast<unsigned char>(c)));
    EXPECT_EQ(PluginDiscovery::find(lowerCase), piano);
    // Another type, or a code that does not read, finds nothing.
    Patch::Plugin asEffect = record;
    // The piano is an instrument, so the effect type matches no plug-in even with the same codes.
    asEffect.type = "aufx";
    EXPECT_EQ(PluginDiscovery::find(asEffect), std::nullopt);
    Patch::Plugin unreadable = record;
    unreadable.manufacturer = "0xZZ";
    EXPECT_EQ(PluginDiscovery::find(unreadable), std::nullopt);
}

TEST_F(PluginDiscoveryTest, ThePackagedDescriptionsNameTheInstalledPlugins) {
    // The codes come from the URIs alone: equal in every run and on every machine.
    const std::pair<ComponentDescription, const char*> cases[] = {
        {HostedInstrument::Packaged::sampler, "http://lv2plug.in/plugins/eg-sampler"},
        {HostedInstrument::Packaged::synth, "http://drobilla.net/plugins/mda/JX10"},
        {HostedInstrument::Packaged::piano, "http://drobilla.net/plugins/mda/Piano"},
        {HostedInstrument::PackagedEffect::delay, "http://drobilla.net/plugins/mda/Delay"},
        {HostedInstrument::PackagedEffect::lowPass, "http://drobilla.net/plugins/mda/RezFilter"},
        {HostedInstrument::PackagedEffect::peakLimiter, "http://drobilla.net/plugins/mda/Limiter"},
        {HostedInstrument::PackagedEffect::distortion, "http://drobilla.net/plugins/mda/Overdrive"},
    };
    for (const auto& [description, uri] : cases) {
        const std::optional<PluginComponent> found = PluginDiscovery::find(description);
        ASSERT_TRUE(found) << uri;
        EXPECT_EQ(found->uri, uri);
        // fourCharCode parses the record's written code back into the number held in the
        // description.
        EXPECT_EQ(fourCharCode(found->record().subtype), description.subtype);
        EXPECT_EQ(fourCharCode(found->record().manufacturer), description.manufacturer);
    }
}

TEST_F(PluginDiscoveryTest, TheSearchPathIsReadOnEveryCall) {
    namespace fs = std::filesystem;
    // The process id in the folder's name keeps runs going at the same time apart; remove_all then
    // clears whatever an earlier run with the same id left behind.
    const fs::path folder = fs::temp_directory_path() / ("vellora-discovery-" + std::to_string(::getpid()));
    fs::remove_all(folder);
    fs::create_directories(folder);
    ::setenv("LV2_PATH", folder.c_str(), 1);
    // The folder is empty and the probe folder is no longer on the path, so nothing at all is
    // listed.
    EXPECT_TRUE(PluginDiscovery::installed().empty());
    EXPECT_EQ(PluginDiscovery::findURI(probeSynth), std::nullopt);

    // A bundle that appears is found by the next call; one that goes is no longer listed.
    const fs::path bundle = folder / "late.lv2";
    fs::create_directories(bundle);
    // The manifest names a binary that is not there; the plug-in is still listed, because
    // discovery sorts it by its data alone, and one audio input with one audio output makes it an
    // effect.
    std::ofstream(bundle / "manifest.ttl")
        << "@prefix lv2: <http://lv2plug.in/ns/lv2core#> .\n"
           "@prefix doap: <http://usefulinc.com/ns/doap#> .\n"
           "<urn:vellora:probe:late> a lv2:Plugin ; lv2:binary <missing.so> ; doap:name \"Probe Late\" ;\n"
           "  lv2:port [ a lv2:InputPort , lv2:AudioPort ; lv2:index 0 ; lv2:symbol \"in\" ; lv2:name \"In\" ] ,\n"
           "           [ a lv2:OutputPort , lv2:AudioPort ; lv2:index 1 ; lv2:symbol \"out\" ; lv2:name \"Out\" ] .\n";
    const std::vector<PluginComponent> effects = PluginDiscovery::installedEffects();
    ASSERT_EQ(effects.size(), 1u);
    EXPECT_EQ(effects[0].uri, "urn:vellora:probe:late");
    EXPECT_EQ(effects[0].name, "Probe Late");
    EXPECT_TRUE(PluginDiscovery::installedInstruments().empty());
    fs::remove_all(bundle);
    // Removing the bundle takes it off the list, with no cache to clear first.
    EXPECT_TRUE(PluginDiscovery::installed().empty());
    // Unset, the default path holds the packaged plug-ins.
    ::unsetenv("LV2_PATH");
    EXPECT_TRUE(PluginDiscovery::find(HostedInstrument::Packaged::piano));
    fs::remove_all(folder);

    // "~" stands for the home folder; empty pieces are skipped.
    ::setenv("LV2_PATH", "~/plugins::/opt/lv2:", 1);
    const std::vector<std::string> path = Lv2World::searchPath();
    ASSERT_EQ(path.size(), 2u);
    // The test reads HOME from the environment, so it needs HOME to be set.
    EXPECT_EQ(path[0], std::string(std::getenv("HOME")) + "/plugins");
    EXPECT_EQ(path[1], "/opt/lv2");
}

} // namespace
} // namespace vl
