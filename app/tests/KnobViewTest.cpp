/*
 * Drives a knob widget and panel switch views with synthetic mouse, key and accessibility input,
 * then checks the callbacks they fire, the accessibility text they expose and pixels sampled from
 * rendered screenshots. KnobWindow hosts one knob and records its begin, change, end and adjust
 * callbacks in order, writing each change back into the look as the knob's owner would. strip()
 * builds PNG picture strips, and FakeStepper stands in for the stepper that switches call,
 * wrapping their value round. Delays and animations advance only when a test moves the manual
 * clock.
 */
#include "RackFixtures.h"
#include "app/rack/FacePictures.h"
#include "app/rack/KnobView.h"
#include "app/rack/ModuleTint.h"
#include "app/ui/Accessibility.h"
#include "app/ui/Theme.h"
#include "app/ui/UiHarness.h"

#include <QApplication>
#include <QBuffer>
#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QTest>
#include <gtest/gtest.h>

namespace vl {
namespace {

using namespace std::chrono_literals;

// A filter's cutoff, 20 Hz to 20 kHz, at 440 Hz.
KnobLook cutoffLook(float value = 440) {
    KnobLook look;
    look.title = "Cutoff";
    look.scale = vltest::cutoffScale();
    look.value = value;
    // The tint is looked up from the module type string, so each call gives the same colour; the
    // screenshot test compares pixels against the tint of a fresh cutoffLook().
    look.tint = moduleTint("filter.svf@1");
    return look;
}

using vltest::mixLook;

// A knob in a window on a manual clock that records its callbacks and passes values back as its
// caller would.
struct KnobWindow {
    // The ticker is built on this clock and the knob on the ticker, so the Return-key delay and
    // the focus animation move only when a test calls advance.
    ManualClock clock;
    FrameTicker ticker{clock};
    QWidget window;
    // Declared after window and ticker because its initialiser uses both; the window, as its Qt
    // parent, deletes it.
    KnobView* knob = new KnobView(&window, ticker);
    // Callback names in the order they fired, so a test can check that begin comes first and end
    // last, and that a click or reset adds nothing else.
    std::vector<std::string> calls;
    // Values passed to onChange (drag steps) and to onAdjust (keys, resets, typed values,
    // accessible actions), each in arrival order.
    std::vector<float> changes, adjusts;

