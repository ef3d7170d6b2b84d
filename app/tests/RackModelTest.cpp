/*
 * Checks how a sound becomes a rack: the free functions that order its modules, turn them into
 * rows and pick the top card, the catalogue-driven knob lists and grids, card inserts and titles,
 * and RackState's focus, spotlight and scroll reactions. The RackModelTest fixture builds a model
 * with no library, attaches a RackState to it and to the manual clock `clock_`, and records every
 * scroll the rack asks for, so hold times are tested by advancing the clock. Two tests bound the
 * cost per module by counting node-id comparisons and heap bytes. The PanelSwitchState tests work
 * on bare switch views.
 */
#include "ModelFixtures.h"
#include "RackFixtures.h"
#include "app/rack/CardKnobs.h"
#include "app/rack/PanelSwitchState.h"
#include "app/rack/RackState.h"
#include "SynthEngine/patch/NodePathIndex.h"
#include "testsupport/AllocationTrap.h"
#include "testsupport/LoadShapes.h"

#include <gtest/gtest.h>

namespace vl {
namespace {

using namespace std::chrono_literals;
using fixtures::node;

// Turns rackOrder's node pointers into their ids so that a whole order compares against one
// literal list.
std::vector<std::string> orderOf(const Patch& patch) {
    std::vector<std::string> ids;
    for (const Patch::Node* n : rackOrder(patch)) ids.push_back(n->id.str());
    return ids;
}

TEST(RackOrder, TrackNotesComeLastWhateverTheirOrderAndEqualOrdersKeepThePatchOrder) {
    const Patch patch = fixtures::patch({node("notes", "notes.in@1", 0), node("b", "osc.sine@1", 2),
                                         node("a", "osc.sine@1", 1), node("c", "vca@1", 1),
                                         node("notes2", "notes.in@1", -5), node("z", "out@1", -1)});
    // z (-1) leads; a and c share order 1 and keep their patch order; b (2) follows. Both
    // track-notes modules go last and are ordered among themselves, so notes2 (-5) precedes notes
    // (0).
    EXPECT_EQ(orderOf(patch), (std::vector<std::string>{"z", "a", "c", "b", "notes2", "notes"}));
}

TEST(RackRows, MacrosThenTheSynthPanelThenModulesAndNoRowForUnknownTypes) {
    Patch patch = fixtures::patch({node("grp", "group@1", 2), node("odd", "nothing@9", 0), node("osc", "osc.sine@1", 1)});
    // With no tags and no macros only modules get rows: osc (1) comes before grp (2), and grp is a
    // module of your own. odd's unknown type gets no row even though it has the smallest order.
    EXPECT_EQ(rackRows(patch), (std::vector<RackRow>{{RackRow::Kind::module, "osc"},
                                                      {RackRow::Kind::moduleOfYourOwn, "grp"}}));
    // A tag starting with synth: adds the synth panel row, and one macro adds the macros row, both
    // ahead of osc and grp, which makes four rows.
    patch.meta.tags = {"synth:analog"};
    patch.macros.push_back(Patch::Macro{});
    const auto rows = rackRows(patch);
    ASSERT_EQ(rows.size(), 4u);
    EXPECT_EQ(rows[0], (RackRow{RackRow::Kind::macros, "macros"}));
    EXPECT_EQ(rows[1], (RackRow{RackRow::Kind::synthPanel, "synthPanel"}));
}

TEST(RackRows, TheTopCardRules) {
    // Each case names the card topCardID must return. There is none when only modules of your own
    // and track notes exist. Otherwise the smallest order wins, with ties going to the earlier
    // node (a before c at 0). A synth: tag anywhere in the list gives the synth panel, and macros
    // rank ahead of that panel.
    const struct {
        const char* name;
        Patch patch;
        std::optional<std::string> top;
    } cases[] = {
        {"empty", fixtures::patch({}), std::nullopt},
        {"modules of your own and notes only", fixtures::patch({node("g", "group@1"), node("n", "notes.in@1", -3)}),
         std::nullopt},
        {"smallest order, first on ties",
         fixtures::patch({node("n", "notes.in@1", -3), node("b", "vca@1", 1), node("a", "vca@1", 0),
                          node("c", "vca@1", 0)}),
         "a"},
        {"a fixed synth", [] { Patch p = fixtures::patch({node("a", "vca@1")}); p.meta.tags = {"x", "synth:fm"}; return p; }(),
         "synthPanel"},
        {"macros before the synth",
         [] {
             Patch p = fixtures::patch({node("a", "vca@1")});
             p.meta.tags = {"synth:fm"};
             p.macros.push_back(Patch::Macro{});
             return p;
         }(),
         "macros"},
    };
    for (const auto& c : cases) EXPECT_EQ(topCardID(c.patch), c.top) << c.name;
}

TEST(CardKnobs, KnobNamesByTypeInRowsOfFourWithFillersOnlyBetweenRows) {
    const ModuleCatalog& catalog = ModuleCatalog::shared();
    const auto names = [&](std::string_view type) {
        std::vector<std::string> out;
        // knobParams gives pointers to the entry's own params, so the names read here are the
        // catalogue's.
        for (const auto* param : knobParams(*catalog.module(type))) out.push_back(param->name);
        return out;
    };
    // The Euclid and the step sequencer get a fixed list of names, while the filter shows every
    // param of its entry in catalogue order.
    EXPECT_EQ(names("euclid@1"), (std::vector<std::string>{"steps", "hits", "rotate"}));
    EXPECT_EQ(names("mod.steps@1"), (std::vector<std::string>{"steps", "rate", "length", "attack", "release", "depth"}));
    std::vector<std::string> filter;
    for (const auto& param : catalog.module("filter.svf@1")->params) filter.push_back(param.name);
    EXPECT_EQ(names("filter.svf@1"), filter);
    // A name the entry lacks is skipped without a gap.
    ModuleCatalog::Module euclid = *catalog.module("euclid@1");
    // The copy loses hits, so the fixed Euclid list now names a param the entry lacks.
    std::erase_if(euclid.params, [](const ModuleCatalog::Param& p) { return p.name == "hits"; });
    ASSERT_EQ(knobParams(euclid).size(), 2u);
    // rotate moves up to index 1 rather than leaving a null hole where hits stood.
    EXPECT_EQ(knobParams(euclid)[1]->name, "rotate");

    using Row = std::vector<std::optional<std::size_t>>;
    // knobGrid lays knob indices out in rows of four, and zero knobs give no rows. A single row
    // keeps its own length, so 3 gives {0,1,2}. A last row under a full one is padded with nullopt
    // to four, so 5 gives {0,1,2,3} and {4,-,-,-}, while 8 fills exactly two rows.
    EXPECT_EQ(knobGrid(0), KnobGrid{});
    EXPECT_EQ(knobGrid(3), (KnobGrid{Row{0, 1, 2}}));
    EXPECT_EQ(knobGrid(6), (KnobGrid{Row{0, 1, 2, 3}, Row{4, 5, std::nullopt, std::nullopt}}));
    EXPECT_EQ(knobGrid(5), (KnobGrid{Row{0, 1, 2, 3}, Row{4, std::nullopt, std::nullopt, std::nullopt}}));
    EXPECT_EQ(knobGrid(8).size(), 2u);
}

TEST(CardKnobs, InsertsScopesMenusAndTitlesByModuleKind) {
    const struct {
        const char* type;
        std::optional<InsertKind> insert;
        bool scope;
        bool menu;
    } cases[] = {
        {"euclid@1", InsertKind::euclidRing, false, true},     {"mod.steps@1", InsertKind::stepBars, true, true},
        {"analyzer@1", InsertKind::analyzer, false, true},     {"screen@1", std::nullopt, false, true},
        {"xyplot@1", InsertKind::xyPlot, true, true},          {"notes.in@1", InsertKind::trackNotesBody, false, false},
        {"au.effect@1", InsertKind::pluginBody, true, true},   {"voice@1", std::nullopt, true, false},
        {"out@1", std::nullopt, true, false},                  {"master@1", std::nullopt, true, false},
        {"filter.svf@1", std::nullopt, true, true},
    };
    // cardInsert uses the node id only in the anchor, so the dummy id n is enough to check each
    // kind; scope and context menu depend on the type alone.
    for (const auto& c : cases) {
        const auto insert = cardInsert(c.type, "n");
        EXPECT_EQ(insert ? std::optional(insert->kind) : std::nullopt, c.insert) << c.type;
        EXPECT_EQ(cardHasScope(c.type), c.scope) << c.type;
        EXPECT_EQ(cardHasContextMenu(c.type), c.menu) << c.type;
    }
    // Anchors join a prefix for the insert kind to the node id: eu gives ring.eu and an gives
    // analyzer.an. Heights are fixed per kind, 150 for the ring and 72 for the step bars.
    EXPECT_EQ(cardInsert("euclid@1", "eu")->anchor, "ring.eu");
    EXPECT_EQ(cardInsert("euclid@1", "eu")->height, 150);
    EXPECT_EQ(cardInsert("mod.steps@1", "s")->height, 72);
    EXPECT_EQ(cardInsert("analyzer@1", "an")->anchor, "analyzer.an");
    EXPECT_EQ(cardInsert("xyplot@1", "xy")->squareLimit, 240);

    Patch::Node hosted = node("p", "au.effect@1");
    // setPlugin and editPlugin give the node plugin data, whose name cardTitle prefers to the
    // module's title.
    hosted.setPlugin(Patch::Plugin{});
    hosted.editPlugin()->name = "Tape Echo";
    ModuleCatalog::Module module;
    module.title = "Effect";
    EXPECT_EQ(cardTitle(hosted, module), "Tape Echo");
    // Once the plugin data is reset, the title falls back to the catalogue module's title.
    hosted.editPlugin().reset();
    EXPECT_EQ(cardTitle(hosted, module), "Effect");
}

TEST(CardKnobs, TheSpotlightLightsAKnobOnlyForItsSettingWithoutAPort) {
    // knobSpotlit is true only when the spotlight names this node and this setting and no port. A
    // port, a node-only spotlight, another node or no spotlight all leave the knob dark.
    EXPECT_TRUE(knobSpotlit(Spotlight{"f", "cutoff", std::nullopt}, "f", "cutoff"));
    EXPECT_FALSE(knobSpotlit(Spotlight{"f", "cutoff", "in"}, "f", "cutoff"));
    EXPECT_FALSE(knobSpotlit(Spotlight{"f", std::nullopt, std::nullopt}, "f", "cutoff"));
    EXPECT_FALSE(knobSpotlit(Spotlight{"g", "cutoff", std::nullopt}, "f", "cutoff"));
    EXPECT_FALSE(knobSpotlit(std::nullopt, "f", "cutoff"));
    // knobIdentifier makes knob.<node>.<param>, the object name by which the view tests and the
    // accessibility tree find knobs.
    EXPECT_EQ(knobIdentifier("f", "cutoff"), "knob.f.cutoff");
}

struct RackModelTest : vltest::ModelTest {
    // Every RackScroll the rack requested through onScroll, in order.
    std::vector<RackScroll> scrolls;
    std::unique_ptr<RackState> rack;

