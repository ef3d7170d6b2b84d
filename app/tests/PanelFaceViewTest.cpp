// The face of a module of your own on screen, over a real editing model on the null output: drawn
// offscreen (pictures saved for review), its knobs and switches played with Qt Test, each gesture one
// undo step, and the rack showing the face on the module's card.
#include "FaceViewFixtures.h"
#include "ModelFixtures.h"
#include "app/rack/CardInserts.h"
#include "app/rack/FacePictures.h"
#include "app/rack/PanelFaceView.h"
#include "app/rack/PanelKnob.h"
#include "app/rack/RackView.h"
#include "app/ui/Accessibility.h"
#include "app/ui/FaceLook.h"
#include "app/ui/UiHarness.h"

#include <QTest>
#include <gtest/gtest.h>

#include <algorithm>

namespace vl {
namespace {

using Drawn = FaceItem::Kind;

struct PanelFaceViewTest : vltest::ModelTest {
    // Built from the base fixture's clock and handed to every view a test makes. Because it is
    // declared before the face, it outlives the face when members are destroyed.
    FrameTicker ticker{clock_};
    std::unique_ptr<PanelFaceView> face;

    // Rebuilds the model without a library from the given patch (the gallery sound when none is
    // given) and replaces any earlier face with one over the "bass" module. A face that cannot be
    // shown records a non-fatal failure, so the test still runs on.
    PanelFaceView& show(Patch sound = vltest::faceGallerySound()) {
        makeModelWithoutLibrary(std::move(sound));
        face = std::make_unique<PanelFaceView>(model(), "bass", nullptr, ticker);
        EXPECT_TRUE(harness::show(*face));
        return *face;
    }
    // Drops the face in the destructor body, while the model it reads and the ticker it was built
    // with are still alive.
    ~PanelFaceViewTest() override { face.reset(); }