    explicit KnobWindow(KnobLook look) {
        window.setObjectName("window");
        knob->setObjectName("knob.f.cutoff");
        knob->setLook(std::move(look));
        // With x 20 and width 100 in the 140-wide window shown below, 20 stay free on each side;
        // at y 10 in a window 20 taller than the knob, 10 remain below.
        knob->setGeometry(20, 10, 100, KnobView::heightFor(58));
        knob->onBegin = [this] { calls.push_back("begin"); };
        // Each reported value is stored back into the look, as the knob's owner would, so the knob
        // shows the dragged value while the drag goes on.
        knob->onChange = [this](float value) {
            calls.push_back("change");
            changes.push_back(value);
            KnobLook next = knob->look();
            next.value = value;
            knob->setLook(next);
        };
        knob->onEnd = [this] { calls.push_back("end"); };
        // Adjustments are recorded but never written back, so the look keeps its starting value;
        // the key test relies on this when Left steps down from 0.5 rather than from 0.55.
        knob->onAdjust = [this](float value) {
            calls.push_back("adjust");
            adjusts.push_back(value);
        };
        EXPECT_TRUE(harness::show(window, {140, KnobView::heightFor(58) + 20}));
    }
    // The dial's centre rather than the widget's, since the title is drawn below the dial.
    QPointF centre() const { return knob->dialRect().center(); }
    // A pointer move with the buttons and keys given, as the window system sends it.
    void move(QPointF at, Qt::KeyboardModifiers modifiers = {}) {
        // No button changes but the left one is held, which is how a drag step arrives; the global
        // position comes from the knob's own mapping.
        QMouseEvent event(QEvent::MouseMove, at, knob->mapToGlobal(at), Qt::NoButton, Qt::LeftButton, modifiers);
        // sendEvent delivers synchronously, so every callback the move triggers has been recorded
        // by the time move returns.
        QApplication::sendEvent(knob, &event);
    }
};

TEST(KnobView, AVerticalDragTurnsItAndReportsBeginChangesAndEnd) {
    KnobWindow w(mixLook(0));
    harness::drag(*w.knob, w.centre(), w.centre() - QPointF(0, 90), 9);
    EXPECT_EQ(w.calls.front(), "begin");
    EXPECT_EQ(w.calls.back(), "end");
    EXPECT_EQ(std::count(w.calls.begin(), w.calls.end(), "begin"), 1);
    ASSERT_FALSE(w.changes.empty());
    // 90 points up from 0 gives 0.5, so at normal speed the whole 0–1 range spans 180 points of
    // vertical travel.
    EXPECT_NEAR(w.changes.back(), 0.5, 1e-6);
    // Moving only upward may only raise the value, so the reported steps must never go down.
    EXPECT_TRUE(std::is_sorted(w.changes.begin(), w.changes.end()));
    EXPECT_FALSE(w.knob->drag().isDragging());
}

// A drag whose release never arrived (the grab was lost) still ends, at the next press, so its change
// becomes a step.
TEST(KnobView, ADragWhoseReleaseWasLostEndsAtTheNextPress) {
    KnobWindow w(mixLook(0));
    // Five moves of 10 points up after a press, with no release between them, leave the drag open.
    QTest::mousePress(w.knob, Qt::LeftButton, {}, w.centre().toPoint());
    for (int step = 1; step <= 5; ++step) w.move(w.centre() - QPointF(0, 10.0 * step));
    ASSERT_TRUE(w.knob->drag().isDragging());
    // A new press on a knob that still counts itself as dragging closes the old drag first,
    // reporting its single end.
    QTest::mousePress(w.knob, Qt::LeftButton, {}, w.centre().toPoint());
    EXPECT_EQ(w.calls.back(), "end");
    EXPECT_EQ(std::count(w.calls.begin(), w.calls.end(), "end"), 1);
    EXPECT_FALSE(w.knob->drag().isDragging());
    // This release belongs to the second press, which never moved, so together they make a click.
    QTest::mouseRelease(w.knob, Qt::LeftButton, {}, w.centre().toPoint());
    EXPECT_EQ(std::count(w.calls.begin(), w.calls.end(), "end"), 1) << "a click ends nothing more";
}

TEST(KnobView, AClickIsNoDragAndADoubleClickResetsOnlyWithADefault) {
    KnobWindow w(mixLook(0.3f));
    harness::click(*w.knob, w.centre());
    harness::doubleClick(*w.knob, w.centre());
    // Neither the plain click nor the double-click without a default value reports anything.
    EXPECT_TRUE(w.calls.empty());
    KnobLook withDefault = mixLook(0.3f);
    withDefault.defaultValue = 0.7f;
    w.knob->setLook(withDefault);
    harness::doubleClick(*w.knob, w.centre());
    // A reset is one adjust carrying the default value, with no begin, change or end around it.
    EXPECT_EQ(w.calls, std::vector<std::string>{"adjust"});
    EXPECT_EQ(w.adjusts, std::vector<float>{0.7f});
}

TEST(KnobView, TheFineKeySaysFineInTheTintWhileTheDragLasts) {
    KnobWindow w(mixLook(0));
    QTest::mousePress(w.knob, Qt::LeftButton, {}, w.centre().toPoint());
    // Shift is held from the first move. The moves reach 90 and then 180 points up, and the result
    // is 0.1; since 90 unmodified points gave 0.5, fine turning moves a tenth as far, so the full
    // range would take 1800 points.
    w.move(w.centre() - QPointF(0, 90), Qt::ShiftModifier);
    w.move(w.centre() - QPointF(0, 180), Qt::ShiftModifier);
    EXPECT_NEAR(w.changes.back(), 0.1, 1e-6);
    EXPECT_TRUE(w.knob->drag().fine());
    const QImage fine = harness::render(*w.knob, 2);
    harness::save(fine, "knob-fine");
    // The title's band: 14 tall, starting 6 below the dial's bottom edge, across the whole knob.
    const QRectF title(0, w.knob->dialRect().bottom() + 6, w.knob->width(), 14);
    // More than 20 pixels of ink against the window background in that band show that a title was
    // drawn there.
    EXPECT_GT(harness::inkCount(fine, title, Theme::windowBackground(), 40), 20);
    // The title's ink is the tint, not the primary text.
    bool tinted = false;
    // Scans the band for any pixel within 30 of the tint on every channel, stopping at the first
    // one found.
    for (int y = int(title.top()); y < int(title.bottom()) && !tinted; ++y)
        for (int x = 0; x < w.knob->width() && !tinted; ++x) {
            const QColor c = harness::colourAt(fine, {x + 0.25, y + 0.25});
            tinted = std::abs(c.red() - w.knob->look().tint.red()) < 30 &&
                     std::abs(c.green() - w.knob->look().tint.green()) < 30 &&
                     std::abs(c.blue() - w.knob->look().tint.blue()) < 30;
        }
    EXPECT_TRUE(tinted);
    // Releasing ends the drag and fine mode with it, although no Shift release was ever sent.
    QTest::mouseRelease(w.knob, Qt::LeftButton, {}, w.centre().toPoint());
    EXPECT_FALSE(w.knob->drag().fine());
}

TEST(KnobView, ArrowKeysStepAndReturnAsksForATypedValueAfterTheMenusDelay) {
    KnobWindow w(mixLook(0.5f));
    std::vector<KnobEntry> asked;
    w.knob->askValue = [&](KnobEntry entry) { asked.push_back(std::move(entry)); };
    w.knob->setFocus();
    // Up steps 0.5 to 0.55; because onAdjust does not write back, Left steps from 0.5 again to
    // 0.45, so each step is 0.05.
    harness::press(*w.knob, Qt::Key_Up);
    harness::press(*w.knob, Qt::Key_Left);
    EXPECT_EQ(w.adjusts, (std::vector<float>{0.55f, 0.45f}));
    harness::press(*w.knob, Qt::Key_Return);
    // At 340 ms nothing has been asked yet; the next 10 ms reach the delay and the question
    // arrives.
    w.clock.advance(340ms);
    EXPECT_TRUE(asked.empty());
    w.clock.advance(10ms);
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].title, "Mix");
    // The entry carries the look's value, still 0.5 because the key steps were never written back.
    EXPECT_FLOAT_EQ(asked[0].current, 0.5f);
    // A typed value goes out through onAdjust like any other adjustment.
    asked[0].apply(0.25f);
    EXPECT_EQ(w.adjusts.back(), 0.25f);
}