    // Replaces the model and the rack on every call, so one test can build racks for two sounds in
    // turn; the scroll log is kept across calls.
    RackState& makeRack(Patch sound = vltest::rackSound()) {
        makeModelWithoutLibrary(std::move(sound));
        rack = std::make_unique<RackState>(model(), clock_);
        rack->onScroll = [this](const RackScroll& scroll) { scrolls.push_back(scroll); };
        return *rack;
    }
    // Reads the look a card would show for one knob straight from the model, without a view. The
    // node, its catalogue entry and the param must exist, since each is dereferenced as found.
    KnobLook look(const std::string& id, const std::string& param) {
        const Patch::Node* n = model().patch().node(id);
        return cardKnobLook(model(), *n, *ModuleCatalog::shared().module(n->type)->param(param));
    }
};

TEST_F(RackModelTest, AKnobShowsItsSettingAndResetsToTheValueTheSoundWasOpenedWith) {
    makeRack();
    ASSERT_NE(model().patch().node("filter"), nullptr);
    // The default a reset returns to is the value the sound was opened with (800), and a later
    // setParam to 2000 does not move it.
    const KnobLook opened = look("filter", "cutoff");
    EXPECT_EQ(opened.title, "Cutoff");
    EXPECT_FLOAT_EQ(opened.value, 800);
    EXPECT_EQ(opened.defaultValue, 800.0f);
    model().setParam("filter", "cutoff", 2000);
    const KnobLook changed = look("filter", "cutoff");
    EXPECT_FLOAT_EQ(changed.value, 2000);
    EXPECT_EQ(changed.defaultValue, 800.0f); // not the catalogue's default
    // Shows that the 800 came from the opened sound, since the catalogue's cutoff default differs.
    EXPECT_NE(ModuleCatalog::shared().module("filter.svf@1")->param("cutoff")->defaultValue, 800.0f);
    // For resonance, which rackSound left alone, the opened value matches the catalogue's default.
    EXPECT_EQ(look("filter", "resonance").defaultValue,
              ModuleCatalog::shared().module("filter.svf@1")->param("resonance")->defaultValue);
    // This name labels the undo step, and it appears again after a drag in the view tests.
    EXPECT_EQ(knobActionName(*ModuleCatalog::shared().module("filter.svf@1"), "cutoff"), "Filter cutoff");
}

TEST_F(RackModelTest, AFocusScrollsToTheMiddleAndIsClearedAfterItsHoldUnlessReplaced) {
    RackState& state = makeRack();
    // Setting a focus asks for one scroll at once and highlights the card.
    state.setFocusNode("filter");
    EXPECT_EQ(scrolls, (std::vector<RackScroll>{{"filter", true, true}}));
    EXPECT_TRUE(state.highlighted("filter"));
    clock_.advance(800ms);
    state.setFocusNode("eu"); // replaced within 1.2 s
    clock_.advance(600ms);    // the first timer ends here and leaves the new focus
    EXPECT_EQ(state.focusNode(), "eu");
    // eu was focused at 0.8 s, so its own 1.2 s hold ends at 2.0 s, which this step reaches; only
    // then are the focus and the highlight gone.
    clock_.advance(600ms);
    EXPECT_EQ(state.focusNode(), std::nullopt);
    EXPECT_FALSE(state.highlighted("eu"));
}

TEST_F(RackModelTest, ASpotlightScrollsItsCardOrTheSynthPanelThatDrivesItsSetting) {
    Patch sound = vltest::rackSound();
    sound.meta.tags = {"synth:analog"};
    RackState& state = makeRack(sound);
    // The synth: tag puts the filter's cutoff on the synth panel, so spotlighting that setting
    // scrolls to synthPanel with or without a port. eu's hits scrolls to eu's card, and clearing
    // the spotlight adds no scroll, which leaves three.
    model().setSpotlight(Spotlight{"filter", "cutoff", std::nullopt});
    model().setSpotlight(Spotlight{"filter", "cutoff", "in"});
    model().setSpotlight(Spotlight{"eu", "hits", std::nullopt});
    model().setSpotlight(std::nullopt);
    EXPECT_EQ(scrolls, (std::vector<RackScroll>{{"synthPanel", true, true}, {"synthPanel", true, true},
                                                 {"eu", true, true}}));
    // A spotlight naming only the node and a port scrolls to the filter's own card and highlights
    // it, and the earlier highlight on eu is gone.
    model().setSpotlight(Spotlight{"filter", std::nullopt, "in"});
    EXPECT_EQ(scrolls.back(), (RackScroll{"filter", true, true}));
    EXPECT_TRUE(state.highlighted("filter"));
    EXPECT_FALSE(state.highlighted("eu"));
}

TEST_F(RackModelTest, ANewlyOpenedSoundScrollsItsFirstCardToTheTopAtOnceAndAgainLater) {
    RackState& state = makeRack();
    // appear with the sound already open requests nothing.
    state.appear();
    EXPECT_TRUE(scrolls.empty()); // a rack never scrolls for a sound opened before it came
    Patch next = vltest::rackSound();
    next.id = "next";
    // Order -1 makes the filter the next sound's top card.
    for (auto& n : next.nodes) if (n.id == "filter") n.rack.order = -1;
    model().open(next);
    // Opening asks at once for the top card with both flags false. After 450 ms a second request
    // comes with the last flag true, and nothing more follows.
    EXPECT_EQ(scrolls, (std::vector<RackScroll>{{"filter", false, false}}));
    clock_.advance(450ms);
    EXPECT_EQ(scrolls.back(), (RackScroll{"filter", false, true}));
    EXPECT_EQ(scrolls.size(), 2u);
}

TEST_F(RackModelTest, LeavingAModuleOfYourOwnFocusesAndSpotlightsItsRow) {
    // amplifierInModule holds the group g that is entered below.
    RackState& state = makeRack(fixtures::amplifierInModule());
    ASSERT_NE(model().patch().node("g"), nullptr);
    // Inside g the rack shows one level row and no top card.
    model().setOpenModules({"g"});
    EXPECT_EQ(state.rows(), (std::vector<RackRow>{{RackRow::Kind::level, "g"}}));
    EXPECT_EQ(state.topCard(), std::nullopt);
    // Closing every open module focuses g's row, spotlights it and scrolls to it.
    model().setOpenModules({});
    EXPECT_EQ(state.focusNode(), "g");
    EXPECT_EQ(model().spotlight(), (Spotlight{"g", std::nullopt, std::nullopt}));
    EXPECT_EQ(scrolls.front(), (RackScroll{"g", true, true}));
    // The focus ends after its 1.2 s hold, and by 1.5 s the spotlight has been cleared too.
    clock_.advance(1200ms);
    EXPECT_EQ(state.focusNode(), std::nullopt);
    clock_.advance(300ms);
    EXPECT_EQ(model().spotlight(), std::nullopt);
}

// Opening a sound shows a card for every module with its knobs (value, note, the value it was opened
// with). Each must be found without searching the sound from its first module, or a sound of many
// modules takes time in the square of their number: the ids compared per module stay as few with ten
// times the modules.
TEST_F(RackModelTest, TheCardsAndKnobsOfEveryModuleAreFoundWithoutSearchingTheSoundForEach) {
    // Builds a rack for a sound of the given size, then counts how many node ids the model
    // compares while listing rows and making every knob's look, and returns that count per module.
    const auto comparedPerModule = [this](int modules) {
        makeRack(vltest::largeRackSound(modules));
        const std::uint64_t before = nodeSearchSteps();
        std::size_t cards = 0, knobs = 0;
        // Only plain module rows count as cards.
        for (const RackRow& row : rack->rows()) cards += row.kind == RackRow::Kind::module ? 1 : 0;
        for (const Patch::Node* card : rackOrder(model().patch()))
            for (const ModuleCatalog::Param* param : knobParams(*ModuleCatalog::shared().module(card->type))) {
                const KnobLook look = cardKnobLook(model(), *card, *param);
                knobs += look.title.empty() ? 0 : 1;
            }
        // At least nine in ten modules get a card (90 of 100), and knobs must outnumber modules.
        EXPECT_GE(cards, std::size_t(modules) * 9 / 10);
        EXPECT_GT(knobs, std::size_t(modules));
        return double(nodeSearchSteps() - before) / modules;
    };
    const double few = comparedPerModule(100);
    const double many = comparedPerModule(1000);
    // Comparisons per module at 1000 modules may exceed those at 100 by at most one. A search from
    // the first module on each lookup would make them grow about tenfold.
    EXPECT_LE(many, few + 1) << few << " ids compared per module at 100 modules";
}

// A sound file comes from other people, and opening it shows a row and a card for every module, so
// what the rack holds for a module must stay a few bytes whatever the sound: a row of 24 bytes in a
// list of exactly their number, and the modules and their values as opened found through one index
// of the sound's nodes (the sound as opened is the open sound until it is edited, not a copy with an
// index of its own). Counted for a chain of amplifiers, the commonest module with a knob.
TEST_F(RackModelTest, ARackOfManyAmplifiersHoldsAFewBytesPerModule) {
    makeRack(vl::testsupport::chainOf(4000));
    const double modules = double(model().patch().nodes.size());
    const ModuleCatalog& catalog = ModuleCatalog::shared();
    double rowBytes = 0, passPeak = 0;
    std::size_t rows = 0, knobs = 0;
    {
        const vltest::AllocationTrap trap;
        const std::vector<RackRow> made = rack->rows();
        // Held bytes are shared over the rows. With the limit below, a row's id can add almost
        // nothing on the heap and the list can keep at most one spare byte per row.
        rowBytes = double(trap.heldBytes()) / double(made.size());
        rows = made.size();
    }
    {
        // The pass a rack makes over its cards: every row, its module and every knob's look.
        const vltest::AllocationTrap trap;
        for (const RackRow& row : rack->rows()) {
            if (row.kind != RackRow::Kind::module) continue;
            // Each row's module is found through the model by id, the lookup this pass needs to be
            // cheap.
            const Patch::Node* card = model().node(row.id);
            for (const ModuleCatalog::Param* param : knobParams(*catalog.module(card->type)))
                knobs += cardKnobLook(model(), *card, *param).defaultValue.has_value() ? 1 : 0;
        }
        // The highest heap use of the whole pass, shared over all modules, must stay within 64
        // bytes each.
        passPeak = double(trap.peakBytes()) / modules;
    }
    // There is one row per node, no more and no fewer.
    EXPECT_EQ(rows, model().patch().nodes.size());
    EXPECT_GT(knobs, std::size_t(4000));
    EXPECT_LE(rowBytes, double(sizeof(RackRow)) + 1) << "bytes a row";
    EXPECT_LE(passPeak, 64) << "bytes a module at the peak of the pass over every card";

    // What the knobs on screen hold, a look each: its title a short text, no room for a picture strip
    // it does not have, the module's type inline in its scale.
    std::vector<KnobLook> looks;
    // Reserved before the trap so that the vector's own storage is not counted; only what each
    // look allocates is.
    looks.reserve(knobs);
    const vltest::AllocationTrap trap;
    for (const Patch::Node* card : rackOrder(model().patch()))
        if (const ModuleCatalog::Module* module = catalog.module(card->type))
            for (const ModuleCatalog::Param* param : knobParams(*module))
                looks.push_back(cardKnobLook(model(), *card, *param));
    ASSERT_EQ(looks.size(), knobs);
    // Each look's own size plus its share of the heap must stay within 320 bytes.
    EXPECT_LE(double(sizeof(KnobLook)) + double(trap.heldBytes()) / double(looks.size()), 320) << "bytes a knob";
}

// The same sound file opened: the open sound, the sound as opened and the sound the audio host's part
// plays are one sound held once until something is edited, not three copies of a large sound.
TEST_F(RackModelTest, AnOpenedSoundIsHeldOnceByTheModelAndTheAudioHost) {
    makeRack();
    Patch sound = vl::testsupport::chainOf(4000);
    double copyBytes = 0, openBytes = 0;
    {
        const vltest::AllocationTrap trap;
        // The bytes a full copy holds serve as the yardstick.
        const Patch copy = sound;
        copyBytes = double(trap.heldBytes());
    }
    {
        const vltest::AllocationTrap trap;
        // Opening moves the sound in, so the held bytes are only what the model and the host add
        // on top.
        model().open(std::move(sound));
        openBytes = double(trap.heldBytes());
    }
    // Compared by address: the host's selected part plays the very Patch object the model holds.
    EXPECT_EQ(&host().partPatches()[std::size_t(host().selectedPart())], &model().patch());
    EXPECT_EQ(model().openedPatch(), model().patch());
    // Three copies would cost three times copyBytes, and the limit is a quarter of one.
    EXPECT_LE(openBytes, copyBytes / 4) << copyBytes << " bytes a copy of the sound";
}

// Builds a switch view with the id sw1; a missing value keeps PanelView's default, which reads as
// index 0.
PanelView switchView(std::optional<std::int64_t> states, std::optional<float> value) {
    PanelView view;
    view.id = "sw1";
    view.kind = PanelView::Kind::switch_;
    view.states = states;
    if (value) view.value = *value;
    return view;
}

TEST(PanelSwitchState, StatesIndexAndTextFromTheView) {
    const Patch patch;
    const struct {
        std::optional<std::int64_t> states;
        std::optional<float> value;
        int count;
        int index;
        const char* text;
    } cases[] = {
        {std::nullopt, std::nullopt, 2, 0, "Off"}, {1, 1.0f, 2, 1, "On"}, {2, 0.4f, 2, 0, "Off"},
        {4, 0.5f, 4, 2, "3 of 4"},                 {4, 1.0f, 4, 3, "4 of 4"}, {4, 5.0f, 4, 3, "4 of 4"},
        {3, -2.0f, 3, 0, "1 of 3"},
    };
    // Fewer than two states count as two, named Off and On, while more states read as k of n. The
    // index is value × (states − 1) held within range. For example, 0.5 with 4 states gives 1.5
    // and index 2 (3 of 4), and 0.4 with 2 states gives 0. Values of 5.0 and -2.0 are held to the
    // last and first state.
    for (const auto& c : cases) {
        const PanelSwitchState state = PanelSwitchState::of(patch, "synth", switchView(c.states, c.value));
        EXPECT_EQ(state.states, c.count);
        EXPECT_EQ(state.index, c.index);
        EXPECT_EQ(state.stateText, c.text);
    }
    const PanelSwitchState state = PanelSwitchState::of(patch, "synth", switchView(4, 0.5f));
    // The identifier joins panel, the panel id synth and the view id.
    EXPECT_EQ(state.identifier, "panel.synth.sw1");
    EXPECT_EQ(state.label, "Switch");
    EXPECT_EQ(state.size, 64);
    EXPECT_FALSE(state.picture);
    // Index 2 of 4 can step up, but index 3 has no increment and index 0 has no decrement.
    EXPECT_TRUE(state.canIncrement());
    EXPECT_FALSE(PanelSwitchState::of(patch, "synth", switchView(4, 1.0f)).canIncrement());
    EXPECT_FALSE(PanelSwitchState::of(patch, "synth", switchView(4, 0.0f)).canDecrement());
}

TEST(PanelSwitchState, OneTargetReadsTheSettingsOwnValueAndTwoTargetsDoNot) {
    Patch::Node filter = node("f", "filter.svf@1");
    const Patch patch = fixtures::patch({fixtures::group("synth", {filter})});
    PanelView view = switchView(3, 0.0f);
    // A single target runs the filter's cutoff from 200 to 2000 Hz.
    view.targets = std::vector<MacroTarget>{{"f", "cutoff", 200.0f, 2000.0f}};
    const auto scale = KnobScale::forSetting(*ModuleCatalog::shared().module("filter.svf@1")->param("cutoff"),
                                             std::string("filter.svf@1"));
    // The middle state is read halfway between the two values' knob positions, not halfway between
    // 200 and 2000 Hz, and it is shown in the cutoff's own text.
    const double a = scale.positionOf(200), b = scale.positionOf(2000);
    const std::string expected[] = {scale.textFor(200), scale.textFor(scale.valueAt((a + b) / 2)), scale.textFor(2000)};
    for (int i = 0; i < 3; ++i) {
        // Values 0, 0.5 and 1 select states 0, 1 and 2.
        view.value = float(i) / 2;
        EXPECT_EQ(PanelSwitchState::of(patch, "synth", view).stateText, expected[i]) << i;
    }
    // A second target, or a target whose node is not in the sound, makes the text fall back to k
    // of n.
    view.targets->push_back({"f", "resonance", 0.0f, 1.0f});
    view.value = 0.5f;
    EXPECT_EQ(PanelSwitchState::of(patch, "synth", view).stateText, "2 of 3");
    view.targets = std::vector<MacroTarget>{{"missing", "cutoff", 0.0f, 1.0f}};
    EXPECT_EQ(PanelSwitchState::of(patch, "synth", view).stateText, "2 of 3");
}

} // namespace
} // namespace vl
