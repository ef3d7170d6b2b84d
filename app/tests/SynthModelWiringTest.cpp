// Wiring the open sound and adding and removing its modules: each edit one validated undo step, each
// refusal with its exact texts and nothing changed.
#include "ModelFixtures.h"
#include "SynthEngine/catalog/ModuleCatalog.h"
#include "app/model/PatchEditing.h"
#include "app/model/RefusalMessages.h"

#include <QSignalSpy>
#include <filesystem>
#include <functional>

namespace {

using vl::Patch;
using vl::PatchOperationError;
using vl::SynthModel;
using vltest::ModelTest;
using vltest::refusalOf;
using vltest::sound;
using namespace vl::fixtures;

// The default sound with the summed voices and the master after it, and a stereo effect between them
// when one is given.
Patch withEffectChain(std::optional<std::string> effectType = std::nullopt) {
    Patch made = sound("mine", "Mine");
    made.nodes.push_back(node("voices", "voices@1", 6));
    made.nodes.push_back(node("master", "master@1", 8));
    // With an effect, each side runs voices → reverb → master as the four links l8 … l11. Without
    // one, the two sides run straight to the master as l8 and l9.
    if (effectType) {
        // The effect's module is always called reverb, whatever type is given, and its rack order
        // 7 puts it between the voices at 6 and the master at 8.
        made.nodes.push_back(node("reverb", *effectType, 7));
        made.links.push_back(link("l8", "voices.left", "reverb.left"));
        made.links.push_back(link("l9", "voices.right", "reverb.right"));
        made.links.push_back(link("l10", "reverb.left", "master.left"));
        made.links.push_back(link("l11", "reverb.right", "master.right"));
    } else {
        made.links.push_back(link("l8", "voices.left", "master.left"));
        made.links.push_back(link("l9", "voices.right", "master.right"));
    }
    return made;
}

// The default sound with a module that passes its input on between the sine and the VCA (sine.out →
// its in, its out → vca.in, links l8 and l9), at rack order 3.
Patch withBetweenSineAndVca(Patch::Node between) {
    Patch made = sound("mine", "Mine");
    // Every module at rack order 3 or later moves one place down to free order 3, so a module at 3
    // goes to 4 and one at 5 goes to 6. Those before keep their places.
    for (Patch::Node& each : made.nodes)
        if (each.rack.order >= 3) ++each.rack.order;
    between.rack.order = 3;
    // The id is read before the node is moved into the patch, because the link ends below need it
    // after the move.
    const std::string id = between.id.str();
    made.nodes.push_back(std::move(between));
    // l3 is the default sound's sine.out → vca.in link. Dropping it and adding l8 and l9 routes
    // the sine through the new module instead.
    std::erase_if(made.links, [](const Patch::Link& each) { return each.id == "l3"; });
    made.links.push_back(link("l8", "sine.out", id + ".in"));
    made.links.push_back(link("l9", id + ".out", "vca.in"));
    return made;
}

// An analyzer called "filter" between the sine and the VCA.
Patch withFilter() {
    return withBetweenSineAndVca(node("filter", "analyzer@1"));
}

// A module of your own named Bass Line 2 (a VCA passing its input on) between the sine and the VCA.
Patch withModuleOfYourOwn() {
    // The group's own input feeds a VCA called amp, whose output goes to the group's output
    // through the inner links g1 and g2, so the whole module passes its input on.
    Patch::Node own = group("bassline2", {input("in"), node("amp", "vca@1"), output("out")},
                            {link("g1", "in.out", "amp.in"), link("g2", "amp.out", "out.in")});
    // Titles and the ids of copies go by this name, not by the id bassline2, as the tests below
    // show.
    own.setName("Bass Line 2");
    return withBetweenSineAndVca(std::move(own));
}

// The default sound with eight macros on the VCA's level, named One … Eight.
Patch withEightMacros() {
    Patch made = sound("mine", "Mine");
    const char* names[] = {"One", "Two", "Three", "Four", "Five", "Six", "Seven", "Eight"};
    // Each macro gets its name in both of its first two fields, a value of 0 and one target on
    // vca.level with the bounds 0 and 1, so the patch sits exactly at the limit of eight.
    for (const char* name : names) made.macros.push_back({name, name, 0, {{"vca", "level", 0, 1}}});
    return made;
}

// A link counts when the module is at either end, so links in and out are both returned, in the
// patch's own link order, each written by wires as "id: from -> to".
std::vector<std::string> linksInto(const Patch& patch, const std::string& node) {
    std::vector<Patch::Link> found;
    for (const Patch::Link& each : patch.links)
        if (each.to.node == node || each.from.node == node) found.push_back(each);
    return wires(found);
}


// The module must exist, since its node is dereferenced without a check.
std::int64_t orderOf(const Patch& patch, std::string_view id) {
    return patch.node(id)->rack.order;
}

class Editing : public ModelTest {
protected:
    // Opens the sound in a model over the library, with the sound saved there once.
    SynthModel& openSound(Patch patch) {
        SynthModel& made = makeModel(std::move(patch));
        return made;
    }

