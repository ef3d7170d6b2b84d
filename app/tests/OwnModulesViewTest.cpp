// The Make Module sheet and the selection bar: their models on a real editing model (the rows, the
// shown name, refusals, making), then the widgets offscreen, driven with Qt Test and saved as
// pictures under ui-review/.
#include "ModelFixtures.h"
#include "app/model/RefusalMessages.h"
#include "app/ownmodules/MakeModulePrompt.h"
#include "app/ownmodules/MakeModuleSheet.h"
#include "app/ownmodules/SelectionBar.h"
#include "app/ui/UiHarness.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

namespace {

using vl::Patch;
using namespace vl::fixtures;
namespace harness = vl::harness;

// An oscillator into a filter into the output, an envelope on the filter, the voice playing them.
Patch sheetSound() {
    // The links decide what the sheet shows: osc1 feeds filt1; filt1 feeds both out and lone; env1
    // feeds filt1.env; voice.freq drives osc1, and voice.gate drives both env1 and filt1.mod.
    Patch sound = patch({node("voice", "voice@1", 0), node("osc1", "osc.basic@1", 2), node("filt1", "filter.svf@1", 3),
                         node("env1", "env.adsr@1", 4), node("lone", "vca@1", 5), node("out", "out@1", 6)},
                        {link("l1", "osc1.out", "filt1.in"), link("l2", "filt1.out", "out.in"),
                         link("l3", "env1.out", "filt1.env"), link("lf", "voice.freq", "osc1.freq"),
                         link("lg", "voice.gate", "env1.gate"), link("lh", "voice.gate", "filt1.mod"),
                         link("l4", "filt1.out", "lone.in")});
    sound.id = "sheet";
    sound.name = "Sheet";
    return sound;
}

class OwnModules : public vltest::ModelTest {
protected:
    // Each test builds its own model on sheetSound and checks the engine took it.
    vl::SynthModel& open() {
        vl::SynthModel& made = makeModel(sheetSound());
        EXPECT_EQ(made.patch().id, "sheet") << "the engine plays it";
        return made;
    }
};

TEST_F(OwnModules, TheSheetShowsInsidePortsOrWhyNot) {
    vl::SynthModel& model = open();
    // What a pick should show: the ids picked, the name typed, the inside names and the input and
    // output lines; with a refusal, the port lines are not checked.
    struct Row {
        std::vector<std::string> paths;
        std::string name;
        std::string inside;
        std::string inputs;
        std::string outputs;
        std::optional<std::string> previewRefusal;
    };
    // For filt1 and env1, links crossing into the pick become inputs: the two links from
    // voice.gate are expected as one "gate" line, and filt1.out going to both out and lone is one
    // output line naming both. Lone has no outgoing link, so its outputs read "none". Picking the
    // output module, or an id not in the patch, is refused before making.
    const std::vector<Row> rows = {
        {{"filt1", "env1"}, "", "Filter, Envelope", "in \u2190 Oscillator out\ngate \u2190 Voice gate",
         "out \u2192 Output in, VCA in", {}},
        {{"lone"}, "  Lone  ", "VCA", "in \u2190 Filter out", "none", {}},
        {{"osc1", "out"}, "x", "Oscillator, Output", "", "", "Output stays outside: a patch has only one."},
        {{"osc1", "gone"}, "x", "Oscillator", "", "", vl::missingModuleError("gone", model.patch()).message},
    };
    for (const Row& row : rows) {
        vl::MakeModuleSheetModel sheet(model, row.paths);
        sheet.setName(row.name);
        const auto shown = sheet.rows();
        EXPECT_EQ(shown.inside, row.inside) << row.inside;
        EXPECT_EQ(shown.previewRefusal, row.previewRefusal) << row.inside;
        // Make is offered exactly when there is no preview refusal.
        EXPECT_EQ(shown.canMake, !row.previewRefusal) << row.inside;
        if (!row.previewRefusal) {
            EXPECT_EQ(shown.inputs, row.inputs) << row.inside;
            EXPECT_EQ(shown.outputs, row.outputs) << row.inside;
        }
    }
}

TEST_F(OwnModules, TheSheetMakesWithTheShownNameOrKeepsTheRefusal) {
    vl::SynthModel& model = open();
    vl::MakeModuleSheetModel blank(model, {"lone"});
    // A name of blanks shows the fallback "Module".
    blank.setName(" \t ");
    EXPECT_EQ(blank.shownName(), "Module");
    // A refused make returns false and sets the refusal, which renaming does not clear.
    vl::MakeModuleSheetModel refused(model, {"out"});
    EXPECT_FALSE(refused.make());
    EXPECT_EQ(refused.rows().refusal, "Output stays outside: a patch has only one.");
    refused.setName("Other");
    EXPECT_EQ(refused.rows().refusal, "Output stays outside: a patch has only one.") << "stays until closed";

    // Making ends selection mode and selects the new module, whose id comes from the trimmed name:
    // "  Warm Pad " gives "warmpad".
    model.startSelectingModules("lone");
    vl::MakeModuleSheetModel sheet(model, {"lone"});
    sheet.setName("  Warm Pad ");
    ASSERT_TRUE(sheet.make());
    EXPECT_EQ(*model.patch().node("warmpad")->name(), "Warm Pad");
    EXPECT_EQ(model.flowSelection(), std::vector<std::string>{"warmpad"});
    EXPECT_FALSE(model.isSelectingModules());
}

TEST_F(OwnModules, TheSelectionBarCountsWhatCanGoInside) {
    vl::SynthModel& model = open();
    vl::SelectionBarModel bar(model);
    // The count shows "0 selected" after starting from "out", which cannot go inside a module.
    model.startSelectingModules("out");
    EXPECT_EQ(bar.countText(), "0 selected");
    EXPECT_FALSE(bar.canMake());
    model.toggleFlowSelection("osc1", true);
    EXPECT_EQ(bar.countText(), "1 selected");
    model.toggleFlowSelection("filt1", true);
    EXPECT_EQ(bar.countText(), "2 selected");
    bar.make();
    // The bar's make only hands the pick, in selection order, to the model as the pending module.
    EXPECT_EQ(model.pendingModule(), (std::vector<std::string>{"osc1", "filt1"}));
    // Cancel leaves selection mode and empties the selection.
    bar.cancel();
    EXPECT_FALSE(model.isSelectingModules());
    EXPECT_TRUE(model.flowSelection().empty());
}

// ---- On screen --------------------------------------------------------------------------------------

QString labelText(QWidget& in, const char* name) {
    auto* label = in.findChild<QLabel*>(name);
    // A missing or hidden label reads "(hidden)", so one comparison checks both visibility and
    // text.
    return label != nullptr && label->isVisibleTo(&in) ? label->text() : QStringLiteral("(hidden)");
}

TEST_F(OwnModules, TheSheetOnScreen) {
    vl::SynthModel& model = open();
    QWidget window;
    window.resize(900, 600);
    model.startSelectingModules("filt1");
    model.toggleFlowSelection("env1", true);

    // The sheet opens over the window for the same pick as the first table row and must show the
    // same lines.
    vl::MakeModuleSheet sheet(model, {"filt1", "env1"}, &window);
    sheet.show();
    EXPECT_GE(sheet.width(), 420);
    EXPECT_GE(sheet.height(), 320);
    EXPECT_EQ(labelText(sheet, "makeModule.inside"), "Filter, Envelope");
    EXPECT_EQ(labelText(sheet, "makeModule.inputs"), "in \u2190 Oscillator out\ngate \u2190 Voice gate");
    EXPECT_EQ(labelText(sheet, "makeModule.outputs"), "out \u2192 Output in, VCA in");
    EXPECT_EQ(labelText(sheet, "makeModule.previewRefusal"), "(hidden)");
    auto* make = sheet.findChild<QPushButton*>("makeModule.make");
    EXPECT_TRUE(make->isEnabled());
    // Each picture is saved at scale 1 and at scale 2.
    harness::save(harness::render(sheet), "make-module-sheet");
    harness::save(harness::render(sheet, 2), "make-module-sheet@2x");

    // Cancel closes the sheet and keeps selection mode and the selection.
    auto* cancel = sheet.findChild<QPushButton*>("makeModule.cancel");
    QTest::mouseClick(cancel, Qt::LeftButton);
    EXPECT_FALSE(sheet.isVisible());
    EXPECT_TRUE(model.isSelectingModules());
    // The selection survives Cancel so the user can go on picking.
    EXPECT_EQ(model.flowSelection(), (std::vector<std::string>{"filt1", "env1"}));

    // A pick without links shows none; Return in the name field makes the module.
    vl::MakeModuleSheet lone(model, {"osc1", "filt1", "env1", "lone"}, &window);
    lone.show();
    // With lone inside the pick, filt1's link to lone stays inside, leaving only the output module
    // outside.
    EXPECT_EQ(labelText(lone, "makeModule.outputs"), "out \u2192 Output in");
    auto* name = lone.findChild<QLineEdit*>("makeModule.name");
    QTest::keyClicks(name, "Tone");
    // Return in the name field accepts the sheet; "Tone" becomes the id "tone" and the undo step
    // is named after it.
    QTest::keyClick(name, Qt::Key_Return);
    EXPECT_EQ(lone.result(), QDialog::Accepted);
    EXPECT_EQ(model.flowSelection(), std::vector<std::string>{"tone"});
    EXPECT_FALSE(model.isSelectingModules());
    EXPECT_EQ(model.undoManager().undoActionName(), "Make Module Tone");
}

TEST_F(OwnModules, ARefusalDisablesMakeModuleAndNoneShowsForNoLinks) {
    vl::SynthModel& model = open();
    QWidget window;
    vl::MakeModuleSheet refused(model, {"osc1", "out"}, &window);
    refused.show();
    EXPECT_EQ(labelText(refused, "makeModule.previewRefusal"), "Output stays outside: a patch has only one.");
    // Under a refusal the port lines are hidden.
    EXPECT_EQ(labelText(refused, "makeModule.inputs"), "(hidden)");
    EXPECT_FALSE(refused.findChild<QPushButton*>("makeModule.make")->isEnabled());
    // Return still tries, and the refusal shows a second time below.
    QTest::keyClick(refused.findChild<QLineEdit*>("makeModule.name"), Qt::Key_Return);
    // Return with a refusal keeps the sheet open and shows the refusal again in its own label.
    EXPECT_TRUE(refused.isVisible());
    EXPECT_EQ(labelText(refused, "makeModule.refusal"), "Output stays outside: a patch has only one.");
    harness::save(harness::render(refused), "make-module-sheet-refused");

    Patch unlinked = sheetSound();
    // A VCA with no links at all, in a second model, so both port lines read "none".
    unlinked.nodes.push_back(node("alone", "vca@1", 9));
    unlinked.id = "unlinked";
    vl::SynthModel& other = makeModel(unlinked);
    vl::MakeModuleSheet none(other, {"alone"}, &window);
    none.show();
    EXPECT_EQ(labelText(none, "makeModule.inputs"), "none");
    EXPECT_EQ(labelText(none, "makeModule.outputs"), "none");
    harness::save(harness::render(none), "make-module-sheet-none");
}

TEST_F(OwnModules, ThePromptFollowsThePendingModule) {
    vl::SynthModel& model = open();
    QWidget window;
    // The prompt has no sheet until a module is requested, then opens one for exactly that pick.
    vl::MakeModulePrompt prompt(model, window);
    EXPECT_EQ(prompt.sheet(), nullptr);
    model.requestMakeModule("lone");
    ASSERT_NE(prompt.sheet(), nullptr);
    EXPECT_EQ(prompt.sheet()->sheet().paths(), std::vector<std::string>{"lone"});
    prompt.sheet()->reject();
    // Rejecting the sheet clears the model's pending module.
    EXPECT_FALSE(model.pendingModule()) << "closing the sheet clears the pending module";
}

TEST_F(OwnModules, TheSelectionBarOnScreen) {
    vl::SynthModel& model = open();
    model.startSelectingModules("out");
    vl::SelectionBar bar(model);
    bar.resize(360, 44);
    bar.show();
    EXPECT_EQ(labelText(bar, "selection.count"), "0 selected");
    // Make stays disabled at zero and enables with the first pick.
    EXPECT_FALSE(bar.findChild<QPushButton*>("selection.make")->isEnabled());
    harness::save(harness::render(bar), "selection-bar-0");
    model.toggleFlowSelection("osc1", true);
    EXPECT_EQ(labelText(bar, "selection.count"), "1 selected");
    EXPECT_TRUE(bar.findChild<QPushButton*>("selection.make")->isEnabled());
    harness::save(harness::render(bar), "selection-bar-1");
    harness::save(harness::render(bar, 2), "selection-bar-1@2x");
    QTest::mouseClick(bar.findChild<QPushButton*>("selection.cancel"), Qt::LeftButton);
    EXPECT_FALSE(model.isSelectingModules());
}

} // namespace
