// Plug-in modules in the open sound, with the packaged LV2 plug-ins (mda-lv2's ePiano and JX10
// instruments and its Delay effect) loaded by the audio host's plug-in host: adding, inserting and
// choosing them, card knobs, parameters changed inside a plug-in, its window and its state as undo
// steps, and the state kept when the application leaves the foreground.
#include "ModelFixtures.h"
#include "app/model/PatchEditing.h"
#include "app/model/PluginPickerRequest.h"
#include "platform/plugins/PluginState.h"
#include "platform/tests/PluginFixtures.h"
#include "testsupport/SignalMeasures.h"

#include <QSignalSpy>
#include <functional>

namespace {

using vl::Bytes;
using vl::Patch;
using vl::PatchOperationError;
using vl::PluginHost;
using vl::PluginKind;
using vl::PluginPickerRequest;
using vl::SynthModel;
using vltest::ModelTest;
using vltest::refusalOf;
using vltest::sound;
using namespace vl::fixtures;

// Identifiers of the packaged plug-ins used throughout; recordOf turns each into the record the
// installed-plug-in fixture holds for it.
const std::string ePianoURI = "http://drobilla.net/plugins/mda/EPiano";
const std::string jx10URI = "http://drobilla.net/plugins/mda/JX10";
const std::string delayURI = "http://drobilla.net/plugins/mda/Delay";

Patch::Plugin recordOf(const std::string& uri) {
    return installed(uri).record();
}


// A knob of the card for a parameter at an address, from 0 to 1.
Patch::Plugin::Knob knob(std::uint64_t address, std::string name, float value = 0.5f) {
    // Builds a card knob over the 0 to 1 range at the given value. Clearing the logarithmic
    // setting leaves the knob linear.
    Patch::Plugin::Knob made =
        Patch::Plugin::Knob::initFromParameter(address, std::move(name), 0, {}, 0, 1, value, {}, false);
    made.logarithmic.reset();
    return made;
}

// The summed voices into a stereo delay into the master, after the default sound.
Patch withDelayChain() {
    // Rack orders 6 to 8 and link ids l8 to l11 follow the entries of the default sound, so the
    // new ones take no id it already uses.
    Patch made = sound("mine", "Mine");
    made.nodes.push_back(node("voices", "voices@1", 6));
    made.nodes.push_back(node("delay", "fx.delay@1", 7));
    made.nodes.push_back(node("master", "master@1", 8));
    made.links.push_back(link("l8", "voices.left", "delay.left"));
    made.links.push_back(link("l9", "voices.right", "delay.right"));
    made.links.push_back(link("l10", "delay.left", "master.left"));
    made.links.push_back(link("l11", "delay.right", "master.right"));
    return made;
}

// The default sound with the ePiano beside the voices at "plugin", its card holding the knobs given,
// a link into its knob p2 and a macro on p2 when driven.
Patch withEPiano(std::vector<Patch::Plugin::Knob> knobs = {}, bool driven = false) {
    Patch made = sound("mine", "Mine");
    made.nodes.push_back(node("voices", "voices@1", 6));
    made.nodes.push_back(node("master", "master@1", 7));
    // The ePiano takes its card name from the record, which is why the tests expect "MDA ePiano"
    // as the module's name.
    Patch::Node piano = node("plugin", "au.instrument@1", 8);
    piano.setPlugin(recordOf(ePianoURI));
    piano.setName(piano.plugin()->name);
    if (!knobs.empty()) piano.editPlugin()->knobs = std::move(knobs);
    made.nodes.push_back(piano);
    made.links.push_back(link("l8", "voices.left", "master.left"));
    made.links.push_back(link("l9", "voices.right", "master.right"));
    made.links.push_back(link("l10", "plugin.left", "master.left"));
    made.links.push_back(link("l11", "plugin.right", "master.right"));
    if (driven) {
        // The summed voices stand in for a Global LFO, which the engine does not play yet.
        made.links.push_back(link("l12", "voices.left", "plugin.p2"));
        made.macros.push_back({"m1", "Hard", 0, {{"plugin", "p2", 0, 1}, {"vca", "level", 0, 1}}});
    }
    return made;
}

class PluginModules : public ModelTest {
protected:
    // Points the plug-in host at the packaged plug-ins before any model is made.
    PluginModules() { useTestSearchPath(); }

    PluginHost& plugins() { return *host().plugins(); }
    int part() { return host().selectedPart(); }

