// The plug-in host with LV2 plug-ins: mda-lv2's ePiano with its parameters and state, and the probe
// plug-ins, slow to answer, failing their renders and refusing a rate, on a manual clock.
#include "HostFixtures.h"
#include "platform/foundation/LogCapture.h"
#include "platform/foundation/ManualClock.h"
#include "platform/tests/PluginFixtures.h"

namespace vl {
namespace {

using namespace fixtures;
using Status = PluginHost::Status;

// The ePiano's URI, which soundOf looks up among the plug-ins installed on the test search path.
const std::string ePianoURI = "http://drobilla.net/plugins/mda/EPiano";

// Builds a patch whose last node is a plug-in node at `path`, recorded from the installed plug-in
// with this URI; the tests below reach that record through `nodes.back()`.
Patch soundOf(const std::string& uri, const std::string& path = "plug") {
    return recordedPatch(path, installed(uri).record());
}

// Loading runs in the background, so a status read right after sync would still say loading; this
// polls until the slot reports ready, and gives false if waitFor gives up.
bool becomesReady(PluginHost& plugins, int part, const std::string& path) {
    return waitFor([&] { return plugins.status(part, path) == Status::ready(); });
}

TEST(PluginHostLv2, TheEPianoIsReadyWithItsParametersAndItsStateTravels) {
    useTestSearchPath();
    PluginHost plugins;
    Patch sound = soundOf(ePianoURI);
    // The host asks patchOfPart for a part's current patch; here every part answers with this one
    // sound.
    plugins.patchOfPart = [&](int) { return sound; };
    plugins.sync(sound, 0);
    ASSERT_TRUE(becomesReady(plugins, 0, "plug"));

    const std::vector<PluginHost::Parameter> parameters = plugins.parameters(0, "plug");
    // The ePiano exposes twelve parameters, and the one at index 2 carries address 2.
    ASSERT_EQ(parameters.size(), 12u);
    EXPECT_EQ(parameters[2].address, 2u);
    EXPECT_EQ(parameters[2].path, "Hardness");
    // The knob the host is expected to build for Hardness: address 2, a range of 0 to 1 and a
    // value of 0.5.
    Patch::Plugin::Knob hardness = Patch::Plugin::Knob::initFromParameter(2, "Hardness", 0, {}, 0, 1, 0.5f, {}, false);
    hardness.logarithmic.reset(); // absent, not false
    EXPECT_EQ(parameters[2].knob, hardness);
    EXPECT_EQ(parameters[8].knob.options, (std::vector<std::string>{"Off", "On"})) << "a toggle";
    EXPECT_EQ(parameters[8].knob.unit, PluginParameterInfo::booleanUnit);
    // The lookup also matches the port's symbol, and as HARDNESS shows, it ignores case; a name
    // the plug-in lacks finds nothing.
    ASSERT_TRUE(plugins.findParameter(0, "plug", "env_release")) << "by the port's symbol";
    EXPECT_EQ(plugins.findParameter(0, "plug", "env_release")->name, "Envelope Release");
    EXPECT_EQ(plugins.findParameter(0, "plug", "HARDNESS")->address, 2u);
    EXPECT_FALSE(plugins.findParameter(0, "plug", "loudness"));
    EXPECT_TRUE(plugins.initialState(0, "plug")) << "no saved state: its own, read at the first load";

    // Moved inside the plug-in: changedState gives the state once.
    EXPECT_EQ(plugins.changedState(0, "plug"), std::nullopt);
    // Moves a parameter directly on the slot's unit, as the plug-in's own view would, bypassing
    // the host.
    const auto unit = plugins.slots.at({0, "plug"})->unit;
    unit->setParameterValue(2, 0.8f, 0);
    // The first call after the move hands out the new state, and the next call sees nothing new,
    // so the host must remember what it last gave out.
    const std::optional<Bytes> changed = plugins.changedState(0, "plug");
    ASSERT_TRUE(changed);
    EXPECT_EQ(plugins.changedState(0, "plug"), std::nullopt);

    // The stored state loads with the value into a new host.
    PluginHost again;
    // Puts the changed state into the patch's plug-in record, so the next host restores it when it
    // loads.
    sound.nodes.back().editPlugin()->state = changed;
    again.patchOfPart = [&](int) { return sound; };
    // This time on part 3, which shows that the state travels with the patch and not with the
    // part.
    again.sync(sound, 3);
    ASSERT_TRUE(becomesReady(again, 3, "plug"));
    EXPECT_EQ(again.slots.at({3, "plug"})->unit->parameterValue(2), 0.8f);
    EXPECT_EQ(again.changedState(3, "plug"), std::nullopt) << "what it was given is what it has";
    // fullState answers values by knob key, and address 2 gives the key p2.
    EXPECT_EQ(again.fullState(changed, 3, "plug").at("p2"), 0.8f);
}

TEST(PluginHostLv2, ASlowProbeFailsAtFifteenSecondsAndIsReadyWhenItAnswers) {
    useTestSearchPath();
    LogCapture log;
    ManualClock clock;
    PluginHost plugins(std::make_shared<Lv2PluginSystem>(), clock);
    // While hold is 1, the probe plug-in doesn't answer its load; release ordering makes the store
    // visible to the thread that loads it.
    __atomic_store_n(&probeLog().hold, 1, __ATOMIC_RELEASE);
    plugins.sync(soundOf(probeSynth), 0);
    // One nanosecond short of 15 seconds the slot is still loading, which shows that the timeout
    // fires exactly at 15 s.
    clock.advance(std::chrono::seconds(15) - std::chrono::nanoseconds(1));
    EXPECT_EQ(plugins.status(0, "plug"), Status::loading());
    clock.advance(std::chrono::nanoseconds(1));
    EXPECT_EQ(plugins.status(0, "plug"), Status::failed("it didn't answer within 15 seconds"));
    // Letting the probe answer after the timeout still turns the failed slot ready.
    __atomic_store_n(&probeLog().hold, 0, __ATOMIC_RELEASE);
    EXPECT_TRUE(becomesReady(plugins, 0, "plug"));
    const auto texts = log.texts("plugins");
    // Exactly two lines are logged: the missed answer, then the late ready.
    ASSERT_EQ(texts.size(), 2u);
    EXPECT_EQ(texts[0], "Plugin Probe Synth didn't answer");
    EXPECT_EQ(texts[1], "Plugin Probe Synth ready: latency 0.000000 s, in process true");
}

TEST(PluginHostLv2, AProbeWhoseRendersFailTwentyTimesInARowCrashes) {
    useTestSearchPath();
    ManualClock clock;
    PluginHost plugins(std::make_shared<Lv2PluginSystem>(), clock);
    plugins.sync(soundOf(probeSynth), 0);
    ASSERT_TRUE(becomesReady(plugins, 0, "plug"));
    auto& synth = dynamic_cast<Lv2Instrument&>(*plugins.instrument(0, "plug"));
    synth.setControl(5, 1); // poison: its output is not a number

    // Nineteen blocks, each with a note, and each render fails because of the poisoned control.
    for (int render = 0; render < 19; ++render) renderBlock(synth, 64, {noteOn(60, 1)});
    // The host counts render failures only at each crash-watch check, so the clock has to pass a
    // full period.
    clock.advance(PluginHost::crashWatchPeriod);
    EXPECT_EQ(plugins.status(0, "plug"), Status::ready()) << "19 failures in a row";
    // The twentieth failing render; the block has no notes, and it fails all the same.
    renderBlock(synth, 64);
    clock.advance(PluginHost::crashWatchPeriod);
    EXPECT_EQ(plugins.status(0, "plug"), Status::crashed()) << "20";
}

TEST(PluginHostLv2, ARateOneProbeRefusesFailsOnlyItsSlot) {
    useTestSearchPath();
    PluginHost plugins;
    std::vector<std::string> bound;
    // Records only binds that hand over an instrument, not unbinds.
    plugins.bind = [&](int, const std::string& path, std::shared_ptr<HostedInstrument> instrument) {
        if (instrument) bound.push_back(path);
    };
    Patch sound = soundOf(probeSynth, "synth");
    Patch::Node effect = soundOf(probeEffect, "effect").nodes.back();
    // Turns the probe effect's node into an effect node in the same patch as the synth, so both
    // live in part 1.
    effect.type = "au.effect@1";
    sound.nodes.push_back(effect);
    plugins.sync(sound, 1);
    ASSERT_TRUE(becomesReady(plugins, 1, "synth") && becomesReady(plugins, 1, "effect"));
    // Cleared so that only the binds caused by the rate change are left to check.
    bound.clear();

    // At 22050 Hz the probe effect refuses while the synth accepts; only the effect's slot fails,
    // and only the synth is bound again.
    plugins.sampleRate = [] { return 22050.0; };
    plugins.setSampleRate();
    EXPECT_EQ(plugins.status(1, "effect"), Status::failed("It can't play at 22050 Hz."));
    EXPECT_EQ(plugins.status(1, "synth"), Status::ready());
    EXPECT_EQ(bound, std::vector<std::string>{"synth"});
    // The rebound synth now plays at the new rate.
    EXPECT_EQ(plugins.instrument(1, "synth")->sampleRate(), 22050);
}

} // namespace
} // namespace vl
