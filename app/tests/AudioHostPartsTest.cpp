// The audio host's parts: loading with the busy retry, notes that stay on the part they started on,
// part selection, silencing, live setting changes (on the engine, or on a plug-in's own parameter),
// and the loudest level.
#include "HostFixtures.h"
#include "SynthEngine/patch/PatchError.h"

#include <array>
#include <cmath>
#include <vector>

namespace vl {
namespace {

using namespace fixtures;
using namespace std::chrono_literals;

// The played events of an engine, gathered until the condition holds for them (ten seconds at most).
std::vector<SynthEngine::PlayedEvent>
playedUntil(SynthEngine& engine,
            const std::function<bool(const std::vector<SynthEngine::PlayedEvent>&)>& done) {
    std::vector<SynthEngine::PlayedEvent> events;
    // drainPlayedEvents empties the engine's queue, so each poll appends what it drained and keeps
    // the events across polls. The events gathered are returned even if the wait timed out.
    waitFor([&] {
        for (const auto& event : engine.drainPlayedEvents()) events.push_back(event);
        return done(events);
    });
    return events;
}

// Keeps only the kind and the note of each event, so the expectations compare nothing else.
std::vector<std::pair<SynthEngine::PlayedEvent::Kind, int>>
notesOf(const std::vector<SynthEngine::PlayedEvent>& events) {
    std::vector<std::pair<SynthEngine::PlayedEvent::Kind, int>> notes;
    for (const auto& event : events) notes.emplace_back(event.kind, event.note);
    return notes;
}

constexpr auto on = SynthEngine::PlayedEvent::Kind::noteOn;
constexpr auto off = SynthEngine::PlayedEvent::Kind::noteOff;

// A started host with the default sound in parts 0 and 1.
struct TwoParts {
    // Both parts are loaded before the start, so both play from the first callback.
    TwoParts() {
        host.load(Patch::defaultPatch(), 0);
        host.load(Patch::defaultPatch(), 1);
        host.start();
    }
    // The note-ons and note-offs the part played, once it played at least two.
    std::vector<std::pair<SynthEngine::PlayedEvent::Kind, int>> twoNotesOf(int part) {
        // Returns everything gathered once at least two events arrived, which can be more than
        // two.
        return notesOf(playedUntil(*host.mixer()->parts()[std::size_t(part)],
                                   [](const auto& events) { return events.size() >= 2; }));
    }

