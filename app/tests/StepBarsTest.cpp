// The step bars of a steps module: the geometry and readings as tables, clicks and drags through the
// headless model over a real editing model, then the view offscreen under a rack card, driven with Qt
// Test and saved as a picture under ui-review/.
#include "ModelFixtures.h"
#include "app/model/SynthModel.h"
#include "app/ownmodules/StepBarsModel.h"
#include "app/ownmodules/StepBarsView.h"
#include "app/rack/CardInserts.h"
#include "app/rack/RackView.h"
#include "app/ui/Accessibility.h"
#include "app/ui/UiHarness.h"

#include <QTest>

#include <cmath>

namespace {

using vl::Patch;
using vl::StepBarsModel;
using vltest::sound;
using namespace vl::fixtures;
namespace harness = vl::harness;

// The default sound with a steps module "seq" whose levels and length are given.
Patch withSteps(std::vector<float> levels, std::optional<float> steps) {
    // The node is added after the sound's own nodes. Each level sets a parameter s1, s2 and so on
    // in order, and "steps" is set only when given, so its absence can be tested.
    Patch made = sound("mine", "Mine").withTrackNotes();
    Patch::Node seq = node("seq", "mod.steps@1", 9);
    for (std::size_t index = 0; index < levels.size(); ++index)
        seq.setParam("s" + std::to_string(index + 1), levels[index]);
    if (steps) seq.setParam("steps", *steps);
    made.nodes.push_back(seq);
    return made;
}

class StepBars : public vltest::ModelTest {
protected:
    // The model is made on the default sound and then given the patch, so the tests see exactly
    // the patch they built.
    vl::SynthModel& openWith(Patch patch) {
        vl::SynthModel& made = makeModel(sound("mine", "Mine"));
        made.setPatch(std::move(patch));
        return made;
    }
    // Reads the bar's parameter under the name StepBarsModel::setting gives (bar 15 → "s16"). A
    // missing parameter reads as −1, which keeps it apart from a real 0.
    float level(int bar) { return model().patch().paramValue("seq", StepBarsModel::setting(bar)).value_or(-1); }
    std::string undoName() { return model().undoManager().undoActionName().toStdString(); }
};

TEST(StepBarGeometry, BarsLevelsAndHeights) {
    // 16 bars of 20 with 15 gaps of 3 fill 365 points exactly. Below 61 points the width stops at
    // 1.
    EXPECT_DOUBLE_EQ(StepBarsModel::barWidth(365), 20);
    EXPECT_DOUBLE_EQ(StepBarsModel::barWidth(60), 1) << "narrower than 61 points: 1-point bars";
    // Bar 2 starts at 2 × (20 + 3) = 46 and spans the full 72-point height.
    EXPECT_EQ(StepBarsModel::trackRect(2, 365, 72), QRectF(46, 0, 20, 72));
    const struct {
        double y;
        float level;
    } heights[] = {{3, 0.95f}, {72, 0}, {-10, 1}, {36, 0.5f}, {100, 0}, {NAN, 1}};
    for (const auto& each : heights) EXPECT_FLOAT_EQ(StepBarsModel::levelAt(each.y, 72), each.level) << each.y;
    EXPECT_FLOAT_EQ(StepBarsModel::levelAt(0.25, 1), 0.75f) << "a view 1 point high or less takes y itself";
    // A level above zero never draws thinner than 3 points, while a zero or negative level draws
    // nothing.
    EXPECT_DOUBLE_EQ(StepBarsModel::levelRect(0, 0.01f, 365, 72).height(), 3) << "a tiny level shows 3 points";
    EXPECT_TRUE(StepBarsModel::levelRect(0, 0, 365, 72).isEmpty());
    EXPECT_TRUE(StepBarsModel::levelRect(0, -1, 365, 72).isEmpty());
    EXPECT_DOUBLE_EQ(StepBarsModel::levelRect(0, 0.5f, 365, 72).top(), 36);
    const struct {
        double x;
        int bar;
    } hits[] = {{0, 0}, {22, 0}, {23, 1}, {364, 15}, {-5, 0}, {9999, 15}};
    for (const auto& each : hits) EXPECT_EQ(StepBarsModel::barAt(each.x, 365), each.bar) << each.x;
    EXPECT_EQ(StepBarsModel::setting(15), "s16");
    EXPECT_EQ(StepBarsModel::actionName(2), "Steps step 3");
}

TEST_F(StepBars, TheReadingFollowsTheLengthAndLevels) {
    const struct {
        std::optional<float> steps;
        std::string value;
        int length;
    } cases[] = {{5, "x.x.x", 5}, {0, "x", 0}, {-3, "x", -3}, {4.5f, "x.x.x", 5}, {40, "x.x.x.x.x.x.x.x.", 40}};
    for (const auto& each : cases) {
        openWith(withSteps({1, 0.2f, 0.5f, 0.49f, 0.9f, 0, 1, 0, 1, 0, 1, 0, 1, 0, 1, 0}, each.steps));
        StepBarsModel bars(model(), "seq");
        EXPECT_EQ(bars.accessibilityValue(), each.value);
        EXPECT_EQ(bars.patternLength(), each.length);
    }
    openWith(withSteps({}, std::nullopt));
    StepBarsModel missing(model(), "nothing");
    // A node that does not exist gives zero levels and a one-character reading.
    EXPECT_EQ(missing.levels()[0], 0) << "a missing node reads as empty bars";
    EXPECT_EQ(missing.accessibilityValue(), ".");
}

TEST_F(StepBars, AClickFlipsABarAndADragDrawsTheBarWhereItBegan) {
    openWith(withSteps({0.3f, 0.5f, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, 2));
    StepBarsModel bars(model(), "seq");
    const double w = 365, h = 72;
    const struct {
        int bar;
        float after;
    } clicks[] = {{0, 1}, {1, 0}, {12, 1}}; // bar 13 lies past the pattern and flips all the same
    for (const auto& each : clicks) {
        const int version = model().undoVersion();
        const double x = StepBarsModel::trackRect(each.bar, w, h).center().x();
        bars.press(x, 30, w, h);
        bars.move(x, 32);
        bars.move(x, 27); // a wiggle within 4 points: a click
        bars.release();
        EXPECT_FLOAT_EQ(level(each.bar), each.after) << "bar " << each.bar;
        EXPECT_EQ(model().undoVersion(), version + 1);
        EXPECT_EQ(undoName(), StepBarsModel::actionName(each.bar));
    }

    const int version = model().undoVersion();
    const float tenth = level(9);
    const double third = StepBarsModel::trackRect(2, w, h).center().x();
    const double tenthX = StepBarsModel::trackRect(9, w, h).center().x();
    // The press is at y 60 on bar 2. Moving 10 points away starts a drag on that bar. The pointer
    // then crosses to bar 9's column and up to y 3, which sets bar 2 to 0.95 as in the levelAt
    // table.
    bars.press(third, 60, w, h);
    bars.move(third, 50);
    EXPECT_EQ(bars.dragging(), 2);
    bars.move(tenthX, 20);
    bars.move(tenthX, 3);
    EXPECT_FLOAT_EQ(level(2), 0.95f) << "live while it lasts";
    // During the drag the level changes live but adds no undo step; release adds exactly one.
    EXPECT_EQ(model().undoVersion(), version);
    bars.release();
    EXPECT_EQ(bars.dragging(), std::nullopt);
    EXPECT_EQ(model().undoVersion(), version + 1) << "one step for the whole drag";
    EXPECT_EQ(undoName(), "Steps step 3");
    EXPECT_FLOAT_EQ(level(9), tenth) << "only the bar where it began";
    bars.move(third, 10); // after the release: nothing
    EXPECT_FLOAT_EQ(level(2), 0.95f);
}

TEST_F(StepBars, TheRackShowsTheBarsUnderTheCardAndTheyTakeThePointer) {
    // Registering the insert makes the rack build a StepBarsView under the card instead of a
    // placeholder line.
    vl::registerStepBarsInsert();
    openWith(withSteps({1, 0.25f, 0.6f, 0, 0.8f, 0.01f, 0.45f, 1, 0.3f, 0.7f, 0, 0.55f, 1, 0.2f, 0.9f, 0.4f}, 12));
    vl::RackView rack(model());
    ASSERT_TRUE(harness::show(rack, {460, 900}));
    auto* bars = rack.findChild<vl::StepBarsView*>();
    ASSERT_NE(bars, nullptr);
    for (vl::InsertPlaceholder* standIn : rack.findChildren<vl::InsertPlaceholder*>())
        EXPECT_NE(standIn->kind(), vl::InsertKind::stepBars) << "no stand-in line";
    EXPECT_EQ(bars->height(), 72);
    // With length 12 the reading covers the first 12 levels: 1, 0.25, 0.6, 0, 0.8, 0.01, 0.45, 1,
    // 0.3, 0.7, 0, 0.55 → x.x.x..x.x.x.
    EXPECT_TRUE(vl::accessibilityTree(&rack).contains("[stepBars.seq] \"Steps pattern\" = x.x.x..x.x.x"))
        << vl::accessibilityTree(bars).toStdString();
    EXPECT_FALSE(harness::save(harness::render(*rack.row("seq"), 2), "step-bars-card").isEmpty());

    const QRectF fourth = StepBarsModel::trackRect(3, bars->width(), bars->height());
    // Bar 3 starts at 0, so a real click flips it to 1.
    QTest::mouseClick(bars, Qt::LeftButton, {}, fourth.center().toPoint());
    EXPECT_FLOAT_EQ(level(3), 1);
    const QRectF first = StepBarsModel::trackRect(0, bars->width(), bars->height());
    // The drag ends at y 54 of 72, giving 1 − 54/72 = 0.25. It stays on bar 0 though it ends 60
    // points to the right.
    harness::drag(*bars, QPointF(first.center().x(), 10), QPointF(first.center().x() + 60, 54));
    EXPECT_FLOAT_EQ(level(0), 0.25f);
    EXPECT_EQ(undoName(), "Steps step 1");
    // The insert registry is shared, so the test removes what it added to keep later tests
    // unaffected.
    vl::CardInserts::shared().remove(vl::InsertKind::stepBars);
}

} // namespace
