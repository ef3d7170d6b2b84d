// The engine bridge over a real engine: loads through the builder, refusals as PatchError, settings
// of the running graph, hosted instruments kept until the audio thread lets go of them, offline
// renders. Sound is checked by rendering and measuring.
#include "SynthEngine/bridge/SynthEngine.h"

#include "FakeInstrument.h"
#include "PatchFixtures.h"
#include "testsupport/SignalMeasures.h"
#include "testsupport/AllocationTrap.h"

#include <cstring>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace vl {
namespace {

using namespace fixtures;
using Strings = std::vector<std::string>;

// The rate every engine here runs at; an instrument at any other rate is refused.
constexpr double engineRate = 48000;

// The default sound with one more node and link, or with a setting changed.
Patch defaultWith(std::vector<Patch::Node> nodes, std::vector<Patch::Link> links = {}) {
    // Appends the given nodes and links to the default patch and keeps everything already in it.
    Patch sound = Patch::defaultPatch();
    for (auto& node : nodes) sound.nodes.push_back(std::move(node));
    for (auto& link : links) sound.links.push_back(std::move(link));
    return sound;
}

// The frame count of each render call the instrument received, in order.
std::vector<std::uint32_t> frameCounts(const std::vector<FakeInstrument::Call>& calls) {
    std::vector<std::uint32_t> counts;
    for (const auto& call : calls) counts.push_back(call.frames);
    return counts;
}

// Before any load, the engine renders silence. The sample time counts every frame rendered, so 512
// and then 1000 frames give 1512. A render of zero frames returns empty buffers.
TEST(SynthEngine, TheDefaultPatchLoadsAndSoundsOffline) {
    SynthEngine engine(4096, engineRate);
    EXPECT_EQ(engine.sampleRate(), engineRate);
    EXPECT_EQ(engine.maxFrames(), 4096u);
    EXPECT_EQ(vltest::peak(engine.renderOffline(512, 256).left), 0.0f) << "silent before a note";

    engine.load(Patch::defaultPatch());
    engine.noteOn(69, 1.0f);
    const StereoSamples out = engine.renderOffline(1000, 256);
    ASSERT_EQ(out.left.size(), 1000u);
    ASSERT_EQ(out.right.size(), 1000u);
    EXPECT_NEAR(vltest::peak(out.left), 0.25f, 0.01f)
        << "the default voice plays A4 at a quarter of full level";
    EXPECT_EQ(engine.sampleTime(), 1512);
    EXPECT_EQ(engine.activeVoices(), 1);
    EXPECT_TRUE(engine.renderOffline(0, 256).left.empty());
}

// The frames are split into render calls of the chunk size, with a shorter last call: 1000 frames
// in chunks of 256 gives three calls of 256 and one of 232. Each call starts where the one before
// it ended.
TEST(SynthEngine, RendersOfflineInChunksOfTheGivenSize) {
    struct Case {
        std::int64_t frames, chunk;
        std::vector<std::uint32_t> calls;
    };
    const Case cases[] = {
        {1000, 256, {256, 256, 256, 232}},
        {512, 512, {512}},
        {5, 2, {2, 2, 1}},
        {0, 256, {}},
    };
    for (const Case& c : cases) {
        SynthEngine engine(512, engineRate);
        const auto plug = std::make_shared<FakeInstrument>(engineRate, 0.5f);
        engine.setHostedInstrument(plug, "plug");
        engine.load(pluggedPatch());
        const StereoSamples out = engine.renderOffline(c.frames, c.chunk);
        EXPECT_EQ(frameCounts(plug->calls()), c.calls) << c.frames << " in chunks of " << c.chunk;
        double expectedStart = 0;
        for (const auto& call : plug->calls()) {
            EXPECT_EQ(call.sampleTime, expectedStart) << "the chunks follow each other without a gap";
            expectedStart += call.frames;
        }
        EXPECT_EQ(out.left.size(), std::size_t(c.frames));
    }
}

// loadError reads the engine's C record by its code: 1 is an unknown type, 2 a missing node, 3 an
// unknown port, 4 a port type mismatch, 5 a cycle, 6 a duplicate id, 7 no output or too large, 8
// an unknown setting, 9 busy, 10 a section mismatch, and 11 a refused loop. Any other code,
// including zero and negative ones, reads as busy.
TEST(SynthEngine, LoadErrorRecordsBecomePatchErrors) {
    struct Case {
        std::int32_t code;
        const char *first, *second, *third;
        PatchError expected;
    };
    // For code 5, the comma list is sorted and its empty entries are dropped, so b,a,,c gives a,
    // b, c. Code 6 takes the node, or the item when the node is empty. Code 7 is too large, naming
    // the node, only when its detail is the more-memory text; any other detail is no output. Code
    // 10 picks a crossing, with the node, only for the three crossing texts; other details give a
    // plain mismatch.
    const Case cases[] = {
        {1, "osc", "", "osc.saw@9", PatchError::unknownType("osc", "osc.saw@9")},
        {2, "ghost", "w", "link target does not exist", PatchError::missingNode("ghost", "w")},
        {3, "sine", "w", "no output 'nope'", PatchError::unknownPort("sine", "w", "no output 'nope'")},
        {4, "vca", "w", "notes into signal", PatchError::portTypeMismatch("w", "notes into signal")},
        {5, "b,a,,c", "", "feedback loop without a delay", PatchError::cycle({"a", "b", "c"})},
        {5, "", "", "", PatchError::cycle({})},
        {6, "osc", "", "node id used twice", PatchError::duplicateId("osc")},
        {6, "", "l1", "link id used twice", PatchError::duplicateId("l1")},
        {7, "", "", "the patch has no output", PatchError::noOutput("the patch has no output")},
        {7, "g42", "", SE_LOAD_TEXT_NEEDS_MORE_MEMORY, PatchError::tooLarge("g42")},
        {7, "", "", SE_LOAD_TEXT_NEEDS_MORE_MEMORY, PatchError::tooLarge("")},
        {7, "", "", "the patch needs more sound memory", PatchError::noOutput("the patch needs more sound memory")},
        {8, "vca", "", "level2", PatchError::unknownParam("vca", "level2")},
        {9, "", "", "a previous patch is still being loaded", PatchError::busy()},
        {10, "voice", "w", "effects into the voice", PatchError::sectionMismatch("w")},
        {10, "master", "w", SE_LOAD_TEXT_SECTIONS_MEET_AT_VOICES, PatchError::sectionMismatch("w")},
        {10, "master", "w", SE_LOAD_TEXT_SETTING_FROM_VOICE,
         PatchError::sectionMismatch("w", PatchError::Crossing::settingFromVoice, "master")},
        {10, "chance", "w", SE_LOAD_TEXT_TRACK_NOTES_TARGETS,
         PatchError::sectionMismatch("w", PatchError::Crossing::trackNotes, "chance")},
        {10, "phasor", "w", SE_LOAD_TEXT_NOTES_THROUGH_VOICE,
         PatchError::sectionMismatch("w", PatchError::Crossing::noteModule, "phasor")},
        {10, "xy", "w", SE_LOAD_TEXT_VISUAL_IN_ONE_SECTION,
         PatchError::sectionMismatch("w", PatchError::Crossing::visualModule, "xy")},
        {10, "xy", "w", "a visual module", PatchError::sectionMismatch("w")},
        {11, "fb", "", "the loop has no delay", PatchError::loopRefused("fb", "the loop has no delay")},
        {12, "x", "y", "z", PatchError::busy()},
        {0, "", "", "", PatchError::busy()},
        {-3, "", "", "", PatchError::busy()},
    };
    for (const Case& c : cases) {
        se_load_error record;
        // Zeroing first leaves each copied text ended by a NUL within its field.
        std::memset(&record, 0, sizeof record);
        record.code = c.code;
        std::strcpy(record.node, c.first);
        std::strcpy(record.item, c.second);
        std::strcpy(record.detail, c.third);
        EXPECT_EQ(SynthEngine::loadError(record), c.expected) << "code " << c.code << " " << c.first;
    }

    // Texts that fill their fields without a terminating NUL end at the field.
    se_load_error full;
    // Every byte, the code included, is set to n before the code is overwritten. The fields, 64
    // bytes here, have no NUL and must be read to their full length and no further.
    std::memset(&full, 'n', sizeof full);
    full.code = 2;
    EXPECT_EQ(SynthEngine::loadError(full),
              PatchError::missingNode(std::string(64, 'n'), std::string(64, 'n')));
}

// Each refused load must leave the graph and the names of the last good load in place. The ids in
// the loop and memory cases are longer than the record's fields, and one holds a comma, yet the
// error names them whole, by their path inside a module.
TEST(SynthEngine, TheEnginesRefusalsArriveAsPatchErrorsAndChangeNothing) {
    struct Case {
        const char* name;
        Patch sound;
        PatchError expected;
    };
    Patch unknownSetting = Patch::defaultPatch();
    // Node 4 of the default patch is the vca, as the expected error shows; level2 is a setting it
    // lacks.
    unknownSetting.nodes[4].params["level2"] = 1.0f;
    Patch twiceLinked = Patch::defaultPatch();
    // Repeating the first link repeats its id, l1.
    twiceLinked.links.push_back(twiceLinked.links.front());
    // A loop among effects through a module of your own, its first id too long for the engine's
    // record and holding a comma, with the master downstream of it: the loop is named whole, by paths.
    const std::string echo = std::string(70, 'e') + ",x";
    const Patch effectsLoop = defaultWith(
        {node("voices", "voices@1"), node("master", "master@1"), node(echo, "fx.delay@1"),
         group("fx", {input("i"), node("c", "fx.chorus@1"), output("o")},
               {link("a", "i.out", "c.left"), link("b", "c.left", "o.in")})},
        {link("w1", "voices.left", echo + ".left"), link("w2", echo + ".left", "fx.i"),
         link("w3", "fx.o", echo + ".right"), link("w4", "fx.o", "master.left")});
    // A hundred grain clouds, each named past what the engine's record holds: the one at which the
    // sound passes the memory limit is named whole, and by its path inside a module of your own.
    const std::string cloudName(70, 'c');
    std::vector<Patch::Node> clouds;
    // The expected error names the cloud with suffix 43: the one at which the sound passes the
    // limit.
    for (int i = 0; i < 100; ++i) clouds.push_back(node(cloudName + std::to_string(i), "granular@1"));
    const Case cases[] = {
        {"unknown type", defaultWith({node("x", "nothing@1")}), PatchError::unknownType("x", "nothing@1")},
        {"missing node", defaultWith({}, {link("w", "sine.out", "ghost.in")}),
         PatchError::missingNode("ghost", "w")},
        {"unknown port", defaultWith({}, {link("w", "sine.nope", "vca.in")}),
         PatchError::unknownPort("sine", "w", "no output 'nope'")},
        {"unknown setting", unknownSetting, PatchError::unknownParam("vca", "level2")},
        {"link id used twice", twiceLinked, PatchError::duplicateId("l1")},
        {"no output", patch({node("sine", "osc.sine@1")}), PatchError::noOutput("the patch has no output")},
        {"a loop among effects", effectsLoop, PatchError::cycle({echo, "fx/c"})},
        {"more sound memory than the engine allows", defaultWith(clouds),
         PatchError::tooLarge(cloudName + "43")},
        {"more sound memory inside a module of your own", defaultWith({group("cloud", clouds, {})}),
         PatchError::tooLarge("cloud/" + cloudName + "43")},
        {"links multiplied through modules", multiplyingModules(8, 4),
         PatchError::invalidJSON("the sound joins 100000 links or more; no sound needs that many")},
    };
    for (const Case& c : cases) {
        SynthEngine engine(512, engineRate);
        // A good load with a module comes first, so each check after a refusal can see its g/amp
        // name and its 0.25 peak.
        engine.load(amplifierInModule());
        try {
            engine.load(c.sound);
            ADD_FAILURE() << c.name << ": loaded";
        } catch (const PatchError& error) {
            EXPECT_EQ(error, c.expected) << c.name << ": " << error.what();
        }
        EXPECT_EQ(engine.engineName("g/amp"), "amp") << c.name << ": the names of the last good load stay";
        engine.noteOn(69, 1.0f);
        EXPECT_NEAR(vltest::peak(engine.renderOffline(4800, 256).left), 0.25f, 0.01f)
            << c.name << ": the previous graph keeps playing";
    }
}

// A sound with modules of your own is flattened once per load, its links counted on the way: the
// load of a deep one (refused, unplayed, once it is built) allocates less than one and a half
// flattenings beyond what building the same sound already flat takes, where counting and flattening
// apart took more than two.
TEST(SynthEngine, ALoadFlattensOnce) {
    const Patch sound = nestedAmplifiers(20, 50);
    const auto bytesOf = [](const auto& work) {
        const vltest::AllocationTrap trap;
        work();
        return trap.bytes();
    };
    // The bytes one flattening allocates on its own: the unit the load is measured in.
    const uint64_t flattening = bytesOf([&] { (void)sound.flattenedForEngine(); });
    SynthEngine engine(256, engineRate);
    const auto refusedLoad = [&](const Patch& loaded) {
        return bytesOf([&] {
            try {
                engine.load(loaded);
                ADD_FAILURE() << "loaded";
            } catch (const PatchError& error) {
                EXPECT_EQ(error, PatchError::noOutput("the patch has no output"));
            }
        });
    };
    const uint64_t load = refusedLoad(sound);
    // The same sound, already flat, goes through the build without a flattening, so the difference
    // from it is what flattening costs during the load.
    const uint64_t building = refusedLoad(sound.flattenedForEngine().first);
    EXPECT_GT(load, flattening);
    // The load must cost more than one flattening, and its excess over the flat build must stay
    // under one and a half flattenings.
    EXPECT_LT(load - building, flattening + flattening / 2);
}

// A caller that gives its patch up gets the load of a kept one (the same sound, the same names,
// the same refusal) and an empty patch back, refused or not: the patch is let go before the engine
// compiles.
TEST(SynthEngine, APatchGivenUpLoadsAsAKeptOneAndIsLetGo) {
    struct Case {
        const char* name;
        Patch sound;
        const char* refusal; // none when it loads
    };
    Case cases[] = {
        {"plain", Patch::defaultPatch(), nullptr},
        {"with a module of your own", amplifierInModule(), nullptr},
        {"refused", patch({node("sine", "osc.sine@1")}), "the patch has no output"},
        {"refused, with modules", multiplyingModules(8, 4), "the sound joins 100000 links or more; no sound needs that many"},
    };
    for (Case& c : cases) {
        std::vector<std::string> outcomes;
        // Each case is loaded first by const reference and then by move, each into a fresh engine.
        // The outcome texts, whether a measured sound or an error, must match.
        for (const bool givenUp : {false, true}) {
            SynthEngine engine(512, engineRate);
            std::string outcome;
            try {
                if (givenUp) engine.load(std::move(c.sound));
                else engine.load(std::as_const(c.sound));
                engine.noteOn(69, 1.0f);
                const StereoSamples out = engine.renderOffline(4800, 256);
                outcome = "peak " + std::to_string(vltest::peak(out.left)) + ", rms " +
                          std::to_string(vltest::rms(out.left)) + ", g/amp is " + engine.engineName("g/amp");
            } catch (const PatchError& error) {
                outcome = error.what();
                const std::string expected = c.refusal != nullptr ? c.refusal : "a load";
                EXPECT_NE(outcome.find(expected), std::string::npos) << c.name << ": " << outcome;
            }
            outcomes.push_back(outcome);
        }
        EXPECT_EQ(outcomes[1], outcomes[0]) << c.name;
        // Checked after both runs, so only the moved load empties the patch, and it must be empty
        // whether that load was refused or not.
        EXPECT_EQ(c.sound, Patch()) << c.name << ": let go";
    }
}

// Loads that have not been taken by a render wait for the audio thread. Four may wait; a fifth
// throws busy until a render takes one of them over.
TEST(SynthEngine, ALoadIsBusyWhileFourGraphsWaitForTheAudioThread) {
    SynthEngine engine(512, engineRate);
    for (int i = 0; i < 4; ++i) engine.load(Patch::defaultPatch());
    try {
        engine.load(Patch::defaultPatch());
        ADD_FAILURE() << "a fifth waiting graph was taken";
    } catch (const PatchError& error) {
        EXPECT_EQ(error, PatchError::busy());
    }
    engine.renderOffline(256, 256); // the audio thread takes one over
    EXPECT_NO_THROW(engine.load(Patch::defaultPatch()));
}

// engineName turns a member's path into its flattened name from the last good load. A path with no
// slash, or one the patch lacks, comes back unchanged, and before any load every path does.
TEST(SynthEngine, EngineNamesComeFromTheLastGoodLoad) {
    SynthEngine engine(512, engineRate);
    EXPECT_EQ(engine.engineName("g/amp"), "g/amp") << "nothing loaded yet";
    engine.load(amplifierInModule());
    struct Case {
        const char *path, *name;
    };
    const Case cases[] = {
        {"g/amp", "amp"},           // a member, known by its own id
        {"amp", "amp"},             // no slash: never looked up
        {"g/nothing", "g/nothing"}, // not in the patch: unchanged
        {"sine", "sine"},
    };
    for (const Case& c : cases) EXPECT_EQ(engine.engineName(c.path), c.name) << c.path;
    engine.load(Patch::defaultPatch());
    EXPECT_EQ(engine.engineName("g/amp"), "g/amp") << "a good load without modules forgets the old names";
}

// setParam reaches a module member by its path, g/amp.
TEST(SynthEngine, SettingsOfTheRunningGraphChangeByPath) {
    SynthEngine engine(512, engineRate);
    engine.load(amplifierInModule());
    engine.noteOn(69, 1.0f);
    engine.renderOffline(4800, 256);
    // Applied at once, the level goes from the 0.25 peak to 0.5.
    engine.setParam("g/amp", "level", 0.5f, SynthEngine::immediately);
    EXPECT_NEAR(vltest::peak(engine.renderOffline(4800, 256).left), 0.5f, 0.01f)
        << "the member's level doubled";

    struct Case {
        const char *path, *setting;
        PatchError expected;
    };
    // A path the running graph lacks throws missingNode with an empty item; setting names are
    // case-sensitive, so Level is unknown.
    const Case cases[] = {
        {"g/ghost", "level", PatchError::missingNode("g/ghost", "")},
        {"vca", "level", PatchError::missingNode("vca", "")},
        {"g/amp", "Level", PatchError::unknownParam("g/amp", "Level")},
    };
    for (const Case& c : cases) {
        try {
            engine.setParam(c.path, c.setting, 0.1f, SynthEngine::immediately);
            ADD_FAILURE() << c.path << " " << c.setting << " was changed";
        } catch (const PatchError& error) {
            EXPECT_EQ(error, c.expected) << error.what();
        }
    }
}

// The ring takes 1024 events, and every event it refuses is counted as dropped. The noteOnAt that
// ends the loop, four more timed calls, and noteOn and noteOff make 7; the refused setting makes
// 8.
TEST(SynthEngine, AFullEventRingRefusesEventsAndSettingsAndCountsThem) {
    SynthEngine engine(512, engineRate);
    engine.load(Patch::defaultPatch());
    int queued = 0;
    while (engine.noteOnAt(60, 100000, 1.0f)) ++queued;
    EXPECT_EQ(queued, 1024);
    EXPECT_FALSE(engine.noteOffAt(60, 100000));
    EXPECT_FALSE(engine.pitchBendAt(2, 0));
    EXPECT_FALSE(engine.modWheelAt(0.5f, 0));
    EXPECT_FALSE(engine.allNotesOff());
    engine.noteOn(61, 1); // reports nothing, but is counted
    engine.noteOff(61);
    EXPECT_EQ(engine.droppedEvents(), 7u);
    try {
        engine.setParam("vca", "level", 0.5f, SynthEngine::immediately);
        ADD_FAILURE() << "a setting change went into a full ring";
    } catch (const PatchError& error) {
        EXPECT_EQ(error, PatchError::busy());
    }
    EXPECT_EQ(engine.droppedEvents(), 8u);
    EXPECT_FALSE(engine.lastTimeStamp()) << "an offline engine is never stamped";
}

// Plug-in knobs reach the engine as plug-in parameters of their node, which a live change can then
// address; the ones that are not sent are unknown to it.
TEST(SynthEngine, OnlyWireableKnobsAreSentAsPluginParameters) {
    struct Case {
        const char* param;
        float min, max;
        bool withOptions;
        const char* key; // the setting a live change names
        bool sent;
    };
    // A knob is sent only when its param reads as an address, it has no options, and its min is
    // strictly below its max. The live key is p plus the address read, so p+7 is changed as p7.
    // The p11x and q12 knobs fail to read, so p11 and p12 stay unknown.
    const Case cases[] = {
        {"p5", 0, 1, false, "p5", true},    {"p+7", 0, 1, false, "p7", true},
        {"p8", 0, 1, true, "p8", false},    // a knob of choices
        {"p9", 1, 1, false, "p9", false},   // no range
        {"p10", 1, 0, false, "p10", false}, // an inverted range
        {"p", 0, 1, false, "p", false},     {"p11x", 0, 1, false, "p11", false},
        {"q12", 0, 1, false, "p12", false},
    };
    Patch sound = pluggedPatch();
    Patch::Plugin plugin;
    plugin.type = "aumu";
    plugin.knobs.emplace();
    for (const Case& c : cases) {
        Patch::Plugin::Knob knob;
        knob.param = c.param;
        knob.min = c.min;
        knob.max = c.max;
        knob.value = c.min;
        if (c.withOptions) knob.options = Strings{"One", "Two"};
        plugin.knobs->push_back(knob);
    }
    // The node the live changes then address as plug.
    sound.nodes[3].setPlugin(plugin);
    SynthEngine engine(512, engineRate);
    engine.load(sound);
    for (const Case& c : cases) {
        bool changed = true;
        try {
            engine.setParam("plug", c.key, 0.5f, SynthEngine::immediately);
        } catch (const PatchError& error) {
            changed = false;
            EXPECT_EQ(error, PatchError::unknownParam("plug", c.key));
        }
        EXPECT_EQ(changed, c.sent) << c.param;
    }
}

// Binding by the full path g/plug and by the flattened name plug must reach the same member.
TEST(SynthEngine, AHostedInstrumentIsBoundByPathOrByEngineName) {
    // A module "g" around the plug-in: path g/plug, engine name plug.
    Patch sound = pluggedPatch();
    // The last node and every link are dropped, then the module and two links from its outputs to
    // the master are added.
    sound.nodes.pop_back();
    sound.links.clear();
    sound.nodes.push_back(group("g", {node("plug", "au.instrument@1"), output("ol"), output("or")},
                                {link("a", "plug.left", "ol.in"), link("b", "plug.right", "or.in")}));
    sound.links = {link("l", "g.ol", "master.left"), link("r", "g.or", "master.right")};

    for (const char* key : {"g/plug", "plug"}) {
        SynthEngine engine(512, engineRate);
        const auto plug = std::make_shared<FakeInstrument>(engineRate, 0.5f);
        engine.setHostedInstrument(plug, key);
        engine.load(sound);
        engine.noteOn(60, 0.75f);
        const StereoSamples out = engine.renderOffline(1024, 256);
        // Exact equality: the instrument's 0.5 reaches the output unchanged.
        EXPECT_EQ(out.left.back(), 0.5f) << key << ": the master passes the instrument's level";
        EXPECT_EQ(out.right.back(), 0.5f) << key;
        const auto calls = plug->calls();
        ASSERT_FALSE(calls.empty()) << key;
        // The first render call carries exactly one event: the note, with its number and velocity.
        EXPECT_EQ(calls[0].eventCount, 1u) << key;
        EXPECT_EQ(calls[0].firstEvent.kind, 1) << key << ": the note reaches the plug-in";
        EXPECT_EQ(calls[0].firstEvent.note, 60) << key;
        EXPECT_EQ(calls[0].firstEvent.velocity, 0.75f) << key;
    }
}

// An instrument lives while it is bound, and after that until the audio thread has taken a graph
// newer than the last one that used it; on that swap it renders once more to let go of its notes.
TEST(SynthEngine, HostedInstrumentsAreKeptUntilTheAudioThreadLetsGo) {
    SynthEngine engine(512, engineRate);
    auto plug = std::make_shared<FakeInstrument>(engineRate, 0.5f);
    const std::weak_ptr<FakeInstrument> watch = plug;
    engine.setHostedInstrument(plug, "plug");
    plug.reset();
    // This returns how many instruments the engine still holds. A bound instrument counts even
    // after the caller drops its own pointer.
    EXPECT_EQ(engine.releaseRetiredInstruments(), 1u) << "bound";

    engine.load(pluggedPatch());
    // Unbinding leaves it held by the loaded graph, which no render has taken yet.
    engine.setHostedInstrument(nullptr, "plug");
    EXPECT_EQ(engine.releaseRetiredInstruments(), 1u) << "the graph that uses it has not been taken";
    engine.renderOffline(256, 256);
    EXPECT_EQ(engine.releaseRetiredInstruments(), 1u) << "the graph that uses it plays";
    const std::size_t callsBefore = watch.lock()->calls().size();

    // A newer graph that does not use the instrument is loaded; the instrument must stay until a
    // render swaps that graph in.
    engine.load(Patch::defaultPatch());
    EXPECT_EQ(engine.releaseRetiredInstruments(), 1u) << "the newer graph is not taken yet";
    ASSERT_FALSE(watch.expired());
    EXPECT_EQ(watch.lock()->calls().size(), callsBefore) << "nothing rendered it meanwhile";
    // On the swap, it gets one farewell call of 64 frames carrying a single all-notes-off at
    // offset 0, and is then let go.
    engine.renderOffline(256, 256);
    const auto calls = watch.lock()->calls();
    ASSERT_EQ(calls.size(), callsBefore + 1) << "one farewell render on the swap";
    EXPECT_EQ(calls.back().frames, 64u);
    EXPECT_EQ(calls.back().eventCount, 1u);
    EXPECT_EQ(calls.back().firstEvent.kind, 3) << "all notes off";
    EXPECT_EQ(calls.back().firstEvent.offset, 0u);
    EXPECT_EQ(engine.releaseRetiredInstruments(), 0u);
    EXPECT_TRUE(watch.expired()) << "the last reference went with the retirement";
}

TEST(SynthEngine, AnInstrumentNoLoadUsedIsRetiredAtOnce) {
    SynthEngine engine(512, engineRate);
    auto plug = std::make_shared<FakeInstrument>(engineRate);
    const std::weak_ptr<FakeInstrument> watch = plug;
    engine.setHostedInstrument(plug, "plug");
    // Binding the same instrument to two nodes holds it once, so it is freed only when the second
    // binding goes.
    engine.setHostedInstrument(plug, "other"); // bound twice, kept once
    plug.reset();
    engine.setHostedInstrument(nullptr, "plug");
    EXPECT_EQ(engine.releaseRetiredInstruments(), 1u) << "still bound to the other node";
    engine.setHostedInstrument(nullptr, "other");
    EXPECT_EQ(engine.releaseRetiredInstruments(), 0u);
    EXPECT_TRUE(watch.expired());
}

// Loading the same plugged patch again keeps the instrument in use across the swap. It gets only
// the two ordinary 256-frame calls, with no farewell, and stays held.
TEST(SynthEngine, AnInstrumentKeptAcrossLoadsIsNotRenderedAFarewell) {
    SynthEngine engine(512, engineRate);
    const auto plug = std::make_shared<FakeInstrument>(engineRate, 0.5f);
    engine.setHostedInstrument(plug, "plug");
    engine.load(pluggedPatch());
    engine.renderOffline(256, 256);
    engine.load(pluggedPatch());
    engine.renderOffline(256, 256);
    EXPECT_EQ(frameCounts(plug->calls()), (std::vector<std::uint32_t>{256, 256}));
    EXPECT_EQ(engine.releaseRetiredInstruments(), 1u);
}

TEST(SynthEngineDeathTest, AnInstrumentOfAnotherRateIsRefused) {
    SynthEngine engine(512, engineRate);
    // Each case must abort with a message containing, in turn, sample rate, chunk, or frames: an
    // instrument at 44100 against 48000, a chunk of zero, and a negative frame count.
    EXPECT_DEATH(engine.setHostedInstrument(std::make_shared<FakeInstrument>(44100), "plug"), "sample rate");
    EXPECT_DEATH(engine.renderOffline(10, 0), "chunk");
    EXPECT_DEATH(engine.renderOffline(-1, 256), "frames");
}

TEST(SynthEngine, TheCatalogueIsTheEnginesTextReadOnce) {
    const std::string& text = SynthEngine::catalogJSON();
    // The catalogue equals the engine's C text, and every call returns the same string object, so
    // the text is read once and kept.
    EXPECT_EQ(text, se_catalog_json());
    EXPECT_EQ(&text, &SynthEngine::catalogJSON());
}

} // namespace
} // namespace vl