    // Runs the edit, which must be refused with exactly these texts and change nothing: the patch, the
    // engine's loads, the library's files and the undo history.
    void expectRefused(const std::function<void(SynthModel&)>& edit, const std::string& message,
                       const std::optional<std::string>& forPeople) {
        // Everything the refusal must leave alone is captured first: the patch, how often the
        // engine has loaded a sound, the undo version and how many patches the store holds.
        SynthModel& model = this->model();
        const Patch before = model.patch();
        const std::uint64_t loadsBefore = loads();
        const int version = model.undoVersion();
        const std::size_t files = store().patches().size();
        // If the edit returns at all, that is recorded as a non-fatal failure, so the
        // unchanged-state checks below still run. An exception of any other type leaves the test.
        try {
            edit(model);
            ADD_FAILURE() << "not refused; expected: " << message;
        } catch (const PatchOperationError& refusal) {
            EXPECT_EQ(refusal.message, message);
            EXPECT_EQ(refusal.forPeople, forPeople);
        }
        // These checks run on both paths, so a refusal that changed something before throwing also
        // fails.
        EXPECT_EQ(model.patch(), before);
        EXPECT_EQ(loads(), loadsBefore);
        EXPECT_EQ(model.undoVersion(), version);
        EXPECT_EQ(store().patches().size(), files);
    }

