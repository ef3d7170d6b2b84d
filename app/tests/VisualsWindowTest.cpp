// The visuals window in an offscreen window over the editing model: the menu of built-ins and its
// title, the Knobs toggle and its panel, and a real drag on a knob as one undo step.
#include "app/visualswindow/VisualsWindow.h"

#include "ModelFixtures.h"
#include "app/rack/KnobView.h"
#include "app/ui/UiHarness.h"
#include "app/visuals/BuiltInShader.h"

#include <QApplication>
#include <QFontMetricsF>
#include <QMenu>
#include <QTest>
#include <QToolButton>

namespace {

using vl::SynthModel;
using vltest::ModelTest;
using vltest::sound;

// The parameters are Size (0 to 1, starting at 0.5) and time (1 to 5, starting at 3). So time
// starts at the middle of its range, which is why its knob reads "50%".
vl::Visual twoKnobs() {
    return vl::Visual(vl::VisualShader{"Glow", "float4 scene() { return 0; }", {{"Size", 0, 1, 0.5f}, {"time", 1, 5, 3}}});
}

using VisualsWindowTest = ModelTest;

// The menu's texts must match BuiltInShader::all() in order. A visual set through the model that
// isn't a built-in still renames the button, so the button follows the model. The first action is
// expected to be Pulse.
TEST_F(VisualsWindowTest, TheMenuListsEveryBuiltInAndChoosingOneIsOneStep) {
    SynthModel& model = makeModel(sound("mine", "Mine"));
    vl::VisualsWindow window(model);
    ASSERT_TRUE(vl::harness::show(window, {720, 480}));
    EXPECT_EQ(window.visualMenuButton().toolTip(), "Choose the visual");
    EXPECT_TRUE(window.visualMenuButton().text().startsWith("Pulse"));
    QStringList names, builtIns;
    for (QAction* item : window.visualMenu().actions()) names << item->text();
    for (const vl::BuiltInShader& builtIn : vl::BuiltInShader::all()) builtIns << QString::fromStdString(builtIn.shader.name);
    EXPECT_EQ(names, builtIns);
    model.setVisual(twoKnobs(), "Choose visual");
    EXPECT_TRUE(window.visualMenuButton().text().startsWith("Glow"));
    window.visualMenu().actions()[0]->trigger();
    EXPECT_EQ(model.undoManager().undoActionName().toStdString(), "Visual “Pulse”");
    EXPECT_TRUE(window.visualMenuButton().text().startsWith("Pulse"));
    EXPECT_FALSE(window.knobsPanel().isVisible()) << "the knobs start hidden";
}

TEST_F(VisualsWindowTest, AKnobDragIsOneUndoStepAndADragThatEndsWhereItBeganIsNone) {
    SynthModel& model = makeModel(sound("mine", "Mine"));
    model.setVisual(twoKnobs(), "Choose visual");
    vl::VisualsWindow window(model);
    ASSERT_TRUE(vl::harness::show(window, {720, 480}));
    window.knobsToggle().click();
    ASSERT_TRUE(window.knobsPanel().isVisible());
    ASSERT_EQ(window.knobs().size(), 2u);
    vl::KnobView& time = *window.knobs()[1];
    EXPECT_EQ(time.look().title, "time");
    EXPECT_EQ(time.look().valueLine(), "50%");
    // Counting from here leaves out any undo steps made by makeModel and setVisual.
    const int steps = model.undoManager().undoCount();

    const QPointF from = time.dialRect().center();
    // Going from 3 to 4 of the 1 to 5 range is a quarter, which reads 75%. So under this drag, 45
    // pixels is a quarter of the knob's travel.
    vl::harness::drag(time, from, from + QPointF(0, -45), 6); // a quarter of the travel up
    EXPECT_EQ(model.undoManager().undoCount(), steps + 1);
    EXPECT_EQ(model.undoManager().undoActionName().toStdString(), "Visual time");
    EXPECT_NEAR(model.visual().values()[1], 4, 1e-4);
    EXPECT_EQ(time.look().valueLine(), "75%");
    vl::harness::save(vl::harness::render(window, 2), "visuals-knobs");

    // Each of these two drags ends at a value different from where it began, so each one is its
    // own undo step. That makes three steps in all since the count was taken.
    vl::harness::drag(time, from, from + QPointF(0, -30), 4);
    vl::harness::drag(time, from, from + QPointF(0, 30), 4);
    EXPECT_EQ(model.undoManager().undoCount(), steps + 3);
    const int before = model.undoManager().undoCount();
    vl::KnobView& size = *window.knobs()[0];
    const QPointF centre = size.dialRect().center();
    // The value moves during the drag but is back where it began at release, so no undo step may
    // be recorded.
    QTest::mousePress(&size, Qt::LeftButton, {}, centre.toPoint());
    QTest::mouseMove(&size, (centre + QPointF(0, -20)).toPoint());
    QTest::mouseMove(&size, centre.toPoint());
    QTest::mouseRelease(&size, Qt::LeftButton, {}, centre.toPoint());
    EXPECT_EQ(model.undoManager().undoCount(), before) << "a drag that changed nothing";
}

// With no parameters, the panel's whole size, 24 × 24, is its padding. Setting another visual
// while the window is open rebuilds the knobs without toggling the panel again.
TEST_F(VisualsWindowTest, AShaderWithoutParametersShowsThePaddingAlone) {
    SynthModel& model = makeModel(sound("mine", "Mine"));
    model.setVisual(vl::Visual(vl::VisualShader{"Bare", "float4 scene() { return 0; }", {}}), "Choose visual");
    vl::VisualsWindow window(model);
    ASSERT_TRUE(vl::harness::show(window, {720, 480}));
    window.knobsToggle().click();
    EXPECT_TRUE(window.knobs().empty());
    EXPECT_EQ(window.knobsPanel().size(), QSize(24, 24));
    // Another sound's visual brings its knobs at once.
    model.setVisual(twoKnobs(), "Choose visual");
    EXPECT_EQ(window.knobs().size(), 2u);
}

// The window at the visuals scene's size (540 × 960), at its own default (720 × 480) and at the
// scene's minimum (320 × 480): every knob's title is drawn whole and every knob is inside the window.
TEST_F(VisualsWindowTest, EveryKnobTitleShowsWholeInsideTheWindowFromItsDefaultSizeToItsSmallest) {
    SynthModel& model = makeModel(sound("mine", "Mine"));
    const vl::Visual longNames(vl::VisualShader{
        "Long",
        "float4 scene() { return 0; }",
        {{"Brightness threshold", 0, 1, 0.5f}, {"Swirl", 0, 1, 0.5f}, {"Ring speed", 0, 1, 0.5f}}});
    const QFontMetricsF titleMetrics(vl::KnobView::titleFont());
    // Each visual gets a new window built after setVisual, so its knobs come from that visual
    // alone.
    for (const vl::Visual& visual : {vl::BuiltInShader::all().front().visual(), longNames}) {
        model.setVisual(visual, "Choose visual");
        vl::VisualsWindow window(model);
        ASSERT_TRUE(vl::harness::show(window, {720, 480}));
        window.knobsToggle().click();
        ASSERT_EQ(window.knobs().size(), visual.shader().params.size());
        for (const QSize size : {QSize(540, 960), QSize(720, 480), QSize(320, 480)}) {
            window.resize(size);
            // Processing events lets the layout take the new size before anything is measured.
            QApplication::processEvents();
            const QString where = QStringLiteral("%1 at %2×%3")
                                      .arg(QString::fromStdString(visual.shader().name))
                                      .arg(size.width())
                                      .arg(size.height());
            for (const vl::KnobView* knob : window.knobs()) {
                const QString title = QString::fromStdString(knob->look().title.str());
                EXPECT_LE(titleMetrics.horizontalAdvance(title), knob->width())
                    << qPrintable(where) << ": " << qPrintable(title);
                // The knob's top-left corner is mapped into window coordinates, so the check
                // covers knobs nested inside the panel.
                const QRect inWindow(knob->mapTo(&window, QPoint(0, 0)), knob->size());
                EXPECT_TRUE(window.rect().contains(inWindow))
                    << qPrintable(where) << ": " << qPrintable(title) << " at x " << inWindow.x() << "–"
                    << inWindow.right();
            }
            // The panel's top must stay at or below 44, which the failure message calls reaching
            // the toolbar.
            EXPECT_GE(window.knobsPanel().geometry().top(), 44)
                << qPrintable(where) << ": the panel reaches the toolbar";
            vl::harness::save(vl::harness::render(window, 2),
                              QStringLiteral("visuals-knobs-%1-%2x%3")
                                  .arg(QString::fromStdString(visual.shader().name))
                                  .arg(size.width())
                                  .arg(size.height()));
        }
    }
}

} // namespace
