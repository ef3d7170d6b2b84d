// The macros card and its editor: the headless models over a real editing model (the card's rows and
// knob looks, a knob gesture as one undo step, the editor's rows, its working copy and what reaches the
// sound when), then the card, the editor and the rack offscreen, driven with Qt Test and saved as
// pictures under ui-review/.
#include "ModelFixtures.h"
#include "SynthEngine/tests/FaceFixtures.h"
#include "app/model/MacroEditing.h"
#include "app/model/SynthModel.h"
#include "app/ownmodules/MacrosModel.h"
#include "app/ownmodules/MacrosView.h"
#include "app/rack/CardInserts.h"
#include "app/rack/KnobView.h"
#include "app/rack/RackView.h"
#include "app/rack/SettingKnobMenu.h"
#include "app/ui/UiHarness.h"

#include <QCoreApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QSlider>
#include <QTest>
#include <QToolButton>

namespace {

using vl::MacroEditorModel;
using vl::MacrosCardModel;
using vl::Patch;
using vltest::sound;
using namespace vl::fixtures;
namespace harness = vl::harness;

// Builds a macro from its parts. The targets default to none, so a macro made without them moves
// no setting, as "Space" and the extras below do.
Patch::Macro macro(std::string id, std::string name, float value, std::vector<Patch::Macro::Target> targets = {}) {
    Patch::Macro made;
    made.id = std::move(id);
    made.name = std::move(name);
    made.value = value;
    made.targets = std::move(targets);
    return made;
}

// The default sound with a filter; "Tone" moves the cutoff (100 Hz to 10 kHz), the VCA's level and a
// setting of a module that is gone; "Space" moves nothing; then `extra` more macros without targets.
Patch withMacros(int extra = 0) {
    Patch made = sound("mine", "Mine").withTrackNotes();
    // The third argument is the node's rack order. The filter is what gives "Tone" its cutoff
    // target, and `cutoff()` in the fixture reads it back.
    made.nodes.push_back(node("filter", "filter.svf@1", 9));
    made.macros.push_back(macro("m1", "Tone", 0,
                                {{"filter", "cutoff", 100, 10000}, {"vca", "level", 0, 1}, {"gone", "depth", 0, 1}}));
    made.macros.push_back(macro("m2", "Space", 0));
    for (int more = 0; more < extra; ++more)
        made.macros.push_back(macro("x" + std::to_string(more), "Extra " + std::to_string(more + 1), 0.15f * float(more + 1)));
    return made;
}

// The label of the step an undo would take back. The tests compare it with each edit's expected
// name, such as "Macro Tone" or "Edit Tone".
std::string undoName(const vl::SynthModel& model) {
    return model.undoManager().undoActionName().toStdString();
}

// Three rounds of posted events and deferred deletions. A closed editor or a dropped card is only
// really gone after these, and checks such as `card.editor() == nullptr` depend on that.
void settle() {
    for (int i = 0; i < 3; ++i) {
        QCoreApplication::processEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

class Macros : public vltest::ModelTest {
protected:
    // The model is made with a plain sound and then given the patch. The tests go on to expect
    // `undoVersion()` 0, so the undo history starts empty.
    vl::SynthModel& openWith(Patch patch) {
        vl::SynthModel& made = makeModel(sound("mine", "Mine"));
        made.setPatch(std::move(patch));
        return made;
    }
    // Dereferences the optional without a check. It only suits patches that hold a "filter" node
    // with a cutoff, as `withMacros` does.
    float cutoff() { return *model().patch().paramValue("filter", "cutoff"); }
};

// ---- The card's model ----------------------------------------------------------------------------

TEST_F(Macros, TheCardStandsInRowsOfFourWithAKnobPerMacro) {
    // Each case pairs a count of macros with the row lengths expected. Knobs fill rows of four and
    // the rest go in a shorter last row, so 5 gives {4, 1}, while 0 gives no rows at all.
    const struct {
        int macros;
        std::vector<std::size_t> rowSizes;
    } cases[] = {{0, {}}, {1, {1}}, {4, {4}}, {5, {4, 1}}, {8, {4, 4}}};
    for (const auto& each : cases) {
        Patch patch = withMacros();
        // Drops "Tone" and "Space", so only the k-macros remain, each at 0.25.
        patch.macros.clear();
        for (int index = 0; index < each.macros; ++index)
            patch.macros.push_back(macro("k" + std::to_string(index), "K" + std::to_string(index), 0.25f));
        // Each pass opens a new model. After the loop, `model()` holds the last case: eight macros
        // named K0 to K7.
        openWith(patch);
        MacrosCardModel card(model());
        std::vector<std::size_t> sizes;
        for (const auto& row : card.rows()) sizes.push_back(row.size());
        EXPECT_EQ(sizes, each.rowSizes) << each.macros << " macros";
    }
    // Knob identifiers are "macro." followed by the index. The on-screen test checks the same text
    // as each knob's objectName.
    EXPECT_EQ(vl::macroKnobIdentifier(7), "macro.7");
    MacrosCardModel card(model());
    // The look of the eighth and last macro: its name, its value, the macro tint and a default of
    // 0.
    const vl::KnobLook look = card.look(7);
    EXPECT_EQ(look.title.str(), "K7");
    EXPECT_FLOAT_EQ(look.value, 0.25f);
    EXPECT_EQ(look.tint, vl::macroTint());
    EXPECT_EQ(look.defaultValue, 0.0f);
    EXPECT_EQ(look.dial, 58);
    // Index 8 lies past the eight macros. `look` returns a look with an empty title rather than
    // failing.
    EXPECT_EQ(card.look(8).title.str(), "") << "past the macros: an empty look";
}

TEST_F(Macros, AKnobGestureIsOneUndoStepNamedAfterTheMacro) {
    openWith(withMacros());
    MacrosCardModel card(model());
    const Patch before = model().patch();
    // Between `begin` and `end`, each `change` reaches the patch's settings at once but records
    // nothing. `end` then records the whole gesture as one step named after the macro.
    card.begin(0);
    card.change(0, 0.2f);
    card.change(0, 0.8f);
    // At 0.8 of the way from 100 Hz to 10 kHz, the cutoff is past 1 kHz.
    EXPECT_GT(cutoff(), 1000) << "the settings follow during the drag";
    EXPECT_EQ(model().undoVersion(), 0) << "no step while it moves";
    card.end(0);
    EXPECT_EQ(model().undoVersion(), 1);
    EXPECT_EQ(undoName(model()), "Macro Tone");
    // The undo restores both the macro's value and every setting it moved.
    model().undoManager().undo();
    EXPECT_EQ(model().patch().macros, before.macros);
    EXPECT_EQ(model().patch().paramValue("filter", "cutoff"), before.paramValue("filter", "cutoff"))
        << "the undo puts the settings back";

    int version = model().undoVersion();
    // `adjust` is a one-shot change, so each call is its own step. At 1, the cutoff reaches its
    // target's "to" end, 10000.
    card.adjust(0, 1);
    EXPECT_EQ(model().undoVersion(), version + 1);
    EXPECT_EQ(undoName(model()), "Macro Tone");
    EXPECT_FLOAT_EQ(cutoff(), 10000);
    card.adjust(0, 0); // "Reset to" the default
    // At 0 the cutoff goes back to its target's "from" end, 100.
    EXPECT_EQ(model().undoVersion(), version + 2);
    EXPECT_FLOAT_EQ(float(model().patch().macros[0].value), 0);
    EXPECT_FLOAT_EQ(cutoff(), 100);

    version = model().undoVersion();
    // The gesture ends at the value it began with, 0. `end` compares the two values and records no
    // step.
    card.begin(0);
    card.change(0, 0.6f);
    card.change(0, 0.0f); // back where it began
    card.end(0);
    EXPECT_EQ(model().undoVersion(), version) << "a drag back to the start is no step";

    const Patch now = model().patch();
    card.adjust(1, 0.7f); // Space moves nothing
    // The value changes even though the macro has no targets, and so the nodes stay as they were.
    EXPECT_FLOAT_EQ(float(model().patch().macros[1].value), 0.7f);
    EXPECT_EQ(model().patch().nodes, now.nodes);
    card.adjust(9, 0.5f); // no such knob: nothing
    // Only the adjustment of "Space" counts. The knob at index 9 changed nothing.
    EXPECT_EQ(model().undoVersion(), version + 1);
}

// ---- The editor's model --------------------------------------------------------------------------

TEST_F(Macros, TheEditorDescribesEachTarget) {
    openWith(withMacros());
    MacroEditorModel editor(model());
    // `load` takes the editor's working copy from the model, and `rows` reads from that copy.
    editor.load();
    // The rows of macro 0, "Tone": one per target, in the order of its targets.
    const auto rows = editor.rows(0);
    ASSERT_EQ(rows.size(), 3u);
    const struct {
        std::string key;
        bool hasScale;
        std::string range;
    } expected[] = {{"filter.cutoff", true, "100 Hz → 10.0 kHz"}, {"vca.level", true, "0% → 100%"}, {"gone.depth", false, ""}};
    for (std::size_t index = 0; index < 3; ++index) {
        EXPECT_EQ(rows[index].key, expected[index].key);
        EXPECT_EQ(rows[index].hasScale, expected[index].hasScale) << rows[index].key;
        EXPECT_EQ(rows[index].rangeText, expected[index].range) << rows[index].key;
    }
    // A row's title joins the module's title and the setting's title with " · ". For the filter,
    // the module's title comes from the catalogue, not from the id.
    EXPECT_TRUE(rows[0].title.ends_with(" · Cutoff")) << rows[0].title;
    EXPECT_NE(rows[0].title, "filter · Cutoff") << "the module's catalogue title";
    EXPECT_EQ(rows[2].title, "gone · Depth") << "a module that is gone: its path";
    // The sliders stand where the knob would show 100 Hz and 10 kHz, not at the raw values.
    const vl::KnobScale scale = *vl::knobScaleOf(model().patch(), "filter", "cutoff");
    // The positions are fractions of the knob's travel. Reading them back through the knob's scale
    // gives the target's ends, within the tolerance shown.
    EXPECT_NEAR(scale.valueAt(rows[0].fromPosition), 100, 1);
    EXPECT_NEAR(scale.valueAt(rows[0].toPosition), 10000, 10);
    EXPECT_GT(rows[0].fromPosition, 0.05);
    EXPECT_LT(rows[0].toPosition, 0.95);
    // The empty text is blank while the macro has targets. It becomes the hint only when it has
    // none.
    EXPECT_EQ(editor.emptyText(0), "");
    EXPECT_EQ(editor.emptyText(1), "Moves nothing yet.");
    EXPECT_EQ(MacroEditorModel::footer(),
              "To put a setting on a macro, right-click its knob, then choose Add to macro. Up to 8 macros.");
}

TEST_F(Macros, ASliderChangesTheCopyAndTheSoundOnlyWhenLetGo) {
    openWith(withMacros());
    MacroEditorModel editor(model());
    editor.load();
    editor.moveSlider(0, 0, 1, 0.5); // "At 1" of the cutoff to the middle of its travel
    // The arrow takes three bytes in UTF-8, so the first 11 bytes are "100 Hz" (6), a space (1),
    // the arrow (3) and a space (1). The "from" end is unchanged; only the "to" end moved.
    EXPECT_EQ(editor.rows(0)[0].rangeText.substr(0, 11), "100 Hz → ");
    EXPECT_NE(editor.rows(0)[0].rangeText, "100 Hz → 10.0 kHz") << "the range text follows at once";
    // The model's target keeps 10000 until the slider is released.
    EXPECT_EQ(model().patch().macros[0].targets[0].to, 10000.0f) << "the sound does not";
    EXPECT_EQ(model().undoVersion(), 0);
    editor.moveSlider(0, 0, 1, 7); // kept within the travel
    // A NaN position is fed in as well. The last move, to 0.5, decides the value that is
    // committed.
    editor.moveSlider(0, 0, 1, std::nan(""));
    editor.moveSlider(0, 2, 1, 0.5); // a setting that is gone: no slider, nothing
    editor.moveSlider(0, 0, 1, 0.5);
    // The release commits the working copy as one step named "Edit" followed by the macro's name.
    editor.releaseSlider(0);
    EXPECT_EQ(model().undoVersion(), 1);
    EXPECT_EQ(undoName(model()), "Edit Tone");
    EXPECT_LT(float(model().patch().macros[0].targets[0].to), 10000);
    // The target on "gone" keeps its "to" of 1, since the move on its row did nothing.
    EXPECT_EQ(model().patch().macros[0].targets[2].to, 1.0f);
}

TEST_F(Macros, NamesReachTheSoundOnSubmitOrClosing) {
    openWith(withMacros());
    {
        MacroEditorModel editor(model());
        editor.load();
        // Opening the editor and closing it with no edit records no step.
        editor.close();
        EXPECT_EQ(model().undoVersion(), 0) << "opening and closing without an edit: no step";
    }
    {
        MacroEditorModel editor(model());
        editor.load();
        // `setName` changes only the copy, and `edited()` reports the pending change. `close` then
        // commits it as "Rename macro".
        editor.setName(0, "Bright");
        EXPECT_TRUE(editor.edited());
        EXPECT_EQ(model().patch().macros[0].name, "Tone");
        editor.close();
        EXPECT_EQ(model().patch().macros[0].name, "Bright");
        EXPECT_EQ(undoName(model()), "Rename macro");
    }
    {
        MacroEditorModel editor(model());
        editor.load();
        // `submitName` commits at once. A name of only blanks keeps the old name, and blanks
        // around a name are trimmed, so " Warm " becomes "Warm".
        editor.setName(0, "   ");
        editor.submitName(0);
        EXPECT_EQ(model().patch().macros[0].name, "Bright") << "a blank name keeps the old";
        editor.setName(0, " Warm ");
        editor.submitName(0);
        EXPECT_EQ(model().patch().macros[0].name, "Warm");
    }
    {
        // A name typed, then another macro deleted: the copy is taken anew and the name is lost.
        MacroEditorModel editor(model());
        editor.load();
        editor.setName(0, "Lost");
        // `deleteMacro` changes the model directly as its own step, while the copy still holds the
        // typed "Lost".
        editor.deleteMacro(1);
        EXPECT_EQ(undoName(model()), "Delete macro Space");
        // Reloading replaces the copy and drops "Lost", so `close` has nothing to commit and the
        // name stays "Warm".
        editor.load();
        editor.close();
        EXPECT_EQ(model().patch().macros.size(), 1u);
        EXPECT_EQ(model().patch().macros[0].name, "Warm");
    }
}

TEST_F(Macros, RemovingRowsIsOneStepAndDeletingTheLastMacroEmptiesTheSound) {
    openWith(withMacros());
    MacroEditorModel editor(model());
    editor.load();
    const int version = model().undoVersion();
    // The indices {2, 0, 2} hold a duplicate and are out of order. The rows are removed all the
    // same: "gone" and the cutoff go, "vca" is left, and it is one step.
    editor.removeTargets(0, {2, 0, 2});
    EXPECT_EQ(model().undoVersion(), version + 1);
    EXPECT_EQ(undoName(model()), "Remove from Tone");
    ASSERT_EQ(model().patch().macros[0].targets.size(), 1u);
    EXPECT_EQ(model().patch().macros[0].targets[0].node, "vca");
    // Reloading is needed before the next removal, so that row indices refer to the shortened list
    // of targets.
    editor.load();
    editor.removeTargets(0, {0});
    editor.load();
    // Removing a macro's last target keeps the macro, now with no targets.
    EXPECT_EQ(editor.emptyText(0), "Moves nothing yet.") << "the macro stays without targets";
    // After deleting "Space" and reloading, index 0 is the only macro left. Deleting it leaves the
    // sound with no macros.
    editor.deleteMacro(1);
    editor.load();
    editor.deleteMacro(0);
    EXPECT_TRUE(model().patch().macros.empty());
}

// ---- On screen ---------------------------------------------------------------------------------

TEST_F(Macros, TheCardShowsEightKnobsInTwoRowsAndADragIsOneStep) {
    // Two macros plus six extras make eight, which fills two rows of four.
    openWith(withMacros(6));
    vl::MacrosCard card(model());
    // `heightForWidth(420)` sizes the card for its two rows at that width.
    ASSERT_TRUE(harness::show(card, {420, card.heightForWidth(420)}));
    ASSERT_EQ(card.knobs().size(), 8u);
    for (std::size_t index = 0; index < 8; ++index)
        EXPECT_EQ(card.knobs()[index]->objectName().toStdString(), "macro." + std::to_string(index));
    // Knob 3 shares knob 0's row. Knob 4 begins a second row below knob 0, starting at the same
    // left edge.
    EXPECT_EQ(card.knobs()[3]->geometry().top(), card.knobs()[0]->geometry().top());
    EXPECT_GT(card.knobs()[4]->geometry().top(), card.knobs()[0]->geometry().bottom());
    EXPECT_EQ(card.knobs()[4]->geometry().left(), card.knobs()[0]->geometry().left());
    EXPECT_EQ(card.editButton()->objectName(), "macrosEdit");
    // Renders the card at scale 2 and saves the picture. A non-empty result means it was written.
    EXPECT_FALSE(harness::save(harness::render(card, 2), "macros-card").isEmpty());

    vl::KnobView& tone = *card.knobs()[0];
    const QPointF centre = tone.dialRect().center();
    // An upward drag of 90 pixels from the dial's centre is expected to land near 0.5, as a single
    // step.
    harness::drag(tone, centre, centre - QPointF(0, 90));
    EXPECT_EQ(model().undoVersion(), 1);
    EXPECT_EQ(undoName(model()), "Macro Tone");
    EXPECT_NEAR(float(model().patch().macros[0].value), 0.5f, 0.05f);
    // The knob's look is taken anew from the model after the drag.
    EXPECT_NEAR(tone.look().value, float(model().patch().macros[0].value), 1e-6) << "the knob follows";

    // Triggering the reset action by its title sets the macro back to its default, 0, as a second
    // step with the same name.
    tone.triggerAccessibleAction(QString::fromStdString(tone.look().resetTitle()));
    EXPECT_EQ(model().undoVersion(), 2);
    EXPECT_EQ(undoName(model()), "Macro Tone");
    EXPECT_FLOAT_EQ(float(model().patch().macros[0].value), 0);
}

TEST_F(Macros, TheEditorCommitsSlidersOnReleaseAndKeepsATypedNameOnClosing) {
    openWith(withMacros());
    vl::MacrosCard card(model());
    ASSERT_TRUE(harness::show(card, {420, card.heightForWidth(420)}));
    // `editor()` returns the editor while it is open. It returns null once the editor is closed
    // and the deferred deletions have run.
    card.openEditor();
    vl::MacroEditor* editor = card.editor();
    ASSERT_NE(editor, nullptr);
    EXPECT_GE(editor->minimumWidth(), 420);
    EXPECT_GE(editor->minimumHeight(), 480);
    EXPECT_EQ(editor->windowModality(), Qt::WindowModal);
    // Lets posted events run before the editor's fields and sliders are looked up.
    settle();
    ASSERT_NE(editor->nameField(0), nullptr);
    // A name field's objectName is "macroName." followed by the current name. It changes as the
    // name is typed, as the rename below shows.
    EXPECT_EQ(editor->nameField(0)->objectName(), "macroName.Tone");
    // `slider(macro, row, end)` finds no slider for the target on "gone".
    EXPECT_EQ(editor->slider(0, 2, 0), nullptr) << "a setting that is gone has no sliders";
    EXPECT_FALSE(harness::save(harness::render(*editor, 2), "macros-editor").isEmpty());

    QSlider* atOne = editor->slider(0, 0, 1);
    ASSERT_NE(atOne, nullptr);
    const QString rangeBefore = editor->rangeLabel(0, 0)->text();
    // Holding the slider down makes it act as a drag: moving it updates the range label only.
    // Releasing it with `setSliderDown(false)` commits one step.
    atOne->setSliderDown(true);
    atOne->setSliderPosition(500);
    EXPECT_NE(editor->rangeLabel(0, 0)->text(), rangeBefore) << "the range text follows the slider";
    EXPECT_EQ(model().undoVersion(), 0) << "the sound only on release";
    atOne->setSliderDown(false);
    EXPECT_EQ(model().undoVersion(), 1);
    EXPECT_EQ(undoName(model()), "Edit Tone");
    settle();

    // Two rows selected and Delete: one step.
    editor = card.editor();
    // The first call, without adding, makes a new selection. The second adds to it. The Delete key
    // on one of the selected rows then removes both in one step.
    editor->selectTarget(0, 0, false);
    editor->selectTarget(0, 2, true);
    EXPECT_FALSE(harness::save(harness::render(*editor, 2), "macros-editor-selected").isEmpty());
    QTest::keyClick(editor->targetRow(0, 2), Qt::Key_Delete);
    EXPECT_EQ(model().undoVersion(), 2);
    EXPECT_EQ(undoName(model()), "Remove from Tone");
    settle();
    ASSERT_EQ(model().patch().macros[0].targets.size(), 1u);

    // "Space" is still macro 1. Selecting all of its text before typing replaces the whole name
    // with "Room".
    QLineEdit* name = editor->nameField(1);
    ASSERT_NE(name, nullptr);
    name->selectAll();
    QTest::keyClicks(name, "Room");
    EXPECT_EQ(name->objectName(), "macroName.Room");
    // Done commits the typed name even though Return was never pressed.
    editor->findChild<QPushButton*>("macrosDone")->click();
    EXPECT_EQ(model().patch().macros[1].name, "Room") << "kept on closing without Return";
    EXPECT_EQ(undoName(model()), "Rename macro");
    settle();
    EXPECT_EQ(card.editor(), nullptr);
}

TEST_F(Macros, TheRackShowsTheCardInPlaceOfItsStandInAndDropsItWithTheLastMacro) {
    // The insert is registered in a shared registry, and the kind is removed at the end of the
    // test, so other tests do not meet the card.
    vl::registerMacrosCardInsert();
    openWith(withMacros());
    vl::RackView rack(model());
    ASSERT_TRUE(harness::show(rack, {460, 900}));
    // The rack puts the macros card in the row "macros", first in its order.
    auto* card = dynamic_cast<vl::MacrosCard*>(rack.row("macros"));
    ASSERT_NE(card, nullptr);
    EXPECT_EQ(rack.rowOrder().front(), "macros");
    // No InsertPlaceholder of the macros card's kind is left in the rack.
    for (vl::InsertPlaceholder* standIn : rack.findChildren<vl::InsertPlaceholder*>())
        EXPECT_NE(standIn->kind(), vl::InsertKind::macrosCard) << "no stand-in line";
    EXPECT_FALSE(harness::save(harness::render(rack, 2), "macros-rack").isEmpty());

    card->openEditor();
    settle();
    // Once both macros are deleted, the rack drops the card's row, and the editor left open closes
    // with it.
    model().deleteMacro("m1");
    model().deleteMacro("m2");
    settle();
    EXPECT_EQ(rack.row("macros"), nullptr) << "no macros: no card, and its editor closes with it";
    vl::CardInserts::shared().remove(vl::InsertKind::macrosCard);
}

// ---- The macro items of a setting knob ----------------------------------------------------------

// The items as lines, submenu items indented by two blanks.
std::vector<std::string> lines(const std::vector<vl::MacroMenuItem>& items) {
    // Each item's label is one line, followed by its submenu items indented by two blanks.
    std::vector<std::string> made;
    for (const auto& item : items) {
        made.push_back(item.label);
        for (const auto& inner : item.items) made.push_back("  " + inner.label);
    }
    return made;
}

// The default sound with a filter and `count` macros named M1…; the first `using` of them move the
// filter's cutoff.
Patch withMacrosOnCutoff(int count, int using_) {
    Patch made = sound("mine", "Mine").withTrackNotes();
    made.nodes.push_back(node("filter", "filter.svf@1", 9));
    for (int index = 0; index < count; ++index) {
        std::vector<Patch::Macro::Target> targets;
        // The first `using_` macros target the cutoff over 100 to 1000. The others have no
        // targets.
        if (index < using_) targets.push_back({"filter", "cutoff", 100, 1000});
        made.macros.push_back(macro("id" + std::to_string(index + 1), "M" + std::to_string(index + 1), 0, targets));
    }
    return made;
}

TEST_F(Macros, TheMenuItemsFollowTheMacrosOfTheSound) {
    // Names from `prefix` plus `from` up to `to`, both ends included.
    const auto names = [](const char* prefix, int from, int to) {
        std::vector<std::string> made;
        for (int index = from; index <= to; ++index) made.push_back(prefix + std::to_string(index));
        return made;
    };
    // Takes `a` by value, appends `b` and returns the result.
    const auto join = [](std::vector<std::string> a, const std::vector<std::string>& b) {
        a.insert(a.end(), b.begin(), b.end());
        return a;
    };
    // In the nested form, an "Add to macro" submenu lists the macros not yet on the setting, plus
    // "New macro" while there are fewer than eight. The flat form gives each of these as its own
    // line. Macros already on the setting appear as "Remove from" lines after the add items. When
    // all eight use the setting, only the remove lines remain.
    const struct {
        int count, using_;
        std::vector<std::string> nested, flat;
    } cases[] = {
        {0, 0, {"Add to macro", "  New macro"}, {"Add to a new macro"}},
        {8, 0, join({"Add to macro"}, names("  M", 1, 8)), names("Add to M", 1, 8)},
        {8, 8, names("Remove from M", 1, 8), names("Remove from M", 1, 8)},
        {3, 2, {"Add to macro", "  M3", "  New macro", "Remove from M1", "Remove from M2"},
         {"Add to M3", "Add to a new macro", "Remove from M1", "Remove from M2"}},
        {7, 0, join(join({"Add to macro"}, names("  M", 1, 7)), {"  New macro"}),
         join(names("Add to M", 1, 7), {"Add to a new macro"})},
    };
    for (const auto& each : cases) {
        openWith(withMacrosOnCutoff(each.count, each.using_));
        EXPECT_EQ(lines(vl::macroMenuItems(model(), "filter", "cutoff", false)), each.nested)
            << each.count << " macros, " << each.using_ << " using";
        EXPECT_EQ(lines(vl::macroMenuItems(model(), "filter", "cutoff", true)), each.flat)
            << each.count << " macros, " << each.using_ << " using";
    }
}

TEST_F(Macros, TheFaceItemComesFirstInsideAModuleOfYourOwn) {
    const struct {
        std::optional<std::string> name;
        std::string node;
        std::string first;
    } cases[] = {
        {"Bass", "bass/filter", "Put on Bass's Face"},
        {std::nullopt, "bass/filter", "Put on bass's Face"},
        {"Bass", "filter", "Add to macro"}, // at the top level: no face item
    };
    for (const auto& each : cases) {
        // The sound has a filter at the top level and another inside the group "bass".
        Patch patch = sound("mine", "Mine").withTrackNotes();
        patch.nodes.push_back(node("filter", "filter.svf@1", 9));
        Patch::Node bass = group("bass", {node("filter", "filter.svf@1")});
        // A named group gives its name to the face item, and an unnamed one gives its id, "bass".
        if (each.name) bass.setName(*each.name);
        patch.nodes.push_back(bass);
        openWith(patch);
        for (bool flat : {false, true}) {
            const auto items = vl::macroMenuItems(model(), each.node, "cutoff", flat);
            ASSERT_FALSE(items.empty());
            // At the top level there is no face item, so the first item is the add item, which the
            // flat form calls "Add to a new macro".
            EXPECT_EQ(items.front().label, flat && each.first == "Add to macro" ? "Add to a new macro" : each.first)
                << each.node << (flat ? " flat" : " nested");
        }
    }
}

TEST_F(Macros, ChoosingAnItemAddsOrRemovesAsOneUndoStep) {
    // No macros with targets, then one named "Cutoff" that moves nothing.
    Patch patch = withMacrosOnCutoff(0, 0);
    patch.macros.push_back(macro("c", "Cutoff", 0));
    openWith(patch);
    const auto items = vl::macroMenuItems(model(), "filter", "cutoff", false);
    ASSERT_EQ(items.front().kind, vl::MacroMenuItem::Kind::submenu);
    // The last item of the submenu is "New macro". The new macro takes its name from the setting,
    // and because "Cutoff" is taken it becomes "Cutoff 2".
    vl::chooseMacroMenuItem(model(), items.front().items.back(), "filter", "cutoff"); // New macro
    ASSERT_EQ(model().patch().macros.size(), 2u);
    EXPECT_EQ(model().patch().macros[1].name, "Cutoff 2") << "named after the setting, past the names taken";
    EXPECT_TRUE(undoName(model()).starts_with("Add ")) << undoName(model());
    EXPECT_TRUE(undoName(model()).ends_with(" cutoff to macro Cutoff 2")) << undoName(model());

    // "Cutoff" is still free to add to, while "Cutoff 2" now holds the setting and is offered for
    // removal.
    const auto flat = vl::macroMenuItems(model(), "filter", "cutoff", true);
    EXPECT_EQ(lines(flat), (std::vector<std::string>{"Add to Cutoff", "Add to a new macro", "Remove from Cutoff 2"}));
    const int version = model().undoVersion();
    // The last flat item is "Remove from Cutoff 2". It is one step, and the macro stays, with no
    // targets.
    vl::chooseMacroMenuItem(model(), flat.back(), "filter", "cutoff");
    EXPECT_EQ(model().undoVersion(), version + 1);
    EXPECT_TRUE(undoName(model()).ends_with(" cutoff from macro Cutoff 2")) << undoName(model());
    EXPECT_EQ(model().patch().macros.size(), 2u) << "the macro stays";
    EXPECT_TRUE(model().patch().macros[1].targets.empty());
    // Choosing an item of the submenu kind is ignored, and the version stays the same.
    vl::chooseMacroMenuItem(model(), {vl::MacroMenuItem::Kind::submenu, "Add to macro", std::nullopt, {}}, "filter",
                            "cutoff");
    EXPECT_EQ(model().undoVersion(), version + 1) << "a submenu does nothing";
}

TEST_F(Macros, ACardKnobOffersTheItemsNestedAndAmongItsActions) {
    vl::registerMacrosCardInsert();
    // Both registrations are shared, so the test clears them at its end.
    vl::registerMacroMenuItems();
    openWith(withMacrosOnCutoff(1, 0));
    vl::RackView rack(model());
    ASSERT_TRUE(harness::show(rack, {460, 900}));
    vl::KnobView* knob = rack.knob("filter", "cutoff");
    ASSERT_NE(knob, nullptr);
    // The knob's own actions come first, then the macro items in their flat form.
    const QStringList actions = knob->accessibleActions();
    EXPECT_TRUE(actions.contains("Add to M1")) << actions.join(", ").toStdString();
    EXPECT_EQ(actions.last(), "Add to a new macro") << "after the knob's own actions";
    EXPECT_TRUE(actions.first().startsWith("Type a value") || actions.first().startsWith("Reset to"));

    QMenu menu;
    // `moreMenu` is a callback. Given a menu that already holds an item, it appends a separator
    // and the nested "Add to macro" submenu.
    ASSERT_TRUE(knob->moreMenu);
    menu.addAction("Reset to 1.0 kHz");
    knob->moreMenu(menu);
    QStringList titles;
    for (QAction* action : menu.actions()) titles << (action->isSeparator() ? "—" : action->text());
    EXPECT_EQ(titles, (QStringList{"Reset to 1.0 kHz", "—", "Add to macro"}));
    QStringList inner;
    // The submenu holds the single free macro "M1" and then "New macro".
    for (QAction* action : menu.actions().last()->menu()->actions()) inner << action->text();
    EXPECT_EQ(inner, (QStringList{"M1", "New macro"}));

    // The flat action adds the cutoff to "M1". Afterwards the knob offers "Remove from M1"
    // instead.
    knob->triggerAccessibleAction("Add to M1");
    settle();
    EXPECT_EQ(model().patch().macros[0].targets.size(), 1u);
    EXPECT_TRUE(knob->accessibleActions().contains("Remove from M1"));
    vl::SettingKnobMenu::clear();
    vl::CardInserts::shared().remove(vl::InsertKind::macrosCard);
}

} // namespace