TEST(KnobView, AssistiveTechnologySeesOneAdjustableDial) {
    installAccessibility();
    KnobLook look = cutoffLook();
    look.defaultValue = 1000;
    KnobWindow w(look);
    // One Dial node: object name, title, the value formatted with its unit, then its actions, with
    // the reset naming the default in the same format (1000 becomes 1.0 kHz).
    EXPECT_EQ(accessibilityTree(w.knob).toStdString(),
              "Dial [knob.f.cutoff] \"Cutoff\" = 440 Hz {Increase, Decrease, Reset to 1.0 kHz}\n");
    // Any askValue handler, even one that does nothing, adds the Type a value action, placed
    // before the reset.
    w.knob->askValue = [](KnobEntry) {};
    EXPECT_TRUE(accessibilityTree(w.knob).contains("{Increase, Decrease, Type a value, Reset to 1.0 kHz}"));
    w.knob->triggerAccessibleAction("Reset to 1.0 kHz");
    w.knob->triggerAccessibleAction("Increase");
    ASSERT_EQ(w.adjusts.size(), 2u);
    // Actions report in the order they are triggered, so the reset comes first with the default of
    // 1000.
    EXPECT_EQ(w.adjusts[0], 1000.0f);
    look.idle = "BBD";
    w.knob->setLook(look);
    // An idle reason is appended after the value, in lower case.
    EXPECT_TRUE(accessibilityTree(w.knob).contains("= 440 Hz, not used: bbd"));
}

