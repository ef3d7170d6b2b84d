// The visuals window without widgets: the title, the XY screen, the knobs' looks (every one a
// percentage of its range) and what a drag, a step and the menu do to the sound's visual, its undo
// history and its file.
#include "ModelFixtures.h"
#include "app/visuals/BuiltInShader.h"
#include "app/visuals/VisualFile.h"
#include "app/visualswindow/VisualKnobs.h"

namespace {

using vl::Patch;
using vl::SynthModel;
using vltest::ModelTest;
using vltest::sound;
using namespace vl::fixtures;

using VisualKnobs = ModelTest;

// A visual whose knobs are named like settings the knob scale gives units of their own.
vl::Visual namedLikeSettings() {
    return vl::Visual(vl::VisualShader{"Glow",
                                       "float4 scene() { return 0; }",
                                       {{"time", 0, 10, 5}, {"attack", 2, 4, 2.5f}, {"Size", 0, 1, 1}, {"Flat", 3, 3, 3}}});
}

TEST_F(VisualKnobs, EveryKnobReadsAPercentageOfItsRangeAndIsTitledWithItsParameter) {
    const vl::Visual visual = namedLikeSettings();
    const struct {
        std::size_t index;
        const char* title;
        double position;
        const char* text;
    } cases[] = {
        {0, "time", 0.5, "50%"}, {1, "attack", 0.25, "25%"}, {2, "Size", 1, "100%"}, {3, "Flat", 0, "0%"},
    };
    for (const auto& each : cases) {
        const vl::KnobLook look = vl::visualKnobLook(visual, each.index);
        EXPECT_EQ(look.title, each.title);
        EXPECT_DOUBLE_EQ(look.value, each.position) << each.title;
        EXPECT_EQ(look.valueLine(), each.text) << each.title;
        EXPECT_FALSE(look.defaultValue) << "no reset";
    }
    // A knob over an empty range always sets its minimum.
    EXPECT_EQ(vl::visualValueAt(visual.shader().params[3], 0.8), 3);
    EXPECT_EQ(vl::visualValueAt(visual.shader().params[0], 0.25), 2.5f);
    EXPECT_EQ(vl::visualValueAt(visual.shader().params[1], 2), 4) << "kept within the range";
}

TEST_F(VisualKnobs, ADragIsOneUndoStepNamedAfterTheParameterAndWritesTheFileOnceAtItsEnd) {
    SynthModel& model = makeModel(sound("mine", "Mine"));
    model.setVisual(namedLikeSettings(), "Choose visual");
    const vl::VisualKnobActions actions{model};
    const int steps = model.undoManager().undoCount();

    actions.begin();
    for (const double position : {0.6, 0.7, 0.9}) {
        actions.change(0, position);
        EXPECT_EQ(vl::VisualFile::load("mine", folder()), namedLikeSettings()) << "nothing written while it moves";
    }
    EXPECT_EQ(model.visual().values()[0], 9);
    actions.end(0);
    EXPECT_EQ(model.undoManager().undoCount(), steps + 1);
    EXPECT_EQ(model.undoManager().undoActionName().toStdString(), "Visual time");
    EXPECT_EQ(vl::VisualFile::load("mine", folder())->values()[0], 9);

    // A drag that comes back to where it began leaves no step and writes nothing.
    actions.begin();
    actions.change(2, 0.2);
    actions.change(2, 1);
    actions.end(2);
    EXPECT_EQ(model.undoManager().undoCount(), steps + 1);

    // One step of the keyboard is one step too.
    actions.adjust(1, 1);
    EXPECT_EQ(model.undoManager().undoActionName().toStdString(), "Visual attack");
    EXPECT_EQ(model.visual().values()[1], 4);
    model.undo();
    model.undo();
    EXPECT_EQ(model.visual(), namedLikeSettings());
}

TEST_F(VisualKnobs, ChoosingABuiltInIsOneStepWithItsNameInCurlyQuotesAndTheSameOneAgainChangesNothing) {
    SynthModel& model = makeModel(sound("mine", "Mine"));
    const vl::VisualKnobActions actions{model};
    actions.choose("pulse"); // the visual every sound starts with, at its defaults
    EXPECT_FALSE(model.undoManager().canUndo());

    model.setVisual(namedLikeSettings(), "Choose visual");
    actions.choose("pulse");
    EXPECT_EQ(model.undoManager().undoActionName().toStdString(), "Visual “Pulse”");
    EXPECT_EQ(model.visual(), vl::BuiltInShader::defaultVisual());
    EXPECT_EQ(vl::VisualFile::load("mine", folder()), model.visual());
    const int steps = model.undoManager().undoCount();
    actions.choose("pulse");
    actions.choose("nothing-like-it");
    EXPECT_EQ(model.undoManager().undoCount(), steps);
    model.undo();
    EXPECT_EQ(model.visual(), namedLikeSettings()) << "values included";
}

TEST_F(VisualKnobs, ADragOnAFactorySoundEditsTheUsersCopy) {
    SynthModel& model = makeModel();
    ASSERT_TRUE(model.isStartingOrFactorySound());
    const vl::VisualKnobActions actions{model};
    actions.begin();
    actions.change(0, 1);
    actions.end(0);
    EXPECT_FALSE(model.isStartingOrFactorySound());
    EXPECT_EQ(vl::VisualFile::load(model.patch().id, folder()), model.visual());
}

TEST_F(VisualKnobs, TheTitleSaysWhenThePictureShowsTheXYPlotsOfAScreen) {
    const Patch plain = patch({node("osc"), node("out", "output@1")}, {link("l1", "osc.out", "out.in")});
    const Patch screen = patch({node("plot", "xyplot@1"), node("screen", "screen@1")}, {link("l1", "plot.visual", "screen.in")});
    const Patch inside = patch({group("g", {node("plot", "xyplot@1"), output("o")}, {link("l1", "plot.visual", "o.in")}),
                                node("screen", "screen@1")},
                               {link("l2", "g.o", "screen.in")});
    const vl::Visual visual = namedLikeSettings();
    const struct {
        std::vector<Patch> parts;
        std::string title;
    } cases[] = {
        {{}, "Glow"},
        {{plain, plain}, "Glow"},
        {{plain, screen}, "XY Plot (from the Screen)"},
        {{inside}, "XY Plot (from the Screen)"},
    };
    for (const auto& each : cases) EXPECT_EQ(vl::visualTitle(visual, vl::showsXYScreen(each.parts)), each.title);
}

TEST(VisualKnobColumns, ARowHoldsWhatFitsAndTheRowsShareTheKnobsEvenly) {
    struct Row {
        std::size_t count;
        double room;
        std::size_t columns;
    };
    // Knobs 82 wide and 18 apart: one takes 82, two 182, three 282, four 382, five 482.
    for (const Row& row : {Row{0, 500, 0}, Row{4, 382, 4}, Row{4, 381.9, 2}, Row{4, 282, 2}, Row{3, 282, 3},
                           Row{7, 482, 4}, Row{5, 182, 2}, Row{4, 40, 1}, Row{1, 1000, 1}, Row{6, 1000, 6}})
        EXPECT_EQ(vl::visualKnobColumns(row.count, 82, 18, row.room), row.columns)
            << row.count << " knobs in " << row.room;
}

} // namespace
