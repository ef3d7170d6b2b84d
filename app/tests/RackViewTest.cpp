/*
 * Drives the Qt rack view with QTest mouse and key events and the UI harness, checking what a user
 * sees and what reaches the model and its undo stack. It covers knob drags, double-click resets,
 * typed entry, card layout, the manual menu, spotlight scrolling and rendered screenshots. The
 * fixture builds a model with no library and a RackView over it whose FrameTicker runs on the
 * manual clock. Animations and the delayed entry dialog therefore move only when a test advances
 * `clock_`. Knobs and cards are found by node id and setting through the view's own lookups.
 */
#include "ModelFixtures.h"
#include "RackFixtures.h"
#include "app/manual/Manual.h"
#include "app/manual/ManualRequest.h"
#include "app/rack/CardInserts.h"
#include "app/rack/KnobEntryDialog.h"
#include "app/rack/KnobView.h"
#include "app/rack/ModuleCardView.h"
#include "app/rack/RackView.h"
#include "app/ui/Accessibility.h"
#include "app/ui/Theme.h"
#include "app/ui/UiHarness.h"

#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QToolButton>
#include <QPushButton>
#include <QScrollBar>
#include <QTest>
#include <gtest/gtest.h>

namespace vl {
namespace {

using namespace std::chrono_literals;

struct RackViewTest : vltest::ModelTest {
    // Frames tick from the test's clock, not from real time.
    FrameTicker ticker{clock_};
    std::unique_ptr<RackView> rack;

    // Rebuilds the model from the sound and shows a new rack at the given size, 420 by 720 unless
    // another size is passed.
    RackView& show(Patch sound = vltest::rackSound(), QSize size = {420, 720}) {
        makeModelWithoutLibrary(std::move(sound));
        rack = std::make_unique<RackView>(model(), nullptr, ticker);
        EXPECT_TRUE(harness::show(*rack, size));
        return *rack;
    }
    ~RackViewTest() override { rack.reset(); }