    // Linear search of the face's drawn items that returns the first item with both this view name
    // and this kind, or null. A test that dereferences the result without checking presumes the
    // gallery face draws that item.
    const FaceItem* item(const std::string& view, Drawn kind) const {
        for (const FaceItem& drawn : face->items())
            if (drawn.view == view && drawn.kind == kind) return &drawn;
        return nullptr;
    }
    // When the face has no knob of that id, the failure message names the view.
    PanelKnob& knob(const std::string& view) {
        PanelKnob* found = face->knob(view);
        EXPECT_NE(found, nullptr) << view;
        return *found;
    }
    // Reads the filter's cutoff through the model. It gives -1 when the setting is absent, a value
    // no test expects.
    float cutoff() { return model().patch().paramValue("bass/filter", "cutoff").value_or(-1); }
    // The name of the action that an undo would revert next, so each test can check how a gesture
    // was labelled.
    std::string undoName() { return model().undoManager().undoActionName().toStdString(); }
    int undoCount() { return model().undoManager().undoCount(); }
};

TEST_F(PanelFaceViewTest, TheGalleryFaceDrawsEveryKindWithItsModifiers) {
    installAccessibility();
    show();
    face->setFocus(); // no control's focus ring in the pictures
    // Rendered at scale 1, so the colours sampled below are at the same point coordinates as the
    // items' rects.
    const QImage picture = harness::render(*face, 1);
    EXPECT_FALSE(harness::save(picture, "face-gallery").isEmpty());
    EXPECT_FALSE(harness::save(harness::render(*face, 2), "face-gallery@2x").isEmpty());

    // Padding before the blue lies inside it; blue before padding leaves 8 points of the panel around.
    const FaceItem* inside = item("inside", Drawn::fill);
    // "outside" has a fill and a text item, and their rects are compared below.
    const FaceItem* outside = item("outside", Drawn::fill);
    const FaceItem* outsideText = item("outside", Drawn::text);
    ASSERT_TRUE(inside && outside && outsideText);
    // Samples 2 points in from the fill's top-left corner, safely inside the blue.
    EXPECT_EQ(harness::colourAt(picture, inside->rect.topLeft() + QPointF(2, 2)), faceColor("blue"));
    EXPECT_EQ(outside->rect, outsideText->rect);
    // The blue covers exactly the text's rect. So 4 points to its left, inside the 8-point
    // padding, is panel colour.
    EXPECT_NE(harness::colourAt(picture, outside->rect.topLeft() - QPointF(4, 0)), faceColor("blue"));
    // The "clear" view is still drawn as a fill, but with zero alpha.
    EXPECT_EQ(item("clear", Drawn::fill)->colour.alpha(), 0);

    // A slider is a kind this face does not draw, so it appears as text naming the view.
    EXPECT_EQ(item("slider", Drawn::text)->text, "slider (needs a newer Vellora)");
    // A picture that has not loaded still takes its 160 by 52 point rect.
    EXPECT_TRUE(item("photo", Drawn::picture)->picture.empty()) << "the placeholder";
    EXPECT_EQ(item("photo", Drawn::picture)->rect.size(), QSizeF(160, 52));
    EXPECT_GE(item("gap", Drawn::spacer)->rect.width(), 40);
    // The ZStack aligned "leading" still centres its text on the block.
    EXPECT_EQ(item("centred", Drawn::text)->rect.center(), item("block", Drawn::fill)->rect.center());
    ASSERT_NE(item("face", Drawn::backgroundPicture), nullptr);

    // Dial sizes follow from the picture: 58 for the stock dial, 64 for a strip given no size, and
    // a strip's own size when one is set (48 for depth).
    EXPECT_EQ(knob("drive").look().dial, 58) << "the stock dial, whatever the size says";
    EXPECT_FALSE(knob("drive").look().strip);
    EXPECT_EQ(knob("tone").look().dial, 64) << "a strip without a size";
    EXPECT_EQ(knob("depth").look().dial, 48);
    ASSERT_NE(face->switchView("mode"), nullptr);
    // The mode switch has four states. The click test below relies on this.
    EXPECT_EQ(face->switchView("mode")->state().states, 4);
    // Assistive technology reads the texts and the controls, not the pictures.
    const QString tree = accessibilityTree(face.get());
    // Entries read as role, identifier in brackets, quoted name, then "= value". Identifiers are
    // "panel.", the module, a dot and the view id.
    EXPECT_TRUE(tree.contains("StaticText [panel.bass.title] \"Bass\"")) << tree.toStdString();
    EXPECT_TRUE(tree.contains("Dial [panel.bass.tone] \"Tone\" = 15%")) << tree.toStdString();
    EXPECT_FALSE(tree.contains("photo")) << tree.toStdString();
    // Every control lies where the layout put it.
    for (const std::string id : {"drive", "tone", "depth"})
        EXPECT_EQ(QRectF(knob(id).geometry()), item(id, Drawn::knob)->rect.toAlignedRect()) << id;
}

TEST_F(PanelFaceViewTest, ADragOnAFaceKnobIsOneUndoStepAndReachesTheEndOfItsTravel) {
    show();
    PanelKnob& drive = knob("drive");
    // Captured before the drag to prove two things: the redraws during the drag reuse the same
    // strip object, and they leave the unmoved tone knob unpainted.
    const PanelImage* toneStrip = knob("tone").look().strip.get();
    const int tonePaints = knob("tone").paintCount();
    const int before = undoCount();
    const QPointF centre = drive.dialRect().center();
    // 220 points up in 11 moves is more than the full travel. The cutoff stops at its maximum of
    // 2000, where the shown position is 1.
    harness::drag(drive, centre, centre - QPointF(0, 220), 11);
    // Lets any queued redraws run before the checks.
    QCoreApplication::processEvents();
    EXPECT_EQ(knob("tone").look().strip.get(), toneStrip) << "the redraws keep the strip: no picture is copied";
    EXPECT_EQ(knob("tone").paintCount(), tonePaints) << "a knob whose setting did not move is not repainted";
    EXPECT_FLOAT_EQ(cutoff(), 2000);
    // All 11 moves of the drag make one undo entry. Its name joins the module title and the knob
    // title.
    EXPECT_EQ(undoCount(), before + 1);
    EXPECT_EQ(undoName(), "Bass Drive");
    EXPECT_EQ(face->knob("drive"), &drive) << "the knob is kept through the redraws of its own turn";
    EXPECT_FLOAT_EQ(drive.look().value, 2000);
    EXPECT_DOUBLE_EQ(drive.look().shownPosition(), 1);
    // Undo brings back the 800 the drag started from. The knob shows it with no event processing
    // in between.
    model().undoManager().undo();
    EXPECT_FLOAT_EQ(cutoff(), 800);
    EXPECT_FLOAT_EQ(drive.look().value, 800) << "an undo shows at once";
}

TEST_F(PanelFaceViewTest, AClickWrapsASwitchAsOneUndoStepNamedByItsTitle) {
    Patch sound = vltest::faceGallerySound();
    // A stored value of 1.0 on a four-state switch selects the last state, index 3, as checked
    // below. The "on" switch starts from 1.0 as well.
    sound.nodes.back().editGroup()->panel->modifyView("mode", [](PanelView& mode) { mode.value = 1.0f; });
    sound.nodes.back().editGroup()->panel->modifyView("on", [](PanelView& on) { on.value = 1.0f; });
    show(sound);
    PanelSwitchView* mode = face->switchView("mode");
    PanelSwitchView* on = face->switchView("on");
    ASSERT_TRUE(mode && on);
    EXPECT_EQ(mode->state().index, 3);
    const int before = undoCount();
    // Increment at the last state neither wraps nor adds an undo step.
    mode->increment();
    EXPECT_EQ(undoCount(), before) << "the assistive increment stops at the last state";
    // A click wraps from index 3 back to index 0. The switch is fetched from the face again to
    // read its state.
    harness::click(*mode, mode->controlRect().center());
    EXPECT_EQ(face->switchView("mode")->state().index, 0) << "a click wraps to the first state";
    EXPECT_EQ(undoCount(), before + 1);
    // A switch's undo name is its title alone, with no module prefix, unlike a knob's.
    EXPECT_EQ(undoName(), "Mode");
    EXPECT_EQ(on->state().stateText, "On");
    harness::click(*on, on->controlRect().center());
    EXPECT_EQ(on->state().stateText, "Off");
    // The undo is named by the switch's title, "Sync", not by its view id "on".
    EXPECT_EQ(undoName(), "Sync");
}

TEST_F(PanelFaceViewTest, TheAssistiveIncrementOfAFaceKnobIsOneStepOfAOneTwentiethOfItsTravel) {
    installAccessibility();
    show();
    PanelKnob& drive = knob("drive");
    const double start = drive.look().shownPosition();
    const int before = undoCount();
    const QString tree = accessibilityTree(&drive);
    // The tree entry lists the knob's assistive actions after its value.
    EXPECT_TRUE(tree.startsWith("Dial [panel.bass.drive] \"Drive\" = 800 Hz {Increase, Decrease}")) << tree.toStdString();
    // One Increase is a single undo step that moves the shown position by a twentieth of the
    // travel: 0.05, within 0.002.
    drive.triggerAccessibleAction("Increase");
    EXPECT_EQ(undoCount(), before + 1);
    EXPECT_EQ(undoName(), "Bass Drive");
    EXPECT_NEAR(drive.look().shownPosition(), start + 0.05, 0.002);
    EXPECT_GT(cutoff(), 800);
}

TEST_F(PanelFaceViewTest, AKnobWhoseTargetIsGoneTurnsItsOwnAmount) {
    Patch sound = vltest::faceGallerySound();
    sound.nodes.back().editGroup()->panel->modifyView("drive", [](PanelView& drive) {
        // No "gone" module exists in the patch, so the knob has no setting to drive and falls back
        // to its own stored amount of 0.25.
        drive.targets = std::vector<MacroTarget>{{"gone", "cutoff", 0, 1}};
        drive.value = 0.25f;
    });
    show(sound);
    PanelKnob& drive = knob("drive");
    EXPECT_FALSE(drive.state().settingMode);
    EXPECT_EQ(drive.look().scale.param.name, "amount");
    EXPECT_FLOAT_EQ(drive.look().value, 0.25f);
    // 200 points up takes the amount to the top of its range. The 1.0 is stored on the face
    // control itself.
    harness::drag(drive, drive.dialRect().center(), drive.dialRect().center() - QPointF(0, 200), 10);
    EXPECT_FLOAT_EQ(float(*model().faceControl("bass", "drive")->value), 1.0f);
    EXPECT_EQ(undoName(), "Bass Drive");
}

TEST_F(PanelFaceViewTest, TheRackShowsAModuleOfYourOwnByItsFace) {
    // The card registration is shared. The test removes it again at its end.
    registerPanelFaceCards();
    makeModelWithoutLibrary(vltest::faceGallerySound());
    RackView rack(model(), nullptr, ticker);
    ASSERT_TRUE(harness::show(rack, {480, 900}));
    // Scrolls to the bass row and processes events, so its card and face widget exist before the
    // lookup by object name.
    rack.scrollToRow({"bass", false, false});
    QCoreApplication::processEvents();
    auto* shown = rack.findChild<PanelFaceView*>("face.bass");
    ASSERT_NE(shown, nullptr);
    EXPECT_TRUE(shown->hasFace());
    EXPECT_FALSE(harness::save(harness::render(rack, 2), "rack-face").isEmpty());

    // A view added to the face makes the card taller at once.
    QWidget* card = shown->parentWidget();
    const int before = card->height();
    FaceViewRequest more;
    more.kind = PanelView::Kind::text;
    more.text = "One more line";
    model().addFaceView("bass", more);
    for (int i = 0; i < 3; ++i) QCoreApplication::processEvents();
    // The same face widget is found after the change, so the card was resized rather than rebuilt.
    EXPECT_EQ(rack.findChild<PanelFaceView*>("face.bass"), shown) << "the card is kept";
    EXPECT_GT(card->height(), before);
    EXPECT_GE(shown->height(), shown->sizeHint().height());
    // Removes the module-of-your-own insert from the shared registry, so later tests do not see
    // face cards.
    CardInserts::shared().remove(InsertKind::moduleOfYourOwn);
}

} // namespace
} // namespace vl