    // Opens the sound and waits until every plug-in of it is ready.
    SynthModel& openSound(Patch patch) {
        SynthModel& made = makeModel(std::move(patch));
        waitForPlugins();
        return made;
    }
    void waitForPlugins() {
        // Plug-ins load asynchronously and a render lets the host progress, so every poll renders
        // first. The sound is ready when each status is ready; with no plug-ins the check passes
        // at once.
        const bool ready = waitFor([&] {
            renderSelectedPart();
            for (const auto& [key, status] : plugins().statuses())
                if (status != PluginHost::Status::ready()) return false;
            return true;
        });
        ASSERT_TRUE(ready) << "the sound's plug-ins did not load";
        // A last render after loading, so the engine plays with the plug-ins in place before any
        // measuring.
        renderSelectedPart();
    }
    std::shared_ptr<vl::PluginUnit> unit(const std::string& path) {
        // Uses at(), so asking for a path the selected part has no slot for throws instead of
        // inventing one.
        return plugins().slots.at({part(), path})->unit;
    }
    std::string undoName() { return model().undoManager().undoActionName().toStdString(); }

    // Half a second of middle C played by the selected part's engine, its left channel.
    std::vector<float> aNote() {
        // 24000 frames is half a second at 48000 Hz, rendered as 375 blocks of 64. After noteOff,
        // one second of tail is rendered and dropped, so the next note starts from silence.
        vl::SynthEngine& engine = *host().engine();
        renderSelectedPart();
        engine.noteOn(60, 1.0f);
        std::vector<float> left(24000), right(24000);
        for (std::size_t at = 0; at < left.size(); at += 64)
            se_engine_render(engine.handle(), left.data() + at, right.data() + at, 64);
        engine.noteOff(60);
        std::vector<float> tail(48000), other(48000);
        for (std::size_t at = 0; at < tail.size(); at += 64)
            se_engine_render(engine.handle(), tail.data() + at, other.data() + at, 64);
        return left;
    }
    double levelOfANote() { return vltest::rms(aNote()); }
    // The amplitude of middle C's second harmonic, which the voice's sine lacks.
    double secondHarmonicOfANote() { return vltest::toneAmplitude(aNote(), 2 * 261.6256, 48000); }