    // Looks a knob up by node and setting and reports which one is missing.
    KnobView& knob(const std::string& node, const std::string& param) {
        KnobView* found = rack->knob(node, param);
        EXPECT_NE(found, nullptr) << node << "." << param;
        return *found;
    }
    // Brings a card into view at once.
    void reveal(const std::string& id) { rack->scrollToRow({id, true, false}); }
    // The model's present value, which follows a drag while it lasts.
    float value(const std::string& node, const std::string& param) { return model().presentValue(node, param); }
};

TEST_F(RackViewTest, OneDragOnTheFiltersCutoffChangesItLiveAndLeavesOneUndoStep) {
    show();
    reveal("filter");
    KnobView& cutoff = knob("filter", "cutoff");
    // Two upward moves of 20 px from the dial's centre raise the cutoff above its opened 800 Hz.
    const QPoint centre = cutoff.dialRect().center().toPoint();
    QTest::mousePress(&cutoff, Qt::LeftButton, {}, centre);
    QTest::mouseMove(&cutoff, centre - QPoint(0, 20));
    QTest::mouseMove(&cutoff, centre - QPoint(0, 40));
    const float live = value("filter", "cutoff");
    EXPECT_GT(live, 800.0f); // heard while the drag lasts
    EXPECT_EQ(cutoff.look().value, live);
    // The live change is heard but is not yet undoable; the release turns the whole drag into one
    // step named after the knob.
    EXPECT_EQ(model().undoManager().undoCount(), 0);
    QTest::mouseRelease(&cutoff, Qt::LeftButton, {}, centre - QPoint(0, 40));
    EXPECT_EQ(model().undoManager().undoCount(), 1);
    EXPECT_EQ(model().undoManager().undoActionName(), "Filter cutoff");
    // Undo restores both the model and the knob's look to 800.
    model().undo();
    EXPECT_FLOAT_EQ(value("filter", "cutoff"), 800.0f);
    EXPECT_FLOAT_EQ(knob("filter", "cutoff").look().value, 800.0f);
}

TEST_F(RackViewTest, ADragThatChangesNothingLeavesNoUndoStep) {
    show();
    reveal("eu");
    KnobView& rotate = knob("eu", "rotate");
    const float start = value("eu", "rotate");
    // rotate starts at position 0, so a downward drag cannot lower it and the value stays put, and
    // a drag that changes nothing leaves no undo step.
    ASSERT_EQ(rotate.look().shownPosition(), 0);
    harness::drag(rotate, rotate.dialRect().center(), rotate.dialRect().center() + QPointF(0, 40), 4);
    EXPECT_EQ(value("eu", "rotate"), start);
    EXPECT_EQ(model().undoManager().undoCount(), 0);
}

TEST_F(RackViewTest, ADoubleClickResetsToTheValueTheSoundWasOpenedWithAsOneUndoStep) {
    show();
    reveal("filter");
    model().setParamWithUndo("filter", "cutoff", 5000, "Filter cutoff");
    KnobView& cutoff = knob("filter", "cutoff");
    // The double-click returns to the opened 800 Hz, not the catalogue default, and adds a second
    // step on top of the 5000 set with undo.
    harness::doubleClick(cutoff, cutoff.dialRect().center());
    EXPECT_FLOAT_EQ(value("filter", "cutoff"), 800);
    EXPECT_EQ(model().undoManager().undoCount(), 2);
    EXPECT_EQ(model().undoManager().undoActionName(), "Filter cutoff");
}

TEST_F(RackViewTest, CardsShowTheirKnobsInAlignedRowsOfFour) {
    show();
    ModuleCardView* euclid = rack->card("eu");
    ASSERT_NE(euclid, nullptr);
    ASSERT_EQ(euclid->knobs().size(), 3u);
    // The card's width minus the padding on both sides, which the knob columns share.
    const int inner = euclid->width() - 2 * int(ModuleCardView::padding);
    for (KnobView* k : euclid->knobs()) {
        EXPECT_EQ(k->y(), euclid->knobs()[0]->y());
        // Three knobs make a single row of three, so each takes a third of what the two column
        // gaps leave.
        EXPECT_NEAR(k->width(), (inner - 2 * ModuleCardView::knobColumnSpacing) / 3, 1.0);
    }
    // A step sequencer's card, alone: the engine does not play one yet.
    const Patch::Node stepsNode = fixtures::node("steps", "mod.steps@1");
    // The card is built directly from a node and its catalogue entry because rackSound holds no
    // step sequencer.
    auto* steps = new ModuleCardView(model(), stepsNode, *ModuleCatalog::shared().module("mod.steps@1"), {},
                                     rack->viewport(), ticker);
    // Sized by heightForWidth so that both knob rows have room at 400 px.
    steps->setGeometry(0, 0, 400, steps->heightForWidth(400));
    steps->show();
    ASSERT_EQ(steps->knobs().size(), 6u);
    const auto& k = steps->knobs();
    EXPECT_EQ(k[4]->x(), k[0]->x()); // the second row stands under the first two columns
    EXPECT_EQ(k[5]->x(), k[1]->x());
    EXPECT_EQ(k[5]->width(), k[1]->width());
    EXPECT_GT(k[4]->y(), k[0]->y());
    // Knob and card object names follow knob.<node>.<param> and card.<node>.
    EXPECT_EQ(steps->knob("depth")->objectName(), "knob.steps.depth");
    EXPECT_EQ(steps->objectName(), "card.steps");
    // The inserts nobody registered yet keep their place and say so.
    auto* ring = dynamic_cast<InsertPlaceholder*>(euclid->insert());
    // The Euclid ring insert is a placeholder that keeps cardInsert's 150 px height and says the
    // ring is not available.
    ASSERT_NE(ring, nullptr);
    EXPECT_EQ(ring->height(), 150);
    EXPECT_EQ(ring->text(), "The Euclid ring is not available yet");
    EXPECT_EQ(steps->insert()->height(), 72);
}

// The book menu of a card: the module's chapter, then the module reference marking the type; each
// asks the model's openManual (nothing while it is not set).
TEST_F(RackViewTest, TheBookMenuAsksTheModelToOpenTheManual) {
    show();
    ModuleCardView* filter = rack->card("filter");
    ASSERT_NE(filter, nullptr);
    ASSERT_NE(Manual::shared(), nullptr) << "the shipped manual is built beside the tests";
    ASSERT_NE(filter->manualButton(), nullptr);
    // Named after the node, so that a lesson or assistive technology can point at it, and labelled
    // with the module's title.
    EXPECT_EQ(filter->manualButton()->objectName(), QStringLiteral("manualMenu.filter"));
    EXPECT_EQ(filter->manualButton()->accessibleName(), QStringLiteral("Filter in the manual"));
    QMenu menu;
    filter->fillManualMenu(menu);
    // The menu holds exactly two entries: the chapter first and the reference second.
    ASSERT_EQ(menu.actions().size(), 2);
    EXPECT_EQ(menu.actions()[0]->text().toStdString(), Manual::shared()->chapterSection("filter.svf@1")->title);
    EXPECT_EQ(menu.actions()[1]->text(), QStringLiteral("Module reference"));
    menu.actions()[0]->trigger(); // no way to the manual yet: nothing happens
    std::vector<ManualRequest> requests;
    // Each triggered action now sends one request to the model's openManual.
    model().openManual = [&](const ManualRequest& request) { requests.push_back(request); };
    menu.actions()[0]->trigger();
    menu.actions()[1]->trigger();
    ASSERT_EQ(requests.size(), 2u);
    // The chapter request opens the filter's section without a highlight. The reference request
    // opens the appendix and highlights the type, and the two requests carry different ids.
    EXPECT_EQ(requests[0].section, std::optional<std::string>(Manual::shared()->chapterSection("filter.svf@1")->id));
    EXPECT_FALSE(requests[0].highlight);
    EXPECT_EQ(requests[1].section, std::optional<std::string>(Manual::shared()->appendixSection()->id));
    EXPECT_EQ(requests[1].highlight, std::optional<std::string>("filter.svf@1"));
    EXPECT_NE(requests[0].id, requests[1].id);
    // Cleared before the test ends because the callback holds a reference to the local requests
    // vector.
    model().openManual = nullptr;
    harness::save(harness::render(*filter, 2), "rack-card-book-menu");
}

TEST_F(RackViewTest, CardsAreKeptByNodeAndUpdatedInPlace) {
    show();
    const int made = rack->rowsMade();
    // rowsMade counts every row the view has built, here one per row shown.
    EXPECT_EQ(made, int(rack->rowOrder().size()));
    ModuleCardView* filter = rack->card("filter");
    const int paintsOfOthers = knob("filter", "resonance").paintCount();
    model().setParam("filter", "cutoff", 3000);
    // Lets queued updates run before the paint counts are compared.
    QApplication::processEvents();
    // A setting change rebuilds no card and repaints no other knob on it.
    EXPECT_EQ(rack->rowsMade(), made);
    EXPECT_EQ(rack->card("filter"), filter);
    EXPECT_FLOAT_EQ(knob("filter", "cutoff").look().value, 3000);
    EXPECT_EQ(knob("filter", "resonance").paintCount(), paintsOfOthers);
    // Adding a module builds exactly one new card and keeps the filter's card.
    model().addModule("osc.sine@1", std::string_view("extra"));
    EXPECT_EQ(rack->rowsMade(), made + 1);
    EXPECT_EQ(rack->card("filter"), filter);
    model().removeModule("filter");
    EXPECT_EQ(rack->card("filter"), nullptr);
    // Removing a module drops its card, while rowsMade keeps counting every card ever built.
    EXPECT_EQ(rack->rowsMade(), made + 1);
    // Track notes last.
    EXPECT_EQ(model().patch().node(rack->rowOrder().back())->type, "notes.in@1");
}

TEST_F(RackViewTest, ASpotlightScrollsItsCardToTheMiddleAndRingsTheKnob) {
    // With 40 modules, filter30 starts out of view.
    show(vltest::largeRackSound(40));
    model().setSpotlight(Spotlight{"filter30", "cutoff", std::nullopt});
    clock_.advance(400ms); // the scroll's animation
    ModuleCardView* card = rack->card("filter30");
    ASSERT_NE(card, nullptr);
    const QPoint centre = card->mapTo(rack->viewport(), card->rect().center());
    // The card's centre lands within 2 px of the viewport's middle.
    EXPECT_NEAR(centre.y(), rack->viewport()->height() / 2, 2);
    EXPECT_TRUE(knob("filter30", "cutoff").look().spotlit);
    EXPECT_FALSE(knob("filter30", "resonance").look().spotlit);
    EXPECT_TRUE(card->highlighted());
    // The highlight's animation has run to its end.
    EXPECT_DOUBLE_EQ(card->highlightProgress(), 1);
    const QImage picture = harness::render(*rack, 1);
    harness::save(picture, "rack-spotlight");
}

TEST_F(RackViewTest, ReturnOnAFocusedKnobOpensTypedEntryAndSetAppliesOneUndoStep) {
    show();
    reveal("filter");
    KnobView& cutoff = knob("filter", "cutoff");
    cutoff.setFocus();
    // The entry dialog appears only after a 350 ms delay, not on the key press.
    harness::press(cutoff, Qt::Key_Return);
    EXPECT_EQ(rack->entryDialog(), nullptr);
    clock_.advance(350ms);
    KnobEntryDialog* dialog = rack->entryDialog();
    ASSERT_NE(dialog, nullptr);
    ASSERT_TRUE(dialog->isVisible());
    // The field suggests the current value, and the message gives the cutoff's range.
    EXPECT_EQ(dialog->field()->placeholderText(), "800 Hz");
    EXPECT_EQ(dialog->message()->text(), "From 20 Hz to 20.0 kHz.");
    harness::save(harness::render(*dialog, 2), "knob-entry");
    // 1.5k reads as 1500 Hz and applies as one step named after the knob.
    QTest::keyClicks(dialog->field(), "1.5k");
    QTest::keyClick(dialog->field(), Qt::Key_Return);
    EXPECT_FALSE(dialog->isVisible());
    EXPECT_FLOAT_EQ(value("filter", "cutoff"), 1500);
    EXPECT_EQ(model().undoManager().undoActionName(), "Filter cutoff");
    // Cancel applies nothing.
    cutoff.askToType();
    clock_.advance(350ms);
    QTest::keyClicks(dialog->field(), "30k");
    // Cancelling drops the typed 30 kHz and leaves the undo count at 1.
    QTest::mouseClick(dialog->cancelButton(), Qt::LeftButton);
    EXPECT_FLOAT_EQ(value("filter", "cutoff"), 1500);
    EXPECT_EQ(model().undoManager().undoCount(), 1);
}

TEST_F(RackViewTest, UnreadableTypedTextStaysSelectedWithTheReasonUntilMendedOrCancelled) {
    show();
    reveal("filter");
    KnobView& cutoff = knob("filter", "cutoff");
    cutoff.askToType();
    clock_.advance(350ms);
    KnobEntryDialog* dialog = rack->entryDialog();
    ASSERT_NE(dialog, nullptr);
    ASSERT_TRUE(dialog->isVisible());
    EXPECT_FALSE(dialog->problem()->isVisible());
    QTest::keyClicks(dialog->field(), "abc");
    // Unreadable text keeps the dialog open, shows the reason in the theme's red and selects the
    // text with the focus in the field, and nothing is applied.
    QTest::keyClick(dialog->field(), Qt::Key_Return);
    ASSERT_TRUE(dialog->isVisible()) << "the box stays for the text to be mended";
    EXPECT_TRUE(dialog->problem()->isVisible());
    EXPECT_EQ(dialog->problem()->text(), "Can't read “abc” as Cutoff. Type a number like 800 Hz.");
    EXPECT_EQ(dialog->problem()->palette().color(QPalette::WindowText), Theme::red());
    EXPECT_EQ(dialog->field()->selectedText(), "abc");
    EXPECT_EQ(dialog->focusWidget(), dialog->field());
    EXPECT_EQ(model().undoManager().undoCount(), 0);
    harness::save(harness::render(*dialog, 2), "knob-entry-unreadable");

    // Typing over the selected text takes the reason away; a readable value applies and closes.
    QTest::keyClicks(dialog->field(), "2k");
    // Typing 2k replaces the selected abc.
    EXPECT_EQ(dialog->field()->text(), "2k");
    EXPECT_FALSE(dialog->problem()->isVisible());
    QTest::keyClick(dialog->field(), Qt::Key_Return);
    EXPECT_FALSE(dialog->isVisible());
    EXPECT_FLOAT_EQ(value("filter", "cutoff"), 2000);

    // Escape still cancels after a try that did not read.
    cutoff.askToType();
    clock_.advance(350ms);
    ASSERT_TRUE(dialog->isVisible());
    EXPECT_FALSE(dialog->problem()->isVisible()) << "a new request starts without the old reason";
    QTest::keyClicks(dialog->field(), "loud");
    QTest::keyClick(dialog->field(), Qt::Key_Return);
    ASSERT_TRUE(dialog->isVisible());
    QTest::keyClick(dialog->field(), Qt::Key_Escape);
    EXPECT_FALSE(dialog->isVisible());
    // After Escape the rack's prompt holds no entry.
    EXPECT_FALSE(rack->prompt().entry());
    EXPECT_FLOAT_EQ(value("filter", "cutoff"), 2000);
    EXPECT_EQ(model().undoManager().undoCount(), 1);
}

TEST_F(RackViewTest, ScreenshotOfTheRackWithItsPlaceholders) {
    // Installed before the rack is shown so that its accessibility tree can be read.
    installAccessibility();
    Patch sound = vltest::rackSound();
    sound.meta.tags = {"synth:analog"};
    show(sound, {440, 900});
    // The synth: tag puts the synth panel first, and it is scrolled to at once.
    rack->scrollToRow({"synthPanel", false, false});
    knob("env", "attack").setFocus();
    const QImage picture = harness::render(*rack, 2);
    EXPECT_FALSE(harness::save(picture, "rack").isEmpty());
    EXPECT_EQ(rack->rowOrder().front(), "synthPanel");
    const QString tree = accessibilityTree(rack.get());
    // The tree names each knob by identifier, title and value text.
    EXPECT_TRUE(tree.contains("Dial [knob.filter.cutoff] \"Cutoff\" = 800 Hz")) << tree.toStdString();
}

} // namespace
} // namespace vl