    // Members initialise in declaration order, so `test` exists before `host` is bound to its
    // host.
    TestHost test;
    AudioHost& host = *test.host;
};

TEST(AudioHostLoad, StoresThePatchOnlyWhenTheEngineTookIt) {
    TestHost test;
    AudioHost& host = *test.host;
    host.load(otherSound(), 4);
    EXPECT_EQ(host.partPatches()[4], otherSound());
    // One load: the engine took the sound.
    EXPECT_EQ(loadsOf(*host.mixer()->parts()[4]), 1u);

    Patch broken = otherSound();
    broken.name = "Broken";
    // An unknown module type makes the load throw a PatchError with case unknownType.
    broken.nodes[1].type = "osc.nothing@1";
    try {
        host.load(broken, 4);
        // Reached only if the broken patch loaded without throwing.
        FAIL() << "a patch with an unknown module loads";
    } catch (const PatchError& error) {
        EXPECT_EQ(error.errorCase(), PatchError::Case::unknownType);
    }
    EXPECT_EQ(host.partPatches()[4], otherSound()) << "the part keeps its patch";
    // The load count stays at 1, so the refused patch never reached the engine.
    EXPECT_EQ(loadsOf(*host.mixer()->parts()[4]), 1u);

    // loadIntoEngine loads the patch into the engine but leaves the stored patch alone.
    host.loadIntoEngine(Patch::defaultPatch(), 4);
    EXPECT_EQ(loadsOf(*host.mixer()->parts()[4]), 2u);
    EXPECT_EQ(host.partPatches()[4], otherSound()) << "loading into the engine alone stores nothing";
}

TEST(AudioHostLoad, ALoadThatStaysBusyIsTriedAHundredTimesMoreTwoMillisecondsApartThenReported) {
    std::vector<std::chrono::microseconds> waits; // written on the engine-control queue, read after the load
    // The host hands each wait between load retries to this function, which records it.
    TestHost test(48000, [&](std::chrono::microseconds time) { waits.push_back(time); });
    AudioHost& host = *test.host;
    // The host is never started, so no callback takes the engine's graphs and each load fills its
    // ring further.
    host.load(otherSound(), 0);
    // Nothing renders: the engine's graphs wait to be taken until its ring is full.
    Patch next = otherSound();
    // Loads go on until one has to wait, or nine have been tried; that load is expected to give up
    // as busy.
    for (int attempt = 1; attempt < 10 && waits.empty(); ++attempt) {
        next.name = "Load " + std::to_string(attempt);
        try {
            host.load(next, 0);
        } catch (const PatchError& error) {
            EXPECT_EQ(error.errorCase(), PatchError::Case::busy);
            break;
        }
    }
    // 101 attempts, one wait before each retry: 100 waits.
    EXPECT_EQ(waits.size(), 101u - 1u);
    // Every one of the waits is 2000 µs, the two milliseconds of the test name.
    EXPECT_EQ(std::count(waits.begin(), waits.end(), std::chrono::microseconds(2000)), 100);
    EXPECT_NE(host.partPatches()[0], next) << "a refused load stores nothing";
}

// The load starts out busy, like above, until the audio thread's render is stood in for by hand.
TEST(AudioHostLoad, ALoadThatBecomesFreeOnTheFifthAttemptSucceeds) {
    std::vector<std::chrono::microseconds> waits;
    std::shared_ptr<SynthEngine> part0;
    TestHost test(48000, [&](std::chrono::microseconds time) {
        waits.push_back(time);
        // The audio thread comes by during the fourth wait and takes the graphs.
        if (waits.size() == 4) {
            std::array<float, 64> left{}, right{};
            se_engine_render(part0->handle(), left.data(), right.data(), 64);
        }
    });
    AudioHost& host = *test.host;
    // Set before any load, so the wait hook can reach the engine.
    part0 = host.mixer()->parts()[0];
    Patch next = otherSound();
    // The same filling loop, except that here no load may throw.
    for (int attempt = 1; attempt < 10 && waits.empty(); ++attempt) {
        next.name = "Load " + std::to_string(attempt);
        host.load(next, 0);
    }
    // Four waits of 2 ms each add up to 8 ms, and the fifth attempt succeeds.
    EXPECT_EQ(waits.size(), 4u) << "about 8 ms of retries";
    EXPECT_EQ(host.partPatches()[0], next);
}

TEST(AudioHostNotes, ANoteIsReleasedOnThePartItStartedOn) {
    TwoParts parts;
    AudioHost& host = parts.host;

    host.noteOn(60, 0.8f);
    // heldOnPart records note 60 as started on part 0.
    EXPECT_EQ(host.heldOnPart(), (std::map<std::uint8_t, int>{{60, 0}}));
    host.selectPart(1);
    // Part 1 is now selected, so note 64 starts there.
    host.noteOn(64, 0.8f);
    // Note 60 is released on part 0, where it started, even though part 1 is selected.
    host.noteOff(60);
    host.noteOff(64);
    EXPECT_TRUE(host.heldOnPart().empty());
    // notesPlayed counts the two note-ons, not the note-offs.
    EXPECT_EQ(host.notesPlayed(), 2);
    EXPECT_EQ(parts.twoNotesOf(0), (decltype(notesOf({})){{on, 60}, {off, 60}}));
    EXPECT_EQ(parts.twoNotesOf(1), (decltype(notesOf({})){{on, 64}, {off, 64}}));

    // A note the host never started is released on the selected part.
    host.control().performOnPart(1, [](SynthEngine& engine) { engine.noteOn(67, 0.8f); });
    host.noteOff(67);
    EXPECT_EQ(parts.twoNotesOf(1), (decltype(notesOf({})){{on, 67}, {off, 67}}));
    // Part 0 got no event from note 67.
    EXPECT_TRUE(host.mixer()->parts()[0]->drainPlayedEvents().empty());
}

// Part 0 is already selected, and 8, -1 and 100 lie outside parts 0 to 7, so none of the four
// calls changes anything or emits a signal.
TEST(AudioHostNotes, SelectingTheSamePartOrNoPartChangesNothing) {
    TestHost test;
    AudioHost& host = *test.host;
    SignalCount selections(host, &AudioHost::selectedPartChanged);
    SignalCount engines(host, &AudioHost::engineChanged);
    for (const int part : {0, 8, -1, 100}) host.selectPart(part);
    EXPECT_EQ(selections.count(), 0);
    EXPECT_EQ(engines.count(), 0);
    EXPECT_EQ(host.selectedPart(), 0);
    host.selectPart(7);
    EXPECT_EQ(host.selectedPart(), 7);
    EXPECT_EQ(host.engine(), host.mixer()->parts()[7]);
    EXPECT_EQ(selections.count(), 1);
    EXPECT_EQ(engines.count(), 1);
    // syncSelected returns what the lambda returns, so the queue's selected engine can be compared
    // with the host's part 7.
    EXPECT_EQ(&host.control().syncSelected([](SynthEngine& engine) -> SynthEngine& { return engine; }),
              host.mixer()->parts()[7].get())
        << "the queue selects the same part";
}

// stopAllSound sends each held note's release to the part the note started on.
TEST(AudioHostNotes, StopAllSoundReleasesTheNotesTheHostStartedOnTheirParts) {
    TwoParts parts;
    AudioHost& host = parts.host;
    host.noteOn(60, 0.8f);
    host.selectPart(1);
    host.noteOn(64, 0.8f);
    host.stopAllSound();

    EXPECT_EQ(parts.twoNotesOf(0), (decltype(notesOf({})){{on, 60}, {off, 60}}));
    EXPECT_EQ(parts.twoNotesOf(1), (decltype(notesOf({})){{on, 64}, {off, 64}}));
    EXPECT_EQ(host.heldOnPart().size(), 2u) << "the notes still count as held; their note-offs are harmless";
    host.noteOff(60);
    host.noteOff(64);
    EXPECT_TRUE(host.heldOnPart().empty());
}

TEST(AudioHostNotes, StopAllSoundSilencesThePluginsOfEveryPart) {
    TestHost test;
    AudioHost& host = *test.host;
    std::array<std::shared_ptr<FakeInstrument>, 2> plugs;
    for (const int part : {0, 2}) {
        // Parts 0 and 2 use plug-in slots 0 and 1 through part / 2.
        plugs[std::size_t(part / 2)] = std::make_shared<FakeInstrument>();
        loadPlugged(host, part, plugs[std::size_t(part / 2)]);
    }
    host.start();
    // handed equals took once the engine has taken every graph handed to it, so the graphs with
    // the plug-ins are playing.
    const auto taken = [&](int part) {
        std::uint64_t handed = 0, took = 0;
        se_engine_patch_counts(host.mixer()->parts()[std::size_t(part)]->handle(), &handed, &took);
        return handed == took;
    };
    ASSERT_TRUE(waitFor([&] { return taken(0) && taken(2); })) << "the graphs with the plug-ins play";
    host.noteOn(60, 0.8f);
    // A call whose first event has kind 1 shows the note reached the plug-in before the silencing.
    ASSERT_TRUE(waitFor([&] {
        const auto calls = plugs[0]->calls();
        return std::any_of(calls.begin(), calls.end(),
                           [](const auto& call) { return call.firstEvent.kind == 1; });
    })) << "the note reached part 0's plug-in";
    host.stopAllSound();
    // Every hosted instrument of every part gets "all sound off" (kind 4).
    const auto silenced = [](const FakeInstrument& plug) {
        // Only calls that carry events have a first event worth reading.
        for (const auto& call : plug.calls())
            if (call.eventCount > 0 && call.firstEvent.kind == 4) return true;
        return false;
    };
    EXPECT_TRUE(waitFor([&] { return silenced(*plugs[0]) && silenced(*plugs[1]); }));
    EXPECT_EQ(host.heldOnPart().size(), 1u) << "the note still counts as held; its note-off is harmless";
}

TEST(AudioHostSettings, ASettingIsStoredAndHeard) {
    TestHost test;
    AudioHost& host = *test.host;
    host.load(otherSound(), 0);
    host.start();
    host.noteOn(69, 1.0f);
    SynthEngine& engine = *host.engine();
    // Reads the peak at the vca's output, or 0 while there is no reading yet.
    const auto vcaPeak = [&] {
        const auto reading = engine.readPort("vca", "out");
        return reading ? reading->peak : 0.0f;
    };
    // Waits for the peak to settle within 0.01 of 0.25.
    ASSERT_TRUE(waitFor([&] { return std::abs(vcaPeak() - 0.25f) < 0.01f; }));
    // Goes to the selected part 0: the value is stored in its patch and sent to its engine.
    host.setParam("vca", "level", 0.5f);
    EXPECT_EQ(float(host.partPatches()[0].node("vca")->params.at("level")), 0.5f);
    EXPECT_TRUE(waitFor([&] { return std::abs(vcaPeak() - 0.5f) < 0.01f; })) << vcaPeak();

    host.setParam("vca", "level", NAN);
    EXPECT_EQ(float(host.partPatches()[0].node("vca")->params.at("level")), 0.5f)
        << "not a number is ignored";
    host.setParam("nowhere", "level", 0.1f); // no such node: nothing stored, the engine's refusal dropped
    host.setParam("vca", "colour", 0.1f);    // stored, and refused by the engine
    EXPECT_EQ(float(host.partPatches()[0].node("vca")->params.at("colour")), 0.1f);
    // The peak still sits at 0.5, so the ignored and refused settings did not change the sound.
    EXPECT_TRUE(waitFor([&] { return std::abs(vcaPeak() - 0.5f) < 0.01f; }));
}

// A sound with a plug-in "synth" whose knob "p12" ranges 0..1.25, optionally driven by a link.
Patch pluginSound(bool driven) {
    // Adds a plug-in node to otherSound, so the sound keeps its other nodes.
    Patch sound = otherSound();
    Patch::Node synth;
    synth.id = "synth";
    synth.type = "au.instrument@1";
    Patch::Plugin plugin;
    plugin.type = "aumu";
    plugin.subtype = "keys";
    plugin.manufacturer = "Vlra";
    plugin.name = "Keys";
    Patch::Plugin::Knob knob;
    knob.param = "p12";
    knob.name = "Brightness";
    knob.min = 0.0f;
    // 1.25 is the knob's own maximum, which setParam keeps to for the stored value.
    knob.max = 1.25f;
    knob.value = 0.5f;
    plugin.knobs = std::vector<Patch::Plugin::Knob>{knob};
    synth.setPlugin(plugin);
    sound.nodes.push_back(synth);
    if (driven) {
        Patch::Node lfo;
        lfo.id = "lfo";
        lfo.type = "lfo.global@1";
        sound.nodes.push_back(lfo);
        // A link from the lfo's output to p12 makes the engine drive the knob.
        sound.links.push_back({"drive", {"lfo", "out"}, {"synth", "p12"}});
    }
    return sound;
}

TEST(AudioHostSettings, APluginKnobSetsThePluginsOwnParameterWithinItsRange) {
    struct Row {
        const char* name;
        bool driven;
        bool loaded;
        std::optional<FakeUnit::Range> range; // none: the plug-in has no parameter 12
        // Each expected set holds the parameter number, the value and the token 77 of the slot.
        std::vector<FakeUnit::Set> sets;
    };
    // The value 1.5 is clamped to 1.0 by a 0 to 1 range, and also by a range whose minimum lies
    // above its maximum. A 0 to 2 range passes 1.5 through. A plug-in still loading, a missing
    // parameter or a linked knob gets no set at all.
    const std::vector<Row> rows{
        {"clamped to the parameter", false, true, FakeUnit::Range{0, 1}, {{12, 1.0f, 77}}},
        {"minimum above maximum", false, true, FakeUnit::Range{2, 1}, {{12, 1.0f, 77}}},
        {"within range: the value given", false, true, FakeUnit::Range{0, 2}, {{12, 1.5f, 77}}},
        {"still loading", false, false, FakeUnit::Range{0, 1}, {}},
        {"no such parameter", false, true, std::nullopt, {}},
        {"driven by a link: the engine's", true, true, FakeUnit::Range{0, 1}, {}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        TestHost test;
        AudioHost& host = *test.host;
        // Stores the sound as the selected part 0's patch, without a slot of its own.
        host.storePartPatch(pluginSound(row.driven));
        auto parameters = std::make_shared<FakeUnit>();
        if (row.range) parameters->addParameter(12, *row.range);
        auto slot = std::make_shared<PluginHost::Slot>();
        if (row.loaded) slot->instrument = std::make_shared<FakeInstrument>();
        slot->unit = parameters;
        slot->parameterToken = 77;
        // The slot is keyed by part 0 and the node "synth", so setParam on the selected part finds
        // it.
        host.plugins()->slots[{0, "synth"}] = slot;

        // 1.5 is above the knob's maximum of 1.25.
        host.setParam("synth", "p12", 1.5f);

        EXPECT_EQ(parameters->sets, row.sets);
        EXPECT_EQ(host.partPatches()[0].paramValue("synth", "p12"), 1.25f) << "the knob keeps its own range";
        host.control().syncSelected([](SynthEngine&) {}); // the engine's refusal, if queued, is dropped
    }
}

TEST(AudioHostLevels, TheLoudestLevelReadsThePartsThatPlay) {
    TestHost test;
    AudioHost& host = *test.host;
    host.load(Patch::defaultPatch(), 2);
    host.start();
    host.selectPart(2);
    host.noteOn(69, 0.8f);
    // The default voice's output: 0.25 x 0.8, read as 2.5 times that.
    EXPECT_TRUE(waitFor([&] { return std::abs(host.loudestLevel() - 0.5f) < 0.01f; })) << host.loudestLevel();
    // Part 2 keeps sounding, but with the default patch it stops counting once it is no longer
    // selected.
    host.selectPart(0);
    EXPECT_TRUE(waitFor([&] { return host.loudestLevel() == 0.0f; }))
        << "a part with the default patch counts only while selected";
    // Part 2's voices are still active, so the 0 comes from the rule and not from silence.
    EXPECT_GT(host.mixer()->parts()[2]->activeVoices(), 0);
    // Part 2 now has a sound of its own, so it counts again while part 0 stays selected.
    host.load(otherSound(), 2);
    EXPECT_TRUE(waitFor([&] { return std::abs(host.loudestLevel() - 0.5f) < 0.01f; }))
        << "a part with a sound of its own counts always";
}

} // namespace
} // namespace vl