// A picture strip of `frames` frames, each filled with a brighter gray, as PNG bytes.
PanelImage strip(int frames, int side = 64) {
    // Frames are stacked top to bottom, each side by side square. The ellipse's red channel runs
    // from 80 in the first frame to 250 in the last; with 5 frames, integer division gives 80,
    // 122, 165, 207, 250. std::max keeps a one-frame strip from dividing by zero and leaves its
    // red at 80.
    QImage picture(side, side * frames, QImage::Format_ARGB32);
    QPainter painter(&picture);
    for (int i = 0; i < frames; ++i) {
        painter.fillRect(0, i * side, side, side, QColor(40, 40, 60));
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setBrush(QColor(80 + 170 * i / std::max(1, frames - 1), 140, 230));
        painter.setPen(Qt::NoPen);
        painter.drawEllipse(QRectF(6, i * side + 6, side - 12, side - 12));
    }
    painter.end();
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    // The picture is encoded as PNG into the in-memory byte array, which becomes the image's data.
    picture.save(&buffer, "PNG");
    PanelImage image;
    // The id is how a view names the strip: strip(3) becomes strip3, the name the face test refers
    // to.
    image.id = "strip" + std::to_string(frames);
    image.data = std::vector<std::uint8_t>(bytes.begin(), bytes.end());
    image.width = side;
    image.height = side * frames;
    image.frames = frames;
    return image;
}

// Knobs side by side, as a card's row shows them: the drawn dial at three values, a strip frame and
// an idle knob, one of them spotlit, one focused.
TEST(KnobView, ScreenshotsOfDialStripAndIdleKnobs) {
    ManualClock clock;
    FrameTicker ticker{clock};
    QWidget row;
    row.setObjectName("knobs");
    // The layout and every knob are children of row, which deletes them.
    auto* layout = new QHBoxLayout(&row);
    layout->setSpacing(4);
    layout->setContentsMargins(14, 10, 14, 10);
    std::vector<KnobView*> knobs;
    const auto add = [&](KnobLook look) {
        auto* knob = new KnobView(&row, ticker);
        knob->setLook(std::move(look));
        layout->addWidget(knob);
        knobs.push_back(knob);
        return knob;
    };
    // 20 Hz and 20 kHz are the scale's two ends, so the first and third knobs show a bare and a
    // full arc.
    add(cutoffLook(20));
    KnobLook spotlit = cutoffLook(1200);
    spotlit.spotlit = true;
    add(spotlit);
    add(cutoffLook(20000));
    KnobLook strip = mixLook(0.5f);
    strip.title = "Strip";
    // Qualified because the local variable strip hides the strip function.
    strip.strip = std::make_shared<const PanelImage>(::vl::strip(5));
    add(strip);
    KnobLook idle = mixLook(0.3f);
    idle.title = "Feedback";
    idle.idle = "Tape only";
    add(idle);
    ASSERT_TRUE(harness::show(row, {500, KnobView::heightFor(58) + 20}));
    knobs[0]->setFocus();
    clock.advance(300ms); // the ring swells
    const QImage picture = harness::render(row, 2);
    EXPECT_FALSE(harness::save(picture, "knobs-dial-strip-idle").isEmpty());
    // The arc: at 20 kHz it reaches the lower right; at 20 Hz the lower right is bare.
    const auto lowerRight = [&](KnobView* knob) {
        const QRectF dial = knob->dialRect();
        // M_SQRT1_2 is 1/√2, so the offset points down and right at 45° with a length of the
        // radius less 3, just inside the dial's edge; it is mapped into row coordinates because
        // the picture shows the whole row.
        const QPointF at = knob->mapTo(&row, dial.center() + QPointF(M_SQRT1_2, M_SQRT1_2) * (dial.width() / 2 - 3));
        return harness::colourAt(picture, at);
    };
    const auto distance = [](QColor a, QColor b) {
        // The largest difference on any single channel.
        return std::max({std::abs(a.red() - b.red()), std::abs(a.green() - b.green()), std::abs(a.blue() - b.blue())});
    };
    // At 20 kHz the sampled point lies within 40 of the tint; at 20 Hz it lies more than 80 away.
    EXPECT_LT(distance(lowerRight(knobs[2]), cutoffLook().tint), 40);
    EXPECT_GT(distance(lowerRight(knobs[0]), cutoffLook().tint), 80);
    // The idle knob's dial is faint: far less ink than a full one.
    const auto ink = [&](KnobView* knob) {
        // Counts pixels over the dial, mapped into row coordinates, that stand out from the
        // background, with 60 as the tolerance passed.
        return harness::inkCount(picture, QRectF(knob->mapTo(&row, knob->dialRect().topLeft()), knob->dialRect().size()),
                                 Theme::windowBackground(), 60);
    };
    EXPECT_LT(ink(knobs[4]), ink(knobs[2]) / 2);
}