    // The edit is refused with these texts (with "", not refused at all) and the patch and the undo
    // history stay as they were.
    void expectRefused(const std::function<void(SynthModel&)>& edit, const std::string& message,
                       const std::optional<std::string>& forPeople = std::nullopt) {
        // The patch and undo version are taken before the edit. A message of "" means the edit
        // went through, yet it must still change nothing.
        const Patch before = model().patch();
        const int version = model().undoVersion();
        const PatchOperationError refusal = refusalOf([&] { edit(model()); });
        EXPECT_EQ(refusal.message, message);
        EXPECT_EQ(refusal.forPeople, forPeople);
        EXPECT_EQ(model().patch(), before);
        EXPECT_EQ(model().undoVersion(), version);
    }
};

// ---- Ids and wiring of new plug-in modules ------------------------------------------------------

TEST(PluginModuleEdits, AnEffectsIdComesFromItsName) {
    // The id is the lower-cased name with spaces, hyphens and punctuation dropped and accented
    // letters kept. It gets an "fx" prefix when it starts with a digit, becomes "fx" when nothing
    // remains, and keeps at most 16 characters ("abcdefghijklmnop").
    const std::vector<std::pair<std::string, std::string>> rows{
        {"Space Echo 2", "spaceecho2"},
        {"2-Band EQ", "fx2bandeq"},
        {"— · —", "fx"},
        {"", "fx"},
        {"Abcdefghijklmnopqrst", "abcdefghijklmnop"},
        {"Écho Délai", "échodélai"},
        {"MDA Delay", "mdadelay"},
    };
    for (const auto& [name, id] : rows) EXPECT_EQ(vl::effectPluginIDBase(name), id) << name;
}

TEST(PluginModuleEdits, AnInstrumentInASoundWithoutMasterBringsTheEffectSectionBack) {
    // A sound holding only a track has neither summed voices nor master. Adding an instrument
    // brings both back, wires them, and then wires the track's notes into the plug-in and the
    // plug-in into the master.
    const Patch bare = patch({node("track", "notes.in@1", 0)});
    const vl::PatchEdit edit = vl::addPluginModuleEdit(bare, recordOf(ePianoURI));
    EXPECT_EQ(edit.id, "plugin");
    EXPECT_EQ(edit.actionName, "Add MDA ePiano");
    EXPECT_EQ(ids(edit.patch.nodes), (std::vector<std::string>{"track", "voices", "master", "plugin"}));
    EXPECT_EQ(wires(edit.patch.links),
              (std::vector<std::string>{"l1: voices.left -> master.left", "l2: voices.right -> master.right",
                                        "l3: track.notes -> plugin.notes", "l4: plugin.left -> master.left",
                                        "l5: plugin.right -> master.right"}));
    const Patch::Node& made = *edit.patch.node("plugin");
    EXPECT_EQ(made.type, "au.instrument@1");
    EXPECT_EQ(made.name(), "MDA ePiano");
    EXPECT_EQ(made.plugin(), recordOf(ePianoURI));
    // The plug-in is the fourth node and takes rack order 3, after the track and the restored
    // voices and master.
    EXPECT_EQ(made.rack.order, 3);

    // Without the track's notes nothing goes into its notes.
    const vl::PatchEdit silent = vl::addPluginModuleEdit(patch({node("x", "osc.sine@1", 0)}), recordOf(ePianoURI));
    for (const Patch::Link& each : silent.patch.links) EXPECT_NE(each.to.port, "notes") << each.id;
}

TEST(PluginModuleEdits, AnInstrumentFollowsTheVoicesIntoEverythingTheyFeed) {
    Patch made = withDelayChain();
    // l12 gives the voices' left a second destination, the master. The plug-in must follow the
    // voices into every place they feed.
    made.links.push_back(link("l12", "voices.left", "master.left"));
    const vl::PatchEdit edit = vl::addPluginModuleEdit(made.withTrackNotes(), recordOf(ePianoURI));
    std::vector<std::string> fromPlugin;
    for (const Patch::Link& each : edit.patch.links)
        if (each.from.node == "plugin") fromPlugin.push_back(each.to.node + "." + each.to.port);
    // The plug-in's left outputs come first, to the delay and then the master, followed by its
    // right output to the delay.
    EXPECT_EQ(fromPlugin, (std::vector<std::string>{"delay.left", "master.left", "delay.right"}));
}

// A sound that kept its summed voices but lost its master gets the master back alone: the voices
// appear once in a sound. One that has a master keeps it as it is.
TEST(EffectSection, TheMasterComesBackWithoutASecondSummedVoices) {
    Patch kept = sound("mine", "Mine");
    kept.nodes.push_back(node("voices", "voices@1", 6));
    // Restoring the chain adds only the master, so exactly one summed-voices node remains and the
    // two new links run from it into the master.
    restoreEffectChain(kept);
    std::vector<std::string> types;
    for (const Patch::Node& each : kept.nodes) types.push_back(each.type.str());
    EXPECT_EQ(std::ranges::count(types, "voices@1"), 1);
    ASSERT_EQ(std::ranges::count(types, "master@1"), 1);
    EXPECT_EQ(wires({kept.links.end()[-2], kept.links.back()}),
              (std::vector<std::string>{"l8: voices.left -> master.left", "l9: voices.right -> master.right"}));

    // With the voices, delay and master all present, restoring must leave the sound unchanged.
    Patch whole = withDelayChain();
    const Patch before = whole;
    restoreEffectChain(whole);
    EXPECT_EQ(whole, before);
}

// ---- Adding, inserting and choosing, with the plug-ins loaded -----------------------------------

TEST_F(PluginModules, AnInstrumentIsAddedBesideTheVoicesAndPlays) {
    openSound(sound("mine", "Mine"));
    // Measured before the add, so the comparison isolates what the ePiano adds at the second
    // harmonic.
    const double voiceAlone = secondHarmonicOfANote();
    EXPECT_EQ(model().addPluginModule(recordOf(ePianoURI)), "plugin");
    EXPECT_EQ(undoName(), "Add MDA ePiano");
    waitForPlugins();
    EXPECT_GT(secondHarmonicOfANote(), voiceAlone + 0.01) << "the ePiano plays the track's notes beside the voice";

    // The id "plugin" is taken, so the second instrument gets "plugin2" and is also wired to the
    // track's notes.
    EXPECT_EQ(model().addPluginModule(recordOf(jx10URI)), "plugin2");
    std::vector<std::string> notes;
    for (const Patch::Link& each : model().patch().links)
        if (each.to.port == "notes" && each.from.node == "track") notes.emplace_back(each.to.node);
    EXPECT_EQ(notes, (std::vector<std::string>{"voice", "plugin", "plugin2"}));

    // Two undos remove both instruments. The master goes too, because the default sound had none
    // and the first add brought it.
    model().undo();
    model().undo();
    EXPECT_EQ(model().patch().node("plugin"), nullptr);
    EXPECT_EQ(model().patch().node("master"), nullptr) << "the effect section came with the first";
}

TEST_F(PluginModules, AnEffectGoesLastInTheChainInTheMastersPlace) {
    openSound(withDelayChain());
    const std::int64_t masterOrder = model().patch().node("master")->rack.order;
    EXPECT_EQ(model().addPluginModule(recordOf(delayURI)), "mdadelay");
    EXPECT_EQ(undoName(), "Add MDA Delay");
    const Patch& now = model().patch();
    EXPECT_EQ(now.node("mdadelay")->type, "au.effect@1");
    // The effect takes the master's rack place and the master moves one place on, keeping the
    // effect last before the master.
    EXPECT_EQ(now.node("mdadelay")->rack.order, masterOrder);
    EXPECT_EQ(now.node("master")->rack.order, masterOrder + 1);
    std::vector<std::string> chain;
    for (const Patch::Link& each : now.links)
        if (each.to.node == "mdadelay" || each.to.node == "master") chain.push_back(wires({each}).front());
    // l10 and l11 went: their ids stay taken, the re-routed links count on from the link count.
    EXPECT_EQ(chain, (std::vector<std::string>{"l12: delay.left -> mdadelay.left", "l13: mdadelay.left -> master.left",
                                               "l14: delay.right -> mdadelay.right",
                                               "l15: mdadelay.right -> master.right"}));
    waitForPlugins();
    // A level above 0.01 shows the re-routed delay chain still carries the voice's signal.
    EXPECT_GT(levelOfANote(), 0.01) << "the voice still reaches the master through the plug-in";
}

TEST_F(PluginModules, TheRequestForThePickerFollowsTheKindAndTheLink) {
    openSound(withEPiano());
    struct Row {
        PluginKind kind;
        std::optional<std::string_view> link;
        PluginPickerRequest request;
        std::string id;
    };
    const std::vector<Row> rows{
        {PluginKind::effect, "l3", PluginPickerRequest::insertEffect("l3"), "insertEffect.l3"},
        {PluginKind::effect, std::nullopt, PluginPickerRequest::addEffect(), "addEffect"},
        {PluginKind::instrument, "l3", PluginPickerRequest::add(), "add"},
    };
    // Each request is made against the open sound. An effect with a link inserts into it, an
    // effect without one adds, and an instrument adds whether or not a link is given.
    for (const Row& row : rows) {
        model().requestPluginPicker(row.kind, row.link);
        EXPECT_EQ(model().pluginPicker(), row.request) << row.id;
        EXPECT_EQ(model().pluginPicker()->id(), row.id);
        EXPECT_EQ(model().pluginPicker()->kind(model().patch()), row.kind);
    }
    EXPECT_EQ(PluginPickerRequest::choose("plugin").kind(model().patch()), PluginKind::instrument);
    // A choose request for a path with no module still reports instrument.
    EXPECT_EQ(PluginPickerRequest::choose("nowhere").kind(model().patch()), PluginKind::instrument);
    EXPECT_EQ(PluginPickerRequest::choose("plugin").id(), "choose.plugin");
    EXPECT_EQ(vl::rawText(PluginKind::effect), "effect");
}

TEST_F(PluginModules, AnEffectPutIntoALinkIsOneStep) {
    openSound(withDelayChain());
    const Patch before = model().patch();
    const int version = model().undoVersion();
    // The inserted effect module gets the id "au" and makes exactly one undo step.
    EXPECT_EQ(model().insertEffectPlugin(recordOf(delayURI), "l10"), "au");
    EXPECT_EQ(model().undoVersion(), version + 1);
    EXPECT_EQ(undoName(), "Add MDA Delay");
    const Patch::Node& made = *model().patch().node("au");
    EXPECT_EQ(made.name(), "MDA Delay");
    EXPECT_EQ(made.plugin(), recordOf(delayURI));
    EXPECT_FALSE(model().isApplyingRequest());
    model().undo();
    EXPECT_EQ(model().patch(), before);

    // An instrument is refused after the module went in: the step takes the module out again.
    const PatchOperationError refusal = refusalOf([&] { model().insertEffectPlugin(recordOf(ePianoURI), "l10"); });
    EXPECT_EQ(refusal.message, "An Effect plugin module runs an effect, not an instrument.");
    ASSERT_NE(model().patch().node("au"), nullptr);
    EXPECT_FALSE(model().patch().node("au")->plugin()) << "without a component";
    EXPECT_EQ(undoName(), "Add MDA ePiano");
    model().undo();
    EXPECT_EQ(model().patch(), before);

    // A link that is not there: the insertion's refusal, and no step.
    expectRefused([&](SynthModel& m) { m.insertEffectPlugin(recordOf(delayURI), "l99"); }, "There is no link “l99”.");

    // Inside the assistant's request the request stays open and makes the one step.
    model().beginRequest("Make it echo");
    model().insertEffectPlugin(recordOf(delayURI), "l10");
    EXPECT_TRUE(model().isApplyingRequest());
    model().endRequest();
    EXPECT_EQ(undoName(), "Make it echo");
}

TEST_F(PluginModules, ChoosingAComponentIsRefusedForOtherModulesAndKinds) {
    openSound(withEPiano());
    // Adds the effect module "au" so the rows can try choosing an instrument for an effect module.
    model().insertEffectPlugin(recordOf(delayURI), "l10");
    const struct {
        std::string path;
        std::string uri;
        std::string message;
    } rows[] = {
        {"nowhere", jx10URI, "“nowhere” is not a Plugin module."},
        {"vca", jx10URI, "“vca” is not a Plugin module."},
        {"au", jx10URI, "An Effect plugin module runs an effect, not an instrument."},
        {"plugin", delayURI, "A Plugin module plays an instrument, not an effect."},
    };
    // Each refusal leaves the patch and the undo history as they were.
    for (const auto& row : rows)
        expectRefused([&](SynthModel& m) { m.choosePlugin(recordOf(row.uri), row.path); }, row.message);
}

TEST_F(PluginModules, ANewComponentDropsTheLinksAndMacroTargetsOfTheOldKnobs) {
    openSound(withEPiano({knob(2, "Hardness")}, true));
    // JX10 has no knob p2 of the ePiano's. The link into p2 and the macro's plugin target go,
    // while the vca target stays.
    model().choosePlugin(recordOf(jx10URI), "plugin");
    EXPECT_EQ(undoName(), "Choose MDA JX10");
    const Patch& now = model().patch();
    EXPECT_EQ(now.node("plugin")->name(), "MDA JX10");
    EXPECT_EQ(now.node("plugin")->plugin(), recordOf(jx10URI));
    EXPECT_TRUE(std::ranges::none_of(now.links, [](const Patch::Link& each) { return each.to.port == "p2"; }));
    ASSERT_EQ(now.macros.size(), 1u);
    EXPECT_EQ(now.macros[0].targets, (std::vector<Patch::Macro::Target>{{"vca", "level", 0, 1}}));
    waitForPlugins();
    // After loading, the slot holds the newly chosen component.
    EXPECT_EQ(plugins().slots.at({part(), "plugin"})->plugin.name, "MDA JX10") << "the new component loaded";
}

// ---- Card knobs --------------------------------------------------------------------------------

TEST_F(PluginModules, AKnobIsAddedFromTheLoadedPluginsParameters) {
    openSound(withEPiano());
    // The knob's name and value come from the loaded plug-in, so the unit must be open. Address 2
    // becomes key "p2".
    EXPECT_EQ(model().addPluginKnob("plugin", 2), "p2");
    EXPECT_EQ(undoName(), "Add knob Hardness");
    const std::vector<Patch::Plugin::Knob> card = *model().patch().node("plugin")->plugin()->knobs;
    ASSERT_EQ(card.size(), 1u);
    EXPECT_EQ(card[0].param, "p2");
    EXPECT_EQ(card[0].name, "Hardness");
    EXPECT_EQ(card[0].value, *unit("plugin")->parameterValue(2));

    // Adding a knob already on the card returns its key without any change or step.
    expectRefused([](SynthModel& m) { EXPECT_EQ(m.addPluginKnob("plugin", 2), "p2"); }, "");
    expectRefused([](SynthModel& m) { m.addPluginKnob("vca", 2); }, "“vca” has no plugin.");
    expectRefused([](SynthModel& m) { m.addPluginKnob("nowhere", 2); }, "“nowhere” has no plugin.");
    // An address the plug-in lacks is refused with a second text meant for people.
    expectRefused([](SynthModel& m) { m.addPluginKnob("plugin", 99); },
                  "The plugin isn't open, or has no such parameter.", "Open the plugin first.");
}

TEST_F(PluginModules, ACardHoldsSixteenKnobs) {
    // The loop makes fifteen knobs at addresses 100 to 114. "sixteen" then holds seventeen: those
    // fifteen, 115, and Hardness at address 2.
    std::vector<Patch::Plugin::Knob> fifteen;
    for (std::uint64_t address = 100; address < 115; ++address) fifteen.push_back(knob(address, "K"));
    std::vector<Patch::Plugin::Knob> sixteen = fifteen;
    sixteen.push_back(knob(115, "K"));
    sixteen.push_back(knob(2, "Hardness"));

    openSound(withEPiano(fifteen));
    EXPECT_EQ(model().addPluginKnob("plugin", 3), "p3") << "the sixteenth";
    EXPECT_EQ(model().patch().node("plugin")->plugin()->knobs->size(), 16u);

    // All but the last gives exactly sixteen knobs, so adding p3 is refused.
    openSound(withEPiano({sixteen.begin(), sixteen.end() - 1}));
    expectRefused([](SynthModel& m) { m.addPluginKnob("plugin", 3); }, "A plugin's card has at most 16 knobs.");
    openSound(withEPiano(sixteen));
    // On the card already: its key, nothing changed.
    expectRefused([](SynthModel& m) { EXPECT_EQ(m.addPluginKnob("plugin", 2), "p2"); }, "");
}

TEST_F(PluginModules, RemovingTheOnlyKnobTakesItsLinksAndMacroTargets) {
    openSound(withEPiano({knob(2, "Hardness")}, true));
    model().removePluginKnob("plugin", "p2");
    EXPECT_EQ(undoName(), "Remove knob Hardness");
    const Patch& now = model().patch();
    // Removing the last knob leaves no knob list at all rather than an empty one.
    EXPECT_EQ(now.node("plugin")->plugin()->knobs, std::nullopt) << "absent, not empty";
    EXPECT_TRUE(std::ranges::none_of(now.links, [](const Patch::Link& each) { return each.to.port == "p2"; }));
    EXPECT_EQ(now.macros[0].targets.size(), 1u);
    // Removing a knob that is not there is not refused and changes nothing.
    expectRefused([](SynthModel& m) { m.removePluginKnob("plugin", "p2"); }, ""); // no such knob: nothing
}

TEST_F(PluginModules, AKnobIsFoundByKeyThenNameThenTheLastPieceOfItsName) {
    Patch::Plugin::Knob byName = knob(5, "p3");
    // The knob at address 5 is named "p3", while "Tone" at address 3 has key p3.
    openSound(withEPiano({knob(2, "Filter: Cutoff "), byName, knob(3, "Tone"), knob(4, "Env:\u00a0Rel\t")}));
    const struct {
        std::string wanted;
        std::optional<std::string> param;
    } rows[] = {
        {"p3", "p3"},  // the key wins over a knob named so
        {"TONE", "p3"},
        {"cutoff", "p2"},
        {"CUTOFF", "p2"},
        {"rel", "p4"},  // no-break space and tab trimmed
        {" cutoff", std::nullopt}, // the wanted text is not trimmed
        {"filter", std::nullopt},
    };
    for (const auto& row : rows) {
        const std::optional<Patch::Plugin::Knob> found = model().pluginKnob("plugin", row.wanted);
        // Found knobs are compared by key; a miss compares as nullopt.
        EXPECT_EQ(found ? std::optional(found->param) : std::nullopt, row.param) << row.wanted;
    }
    EXPECT_EQ(model().pluginKnob("vca", "level"), std::nullopt);
}

TEST_F(PluginModules, SettingAKnobOrAParameterByName) {
    openSound(withEPiano({knob(2, "Hardness")}));
    // "hardness" finds the knob by name regardless of case, and 2.0 is held to the knob's top of
    // 1.0.
    EXPECT_TRUE(model().setPluginKnob("plugin", "hardness", 2.0f));
    EXPECT_EQ(undoName(), "MDA ePiano Hardness");
    EXPECT_EQ(model().patch().node("plugin")->plugin()->knob("p2")->value, 1.0f);
    EXPECT_EQ(unit("plugin")->parameterValue(2), 1.0f) << "the plug-in hears it";

    // Not on the card: the plug-in's parameter, recorded as a change of its state.
    const int version = model().undoVersion();
    // "Envelope Release" is the plug-in's parameter at address 1. It is set on the unit and
    // recorded as a step that stores the plug-in's state.
    EXPECT_TRUE(model().setPluginKnob("plugin", "Envelope Release", 0.9f));
    EXPECT_EQ(unit("plugin")->parameterValue(1), 0.9f);
    EXPECT_EQ(model().undoVersion(), version + 1);
    EXPECT_EQ(undoName(), "Change MDA ePiano");
    EXPECT_TRUE(model().patch().node("plugin")->plugin()->state);

    // A name neither the card nor the plug-in knows returns false, with no change.
    expectRefused([](SynthModel& m) { EXPECT_FALSE(m.setPluginKnob("plugin", "loudness", 0.5f)); }, "");
}

TEST_F(PluginModules, AParameterChangedInsideThePluginReachesItsKnob) {
    Patch driven = withEPiano({knob(2, "Hardness"), knob(3, "Treble Boost")}, true);
    openSound(driven);
    const int version = model().undoVersion();
    QSignalSpy told(&model(), &SynthModel::patchChanged);

    // p2 has a link into it, so the change is dropped: no signal, and the part's copy keeps 0.5.
    model().pluginParameterChanged(part(), "plugin", "p2", 0.9f);
    EXPECT_EQ(told.count(), 0) << "p2 is driven by a link: ignored";
    EXPECT_EQ(host().partPatches()[0].node("plugin")->plugin()->knob("p2")->value, 0.5f);

    // A knob that is not driven takes the value in both the model and the part's copy. There is no
    // undo step, but the store queues the sound to be written.
    model().pluginParameterChanged(part(), "plugin", "p3", 0.75f);
    EXPECT_EQ(told.count(), 1);
    EXPECT_EQ(model().patch().node("plugin")->plugin()->knob("p3")->value, 0.75f);
    EXPECT_EQ(host().partPatches()[0].node("plugin")->plugin()->knob("p3")->value, 0.75f);
    EXPECT_EQ(model().undoVersion(), version) << "no undo step";
    EXPECT_EQ(store().pendingIDs(), (std::vector<std::string>{"mine"})) << "the library keeps it";

    // A parameter not on the card goes only into the part's copy of the node's params.
    model().pluginParameterChanged(part(), "plugin", "p7", 0.25f);
    EXPECT_EQ(host().partPatches()[0].node("plugin")->params.at("p7"), 0.25f) << "only the part's copy";
    EXPECT_EQ(model().patch().node("plugin")->params.count("p7"), 0u);
    // Part 9 does not exist; the call must be ignored.
    model().pluginParameterChanged(9, "plugin", "p3", 0.1f); // no such part

    // A factory sound keeps the value without a copy being made.
    Patch factory = driven;
    // Flushing first empties the queue, so an empty queue afterwards shows the factory sound was
    // not copied into the library.
    factory.id = store().factoryPatches().front().id();
    openSound(factory);
    store().flush();
    model().pluginParameterChanged(part(), "plugin", "p3", 0.5f);
    EXPECT_EQ(model().patch().node("plugin")->plugin()->knob("p3")->value, 0.5f);
    EXPECT_EQ(model().patch().id, factory.id);
    EXPECT_TRUE(store().pendingIDs().empty());
}

// ---- The plug-in window and state ---------------------------------------------------------------

TEST_F(PluginModules, AChangeInsideThePluginsWindowIsOneStepThatUndoesWithItsSound) {
    openSound(withEPiano());
    const double before = levelOfANote();
    // The parameter is found by name so its address need not be written here.
    const std::optional<PluginHost::Parameter> drive = plugins().findParameter(part(), "plugin", "Overdrive");
    ASSERT_TRUE(drive);
    const float driveBefore = *unit("plugin")->parameterValue(drive->address);

    // Closing without a change records nothing.
    const int version = model().undoVersion();
    model().showPluginWindow("plugin");
    EXPECT_EQ(model().pluginWindow(), "plugin");
    model().closePluginWindow("plugin");
    EXPECT_EQ(model().pluginWindow(), std::nullopt);
    EXPECT_EQ(model().undoVersion(), version);

    model().showPluginWindow("plugin");
    const Patch opened = model().patch();
    // Setting the value on the unit directly stands for a change made in the plug-in's own window,
    // which the model learns of only when the window closes.
    unit("plugin")->setParameterValue(drive->address, 1.0f, 0); // the plug-in's own window
    model().closePluginWindow("plugin");
    EXPECT_EQ(undoName(), "Change MDA ePiano");
    EXPECT_EQ(model().undoVersion(), version + 1);
    EXPECT_TRUE(model().patch().node("plugin")->plugin()->state);
    // A difference of more than 5% in level shows the new state is heard.
    EXPECT_GT(std::abs(levelOfANote() - before), before * 0.05) << "the overdrive is heard";

    model().undo();
    Patch restored = opened;
    // Undo goes back to the node as it was when the window opened, with the state the plug-in was
    // loaded with, taken from the host.
    restored.updateNode("plugin", [&](Patch::Node& node) { node.editPlugin()->state = plugins().initialState(part(), "plugin"); });
    EXPECT_EQ(model().patch(), restored) << "the node as at opening, with the state the plug-in was loaded with";
    renderSelectedPart();
    EXPECT_EQ(unit("plugin")->parameterValue(drive->address), driveBefore) << "the plug-in has its state again";
    EXPECT_NEAR(levelOfANote(), before, before * 0.01);

    model().redo();
    EXPECT_EQ(unit("plugin")->parameterValue(drive->address), 1.0f);
}

TEST_F(PluginModules, OpeningAnotherPluginsWindowKeepsTheChangeMadeInTheFirst) {
    openSound(withEPiano());
    ASSERT_EQ(model().addPluginModule(recordOf(delayURI)), "mdadelay");
    const int version = model().undoVersion();
    model().showPluginWindow("plugin");
    unit("plugin")->setParameterValue(2, 0.9f, 0);
    // Opening a second window closes the first, recording its change as one step, and starts a new
    // recording from "mdadelay".
    model().showPluginWindow("mdadelay");
    EXPECT_EQ(model().pluginWindow(), "mdadelay");
    EXPECT_EQ(model().undoVersion(), version + 1);
    EXPECT_EQ(undoName(), "Change MDA ePiano");
    ASSERT_TRUE(model().pluginWindowStart());
    EXPECT_EQ(model().pluginWindowStart()->path, "mdadelay");
}

TEST_F(PluginModules, AModuleWithoutAComponentOpensThePickerInsteadOfAWindow) {
    Patch made = withEPiano();
    // Clearing the component makes showing a window ask for a component instead.
    made.nodes.back().editPlugin().reset();
    openSound(made);
    model().showPluginWindow("plugin");
    EXPECT_EQ(model().pluginWindow(), std::nullopt);
    EXPECT_EQ(model().pluginPicker(), PluginPickerRequest::choose("plugin"));
    model().setPluginPicker(std::nullopt);
    // A module that is not a plug-in opens neither a window nor the picker.
    model().showPluginWindow("vca");
    EXPECT_EQ(model().pluginPicker(), std::nullopt);
}

TEST_F(PluginModules, LeavingTheForegroundRecordsTheOpenWindowAndFlushesTheLibrary) {
    openSound(withEPiano());
    const int version = model().undoVersion();
    // With no window open, leaving the foreground records nothing.
    lifecycle_.resignActive();
    EXPECT_EQ(model().undoVersion(), version) << "no window: nothing";

    model().showPluginWindow("plugin");
    unit("plugin")->setParameterValue(2, 0.9f, 0);
    lifecycle_.resignActive();
    EXPECT_EQ(undoName(), "Change MDA ePiano");
    EXPECT_EQ(model().pluginWindow(), "plugin") << "the window stays open";
    ASSERT_TRUE(model().pluginWindowStart());
    // The start point moves to the recorded patch, so a later change is counted from there and not
    // again.
    EXPECT_EQ(*model().pluginWindowStart()->patch, model().patch()) << "and records from here";
    EXPECT_TRUE(store().pendingIDs().empty()) << "written";
    const Patch written = Patch::decode(vltest::readText(file("mine.vlpatch")));
    EXPECT_EQ(written.node("plugin")->plugin()->state, model().patch().node("plugin")->plugin()->state);

    // Quitting records the later change too.
    unit("plugin")->setParameterValue(2, 0.2f, 0);
    // Quitting records the change made after resignActive as a second step and writes a state
    // different from the one written before.
    lifecycle_.terminate();
    EXPECT_EQ(model().undoVersion(), version + 2);
    EXPECT_NE(Patch::decode(vltest::readText(file("mine.vlpatch"))).node("plugin")->plugin()->state,
              written.node("plugin")->plugin()->state);
}

TEST_F(PluginModules, OpeningAnotherSoundKeepsTheWindowsChangeInTheSoundLeft) {
    openSound(withEPiano());
    model().showPluginWindow("plugin");
    unit("plugin")->setParameterValue(2, 0.9f, 0);
    // Opening another sound closes the window and keeps its change in the sound that was left,
    // which is written once the store flushes.
    model().open(sound("other", "Other"));
    EXPECT_EQ(model().pluginWindow(), std::nullopt);
    store().flush();
    const Patch left = Patch::decode(vltest::readText(file("mine.vlpatch")));
    ASSERT_TRUE(left.node("plugin")->plugin()->state);
}

TEST_F(PluginModules, AStateIsLoadedOnlyWhenItIsThePluginsOwn) {
    openSound(withEPiano({knob(2, "Hardness", 0.5f)}));
    unit("plugin")->setParameterValue(2, 0.8f, 0);
    // The state with Hardness at 0.8 is kept, then the parameter goes back to 0.5, so loading this
    // state later is a visible change.
    const Bytes warm = *PluginHost::stripDiagnostics(*unit("plugin"));
    unit("plugin")->setParameterValue(2, 0.5f, 0);
    // Decodes the kept state's property list, replaces one key and re-encodes it, giving states
    // that differ from it only there.
    const auto withKey = [&](const std::string& key, vl::PropertyListValue value) {
        vl::PropertyListDictionary dictionary = *vl::stateDictionary(warm);
        dictionary[key] = std::move(value);
        return *vl::stateData(dictionary);
    };
    const vl::ComponentDescription codes = *recordOf(ePianoURI).componentDescription();
    const Bytes jx10State = withKey("uri", {jx10URI});

    const struct {
        const char* name;
        Bytes data;
    } refused[] = {
        {"not a property list", Bytes{'n', 'o'}},
        {"another subtype", withKey("subtype", {std::int64_t(codes.subtype + 1)})},
        {"another plug-in's URI", jx10State},
        {"no URI", withKey("uri", {std::int64_t(1)})},
        {"one the plug-in refuses", withKey("lv2", {std::string("this is no Turtle")})},
    };
    for (const auto& row : refused) {
        SCOPED_TRACE(row.name);
        // Each malformed or foreign state returns false with no change and no step.
        expectRefused([&](SynthModel& m) { EXPECT_FALSE(m.storePluginState("plugin", row.data)); }, "");
    }
    expectRefused([&](SynthModel& m) { EXPECT_FALSE(m.storePluginState("nowhere", warm)); }, "");
    // A subtype equal to the record's, written as a number, is accepted.
    EXPECT_TRUE(model().storePluginState("plugin", withKey("subtype", {std::int64_t(codes.subtype)})))
        << "the codes named as numbers are the record's";

    EXPECT_TRUE(model().storePluginState("plugin", warm, "Warm"));
    EXPECT_EQ(undoName(), "Load Warm");
    EXPECT_EQ(model().patch().node("plugin")->plugin()->state, warm);
    // Loading the state also moves the card knob to the plug-in's new value of 0.8.
    EXPECT_FLOAT_EQ(model().patch().node("plugin")->plugin()->knob("p2")->value, 0.8f) << "the knob takes its value";
    EXPECT_FLOAT_EQ(*unit("plugin")->parameterValue(2), 0.8f);
    // Storing the same state again succeeds but records nothing.
    expectRefused([&](SynthModel& m) { EXPECT_TRUE(m.storePluginState("plugin", warm)); }, ""); // stored already
}

} // namespace
