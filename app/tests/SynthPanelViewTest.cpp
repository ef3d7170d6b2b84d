// The fixed synth's front panel and the "New" badge in offscreen windows over the editing model.
#include "ModelFixtures.h"
#include "SynthPanelFixtures.h"
#include "app/rack/CardInserts.h"
#include "app/rack/KnobView.h"
#include "app/rack/RackView.h"
#include "app/soundviews/NewTag.h"
#include "app/soundviews/SynthPanelView.h"
#include "app/ui/Accessibility.h"
#include "app/ui/Theme.h"
#include "app/ui/UiHarness.h"

#include <QTest>
#include <gtest/gtest.h>

namespace vl {
namespace {

using Control = Synth::Control;

// The analog fixture voice with an ADSR envelope; only the tag varies, and it decides which panel
// the rack picks.
Patch panelSound(const std::string& tag = "synth:analog") {
    return vltest::analogSound("env.adsr@1", tag);
}

struct SynthPanelViewTest : vltest::ModelTest {
    FrameTicker ticker{clock_};
    std::unique_ptr<SynthPanelView> panel;

    // Accessibility is installed before the model and view are built; the view is shown at width
    // 420 with the height it asks for at that width, and a failed show is recorded without
    // stopping the test.
    SynthPanelView& show(Patch sound = panelSound(), Synth synth = Synth::analog) {
        installAccessibility();
        makeModelWithoutLibrary(std::move(sound));
        panel = std::make_unique<SynthPanelView>(model(), synth, nullptr, false, ticker);
        EXPECT_TRUE(harness::show(*panel, {420, panel->heightForWidth(420)}));
        return *panel;
    }
    // The panel is dropped in the destructor body, before the ticker member and the base fixture
    // that owns the model are torn down.
    ~SynthPanelViewTest() override { panel.reset(); }
};

TEST_F(SynthPanelViewTest, ADragOnAKnobIsHeardAtOnceAndIsOneUndoStepNamedAfterTheModelAndControl) {
    show();
    KnobView* cutoff = panel->knob(Control::cutoff);
    ASSERT_NE(cutoff, nullptr);
    EXPECT_EQ(cutoff->objectName(), "panel.cutoff");
    const QPoint centre = cutoff->dialRect().center().toPoint();
    // Press at the dial's centre and drag upward by 20 then 40 pixels; the upward move raises the
    // cutoff above the stored 800.
    QTest::mousePress(cutoff, Qt::LeftButton, {}, centre);
    QTest::mouseMove(cutoff, centre - QPoint(0, 20));
    QTest::mouseMove(cutoff, centre - QPoint(0, 40));
    // While the button is held the engine already plays the new value, the same knob widget stays
    // in place and shows it, and nothing is on the undo stack yet.
    const float live = model().presentValue("filter", "cutoff");
    EXPECT_GT(live, 800.0f);
    EXPECT_EQ(panel->knob(Control::cutoff), cutoff); // the knob stays while the sound changes under it
    EXPECT_EQ(cutoff->look().value, live);
    EXPECT_EQ(model().undoManager().undoCount(), 0);
    // Release closes the whole gesture into a single undo step named after the model title and the
    // control title.
    QTest::mouseRelease(cutoff, Qt::LeftButton, {}, centre - QPoint(0, 40));
    EXPECT_EQ(model().undoManager().undoCount(), 1);
    EXPECT_EQ(model().undoManager().undoActionName(), "Analog Cutoff");
    model().undo();
    EXPECT_FLOAT_EQ(model().presentValue("filter", "cutoff"), 800.0f);
    EXPECT_FLOAT_EQ(cutoff->look().value, 800.0f);
}

TEST_F(SynthPanelViewTest, AKeyStepIsOneUndoStepOfItsOwn) {
    show();
    KnobView* resonance = panel->knob(Control::resonance);
    ASSERT_NE(resonance, nullptr);
    resonance->setFocus();
    // A single Up key press with focus commits at once as one undo step, with no press and release
    // around it.
    harness::press(*resonance, Qt::Key_Up);
    EXPECT_EQ(model().undoManager().undoCount(), 1);
    EXPECT_EQ(model().undoManager().undoActionName(), "Analog Resonance");
}

TEST_F(SynthPanelViewTest, OffCellsAppearAtOnceWhenTheFilterIsRemovedElsewhere) {
    show();
    ASSERT_NE(panel->knob(Control::envAmount), nullptr);
    // Removing the filter swaps the three filter knobs for visible off cells in the same panel,
    // and undo brings the cutoff knob back.
    model().removeModule("filter");
    for (const Control control : {Control::cutoff, Control::resonance, Control::envAmount}) {
        EXPECT_EQ(panel->knob(control), nullptr) << control.rawValue();
        auto* off = dynamic_cast<SynthPanelOffCell*>(panel->cell(control));
        ASSERT_NE(off, nullptr) << control.rawValue();
        EXPECT_TRUE(off->isVisible());
    }
    EXPECT_EQ(panel->cell(Control::cutoff)->accessibleName(), "Cutoff, not used by this preset");
    model().undo();
    ASSERT_NE(panel->knob(Control::cutoff), nullptr);
    EXPECT_TRUE(panel->knob(Control::cutoff)->isVisible());
}

TEST_F(SynthPanelViewTest, AssistiveTechnologySeesTheCardItsKnobsAndItsOffCells) {
    show();
    // The tree is text with one line per element; lines nested under the card are indented two
    // spaces, and a dial line ends with its value and unit.
    const QString tree = accessibilityTree(panel.get());
    EXPECT_TRUE(tree.startsWith("Client [synthPanel] \"Analog synth front panel\"\n")) << tree.toStdString();
    EXPECT_TRUE(tree.contains("  Dial [panel.cutoff] \"Cutoff\" = 800 Hz")) << tree.toStdString();
    EXPECT_TRUE(tree.contains("\"Space, not used by this preset\"\n")) << tree.toStdString();
}

TEST_F(SynthPanelViewTest, TheRackShowsTheRegisteredPanelForATaggedSoundAndFollowsItsTag) {
    installAccessibility();
    // Registering adds the panel to the shared card inserts that every rack reads; the
    // registration is removed at the end so later tests see a rack without it.
    SynthPanelView::registerInRack();
    makeModelWithoutLibrary(panelSound("synth:ladder"));
    RackView rack(model(), nullptr, ticker);
    ASSERT_TRUE(harness::show(rack, {440, 900}));
    auto* shown = dynamic_cast<SynthPanelView*>(rack.row("synthPanel"));
    ASSERT_NE(shown, nullptr);
    // The synth:ladder tag picks the ladder panel, with its eight cells, as the rack's first row.
    EXPECT_EQ(shown->synth(), Synth::ladder);
    EXPECT_EQ(shown->cells().size(), 8u);
    EXPECT_EQ(rack.rowOrder().front(), "synthPanel");
    EXPECT_FALSE(harness::save(harness::render(rack), QStringLiteral("synth-panel-in-rack")).isEmpty());
    // Opening a sound with another tag swaps the same row to the drum panel with seven cells.
    model().open(panelSound("synth:drum"));
    shown = dynamic_cast<SynthPanelView*>(rack.row("synthPanel"));
    ASSERT_NE(shown, nullptr);
    EXPECT_EQ(shown->synth(), Synth::drum);
    EXPECT_EQ(shown->cells().size(), 7u);
    CardInserts::shared().remove(InsertKind::synthPanel);
}

TEST_F(SynthPanelViewTest, PicturesAtScaleOneAndTwoAreNotBlank) {
    show();
    model().setSpotlight(Spotlight{"filter", std::string("resonance"), std::nullopt});
    for (const qreal scale : {1.0, 2.0}) {
        const QImage picture = harness::render(*panel, scale);
        EXPECT_FALSE(harness::save(picture, QStringLiteral("synth-panel@%1x").arg(int(scale))).isEmpty());
        // The card's tint behind the header and ink in every row.
        EXPECT_GT(harness::inkCount(picture, QRectF(14, 14, 200, 20), QColor(0, 0, 0, 0)), 100);
        // The row area is compared with the colour sampled at (4, 60), left of the rows, so only
        // knobs and labels count as ink.
        EXPECT_GT(harness::inkCount(picture, QRectF(14, 50, 390, 90), harness::colourAt(picture, {4, 60})), 200);
    }
}

TEST(NewTagTest, IsAYellowCapsuleWithTheWordNew) {
    installAccessibility();
    QWidget row;
    row.setAutoFillBackground(true);
    auto* tag = new NewTag(&row);
    tag->move(10, 8);
    ASSERT_TRUE(harness::show(row, {80, 36}));
    EXPECT_EQ(tag->accessibleName(), "New");
    EXPECT_EQ(tag->size(), tag->sizeHint());
    for (const qreal scale : {1.0, 2.0}) {
        const QImage picture = harness::render(row, scale);
        EXPECT_FALSE(harness::save(picture, QStringLiteral("new-tag@%1x").arg(int(scale))).isEmpty());
        // The pixel 3 in from the tag's left edge at its vertical middle must be the theme's
        // yellow, at both scales.
        const QColor edge = harness::colourAt(picture, QPointF(10 + 3, 8 + tag->height() / 2.0));
        EXPECT_EQ(edge, Theme::yellow()) << edge.name().toStdString();
        EXPECT_GT(harness::inkCount(picture, QRectF(tag->geometry()), Theme::yellow()), 20); // the word
    }
    EXPECT_TRUE(accessibilityTree(&row).contains("\"New\""));
}

} // namespace
} // namespace vl