// A stepper that moves the view's value as the editing model does, wrapping round.
struct FakeStepper : FaceSwitchStepper {
    // Must point at a view before the first step; each step rewrites that view's value.
    PanelView* view = nullptr;
    std::vector<int> steps;
    void stepFaceSwitch(const std::string&, const std::string&, int step) override {
        steps.push_back(step);
        // A state count below 3, or none at all, is treated as a two-state toggle.
        const int states = view->states && *view->states >= 3 ? int(*view->states) : 2;
        // With value 0.5 and 4 states: 0.5 × 3 = 1.5, which lround rounds away from zero to index
        // 2.
        const int index = int(std::lround(float(view->value ? float(*view->value) : 0.0f) * (states - 1)));
        // Adding states before the second modulo keeps a negative step in range: index 0 with step
        // −1 gives 3, value 1.0; index 3 with step +1 gives 0, value 0.
        view->value = float(((index + step) % states + states) % states) / float(states - 1);
    }
};

PanelView switchView(std::optional<std::int64_t> states, float value) {
    PanelView view;
    view.id = "sw1";
    view.kind = PanelView::Kind::switch_;
    view.text = "Mode";
    view.states = states;
    view.value = value;
    return view;
}

TEST(PanelSwitchView, ClicksWrapRoundAndAdjustingStopsAtTheEnds) {
    installAccessibility();
    FakeStepper stepper;
    PanelView view = switchView(4, 0.5f);
    stepper.view = &view;
    const Patch patch;
    QWidget window;
    auto* control = new PanelSwitchView(stepper, "synth", view, patch, &window);
    control->setGeometry(10, 10, 120, control->sizeHint().height());
    ASSERT_TRUE(harness::show(window, {140, control->sizeHint().height() + 20}));
    // The name joins panel, the module id and the view id with dots.
    EXPECT_EQ(control->objectName(), "panel.synth.sw1");
    // 3 of 4 follows from value 0.5 over 4 states, as traced in FakeStepper.
    EXPECT_EQ(accessibilityTree(control), "Button [panel.synth.sw1] \"Mode\" = 3 of 4 {Press, Increase, Decrease}\n");
    const auto click = [&] {
        harness::click(*control, control->controlRect().center());
        // The stepper changes view directly, so refresh hands the changed view back to the
        // control.
        control->refresh(view, patch);
    };
    click();
    EXPECT_EQ(control->state().stateText, "4 of 4");
    // At 4 of 4 an increment sends no step: the list still holds only the first click's.
    control->increment(); // stops at the end
    EXPECT_EQ(stepper.steps, std::vector<int>{1});
    // A click wraps round: index 3 plus 1 is 0, shown as 1 of 4.
    click();
    EXPECT_EQ(control->state().stateText, "1 of 4");
    control->decrement();
    // Still only the two clicks: a decrement at 1 of 4 sent nothing.
    EXPECT_EQ(stepper.steps, (std::vector<int>{1, 1}));
}

