// Modules of your own on the rack without a window: the card's labels, hint, ports and outline, the
// ports line and port cards, the level's cards and heading, the face as text, the breadcrumb and the
// selectable cards, over a real editing model.
#include "FaceViewFixtures.h"
#include "ModelFixtures.h"
#include "OwnModuleFixtures.h"
#include "app/ownmodules/FaceSourceModel.h"
#include "app/ownmodules/ModuleBreadcrumbModel.h"
#include "app/ownmodules/ModuleLevelModel.h"
#include "app/ownmodules/ModulePortsModel.h"
#include "app/ownmodules/ModuleRowModel.h"
#include "app/rack/SelectableCardModel.h"

namespace {

using vl::Patch;
using vl::PanelView;
using namespace vl::fixtures;
using Kind = vl::FlowLayout::LinkKind;
using vltest::padSound;

class OwnModuleModels : public vltest::ModelTest {
protected:
    // Builds and returns the model for the given patch; calling it again replaces the model, as
    // PortsLineOnlyForModulesWithPorts does after editing a copy of the pad sound.
    vl::SynthModel& open(Patch sound = padSound()) { return makeModelWithoutLibrary(std::move(sound)); }
    // Changes a group's panel the way an edit arrives: the whole patch is copied, the copy edited
    // and handed back with setPatch, so every model built afterwards reads the new face.
    void setFace(const std::string& path, std::optional<PanelView> face) {
        Patch edited = model().patch();
        // The assertion stops the test when path names no node; editGroup's result is dereferenced
        // directly, so path must name a group.
        ASSERT_TRUE(edited.updateNode(path, [&face](Patch::Node& node) { node.editGroup()->panel = std::move(face); }));
        model().setPatch(std::move(edited));
    }
};

// Two modules at two depths, each closed and then open: the label gains ", open", the button flips
// between Open and Close with its chevron, and the hint names Pad while pad/b, whose label reads
// Module, is called "it".
TEST_F(OwnModuleModels, CardLabelsFollowTheNameAndTheOpenState) {
    open();
    struct Row {
        const char* path;
        bool opened;
        const char* label;
        const char* button;
        const char* symbol;
        const char* hint;
    } rows[] = {
        {"pad", false, "Pad, a module of your own", "Open", "chevron.down", "Shows what's inside Pad."},
        {"pad", true, "Pad, a module of your own, open", "Close", "chevron.up", "Goes back out of Pad."},
        {"pad/b", false, "Module, a module of your own", "Open", "chevron.down", "Shows what's inside it."},
        {"pad/b", true, "Module, a module of your own, open", "Close", "chevron.up", "Goes back out of it."},
    };
    for (const Row& row : rows) {
        // Passing the path opens it, and nullopt closes everything, before each card is built;
        // opening pad/b also opens pad above it, as the breadcrumb test shows.
        model().openModule(row.opened ? std::optional<std::string>(row.path) : std::nullopt);
        // The card is built after the state change, so each row reads the model as it is at that
        // moment.
        vl::ModuleRowModel card(model(), row.path);
        EXPECT_EQ(card.isOpen(), row.opened) << row.path;
        EXPECT_EQ(card.accessibleLabel(), row.label);
        EXPECT_EQ(card.openTitle(), row.button);
        EXPECT_EQ(card.openSymbol(), row.symbol);
        EXPECT_EQ(card.openHint(), row.hint);
        // The first action name is the open button's title, so the action list changes with the
        // open state while the other two stay fixed.
        EXPECT_EQ(card.actionNames(), (std::vector<std::string>{row.button, "Edit face", "Select for a module"}));
    }
}

TEST_F(OwnModuleModels, CardActionsCallTheModel) {
    open();
    vl::ModuleRowModel outer(model(), "pad"), inner(model(), "pad/b");
    // Opening pad gives the list {"pad"}; opening pad/b afterwards appends it, so the list runs
    // from the top level down.
    EXPECT_TRUE(outer.perform("Open"));
    EXPECT_EQ(model().openModules(), std::vector<std::string>{"pad"});
    EXPECT_TRUE(inner.perform("Open"));
    EXPECT_EQ(model().openModules(), (std::vector<std::string>{"pad", "pad/b"}));
    // Close on the open module at the top of a level closes it and all inside it.
    EXPECT_TRUE(outer.perform("Close"));
    EXPECT_TRUE(model().openModules().empty());

    // Edit face on the closed inner module starts face editing and opens it, so faceEditing holds
    // "pad/b" and isOpen turns true.
    EXPECT_TRUE(inner.perform("Edit face"));
    EXPECT_EQ(model().faceEditing(), std::optional<std::string>("pad/b"));
    EXPECT_TRUE(inner.isOpen()) << "editing the face opens the module";

    // Starts selection mode with the card's own path as the only selected entry.
    EXPECT_TRUE(outer.perform("Select for a Module"));
    EXPECT_TRUE(model().isSelectingModules());
    EXPECT_EQ(model().flowSelection(), std::vector<std::string>{"pad"});
    // A name that is not one of the card's actions returns false.
    EXPECT_FALSE(outer.perform("Fold"));
}

// Stacks, texts, spacers, dividers and images keep the hint; one knob nested three stacks deep, or
// a single switch, removes it, so the search goes through every depth of the face.
TEST_F(OwnModuleModels, TheHintStaysUntilAKnobOrSwitchIsAnywhereInTheFace) {
    open();
    struct Row {
        const char* name;
        std::optional<PanelView> face;
        bool hint;
    } rows[] = {
        {"no face", std::nullopt, true},
        {"stacks and texts", vStack("face", {text("t", "Hi"), hStack("h", {text("u"), view("s", PanelView::Kind::spacer)}),
                                             view("d", PanelView::Kind::divider), view("p", PanelView::Kind::image)}),
         true},
        {"a knob three stacks deep",
         vStack("face", {text("t"), hStack("h1", {vStack("v2", {hStack("h3", {knob("k")})})})}), false},
        {"a switch", vStack("face", {view("sw", PanelView::Kind::switch_)}), false},
    };
    for (const Row& row : rows) {
        setFace("pad", row.face);
        vl::ModuleRowModel card(model(), "pad");
        // face() is non-null exactly when the group has a panel, whatever that panel holds.
        EXPECT_EQ(card.face() != nullptr, row.face.has_value()) << row.name;
        EXPECT_EQ(card.showsHint(), row.hint) << row.name;
    }
    // A node without a group shows the hint too.
    EXPECT_TRUE(vl::ModuleRowModel(model(), "osc1").showsHint());
}

// A ports line exists only when the module has at least one port: "empty" has none and gets no
// line, while pad has one input.
TEST_F(OwnModuleModels, PortsLineOnlyForModulesWithPorts) {
    open();
    EXPECT_FALSE(vl::ModuleRowModel(model(), "empty").ports()) << "no ports, no line";
    const auto pad = vl::ModuleRowModel(model(), "pad").ports();
    ASSERT_TRUE(pad);
    EXPECT_EQ(pad->inputs.size(), 1u);
    // Only inputs still give a line.
    Patch sound = padSound();
    sound.links.clear();
    // nodes[2] must hold a group here, since the result of editGroup is used without a check.
    auto& members = sound.nodes[2].editGroup()->nodes;
    std::erase_if(members, [](const Patch::Node& n) { return n.type == Patch::groupOutputType; });
    sound.nodes[2].editGroup()->links.pop_back();
    // Opening again replaces the model with the edited sound, so the cards below read the pad
    // without an output.
    open(sound);
    const auto inputsOnly = vl::ModuleRowModel(model(), "pad").ports();
    ASSERT_TRUE(inputsOnly);
    EXPECT_TRUE(inputsOnly->outputs.empty());
}

// Closed card: the plain outline is 0.45 opacity and 1 point, the highlighted one full opacity and
// 3 points, neither with a ring. Open: the ring shows whether or not the card is highlighted, and
// the background rises from 0.07 to 0.12.
TEST_F(OwnModuleModels, TheOpenRingReplacesTheHighlight) {
    open();
    vl::ModuleRowModel card(model(), "pad");
    using Outline = vl::ModuleRowModel::Outline;
    EXPECT_EQ(card.outline(false), (Outline{false, 0.45, 1}));
    EXPECT_EQ(card.outline(true), (Outline{false, 1.0, 3}));
    EXPECT_DOUBLE_EQ(card.backgroundOpacity(), 0.07);
    model().openModule("pad");
    EXPECT_TRUE(card.outline(true).ring) << "open: the ring, no highlight stroke";
    EXPECT_TRUE(card.outline(false).ring);
    EXPECT_DOUBLE_EQ(card.backgroundOpacity(), 0.12);
    model().closeModule("pad");
    // After closeModule the card is back to the highlight stroke, with the ring off again.
    EXPECT_EQ(card.outline(true), (Outline{false, 1.0, 3})) << "closing brings the stroke back";
}

// The four widths add up to 16 + 52 + 80 + 70 = 218, yet the cut-off is 250 and inclusive: 250
// shows the badge, 249.5 does not, so the function needs 32 points beyond the parts.
TEST(ModuleRowHeader, TheBadgeGoesFirstWhenTheWidthIsShort) {
    // symbol 16, badge 52, Edit face 80, Open 70: the wide header needs 250 points.
    struct Row {
        double width;
        bool badge;
    } rows[] = {{400, true}, {250, true}, {249.5, false}, {120, false}, {0, false}};
    // Arguments are the available width, then the symbol, badge, Edit face and Open widths; a zero
    // width gives no badge.
    for (const Row& row : rows)
        EXPECT_EQ(vl::ModuleRowModel::headerShowsBadge(row.width, 16, 52, 80, 70), row.badge) << row.width;
}

// In these rows a port whose name is in the audio set becomes an audio chip and the others become
// control, but a notes or midi port is a midi chip even when its name is in the set. The label
// always names both sides, leaving nothing after an empty side's colon.
TEST(ModulePorts, ChipsAreColouredByKindAndTheLabelListsBoth) {
    using Port = vl::ModuleCatalog::Port;
    struct Row {
        const char* name;
        std::vector<Port> inputs, outputs;
        std::set<std::string> audio;
        std::vector<vl::PortChip> chipsIn, chipsOut;
        const char* label;
    } rows[] = {
        {"audio and control",
         {{"in", "signal", "audio"}, {"cv", "signal", "control"}},
         {{"out", "signal", "audio"}},
         {"in", "out"},
         {{"in", Kind::audio}, {"cv", Kind::control}},
         {{"out", Kind::audio}},
         "Inputs: in, cv. Outputs: out."},
        {"outputs only", {}, {{"out", "signal", ""}}, {}, {}, {{"out", Kind::control}}, "Inputs: . Outputs: out."},
        {"notes are midi even when carrying audio",
         {{"notes", "notes", "notes"}, {"m", "midi", ""}},
         {},
         {"notes"},
         {{"notes", Kind::midi}, {"m", Kind::midi}},
         {},
         "Inputs: notes, m. Outputs: ."},
    };
    for (const Row& row : rows) {
        // Only inputs and outputs are filled; every other field of the module keeps its default.
        vl::ModuleCatalog::Module module;
        module.inputs = row.inputs;
        module.outputs = row.outputs;
        const vl::ModulePortsModel line(module, row.audio);
        EXPECT_EQ(line.inputs(), row.chipsIn) << row.name;
        EXPECT_EQ(line.outputs(), row.chipsOut) << row.name;
        EXPECT_EQ(line.accessibleLabel(), row.label) << row.name;
    }
}

// An input node reads Input with the down-right arrow; any other node, even a plain oscillator,
// reads Output. Without an outside text the connection is "nothing comes in" or "goes nowhere";
// with one, "from " or "to " goes before it unchanged.
TEST(PortCard, TextsSayWhereThePortLeads) {
    struct Row {
        Patch::Node node;
        std::optional<std::string> outside;
        const char *title, *symbol, *connection;
    } rows[] = {
        {input("in"), std::nullopt, "Input", "arrow.down.right.circle.fill", "nothing comes in"},
        {output("out"), std::nullopt, "Output", "arrow.up.right.circle.fill", "goes nowhere"},
        {input("in"), "Osc 1 \u00B7 out", "Input", "arrow.down.right.circle.fill", "from Osc 1 \u00B7 out"},
        {output("out"), "Output \u00B7 in, Delay \u00B7 in", "Output", "arrow.up.right.circle.fill",
         "to Output \u00B7 in, Delay \u00B7 in"},
        {node("odd", "osc.sine@1"), std::nullopt, "Output", "arrow.up.right.circle.fill", "goes nowhere"},
    };
    for (const Row& row : rows) {
        // The path is the node's id under pad, and outside arrives already formatted, as the port
        // card shows it.
        const vl::PortCardModel card(row.node, "pad/" + row.node.id.str(), row.outside);
        EXPECT_EQ(card.title(), row.title);
        EXPECT_EQ(card.symbol(), row.symbol);
        EXPECT_EQ(card.connection(), row.connection);
        EXPECT_EQ(card.name(), row.node.id.str());
        // The label joins title, name and connection with commas, e.g. "Input, in, from Osc 1 ·
        // out".
        EXPECT_EQ(card.accessibleLabel(), std::string(row.title) + ", " + row.node.id.str() + ", " + row.connection);
    }
}

// Inputs come first, then the other nodes, then outputs: o goes last although its order 1 is the
// lowest, and b stays ahead of a.
TEST_F(OwnModuleModels, LevelCardsComeInputsFirstThenTheRestThenOutputs) {
    // Stored: input b (order 5), a filter (2), output o (1), input a (9).
    Patch::Node mod = group("m", {input("b", 5), node("filt", "filter.svf@1", 2), output("o", 1), input("a", 9)});
    // The only link feeds osc1.out into m.b, so b has something outside feeding it and a has
    // nothing.
    open(patch({node("voice", "voice@1"), node("osc1", "osc.basic@1"), mod, node("out", "out@1")},
               {link("l1", "osc1.out", "m.b")}));
    const vl::ModuleLevelModel level(model(), "m");
    std::vector<std::string> paths;
    for (const vl::LevelCard& card : level.cards()) paths.push_back(card.path);
    // An ASSERT, so the indexed checks below never run past the end of a shorter list.
    ASSERT_EQ(paths, (std::vector<std::string>{"m/b", "m/a", "m/filt", "m/o"}));
    const auto cards = level.cards();
    EXPECT_EQ(cards[0].kind, vl::LevelCard::Kind::port);
    ASSERT_TRUE(cards[0].outside) << "b is fed from outside";
    EXPECT_FALSE(cards[1].outside);
    EXPECT_EQ(cards[2].kind, vl::LevelCard::Kind::module);
    // An unnamed module's heading uses its path, here "m".
    EXPECT_EQ(level.heading(), "Inside m") << "unnamed: the path";
    EXPECT_FALSE(level.faceText()) << "no face, no text";
}

// pad's level: a heading with the name, four cards with pad/b third as a module of your own, and a
// collapsible face text titled with the possessive name. A path that leads nowhere, or a node that
// holds no group, gives no cards.
TEST_F(OwnModuleModels, LevelOfANamedModuleWithAFaceAndALevelThatIsGone) {
    open();
    setFace("pad", vStack("face", {knob("k")}));
    const vl::ModuleLevelModel level(model(), "pad");
    EXPECT_EQ(level.heading(), "Inside Pad");
    const auto cards = level.cards();
    ASSERT_EQ(cards.size(), 4u);
    EXPECT_EQ(cards[2].kind, vl::LevelCard::Kind::moduleOfYourOwn) << "the inner module is a card of its own";
    EXPECT_EQ(cards[2].path, "pad/b");
    const auto face = level.faceText();
    ASSERT_TRUE(face);
    EXPECT_EQ(face->title(), "Pad's face as view code");
    EXPECT_TRUE(face->isCollapsible());

    // "pad/nothing" names no node, so node() is null, there are no cards and there is no face
    // text.
    const vl::ModuleLevelModel gone(model(), "pad/nothing");
    EXPECT_EQ(gone.node(), nullptr);
    EXPECT_TRUE(gone.cards().empty());
    EXPECT_FALSE(gone.faceText());
    EXPECT_TRUE(vl::ModuleLevelModel(model(), "osc1").cards().empty()) << "a module that holds no group";
}

// Up to six lines the collapsed card shows everything. From seven it shows six lines plus an
// ellipsis line and offers a toggle; at exactly seven that is still seven shown lines. A card that
// is not collapsible shows all 40 lines with no toggle.
TEST(FaceSource, LongListingsAreCutAtSevenLinesExpandedAndCopiedWhole) {
    const auto lines = [](int count) {
        std::string code;
        for (int i = 1; i <= count; ++i) code += (i > 1 ? "\n" : "") + std::string("line ") + std::to_string(i);
        return code;
    };
    struct Row {
        int lines;
        bool collapsible;
        bool toggle;
        int shownLines; // of the collapsed card, the ellipsis line included
    } rows[] = {{1, true, false, 1}, {6, true, false, 6}, {7, true, true, 7}, {12, true, true, 7}, {40, false, false, 40}};
    for (const Row& row : rows) {
        const vl::FaceSourceModel card(lines(row.lines), "T", row.collapsible);
        EXPECT_EQ(card.lineCount(), row.lines);
        EXPECT_EQ(card.hasToggle(), row.toggle) << row.lines;
        const std::string shown = card.shownText(false);
        // Shown lines are counted the same way: newlines plus one, so the ellipsis line counts.
        EXPECT_EQ(int(std::ranges::count(shown, '\n')) + 1, row.shownLines) << row.lines;
        EXPECT_EQ(card.shownText(true), card.code()) << "expanded: whole";
        EXPECT_EQ(card.code(), lines(row.lines)) << "copy: the whole code, no ellipsis";
        if (row.toggle) {
            EXPECT_TRUE(shown.ends_with("line 6\n\u2026"));
            // The toggle text quotes the full count, e.g. "Show all 12 lines" for twelve.
            EXPECT_EQ(card.toggleText(false), "Show all " + std::to_string(row.lines) + " lines");
            EXPECT_EQ(card.toggleText(true), "Show less");
        } else {
            EXPECT_EQ(shown, card.code());
        }
    }
    // Empty lines count as lines.
    EXPECT_EQ(vl::FaceSourceModel("a\n\n\n\n\n\nb", "T", true).lineCount(), 7);
    EXPECT_EQ(vl::FaceSourceModel::titleFor("Pad"), "Pad's face as view code");
}

// At the top level the bar is hidden and has no crumbs. With pad/b open and its face being edited
// there are four crumbs. A press goes back to that level, and only the song crumb calls the
// callback.
TEST_F(OwnModuleModels, BreadcrumbCrumbsLabelsAndPresses) {
    open();
    int songs = 0;
    // The callback counts presses of the song crumb.
    vl::ModuleBreadcrumbModel bar(model(), std::string("Night"), [&songs] { ++songs; });
    EXPECT_FALSE(bar.isShown());
    EXPECT_TRUE(bar.crumbs().empty()) << "the top level shows nothing";

    model().openModule("pad/b");
    model().startEditingFace("pad/b");
    ASSERT_EQ(model().openModules(), (std::vector<std::string>{"pad", "pad/b"}));
    const std::vector<vl::Crumb> crumbs = bar.crumbs();
    using K = vl::Crumb::Kind;
    // Crumbs are song, sound and one per open level. The fourth value is true only for the last
    // crumb, which alone reads "You're here."; object names are "crumb." plus song, synth or the
    // path, and the last value is the level's path, empty for song and sound.
    const std::vector<vl::Crumb> expected{
        {K::song, "Night", "music.note.list", false, "crumb.song", "Goes back to this level.", ""},
        {K::sound, "Warm Pad", "waveform", false, "crumb.synth", "Goes back to this level.", ""},
        {K::level, "Pad", "square.stack.3d.up.fill", false, "crumb.pad", "Goes back to this level.", "pad"},
        {K::level, "b", "square.stack.3d.up.fill", true, "crumb.pad/b", "You're here.", "pad/b"},
    };
    EXPECT_EQ(crumbs, expected);
    EXPECT_EQ(bar.accessibleLabel(), "Where you are: Night, Warm Pad, inside Pad, inside b");

    // Pressing the current crumb returns true but leaves the open list as it was.
    EXPECT_TRUE(bar.press("crumb.pad/b"));
    EXPECT_EQ(model().openModules(), (std::vector<std::string>{"pad", "pad/b"})) << "the current crumb changes nothing";
    // The pad crumb closes pad/b and ends face editing there.
    EXPECT_TRUE(bar.press("crumb.pad"));
    EXPECT_EQ(model().openModules(), std::vector<std::string>{"pad"});
    EXPECT_FALSE(model().faceEditing()) << "the face of pad/b is no longer edited";

    model().openModule("pad/b");
    model().startEditingFace("pad/b");
    // The sound crumb closes every level and ends face editing without calling the song callback;
    // the bar then hides, and a second press returns false because there are no crumbs.
    EXPECT_TRUE(bar.press("crumb.synth"));
    EXPECT_TRUE(model().openModules().empty());
    EXPECT_FALSE(model().faceEditing());
    EXPECT_EQ(songs, 0);
    EXPECT_FALSE(bar.isShown());
    EXPECT_FALSE(bar.press("crumb.synth")) << "no crumbs at the top level";

    model().openModule("pad");
    // The song crumb closes the open levels and then calls the callback once.
    EXPECT_TRUE(bar.press("crumb.song"));
    EXPECT_TRUE(model().openModules().empty());
    EXPECT_EQ(songs, 1) << "the song crumb then calls onSong";
}

// With an empty song name the song crumb is dropped, while an empty sound name keeps its crumb
// with an empty title, so the label starts "Where you are: , ". upOneLevel closes only the
// innermost level and does nothing at the top.
TEST_F(OwnModuleModels, BreadcrumbWithoutASongAndGoingUp) {
    Patch sound = padSound();
    sound.name = "";
    open(sound);
    vl::ModuleBreadcrumbModel bar(model(), std::string(""));
    bar.upOneLevel(); // at the top: nothing
    EXPECT_TRUE(model().openModules().empty());
    model().openModule("pad/b");
    const auto crumbs = bar.crumbs();
    ASSERT_EQ(crumbs.size(), 3u) << "an empty song has no crumb";
    EXPECT_EQ(crumbs[0].kind, vl::Crumb::Kind::sound);
    EXPECT_EQ(crumbs[0].title, "") << "an empty sound name still has its crumb";
    EXPECT_EQ(bar.accessibleLabel(), "Where you are: , inside Pad, inside b");
    bar.upOneLevel();
    EXPECT_EQ(model().openModules(), std::vector<std::string>{"pad"}) << "the innermost level only";
    bar.upOneLevel();
    EXPECT_TRUE(model().openModules().empty());
    // spokenPath joins the song, the sound and "inside X" for each level with ", ".
    EXPECT_EQ(vl::ModuleBreadcrumbModel::spokenPath(std::string("Night"), "Warm Pad", {"A", "B"}),
              "Night, Warm Pad, inside A, inside B");
}

// Outside selection mode a card stays at opacity 1 and toggle does nothing. Inside it, a selected
// card is at 1 and an unselected one at 0.6. The label comes from the catalog title for a known
// type and is the raw path for a missing node.
TEST_F(OwnModuleModels, SelectableCardsToggleOnlyInSelectionMode) {
    open();
    vl::SelectableCardModel filter(model(), "pad/filt"), pad(model(), "pad");
    EXPECT_DOUBLE_EQ(filter.opacity(), 1.0);
    filter.toggle();
    EXPECT_TRUE(model().flowSelection().empty()) << "outside selection mode a card is itself";

    model().startSelectingModules("pad");
    EXPECT_TRUE(pad.isSelected());
    EXPECT_DOUBLE_EQ(pad.opacity(), 1.0);
    EXPECT_DOUBLE_EQ(filter.opacity(), 0.6);
    filter.toggle();
    // toggle appends a path to the end of the selection and removes one that is already there.
    EXPECT_EQ(model().flowSelection(), (std::vector<std::string>{"pad", "pad/filt"}));
    pad.toggle();
    EXPECT_EQ(model().flowSelection(), std::vector<std::string>{"pad/filt"});
    EXPECT_EQ(filter.accessibleLabel(), vl::ModuleCatalog::shared().module("filter.svf@1")->title);
    EXPECT_EQ(vl::SelectableCardModel(model(), "gone").accessibleLabel(), "gone");
}

} // namespace
