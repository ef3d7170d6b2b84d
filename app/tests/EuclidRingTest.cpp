// The Euclid ring: the rhythm, the readings and the geometry as tables; the look from a real editing
// model and engine (a stopped transport shows no step); the painting read back from pictures (full
// and compact, saved under ui-review/); and the ring on the rack's Euclid card.
#include "ModelFixtures.h"
#include "app/controls/EuclidRing.h"
#include "app/controls/EuclidRingView.h"
#include "app/designs/FactoryDesigns.h"
#include "app/designs/SoundDesign.h"
#include "app/model/SynthModel.h"
#include "app/rack/CardInserts.h"
#include "app/rack/ModuleTint.h"
#include "app/rack/RackView.h"
#include "app/ui/Accessibility.h"
#include "app/ui/UiHarness.h"

#include <QPainter>

#include <cmath>
#include <set>
#include <limits>
#include <numbers>

namespace {

using vl::EuclidRingLook;
using vl::Patch;
using Reading = vl::SynthEngine::PortReading;
namespace harness = vl::harness;

// Used both as a step reading and as a setting to show that a value that is not finite counts as
// 0.
constexpr float nan = std::numeric_limits<float>::quiet_NaN();

// A sound holding a Euclid "e" with the settings given (absent ones left out).
Patch euclidSound(std::optional<float> steps, std::optional<float> hits, std::optional<float> rotate) {
    // Starting from the factory "euclid-kick" design keeps its other modules and links; only its
    // Euclid nodes are rewritten.
    Patch sound = vl::findFactoryDesign("euclid-kick")->makePatch();
    for (Patch::Node& node : sound.nodes)
        if (node.type == "euclid@1") {
            node.id = "e";
            // Every factory setting is dropped, so an absent argument is really absent and the
            // tests see what the reading code does without it.
            node.params.clear();
            if (steps) node.setParam("steps", *steps);
            if (hits) node.setParam("hits", *hits);
            if (rotate) node.setParam("rotate", *rotate);
        }
    // The links still name the old id "euclid", so they are renamed along with the node to keep
    // the sound wired.
    for (Patch::Link& link : sound.links) {
        if (link.from.node == "euclid") link.from.node = "e";
        if (link.to.node == "euclid") link.to.node = "e";
    }
    return sound;
}

// Each row gives steps, hits, rotate and the expected text, x for a hit and . for a rest. Rotate
// shifts right: 8 steps with 3 hits gives x..x..x., and rotate 1 gives .x..x..x. Rotate 9 lands in
// the same place as 1, but the row with 40 shows that a large rotate is not simply taken modulo
// the steps.
TEST(EuclideanPattern, TheTenPatterns) {
    const struct {
        int steps, hits, rotate;
        const char* text;
    } patterns[] = {
        {8, 3, 0, "x..x..x."},          {8, 3, 1, ".x..x..x"}, {8, 3, 9, ".x..x..x"},
        {8, 3, 40, "..x..x.x"},         {8, 5, 0, "x.x.xx.x"}, {12, 7, 0, "x.x.x.xx.x.x"},
        {16, 4, 0, "x...x...x...x..."}, {16, 5, 2, "..x...x..x..x..x"},
        {8, 12, 0, "xxxxxxxx"},         {0, 0, 0, "."},
    };
    for (const auto& each : patterns)
        EXPECT_EQ(vl::euclidPatternText(vl::euclideanPattern(each.steps, each.hits, each.rotate)), each.text)
            << each.steps << " " << each.hits << " " << each.rotate;
    // Together with the next line, this shows the step count kept between 1 and 32: -5 steps gives
    // one step, and 99 gives 32.
    EXPECT_EQ(vl::euclideanPattern(-5, -2, -1).size(), 1u);
    EXPECT_EQ(vl::euclideanPattern(99, 3, 0).size(), 32u);
    EXPECT_EQ(vl::euclidPatternText(vl::euclideanPattern(8, 0, 0)), "........");
}

TEST(EuclideanPattern, SettingsReadingsAndSummaries) {
    const struct {
        std::optional<float> steps, hits, rotate;
        std::optional<Reading> reading;
        const char* summary;
    } cases[] = {
        {8, 3, 0, Reading{0, 3}, "3 hits in 8 steps: x..x..x., step 4"},
        {8, 3, 0, Reading{0, 9}, "3 hits in 8 steps: x..x..x., step 2"},
        {8, 3, 0, Reading{0, -1}, "3 hits in 8 steps: x..x..x., step 8"},
        {8, 3, 0, Reading{0, 2.5f}, "3 hits in 8 steps: x..x..x., step 4"}, // halves away from zero
        {8, 3, 0, Reading{0, nan}, "3 hits in 8 steps: x..x..x., step 1"},  // not finite: 0
        {8, 12, 0, std::nullopt, "8 hits in 8 steps: xxxxxxxx"},
        {7.5f, 2.5f, 0, std::nullopt, "3 hits in 8 steps: x..x..x."},
        {0, 0, 0, std::nullopt, "0 hits in 1 steps: ."},
        {-4, 1, 0, std::nullopt, "1 hits in 1 steps: x"},
    };
    for (const auto& each : cases) {
        const EuclidRingLook look = vl::euclidRingLook(euclidSound(each.steps, each.hits, each.rotate), "e", each.reading);
        EXPECT_EQ(vl::euclidRingSummary(look.pattern, look.current), each.summary);
    }
    // A node id that is not in the sound gives the empty look of one rest. The reading's step 2
    // wraps in that single step to step 1.
    const EuclidRingLook missing = vl::euclidRingLook(euclidSound(8, 3, 0), "nothing", Reading{0, 2});
    EXPECT_EQ(vl::euclidRingSummary(missing.pattern, missing.current), "0 hits in 1 steps: ., step 1");

    // A sound holds finite settings only; what is not finite anyway counts as 0.
    for (float odd : {nan, std::numeric_limits<float>::infinity(), -std::numeric_limits<float>::infinity()})
        EXPECT_EQ(vl::euclidWhole(odd), 0);
    // Halves round away from zero, so -2.5 gives -3; a value beyond int's range saturates at its
    // maximum.
    EXPECT_EQ(vl::euclidWhole(-2.5f), -3);
    EXPECT_EQ(vl::euclidWhole(3e12f), std::numeric_limits<int>::max());
    EXPECT_EQ(vl::euclidWhole(std::nullopt), 0);

    EXPECT_EQ(vl::firstEuclidNodeID(euclidSound(8, 3, 0)), "e");
    EXPECT_EQ(vl::firstEuclidNodeID(Patch::defaultPatch()), std::nullopt);
    // With the flag set, the identifier names a track ring by its part index, -1 when there is
    // none; without it, a module ring is named by its node id.
    EXPECT_EQ(vl::euclidRingIdentifier("e", std::nullopt, true), "trackRing.-1");
    EXPECT_EQ(vl::euclidRingIdentifier("e", 3, true), "trackRing.3");
    EXPECT_EQ(vl::euclidRingIdentifier("e", 3, false), "euclidRing.e");
}

// The dot is 5% of the shorter side with a floor of 3, and the radius keeps 1.3 dots clear of the
// edge: a 150 square gives dot 7.5 and radius 75 - 9.75. The compact ring uses 9%, so 26 gives dot
// 2.34.
TEST(EuclidRingGeometry, DotsRadiiAndSteps) {
    const struct {
        QRectF rect;
        bool compact;
        double dot, radius;
    } cases[] = {
        {{0, 0, 150, 150}, false, 7.5, 75 - 9.75},
        {{0, 0, 200, 100}, false, 5, 50 - 6.5},    // the shorter side
        {{0, 0, 40, 40}, false, 3, 20 - 3.9},      // at least 3
        {{0, 0, 26, 26}, true, 2.34, 13 - 3.042},
    };
    for (const auto& each : cases) {
        const vl::EuclidRingGeometry g = vl::euclidRingGeometry(each.rect, each.compact);
        EXPECT_NEAR(g.dot, each.dot, 1e-9);
        EXPECT_NEAR(g.radius, each.radius, 1e-9);
        EXPECT_EQ(g.centre, each.rect.center());
    }
    const vl::EuclidRingGeometry g = vl::euclidRingGeometry({0, 0, 100, 100}, false);
    // With 8 steps each step turns 45 degrees clockwise from the top, so step 2 is at the right
    // and step 4 at the bottom.
    const QPointF top = g.stepPoint(0, 8), right = g.stepPoint(2, 8), bottom = g.stepPoint(4, 8);
    EXPECT_NEAR(top.x(), 50, 1e-9);
    EXPECT_NEAR(top.y(), 50 - g.radius, 1e-9) << "step 0 at the top";
    EXPECT_NEAR(right.x(), 50 + g.radius, 1e-9) << "clockwise";
    EXPECT_NEAR(bottom.y(), 50 + g.radius, 1e-9);
}

// The ring painted on a black square, read back: what lies at each step's point.
class EuclidRingPainting : public ::testing::Test {
protected:
    QImage paint(const EuclidRingLook& look, bool compact, double side, const QString& name = {}) {
        // The image is four times the side in pixels with a device pixel ratio of 4, so painting
        // happens in logical units of side by side.
        QImage picture(int(side) * 4, int(side) * 4, QImage::Format_ARGB32_Premultiplied);
        picture.setDevicePixelRatio(4);
        picture.fill(Qt::black);
        QPainter painter(&picture);
        vl::paintEuclidRing(painter, QRectF(0, 0, side, side), look, compact);
        painter.end();
        // Only a named paint is saved through the harness; unnamed ones are just read back.
        if (!name.isEmpty()) harness::save(picture, name);
        return picture;
    }
    // Only red, green and blue are compared, each within the tolerance; alpha is ignored.
    static bool near(QColor a, QColor b, int tolerance = 40) {
        return std::abs(a.red() - b.red()) <= tolerance && std::abs(a.green() - b.green()) <= tolerance &&
               std::abs(a.blue() - b.blue()) <= tolerance;
    }
};

TEST_F(EuclidRingPainting, HitsRestsTheCurrentStepAndTheHand) {
    const double side = 150;
    const vl::EuclidRingGeometry g = vl::euclidRingGeometry({0, 0, side, side}, false);
    const QColor tint = vl::moduleTint("euclid@1");
    // In x..x..x. the current step 3 is a hit, so its dot is expected white rather than tinted.
    const EuclidRingLook look{vl::euclideanPattern(8, 3, 0), 3};
    const QImage full = paint(look, false, side, "euclid-ring-full");
    EXPECT_TRUE(near(harness::colourAt(full, g.stepPoint(0, 8)), tint)) << "a hit: the tint";
    EXPECT_TRUE(near(harness::colourAt(full, g.stepPoint(3, 8)), Qt::white, 10)) << "the current hit: white";
    EXPECT_GT(harness::colourAt(full, g.stepPoint(1, 8)).red(), 40) << "a rest: a dim dot";
    // Halfway from the centre to step 3 lies on the hand and away from every dot.
    const QPointF halfway = g.centre + (g.stepPoint(3, 8) - g.centre) * 0.5;
    EXPECT_GT(harness::colourAt(full, halfway).red(), 80) << "the hand points at step 4";

    const EuclidRingLook stopped{vl::euclideanPattern(8, 3, 0), std::nullopt};
    const QImage still = paint(stopped, false, side);
    EXPECT_TRUE(near(harness::colourAt(still, g.stepPoint(3, 8)), tint)) << "stopped: no highlight";
    EXPECT_LT(harness::colourAt(still, halfway).red(), 60) << "stopped: no hand";

    const EuclidRingLook none{vl::euclideanPattern(8, 0, 0), std::nullopt};
    const QImage empty = paint(none, false, side);
    // With no hits the centre stays dark, so no polygon is filled between hits.
    EXPECT_LT(harness::colourAt(empty, g.centre).red(), 10) << "no hits: no polygon";
    EXPECT_GT(harness::colourAt(empty, g.stepPoint(0, 8)).red(), 40) << "only rest dots";
}

// The hand is drawn before the steps: where its tip reaches into a neighbour's dot, the dot covers
// it. A small ring of 32 steps crowds the dots around the hand's tip; the playing step is the one
// rest, so no glow lies over its neighbours.
TEST_F(EuclidRingPainting, TheHandLiesUnderTheSteps) {
    const double side = 20;
    const vl::EuclidRingGeometry g = vl::euclidRingGeometry({0, 0, side, side}, false);
    const QColor tint = vl::moduleTint("euclid@1");
    // 31 hits in 32 steps leave a single rest. The assertions pin it to step 1, between the hits 0
    // and 2, so the current step is a rest flanked by hit dots.
    const std::vector<bool> pattern = vl::euclideanPattern(32, 31, 0);
    ASSERT_FALSE(pattern[1]);
    ASSERT_TRUE(pattern[0] && pattern[2]);
    const QImage playing = paint({pattern, 1}, false, side, "euclid-ring-hand-under-steps");
    // On the hand, past its end and outside the playing rest's dot, inside the dot of step 0.
    const QPointF towards = (g.stepPoint(1, 32) - g.centre) / g.radius;
    // The probe lies half a unit beyond radius - dot along step 1's direction. The two assertions
    // keep it inside step 0's dot and clear of step 1's rest dot, so it samples the neighbour's
    // dot where it covers the hand.
    const QPointF tip = g.centre + towards * (g.radius - g.dot + 0.5);
    ASSERT_LT(std::hypot(tip.x() - g.stepPoint(0, 32).x(), tip.y() - g.stepPoint(0, 32).y()), g.dot - 0.2);
    ASSERT_GT(std::hypot(tip.x() - g.stepPoint(1, 32).x(), tip.y() - g.stepPoint(1, 32).y()), 0.75 * g.dot + 0.2);
    EXPECT_TRUE(near(harness::colourAt(playing, tip), tint, 6))
        << "the dot over the hand: " << harness::colourAt(playing, tip).name().toStdString() << " for "
        << tint.name().toStdString();
    // Just short of that, between the centre dot and the steps' dots, the hand shows.
    const QPointF along = g.centre + towards * (g.radius - g.dot - 0.2);
    ASSERT_GT(std::hypot(along.x() - g.stepPoint(0, 32).x(), along.y() - g.stepPoint(0, 32).y()), g.dot + 0.2);
    const QImage stopped = paint({pattern, std::nullopt}, false, side);
    EXPECT_GT(harness::colourAt(playing, along).red(), harness::colourAt(stopped, along).red() + 30);
}

TEST_F(EuclidRingPainting, CompactShowsHitsOnly) {
    const double side = 26;
    const vl::EuclidRingGeometry g = vl::euclidRingGeometry({0, 0, side, side}, true);
    const QColor tint = vl::moduleTint("euclid@1");
    // The current step 1 is a rest, and the compact ring draws no dot for it.
    const QImage onRest = paint({vl::euclideanPattern(8, 3, 0), 1}, true, side, "euclid-ring-compact");
    EXPECT_TRUE(near(harness::colourAt(onRest, g.stepPoint(0, 8)), tint));
    // Green is checked because the white highlight would raise it; staying under 30 means nothing
    // was drawn.
    EXPECT_LT(harness::colourAt(onRest, g.stepPoint(1, 8)).green(), 30) << "a current rest shows nothing";
    EXPECT_LT(harness::colourAt(onRest, g.stepPoint(2, 8)).green(), 30) << "no rests";
    const QImage onHit = paint({vl::euclideanPattern(8, 3, 0), 6}, true, side);
    EXPECT_TRUE(near(harness::colourAt(onHit, g.stepPoint(6, 8)), Qt::white, 10)) << "a current hit glows white";
    // The compact ring draws no hand even while a step is current.
    EXPECT_LT(harness::colourAt(onHit, g.centre).red(), 60) << "no hand";
}

// The ring keeps pictures of what stays still; at any zoom, one after another, it lands in place.
TEST_F(EuclidRingPainting, LandsInPlaceAtEveryZoom) {
    const QColor tint = vl::moduleTint("euclid@1");
    const QRectF rect(23, 94, 66, 66);
    const vl::EuclidRingGeometry g = vl::euclidRingGeometry(rect, false);
    const EuclidRingLook look{vl::euclideanPattern(16, 4, 0), std::nullopt};
    // Zooms come back after other zooms, so a picture kept from an earlier zoom would land at the
    // wrong size. The rect is off the origin and the painter is translated by (3, 5), so each
    // expected point is the logical step point times zoom plus that offset. 16 steps with 4 hits
    // puts hits at 0, 4, 8 and 12.
    for (double zoom : {0.84, 1.29, 0.84, 2.0, 1.29}) {
        QImage picture(400, 400, QImage::Format_ARGB32_Premultiplied);
        picture.fill(Qt::black);
        QPainter painter(&picture);
        painter.translate(3, 5);
        painter.scale(zoom, zoom);
        vl::paintEuclidRing(painter, rect, look, false);
        painter.end();
        for (int step : {0, 4, 8, 12}) {
            const QPointF at = g.stepPoint(step, 16) * zoom + QPointF(3, 5);
            EXPECT_TRUE(near(picture.pixelColor(at.toPoint()), tint)) << "zoom " << zoom << ", step " << step;
        }
    }
}

class EuclidRingOnTheModel : public vltest::ModelTest {};

TEST_F(EuclidRingOnTheModel, TheStepShowsOnlyWhileTheTransportPlays) {
    vl::SynthModel& model = makeModel();
    model.open(euclidSound(8, 3, 0));
    // Four renders let the engine publish a step reading, so a missing current step below comes
    // from the transport and not from the engine.
    for (int i = 0; i < 4; ++i) renderSelectedPart();
    ASSERT_TRUE(host().engine()->readPort("e", "step")) << "the engine publishes the step";
    EXPECT_EQ(vl::euclidRingLook(model, "e").current, std::nullopt) << "no playhead";
    bool playing = false;
    // The lambda captures playing by reference, so flipping the flag changes what the model sees
    // without installing a new playhead.
    model.playhead = [&] {
        vl::ClipPlayer::Status status;
        status.isPlaying = playing;
        return status;
    };
    EXPECT_EQ(vl::euclidRingLook(model, "e").current, std::nullopt) << "stopped";
    playing = true;
    EXPECT_TRUE(vl::euclidRingLook(model, "e").current.has_value());
    EXPECT_TRUE(vl::euclidRingLook(model, "e", 8).current.has_value()) << "part 8 follows the selected part";
    const Patch other = euclidSound(12, 5, 0);
    // Passing another sound makes the look read its pattern from that sound: 12 steps with 5 hits
    // gives x..x.x..x.x..
    EXPECT_EQ(vl::euclidPatternText(vl::euclidRingLook(model, "e", std::nullopt, &other).pattern), "x..x.x..x.x.");
}

TEST_F(EuclidRingOnTheModel, TheRacksEuclidCardShowsTheRing) {
    // The insert goes into the shared registry before the rack is built, and it is removed again
    // at the end so later tests start without it.
    vl::registerEuclidRingInsert();
    vl::SynthModel& model = makeModel();
    model.open(euclidSound(12, 5, 1));
    vl::RackView rack(model);
    ASSERT_TRUE(harness::show(rack, {460, 1600}));
    auto* ring = rack.findChild<vl::EuclidRingView*>();
    ASSERT_NE(ring, nullptr);
    for (vl::InsertPlaceholder* standIn : rack.findChildren<vl::InsertPlaceholder*>())
        EXPECT_NE(standIn->kind(), vl::InsertKind::euclidRing) << "no stand-in line";
    EXPECT_EQ(ring->height(), 150);
    // With rotate 1, 12 steps and 5 hits read .x..x.x..x.x; the node line carries the ring's
    // identifier, label and summary.
    EXPECT_TRUE(vl::accessibilityTree(&rack).contains("[euclidRing.e] \"Euclid ring\" = 5 hits in 12 steps: .x..x.x..x.x"))
        << vl::accessibilityTree(ring).toStdString();
    EXPECT_FALSE(harness::save(harness::render(*rack.row("e"), 2), "euclid-ring-card").isEmpty());

    // While the song plays the ring lights the step the module plays.
    bool playing = true;
    model.playhead = [&] {
        vl::ClipPlayer::Status status;
        status.isPlaying = playing;
        return status;
    };
    vl::SynthEngine::Timeline clock;
    clock.playing = true;
    // The tempo is in hundredths of a BPM, so 12000 is 120 BPM.
    clock.centiBPM = 12000;
    ASSERT_TRUE(host().engine()->setTimeline(clock));
    std::set<int> lit;
    for (int frame = 0; frame < 60; ++frame) { // two seconds of 1/30 s frames: four beats at 120 BPM
        for (int i = 0; i < 25; ++i) renderSelectedPart();
        ring->refresh();
        ASSERT_TRUE(ring->look().current.has_value());
        // Distinct steps are collected; at least four must appear over the four beats.
        lit.insert(*ring->look().current);
        if (frame == 20) { EXPECT_FALSE(harness::save(harness::render(*ring, 2), "euclid-ring-card-playing").isEmpty()); }
    }
    EXPECT_GE(lit.size(), 4u) << "the ring lights one step after another";
    EXPECT_TRUE(vl::accessibilityTree(&rack).contains(", step ")) << vl::accessibilityTree(ring).toStdString();
    playing = false;
    // A refresh is needed to pick up the stopped flag, since the ring keeps its look until then.
    ring->refresh();
    EXPECT_EQ(ring->look().current, std::nullopt);

    // An edit shows at once.
    model.setParamWithUndo("e", "hits", 3, "Euclid hits");
    EXPECT_EQ(vl::euclidPatternText(ring->look().pattern), ".x...x...x..");
    vl::CardInserts::shared().remove(vl::InsertKind::euclidRing);
}

} // namespace