TEST(FacePictures, ScreenshotsOfToggleDotsStripAndPlaceholder) {
    FakeStepper stepper;
    const Patch plain;
    QWidget window;
    window.setObjectName("face");
    auto* layout = new QHBoxLayout(&window);
    layout->setSpacing(16);
    layout->setContentsMargins(16, 12, 16, 12);
    // off has no state count, so it is a toggle at 0; on has 2 states at 1; dots has 5 states at
    // 0.5, which is index 2, shown as 3 of 5.
    PanelView off = switchView(std::nullopt, 0), on = switchView(2, 1), dots = switchView(5, 0.5f);
    on.text = "Sync";
    off.text = "Glide";
    auto* offView = new PanelSwitchView(stepper, "synth", off, plain, &window);
    auto* onView = new PanelSwitchView(stepper, "synth", on, plain, &window);
    auto* dotsView = new PanelSwitchView(stepper, "synth", dots, plain, &window);
    // A strip switch: the module's face holds the picture.
    Patch withPicture = fixtures::patch({fixtures::group("synth", {})});
    // The picture goes into the first node's edit group, and the view finds it there by the id
    // strip3.
    withPicture.nodes[0].editGroup()->images = std::vector<PanelImage>{strip(3)};
    PanelView pictured = switchView(3, 1);
    pictured.image = "strip3";
    pictured.size = 48;
    auto* stripView = new PanelSwitchView(stepper, "synth", pictured, withPicture, &window);
    // No picture is given, so the view shows its placeholder.
    auto* placeholder = new PanelPictureView(std::nullopt, &window);
    for (QWidget* w : std::initializer_list<QWidget*>{offView, onView, dotsView, stripView, placeholder})
        layout->addWidget(w);
    ASSERT_TRUE(harness::show(window, {640, 130}));
    EXPECT_TRUE(placeholder->showsPlaceholder());
    EXPECT_GE(placeholder->width(), 120);
    EXPECT_GE(placeholder->height(), 60);
    EXPECT_EQ(offView->state().stateText, "Off");
    EXPECT_EQ(onView->state().stateText, "On");
    EXPECT_EQ(dotsView->state().stateText, "3 of 5");
    ASSERT_TRUE(stripView->state().picture);
    const QImage picture = harness::render(window, 2);
    EXPECT_FALSE(harness::save(picture, "face-toggle-dots-strip-placeholder").isEmpty());
    // The toggle is orange when on, its circle on the trailing side; off, the circle leads.
    const QRectF onBox = onView->controlRect().translated(onView->pos());
    EXPECT_EQ(harness::colourAt(picture, {onBox.left() + 4, onBox.center().y()}).red(), Theme::orange().red());
    const QRectF offBox = offView->controlRect().translated(offView->pos());
    EXPECT_GT(harness::colourAt(picture, {offBox.left() + 13, offBox.center().y()}).lightness(), 230);
    // The third of five dots is orange.
    const QRectF dotsBox = dotsView->controlRect().translated(dotsView->pos());
    // Dots are 14 apart, so 2 × 14 + 4.5 samples inside the third.
    EXPECT_EQ(harness::colourAt(picture, {dotsBox.left() + 2 * 14 + 4.5, dotsBox.center().y()}), Theme::orange());
}

TEST(FacePictures, ASlicedPictureKeepsItsBordersWithFourInsetsAndStretchesWholeOtherwise) {
    // A 30 × 30 picture: a red border of 6 pixels around blue.
    QImage source(30, 30, QImage::Format_ARGB32);
    source.fill(Qt::red);
    QPainter(&source).fillRect(6, 6, 18, 18, Qt::blue);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    source.save(&buffer, "PNG");
    PanelImage image;
    image.id = "frame";
    image.data = std::vector<std::uint8_t>(bytes.begin(), bytes.end());
    image.width = 30;
    image.height = 30;
    const auto draw = [&](std::optional<std::vector<std::int64_t>> slice) {
        image.slice = std::move(slice);
        QImage canvas(200, 100, QImage::Format_ARGB32);
        canvas.fill(Qt::black);
        QPainter painter(&canvas);
        paintSlicedPicture(painter, QRectF(0, 0, 200, 100), image);
        return canvas;
    };
    // With four insets the 6-wide border keeps a fixed width, so x 4 already lies in the blue
    // middle.
    const QImage sliced = draw(std::vector<std::int64_t>{6, 6, 6, 6});
    EXPECT_EQ(sliced.pixelColor(1, 50), QColor(Qt::red));  // the border stays 2 points wide
    EXPECT_EQ(sliced.pixelColor(4, 50), QColor(Qt::blue));
    // Three values are not four insets, so the picture stretches whole: 30 to 200 across makes the
    // 6-wide border 40 wide, and both x 4 and x 30 fall inside it.
    const QImage whole = draw(std::vector<std::int64_t>{6, 6, 6});
    EXPECT_EQ(whole.pixelColor(4, 50), QColor(Qt::red)); // the border stretched with the rest
    EXPECT_EQ(whole.pixelColor(30, 50), QColor(Qt::red));
    image.id = "broken";
    image.data = {1, 2, 3};
    // Bytes that do not decode draw nothing, so the black canvas shows through at its centre.
    EXPECT_EQ(draw(std::nullopt).pixelColor(100, 50), QColor(Qt::black));
}

} // namespace
} // namespace vl