namespace vl {
namespace {

// What a face knob shows and reports, worked out from a real editing model without a widget.
struct PanelKnobStateTest : vltest::ModelTest {};

TEST_F(PanelKnobStateTest, ModesTitlesDialsAndFacePositions) {
    Patch sound = vltest::faceGallerySound();
    // The tone view's picture id from the gallery sound, so the strip rows refer to a picture the
    // model really has.
    const std::string stripID = *sound.nodes.back().group()->panel->view("tone")->image;
    makeModelWithoutLibrary(sound);
    struct Row {
        const char* name;
        std::vector<MacroTarget> targets;
        std::optional<std::string> title;
        std::optional<std::string> picture;
        std::optional<float> size;
        bool settingMode;
        const char* valueLine;
        double dial;
        // Each pair checks facePosition at a value: clamped to 0…1, and reversed when the target
        // runs from a high setting to a low one.
        std::vector<std::pair<float, float>> positions; // a value reported → its face position
    };
    const std::vector<Row> rows = {
        {"a cutoff from 200 to 2000 shows the cutoff in hertz", {{"filter", "cutoff", 200, 2000}}, "Drive", {}, {}, true,
         "800 Hz", 58, {{2000, 1}, {200, 0}, {5000, 1}, {50, 0}}},
        {"from above to turns the setting down", {{"filter", "cutoff", 2000, 200}}, "Drive", {}, {}, true, "800 Hz", 58,
         {{2000, 0}, {200, 1}}},
        {"two targets turn an amount", {{"filter", "cutoff", 200, 2000}, {"lfo", "depth", 0, 1}}, {}, {}, {}, false, "0%",
         58, {{0.25f, 0.25f}, {1.5f, 1}}},
        {"a target whose module is gone turns an amount", {{"gone", "cutoff", 200, 2000}}, {}, {}, {}, false, "0%", 58,
         {{0.5f, 0.5f}}},
        {"a strip without a size is 64 points", {{"filter", "cutoff", 200, 2000}}, {}, stripID, {}, true, "800 Hz", 64, {}},
        {"a strip with a size takes it", {{"filter", "cutoff", 200, 2000}}, {}, stripID, 48.0f, true, "800 Hz", 48, {}},
        {"a missing picture is the stock dial whatever the size", {{"filter", "cutoff", 200, 2000}}, {}, "gone", 90.0f,
         true, "800 Hz", 58, {}},
    };
    for (const Row& row : rows) {
        // A knob view "k" on the bass module, built from the row's targets and title.
        PanelView view = vltest::faceControl("k", PanelView::Kind::knob, row.targets, row.title);
        view.image = row.picture;
        // The size is set only when the row gives one, which keeps the strip's 64-point fallback
        // testable.
        if (row.size) view.size = *row.size;
        // Worked out from the model and the view alone, with no widget.
        const PanelKnobState state = PanelKnobState::of(model(), "bass", view);
        EXPECT_EQ(state.settingMode, row.settingMode) << row.name;
        EXPECT_EQ(state.look.valueLine(), row.valueLine) << row.name;
        EXPECT_EQ(state.look.dial, row.dial) << row.name;
        // Without a title the knob is called "Knob", and its undo name prefixes the module title:
        // "Bass Knob".
        EXPECT_EQ(std::string(state.look.title.view()), row.title.value_or("Knob")) << row.name;
        EXPECT_EQ(state.turnName, "Bass " + row.title.value_or("Knob")) << row.name;
        EXPECT_EQ(state.identifier, "panel.bass.k") << row.name;
        EXPECT_FALSE(state.look.defaultValue) << row.name;
        for (const auto& [value, position] : row.positions)
            EXPECT_NEAR(state.facePosition(value), position, 1e-5) << row.name << " at " << value;
    }
}

} // namespace
} // namespace vl