    // The edit's undo step carries the name, and Undo puts the sound back, and Redo brings the edit back.
    void expectOneStep(const Patch& before, const std::string& actionName) {
        SynthModel& model = this->model();
        // Without an undo step this helper stops here, because undoing would step back past some
        // earlier edit. ASSERT only leaves this helper, not the calling test.
        ASSERT_TRUE(model.undoManager().canUndo());
        EXPECT_EQ(model.undoManager().undoActionName().toStdString(), actionName);
        // The state after the edit is kept so Redo can be compared with it. before must be the
        // patch exactly as it was before the edit.
        const Patch after = model.patch();
        model.undo();
        EXPECT_EQ(model.patch(), before);
        model.redo();
        EXPECT_EQ(model.patch(), after);
    }
};

// ---- Ids and titles ----------------------------------------------------------------------------

TEST(ModuleIds, NewModuleIdsComeFromTheTypeAndAreMadeUnique) {
    // start holds voices, master, a reverb, and osc and filter modules at rack orders 9 and 10, so
    // the ids osc, reverb, filter and out are taken for the cases below.
    Patch start = withEffectChain("fx.reverb@2");
    start.nodes.push_back(node("osc", "osc.basic@1", 9));
    start.nodes.push_back(node("filter", "filter.svf@1", 10));
    const struct {
        std::string type, id;
    } cases[] = {
        {"osc.basic@1", "osc2"},        {"fx.reverb@2", "reverb2"}, {"out@1", "out2"},
        {"filter.ladder@2", "filter2"}, {"osc.sine@1", "osc2"},    {"fx@1", "fx"},
        {"plain", "plain"},             {"@1", "module"},           {"..x.@1", "x"},
        {"lfo.global@1", "lfo"},
    };
    // As the cases show, the part before @ is cut to one dot-separated word, the first non-empty
    // one, except after fx where the next word is used. A taken word gets 2: osc.basic@1 gives
    // osc, which is taken, so osc2, and filter.ladder@2 gives filter2. A type with no word left,
    // such as @1, gives module.
    for (const auto& each : cases) EXPECT_EQ(vl::newModuleID(start, each.type), each.id) << each.type;
    // An empty base falls back to module, even with nothing taken.
    EXPECT_EQ(vl::uniqueID("", {}), "module");
    // The suffix counts up from 2 past every taken id: osc and osc2 are taken, so osc3.
    EXPECT_EQ(vl::uniqueID("osc", {"osc", "osc2"}), "osc3");
    // A base that already ends in a digit is not counted up. knob2 is taken, so 2 is appended,
    // giving knob22.
    EXPECT_EQ(vl::uniqueID("knob2", {"knob", "knob2"}), "knob22");
}

// The title lookup tries the module's own name first, then the catalogue's title for its type,
// then the id. An id with no module at all also comes back as itself.
TEST(ModuleIds, TitlesAreTheNameElseTheCatalogueTitleElseTheId) {
    Patch start = sound("mine", "Mine");
    start.nodes[1].setName(""); // phasor: an empty name is a name
    start.nodes[2].setName("Tone"); // sine
    start.nodes.push_back(node("odd", "nothing@1", 9));
    EXPECT_EQ(vl::moduleTitle(start, "phasor"), "");
    EXPECT_EQ(vl::moduleTitle(start, "sine"), "Tone");
    // The VCA has no name of its own, so the catalogue title of vca@1, VCA, is used.
    EXPECT_EQ(vl::moduleTitle(start, "vca"), "VCA");
    // nothing@1 is unknown to the catalogue, so the id stands.
    EXPECT_EQ(vl::moduleTitle(start, "odd"), "odd");
    EXPECT_EQ(vl::moduleTitle(start, "nowhere"), "nowhere");
}

// ---- Connect and disconnect ----------------------------------------------------------------------

TEST_F(Editing, ConnectAppendsALinkAsOneStepAndGivesItsId) {
    // The default sound opens with eight links, l1 … l7 plus track-1 for the track's notes, and
    // the new link comes back as l9.
    SynthModel& model = openSound(sound("mine", "Mine"));
    const Patch before = model.patch();
    // A second source into an input that has a link, and a second link out of an output.
    EXPECT_EQ(model.connect("env", "out", "vca", "gain2"), "l9");
    // The new link is appended last, its ends written as module.port.
    EXPECT_EQ(model.patch().links.back(), link("l9", "env.out", "vca.gain2"));
    // The action name uses the modules' titles, Envelope and VCA, not their ids env and vca.
    expectOneStep(before, "Connect Envelope to VCA");
}

TEST_F(Editing, AfterADisconnectTheNextConnectTakesTheNextFreeNumber) {
    Patch start = sound("mine", "Mine");
    SynthModel& model = openSound(start);
    // l6 is voice.velocity → vca.gain2, so vca.gain2 is free again for the connect below.
    model.disconnect("l6");
    EXPECT_EQ(model.undoManager().undoActionName().toStdString(), "Disconnect Voice from VCA");
    // With l6 gone, seven links are left and the new link is l8. The one after it is l9.
    EXPECT_EQ(model.connect("voice", "velocity", "vca", "gain2"), "l8");
    EXPECT_EQ(model.connect("voice", "velocity", "vca", "gain"), "l9");
}

TEST_F(Editing, DisconnectRemovesEveryLinkWithTheId) {
    Patch start = sound("mine", "Mine");
    // This gives two links the id l6: the default one into vca.gain2 and this one into vca.gain.
    start.links.push_back(link("l6", "voice.velocity", "vca.gain"));
    SynthModel& model = makeModelWithoutLibrary(start);
    model.disconnect("l6");
    // Both links are gone afterwards, not just the first one found.
    for (const Patch::Link& each : model.patch().links) EXPECT_NE(each.id, "l6");
}

// ---- Insert --------------------------------------------------------------------------------------

TEST_F(Editing, InsertPutsTheModuleIntoTheLinkBeforeTheDestinationInTheRack) {
    SynthModel& model = openSound(sound("mine", "Mine"));
    const Patch before = model.patch();
    // The analyzer takes the VCA's rack place. With the VCA at order n, the analyzer gets n, the
    // VCA moves to n+1, the output after it moves one place too, and the sine before it stays.
    const std::int64_t vcaOrder = orderOf(before, "vca");
    // l3 (sine.out → vca.in) is split into two links. The id comes from the type, so analyzer@1
    // gives analyzer.
    EXPECT_EQ(model.insertModule("analyzer@1", "l3"), "analyzer");
    const Patch& after = model.patch();
    EXPECT_EQ(linksInto(after, "analyzer"),
              (std::vector<std::string>{"l8: sine.out -> analyzer.in", "l9: analyzer.out -> vca.in"}));
    EXPECT_EQ(orderOf(after, "analyzer"), vcaOrder);
    EXPECT_EQ(orderOf(after, "vca"), vcaOrder + 1);
    EXPECT_EQ(orderOf(after, "out"), orderOf(before, "out") + 1);
    EXPECT_EQ(orderOf(after, "sine"), orderOf(before, "sine"));
    expectOneStep(before, "Insert Analyzer");
}

TEST_F(Editing, InsertIntoAStereoLinkTakesItsTwinToo) {
    // The edit functions work on a bare patch and return the new patch with the id and the action
    // name, with no model or undo involved. The patch is given its track-notes link, as an opened
    // model holds it.
    const vl::PatchEdit edit = vl::insertModuleEdit(withEffectChain().withTrackNotes(), "fx.reverb@2", "l8");
    EXPECT_EQ(edit.id, "reverb");
    EXPECT_EQ(edit.actionName, "Insert Reverb");
    // Inserting into l8 (voices.left → master.left) also takes its right-hand twin l9. Both go,
    // and the four new links are numbered l9 … l12, the left side first.
    EXPECT_EQ(linksInto(edit.patch, "reverb"),
              (std::vector<std::string>{"l9: voices.left -> reverb.left", "l10: reverb.left -> master.left",
                                        "l11: voices.right -> reverb.right", "l12: reverb.right -> master.right"}));
}

// ---- Add -----------------------------------------------------------------------------------------

TEST_F(Editing, AddTakesTheOutputsPlaceInTheRackAndKeepsTheGivenSettingsOnly) {
    SynthModel& model = openSound(sound("mine", "Mine"));
    const Patch before = model.patch();
    const std::int64_t outOrder = orderOf(before, "out");
    // No id is given, so one is made from the type; vca is taken, so vca2. Only the level setting
    // given is stored, none of the type's other settings.
    EXPECT_EQ(model.addModule("vca@1", std::nullopt, {{"level", 0.5f}}), "vca2");
    const Patch::Node& added = *model.patch().node("vca2");
    EXPECT_EQ(added.params.size(), 1u);
    EXPECT_EQ(float(added.params.at("level")), 0.5f);
    // The new module takes the output's rack place, and the output moves one place later.
    EXPECT_EQ(added.rack.order, outOrder);
    EXPECT_EQ(orderOf(model.patch(), "out"), outOrder + 1);
    expectOneStep(before, "Add VCA");
}

TEST_F(Editing, AddTakesTheIdGivenTrimmedOrMakesOne) {
    const struct {
        std::optional<std::string> given;
        std::string id;
    } cases[] = {
        {std::nullopt, "vca2"}, {"  bass\t", "bass"}, {" \t ", "vca2"}, {"é-1", "é-1"},
        {"x_2", "x_2"},           {"42", "42"},         {"Cutoff", "Cutoff"},
    };
    for (const auto& each : cases) {
        // A fresh model each time, so the vca2 made in one case doesn't turn the next case's id
        // into vca3.
        SynthModel& model = makeModelWithoutLibrary(sound("mine", "Mine"));
        // Blanks and tabs around the id are trimmed, and an id of blanks only counts as none.
        // Non-ASCII letters, _, -, digits alone and capitals are all accepted as given.
        EXPECT_EQ(model.addModule("vca@1", each.given), each.id) << each.given.value_or("none");
        EXPECT_NE(model.patch().node(each.id), nullptr);
    }
}

TEST_F(Editing, AGlobalLfoBringsTheEffectChainBack) {
    // The default sound has no summed voices or master, and adding a global LFO brings both back.
    // The last argument is false here, unlike the wired-effect test below where it is true.
    const vl::PatchEdit edit = vl::addModuleEdit(sound("mine", "Mine").withTrackNotes(), "lfo.global@1", {}, {}, false);
    EXPECT_EQ(edit.id, "lfo");
    const Patch& after = edit.patch;
    ASSERT_NE(after.node("voices"), nullptr);
    ASSERT_NE(after.node("master"), nullptr);
    const std::int64_t highest = orderOf(after, "out");
    // The chain is placed after the output: the voices one place after it and the master two
    // places after.
    EXPECT_EQ(orderOf(after, "voices"), highest + 1);
    EXPECT_EQ(orderOf(after, "master"), highest + 2);
    // The opened default sound has eight links, so the chain's pair is numbered l9 and l10.
    EXPECT_EQ(linksInto(after, "voices"),
              (std::vector<std::string>{"l9: voices.left -> master.left", "l10: voices.right -> master.right"}));
}

TEST_F(Editing, AWiredStereoEffectGoesLastInTheChain) {
    // Without the chain, links l1 … l4 (the fourth the track's notes): the chain comes back with l5
    // and l6, which the effect's l7 … l10 replace.
    Patch bare = sound("mine", "Mine");
    // Without the envelope and the VCA, only the first two links are kept. The sine is wired
    // straight to the output as l3, before the track-notes link makes four.
    std::erase_if(bare.nodes, [](const Patch::Node& each) { return each.id == "env" || each.id == "vca"; });
    bare.links.resize(2);
    bare.links.push_back(link("l3", "sine.out", "out.in"));
    bare = bare.withTrackNotes();
    ASSERT_EQ(bare.links.size(), 4u);
    // With true, the effect is wired into the chain, and the chain itself is brought back as
    // voices and master.
    const vl::PatchEdit edit = vl::addModuleEdit(bare, "fx.reverb@2", {}, {}, true);
    EXPECT_EQ(edit.id, "reverb");
    EXPECT_EQ(edit.actionName, "Add Reverb");
    EXPECT_EQ(linksInto(edit.patch, "reverb"),
              (std::vector<std::string>{"l7: voices.left -> reverb.left", "l8: voices.right -> reverb.right",
                                        "l9: reverb.left -> master.left", "l10: reverb.right -> master.right"}));
    // The four links before plus the effect's four make eight; the chain's own two direct links
    // don't remain.
    EXPECT_EQ(edit.patch.links.size(), 8u);

    // With an effect already: the new one goes between it and the master.
    const Patch chain = withEffectChain("fx.reverb@2").withTrackNotes();
    // Here the reverb already sits on voices → reverb → master, and the tremolo is wired between
    // the reverb and the master.
    EXPECT_EQ(linksInto(vl::addModuleEdit(chain, "fx.tremolo@1", {}, {}, true).patch, "tremolo"),
              (std::vector<std::string>{"l12: reverb.left -> tremolo.left", "l13: reverb.right -> tremolo.right",
                                        "l14: tremolo.left -> master.left", "l15: tremolo.right -> master.right"}));
}

// ---- Remove --------------------------------------------------------------------------------------

TEST_F(Editing, RemovingAModuleBridgesTheGap) {
    SynthModel& model = openSound(withFilter());
    const Patch before = model.patch();
    // withFilter opens with nine links, so the bridge that replaces l8 and l9 is l10, and it comes
    // last.
    model.removeModule("filter");
    EXPECT_EQ(model.patch().node("filter"), nullptr);
    EXPECT_EQ(model.patch().links.back(), link("l10", "sine.out", "vca.in"));
    expectOneStep(before, "Remove Analyzer");
}

// osc and vca2 are wired around the filter, giving it the sources sine and osc and the
// destinations vca and vca2.
TEST_F(Editing, BridgesJoinEveryInputToEveryOutputWithIdsMarkedX) {
    Patch start = withFilter();
    start.nodes.push_back(node("osc", "osc.basic@1", 20));
    start.nodes.push_back(node("vca2", "vca@1", 21));
    start.links.push_back(link("l10", "osc.out", "filter.in"));
    start.links.push_back(link("l11", "filter.out", "vca2.in"));
    start.links.push_back(link("l12", "vca2.out", "out.right"));
    start.links.push_back(link("l13", "osc.out", "vca2.in")); // already linked: not bridged again
    start.links.push_back(link("l14", "filter.out", "filter.in")); // to itself: never bridged
    start = start.withTrackNotes();
    // Every source is paired with every destination: sine → vca, sine → vca2, osc → vca and osc →
    // vca2. The last already exists as l13 and the self-link l14 is skipped, leaving three
    // bridges.
    const vl::PatchEdit edit = vl::removeModuleEdit(start, "filter");
    const std::size_t count = start.links.size();
    const std::vector<std::string> all = wires(edit.patch.links);
    // The bridges are appended, so they are the last three links of the result.
    const std::vector<std::string> added(all.end() - 3, all.end());
    // start has fourteen links counting the track's notes, so all bridges share the number l15, as
    // l15, l15x and l15xx, one more x for each further bridge.
    const std::string next = "l" + std::to_string(count + 1);
    EXPECT_EQ(added, (std::vector<std::string>{next + ": sine.out -> vca.in", next + "x: sine.out -> vca2.in",
                                               next + "xx: osc.out -> vca.in"}));
}

TEST_F(Editing, RemovingAStereoEffectBridgesLeftAndRight) {
    // The chain holds twelve links, so the left and right bridges are l13 and l13x, joining the
    // voices straight to the master again.
    const vl::PatchEdit edit = vl::removeModuleEdit(withEffectChain("fx.reverb@2").withTrackNotes(), "reverb");
    EXPECT_EQ(linksInto(edit.patch, "master"),
              (std::vector<std::string>{"l13: voices.left -> master.left", "l13x: voices.right -> master.right"}));
}

TEST_F(Editing, TheSummedVoicesAndTheMasterGoTogether) {
    SynthModel& model = openSound(withEffectChain());
    // Removing the voices also takes the master and every link at the master. The undo step is
    // named only after the module asked for.
    model.removeModule("voices");
    EXPECT_EQ(model.patch().node("voices"), nullptr);
    EXPECT_EQ(model.patch().node("master"), nullptr);
    EXPECT_TRUE(linksInto(model.patch(), "master").empty());
    EXPECT_EQ(model.undoManager().undoActionName().toStdString(), "Remove Voices");
}

// ---- Duplicate and replace ---------------------------------------------------------------------

TEST_F(Editing, ADuplicateGoesJustAfterItsModuleUnwiredWithItsSettings) {
    Patch start = sound("mine", "Mine");
    start.setParam("env", "attack", 0.25f);
    // nodes[4] is the envelope, env.
    start.nodes[4].setName("Swell");
    SynthModel& model = openSound(start);
    const Patch before = model.patch();
    const std::int64_t envOrder = orderOf(before, "env");
    // env is taken, so the copy is env2.
    EXPECT_EQ(model.duplicateModule("env"), "env2");
    const Patch& after = model.patch();
    const Patch::Node& copy = *after.node("env2");
    EXPECT_EQ(copy.type, "env.adsr@1");
    EXPECT_EQ(copy.params, before.node("env")->params);
    EXPECT_EQ(copy.name(), before.node("env")->name());
    // The copy comes right after env in the rack while standing last in the node list. Every
    // module after env moves one place down, as the loop below checks.
    EXPECT_EQ(copy.rack.order, envOrder + 1);
    EXPECT_EQ(after.nodes.back().id, "env2");
    // The copy has no links, and the existing links are left exactly as they were.
    EXPECT_TRUE(linksInto(after, "env2").empty());
    EXPECT_EQ(after.links, before.links);
    for (const Patch::Node& each : before.nodes)
        EXPECT_EQ(orderOf(after, each.id), each.rack.order + (each.rack.order > envOrder ? 1 : 0)) << each.id;
    expectOneStep(before, "Duplicate Envelope");
}

// The copy's id is made from its name: lower-cased letters and digits only, so Ünder-Tow! gives
// ündertow, and !! -- has nothing left, so it gives module. With no name the fallback module is
// taken, so module2.
TEST_F(Editing, ACopyOfAModuleOfYourOwnIsNamedAfterIt) {
    const struct {
        std::optional<std::string> name;
        std::vector<std::string> taken;
        std::string id;
    } cases[] = {
        {"Bass Line 2", {}, "bassline2"},  // the original's id is another one here
        {"Bass Line 2", {"bassline2"}, "bassline22"},
        {"Ünder-Tow!", {}, "ündertow"},
        {"!! --", {}, "module"},
        {std::nullopt, {"module"}, "module2"},
    };
    for (const auto& each : cases) {
        SCOPED_TRACE(each.id);
        Patch start = withModuleOfYourOwn();
        // The original is renamed own and its links follow, so its id doesn't take bassline2 away
        // in these cases.
        start.nodes.back().id = "own";
        start.nodes.back().setName(each.name);
        for (Patch::Link& l : start.links) {
            if (l.from.node == "bassline2") l.from.node = "own";
            if (l.to.node == "bassline2") l.to.node = "own";
        }
        // Each taken id is filled by an analyzer at rack order 20.
        for (const std::string& id : each.taken) start.nodes.push_back(node(id, "analyzer@1", 20));
        const vl::PatchEdit edit = vl::duplicateModuleEdit(start, "own");
        EXPECT_EQ(edit.id, each.id);
        const Patch::Node& copy = *edit.patch.node(each.id);
        EXPECT_EQ(copy.name(), each.name);
        // The copy keeps the original's name and the same inner modules and links.
        EXPECT_EQ(copy.group(), start.node("own")->group());
    }
    SynthModel& model = openSound(withModuleOfYourOwn());
    // Unchanged, the original itself is bassline2, so the copy becomes bassline22, and the step is
    // named after the module's name.
    EXPECT_EQ(model.duplicateModule("bassline2"), "bassline22");
    EXPECT_EQ(model.undoManager().undoActionName().toStdString(), "Duplicate Bass Line 2");
}

TEST_F(Editing, AReplacementKeepsTheSettingsAndLinksTheNewTypeHas) {
    Patch start = withFilter();
    start.nodes.push_back(node("shape", "shaper@1", 20));
    start.setParam("shape", "drive", 15.0f); // 1…20 here, 1…10 on the ladder
    start.setParam("shape", "mix", 0.5f);    // the ladder has no mix
    start.setParam("filter", "cutoff", 1.0f); // not a setting of the analyzer: kept if the new type has it
    start.setParam("filter", "resonance", 0.7f);
    start.links.push_back(link("l10", "sine.out", "shape.in"));
    start.links.push_back(link("l11", "shape.out", "filter.mod"));
    start.links.push_back(link("l12", "env.out", "filter.env"));
    start.links.push_back(link("l13", "filter.out", "filter.in"));

    // The shaper's drive of 15 is lowered to the ladder's top of 10, and the mix the ladder lacks
    // is dropped. The rack place 20 and the links at the shaper's in and out stay.
    const vl::PatchEdit ladder = vl::replaceModuleEdit(start, "shape", "filter.ladder@2");
    EXPECT_EQ(ladder.actionName, "Replace Shaper with Ladder filter");
    const Patch::Node& swapped = *ladder.patch.node("shape");
    EXPECT_EQ(swapped.type, "filter.ladder@2");
    EXPECT_EQ(swapped.params, (std::map<std::string, vl::FiniteFloat>{{"drive", 10.0f}}));
    EXPECT_EQ(swapped.rack.order, 20);
    EXPECT_EQ(linksInto(ladder.patch, "shape"), linksInto(start, "shape"));

    // A cutoff below the new range is raised to its minimum; links into ports it lacks go, a link to
    // itself only when both its ends fit.
    const vl::PatchEdit svf = vl::replaceModuleEdit(start, "filter", "filter.svf@1");
    EXPECT_EQ(svf.patch.node("filter")->params,
              (std::map<std::string, vl::FiniteFloat>{{"cutoff", 20.0f}, {"resonance", 0.7f}}));
    // The shaper has only in and out, so l11 into filter.mod and l12 into filter.env go, while l8,
    // l9 and the self-link l13 stay.
    const vl::PatchEdit shaper = vl::replaceModuleEdit(start, "filter", "shaper@1");
    EXPECT_EQ(shaper.actionName, "Replace Analyzer with Shaper");
    EXPECT_EQ(linksInto(shaper.patch, "filter"),
              (std::vector<std::string>{"l8: sine.out -> filter.in", "l9: filter.out -> vca.in",
                                        "l13: filter.out -> filter.in"}));
    // The sine oscillator has an out but no in, so only l9 stays; l8 and the self-link l13 both
    // go.
    const vl::PatchEdit sine = vl::replaceModuleEdit(start, "filter", "osc.sine@1");
    EXPECT_EQ(linksInto(sine.patch, "filter"), (std::vector<std::string>{"l9: filter.out -> vca.in"}));

    SynthModel& model = openSound(withFilter());
    const Patch before = model.patch();
    // The VCA has the in and out the analyzer was wired by, so every link stays as it was.
    model.replaceModule("filter", "vca@1");
    EXPECT_EQ(model.patch().node("filter")->type, "vca@1");
    EXPECT_EQ(model.patch().links, before.links);
    expectOneStep(before, "Replace Analyzer with VCA");
}

// ---- Refusals ------------------------------------------------------------------------------------

TEST_F(Editing, RefusalsNameTheProblemAndChangeNothing) {
    // Built from the shared catalogue, so the unknown-type cases compare against whatever text it
    // gives for nothing@1.
    const PatchOperationError unknownType = vl::unknownModuleTypeError("nothing@1", vl::ModuleCatalog::shared());
    const std::string silent = "That would leave the patch silent: nothing would be linked into out.in. Connect "
                               "another module to out.in first.";
    // Each case names its sound, its edit and the exact texts expected; forPeople is empty where a
    // refusal has no plain wording. Several cases show the order of checks. A second Output is
    // refused before the link nowhere or the id bad id is looked at. An id is trimmed before it is
    // found taken. A missing setting names vca2, the id the module would have got. An effect among
    // the voices is refused on l8, the link the insert would make.
    const struct {
        std::string name;
        Patch sound;
        std::function<void(SynthModel&)> edit;
        std::string message;
        std::optional<std::string> forPeople;
    } cases[] = {
        {"a link that exists", sound("mine", "Mine"), [](SynthModel& m) { m.connect("sine", "out", "vca", "in"); },
         "sine.out is already linked to vca.in (link l3).", "Sine out is already wired to VCA in."},
        {"no such link", sound("mine", "Mine"), [](SynthModel& m) { m.disconnect("l99"); },
         "There is no link “l99”. Links: l1 (voice.freq→phasor.freq), l2 (phasor.out→sine.phase), "
         "l3 (sine.out→vca.in), l4 (voice.gate→env.gate), l5 (env.out→vca.gain), l6 (voice.velocity→vca.gain2), "
         "l7 (vca.out→out.in), track-1 (track.notes→voice.notes).",
         std::nullopt},
        {"no link at all", patch({node("out", "out@1")}), [](SynthModel& m) { m.disconnect("l1"); },
         "There is no link “l1”. Links: .", std::nullopt},
        {"a disconnect that silences", sound("mine", "Mine"), [](SynthModel& m) { m.disconnect("l7"); },
         silent, std::string(vl::refusalText::silentForPeople)},
        {"inserting a single-instance type", sound("mine", "Mine"),
         [](SynthModel& m) { m.insertModule("out@1", "nowhere"); }, "A patch has only one Output.", std::nullopt},
        {"inserting into no link", sound("mine", "Mine"),
         [](SynthModel& m) { m.insertModule("filter.svf@1", "l99"); }, "There is no link “l99”.", std::nullopt},
        {"inserting an unknown type", sound("mine", "Mine"), [](SynthModel& m) { m.insertModule("nothing@1", "l3"); },
         unknownType.message, unknownType.forPeople},
        {"ports that don't fit", sound("mine", "Mine"), [](SynthModel& m) { m.insertModule("screen@1", "l3"); },
         "Screen can't go into the link from sine.out to vca.in: its ports don't fit.",
         "Screen can't go into the wire from Sine to VCA: its ports don't fit."},
        {"an effect among the voices", sound("mine", "Mine"), [](SynthModel& m) { m.insertModule("fx.reverb@2", "l3"); },
         "Link l8 joins a per-voice module straight to an effect. Effects take the voices' sum from voices@1 "
         "(left/right) and end in master@1.", std::nullopt},
        {"a second output", sound("mine", "Mine"), [](SynthModel& m) { m.addModule("out@1", "bad id"); },
         "The patch already has its one out@1 module.", "The patch already has its Output."},
        {"a second track's notes", sound("mine", "Mine"), [](SynthModel& m) { m.addModule("notes.in@1"); },
         "The patch already has its Track notes module (id “track”): wire its notes output instead.",
         "The patch already has its Track notes."},
        {"an id with a blank", sound("mine", "Mine"), [](SynthModel& m) { m.addModule("vca@1", "Cutoff 2"); },
         "Module ids may only use letters, digits, “_” and “-”.", std::nullopt},
        {"an id with a point", sound("mine", "Mine"), [](SynthModel& m) { m.addModule("vca@1", "a.b"); },
         "Module ids may only use letters, digits, “_” and “-”.", std::nullopt},
        {"an id with a slash", sound("mine", "Mine"), [](SynthModel& m) { m.addModule("vca@1", "a/b"); },
         "Module ids may only use letters, digits, “_” and “-”.", std::nullopt},
        {"an id taken by another type", sound("mine", "Mine"), [](SynthModel& m) { m.addModule("filter.svf@1", " vca "); },
         "A module called “vca” already exists. Pick another id.", std::nullopt},
        {"a setting the type lacks", sound("mine", "Mine"),
         [](SynthModel& m) { m.addModule("vca@1", std::nullopt, {{"cutoff", 1.0f}}); },
         "Module “vca2” (vca@1) has no parameter “cutoff”. Its parameters: level.", std::nullopt},
        {"a setting out of range", sound("mine", "Mine"),
         [](SynthModel& m) { m.addModule("vca@1", "amp", {{"level", 2.0f}}); },
         "2 is out of range for amp.level: use 0…1.", std::nullopt},
        {"removing the track's notes", sound("mine", "Mine"), [](SynthModel& m) { m.removeModule("track"); },
         "Track notes stay: remove the wire from its notes output to stop a module getting the track's notes.",
         "Track notes stay in the patch. To stop a module getting the track's notes, take out its wire."},
        {"removing no module", sound("mine", "Mine"), [](SynthModel& m) { m.removeModule("reverb2"); },
         "There is no module “reverb2”. Modules: track, voice, phasor, sine, env, vca, out.", std::nullopt},
        {"removing the output", sound("mine", "Mine"), [](SynthModel& m) { m.removeModule("out"); },
         std::string(vl::refusalText::noOutput), std::nullopt},
        {"duplicating no module", sound("mine", "Mine"), [](SynthModel& m) { m.duplicateModule("bassline22"); },
         "There is no module “bassline22”. Modules: track, voice, phasor, sine, env, vca, out.", std::nullopt},
        {"duplicating the output", sound("mine", "Mine"), [](SynthModel& m) { m.duplicateModule("out"); },
         "A patch has only one Output.", std::nullopt},
        {"duplicating the track's notes", sound("mine", "Mine"), [](SynthModel& m) { m.duplicateModule("track"); },
         "A patch has only one Track notes.", std::nullopt},
        {"replacing with an unknown type", sound("mine", "Mine"),
         [](SynthModel& m) { m.replaceModule("vca", "nothing@1"); }, unknownType.message, unknownType.forPeople},
        {"replacing with the summed voices", sound("mine", "Mine"),
         [](SynthModel& m) { m.replaceModule("vca", "voices@1"); }, "VCA can't be swapped for another module.",
         std::nullopt},
        {"replacing the voice", sound("mine", "Mine"), [](SynthModel& m) { m.replaceModule("voice", "vca@1"); },
         "Voice can't be swapped for another module.", std::nullopt},
        {"replacing a module of your own", withModuleOfYourOwn(),
         [](SynthModel& m) { m.replaceModule("bassline2", "vca@1"); },
         "Bass Line 2 is a module of your own: open it to change what's inside.", std::nullopt},
        {"a replacement whose kept link validation refuses", sound("mine", "Mine"),
         [](SynthModel& m) { m.replaceModule("vca", "screen@1"); },
         "Can't link sine.out (signal) to vca.in (visual): the port types differ.",
         "Sine out carries sound or control, and Screen in takes notes, so they can't be wired together."},
        {"a macro without a name", sound("mine", "Mine"), [](SynthModel& m) { m.setMacro(" \n\t", 0.5f, {}); },
         "A macro needs a name, e.g. Brightness.", std::nullopt},
        {"deleting no macro", withEightMacros(), [](SynthModel& m) { m.setMacro(" Cutoff 2 ", std::nullopt, {}); },
         "There is no macro “Cutoff 2” to delete, and a new one needs targets.", std::nullopt},
        {"a macro value above 1", sound("mine", "Mine"),
         [](SynthModel& m) { m.setMacro("Width", 1.5f, {{"vca", "level", 0, 1}}); }, "A macro's value is 0…1.",
         std::nullopt},
        {"a macro value that is no number", withEightMacros(),
         [](SynthModel& m) { m.setMacro("one", std::nanf(""), {{"vca", "level", 0, 1}}); },
         "A macro's value is 0…1.", std::nullopt},
        {"a ninth macro", withEightMacros(),
         [](SynthModel& m) { m.setMacro("Nine", 0.5f, {{"vca", "level", 0, 1}}); },
         "A patch has at most 8 macros: One, Two, Three, Four, Five, Six, Seven, Eight. Replace one by its name.",
         std::nullopt},
        {"a macro target out of range", sound("mine", "Mine"),
         [](SynthModel& m) { m.setMacro("Width", 0.5f, {{"vca", "level", 0, 2}}); },
         "2 is out of range for vca.level: use 0…1.", std::nullopt},
        {"a macro target on no module", sound("mine", "Mine"),
         [](SynthModel& m) { m.setMacro("Width", 0.5f, {{"reverb2", "mix", 0, 1}}); },
         "There is no module “reverb2”. Modules: track, voice, phasor, sine, env, vca, out.", std::nullopt},
    };
    for (const auto& each : cases) {
        SCOPED_TRACE(each.name);
        renderSelectedPart(); // the engine takes the sounds loaded so far and is ready for the next
        openSound(each.sound);
        // The model adds the track's notes link on opening, so the opened patch is compared with
        // that. A mismatch stops the whole test.
        ASSERT_EQ(model().patch(), each.sound.withTrackNotes());
        expectRefused(each.edit, each.message, each.forPeople);
    }

    // The chain's ends stay while an effect needs them (effects do not play yet, so on the edit alone).
    const Patch chain = withEffectChain("fx.reverb@2").withTrackNotes();
    // The master can't be removed while the reverb sits between the voices and it. The check runs
    // on the edit function alone, with no model.
    const PatchOperationError master = refusalOf([&] { vl::removeModuleEdit(chain, "master"); });
    EXPECT_EQ(master.message, "master carries the sound through the effects: remove the effects first.");
    EXPECT_EQ(master.forPeople, "Master carries the sound through the effects: remove the effects first. Adding an "
                                "effect brings Voices and Master back.");
    // Another Voices is refused as single-instance before the target link nowhere is looked for.
    EXPECT_EQ(refusalOf([&] { vl::insertModuleEdit(chain, "voices@1", "nowhere"); }).message,
              "A patch has only one Voices.");
}

} // namespace
