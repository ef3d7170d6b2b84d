/*
 * Tests the flow canvas state: how the view pinches, zooms, pans and fits, when layouts are
 * cached, editing and wire-type modes, hit tests for ports, wires and drops, wiring roles and
 * previews, port tips, selection and level animation. Each test builds its own CanvasFixture, so
 * settings, the manual clock and the frame ticker start fresh, and time-driven behaviour such as
 * the fit spring or a pinned tip's expiry moves only when a test advances the clock. The static
 * helpers (fitted, nearestPort, nearestWire, dropTarget, nearestInput) are checked directly
 * against layouts placed by hand, so their distances can be exact.
 */
#include "FlowCanvasFixtures.h"
#include "platform/foundation/SettingsKeys.h"
#include "testsupport/AllocationTrap.h"
#include "testsupport/LoadShapes.h"

#include <gtest/gtest.h>

#include <cmath>

namespace vl {
namespace {

using namespace std::chrono_literals;
using vltest::AllocationTrap;
using vltest::box;
using vltest::CanvasFixture;
using vltest::layoutOf;
using vltest::voiceWithEffects;

// Scales and positions come out of floating-point arithmetic, so they are compared within this
// margin rather than for equality.
constexpr double tolerance = 1e-9;

// Checks both coordinates within 1e-9 and labels a failure with what was measured.
void expectNear(FlowPoint actual, FlowPoint expected, const char* what) {
    EXPECT_NEAR(actual.x, expected.x, 1e-9) << what;
    EXPECT_NEAR(actual.y, expected.y, 1e-9) << what;
}

// ---- The view ------------------------------------------------------------------------------------

TEST(FlowCanvasView, APinchStopsAtItsLimitsWithThePointUnderTheFingersFixed) {
    // A pinch's result is the start scale times the magnification, held within 0.2 to 3, as the
    // rows show.
    struct Row {
        double startScale, magnification, expected;
    };
    // Worked rows: 1 × 5 = 5 stops at 3; 1 × 0.1 = 0.1 rises to 0.2; 0.5 × 0.2 = 0.1 rises to 0.2;
    // 2.5 × 1.5 = 3.75 stops at 3; 0.3 × 1 stays at 0.3.
    const std::vector<Row> rows{{1, 2, 2}, {1, 5, 3}, {1, 0.1, 0.2}, {0.5, 0.2, 0.2}, {2.5, 1.5, 3}, {0.3, 1, 0.3}};
    for (const Row& row : rows) {
        CanvasFixture canvas;
        canvas->setView(row.startScale, {40, -25});
        const FlowPoint anchor{300, 180};
        // The canvas point under the fingers before the pinch; after it, that point must map back
        // to the same view position, so the offset moves with the scale.
        const FlowPoint under = canvas->toCanvas(anchor);
        // Several changes of one pinch all measure from where it began.
        canvas->pinchChanged(row.magnification * 0.5, anchor);
        // The magnification counts from the pinch's start and does not compound: 1 then 2 gives 2,
        // not 1 × 0.5 × 2.
        canvas->pinchChanged(row.magnification, anchor);
        EXPECT_NEAR(canvas->scale(), row.expected, tolerance) << row.startScale << " × " << row.magnification;
        expectNear(canvas->toView(under), anchor, "the point under the pinch");
        // Ending the pinch clears the pinching state, which would otherwise keep a pan from
        // moving.
        canvas->pinchEnded();
        EXPECT_FALSE(canvas->isPinching());
    }
}

TEST(FlowCanvasView, ZoomStepsCompoundAboutThePointer) {
    CanvasFixture canvas;
    canvas->setView(1, {0, 0});
    const FlowPoint pointer{120, 80};
    const FlowPoint under = canvas->toCanvas(pointer);
    // Steps multiply: 1.25¹⁰ ≈ 9.31, which stops exactly at the upper limit of 3 while the
    // pointer's canvas point stays under it.
    for (int step = 0; step < 10; ++step) canvas->zoomBy(1.25, pointer);
    EXPECT_DOUBLE_EQ(canvas->scale(), 3);
    expectNear(canvas->toView(under), pointer, "after zooming in");
    // 3 × 0.8²⁰ ≈ 0.035, which stops exactly at the lower limit of 0.2.
    for (int step = 0; step < 20; ++step) canvas->zoomBy(0.8, pointer);
    EXPECT_DOUBLE_EQ(canvas->scale(), 0.2);
    expectNear(canvas->toView(under), pointer, "after zooming out");
}

TEST(FlowCanvasView, TheFirstPanChangeMovesNothingAndLaterOnesFollowTheFinger) {
    CanvasFixture canvas;
    canvas->setView(1, {10, 20});
    // The first change of a drag only records where the finger is, so the view does not jump by
    // the slop that came before the pan was recognised.
    canvas->panChanged({6, 0});
    EXPECT_EQ(canvas->offset(), (FlowSize{10, 20}));
    // Only the movement since the last change is added: (16, −4) − (6, 0) = (10, −4), and (10, 20)
    // + (10, −4) = (20, 16).
    canvas->panChanged({16, -4});
    EXPECT_EQ(canvas->offset(), (FlowSize{20, 16}));
    canvas->panEnded();
    EXPECT_FALSE(canvas->isPanning());
    // A new drag starts from where the last one left the view.
    canvas->panChanged({-7, 7});
    // (−17, 7) − (−7, 7) = (−10, 0), added to the (20, 16) left by the first drag.
    canvas->panChanged({-17, 7});
    EXPECT_EQ(canvas->offset(), (FlowSize{10, 16}));
}

TEST(FlowCanvasView, APanDoesNotMoveWhilePressingDraggingAWireOrPinching) {
    // Three states that each hold the pan still, paired by index with the call that ends them in
    // done.
    const std::vector<std::function<void(FlowCanvasState&)>> busy{
        [](FlowCanvasState& s) { s.setPress(FlowPress{{"vca", "out", false}, 1, false, false}); },
        [](FlowCanvasState& s) { s.setWireEnd(FlowPoint{5, 5}); },
        [](FlowCanvasState& s) { s.pinchChanged(1, {0, 0}); },
    };
    const std::vector<std::function<void(FlowCanvasState&)>> done{
        [](FlowCanvasState& s) { s.setPress(std::nullopt); },
        [](FlowCanvasState& s) { s.setWireEnd(std::nullopt); },
        [](FlowCanvasState& s) { s.pinchEnded(); },
    };
    for (std::size_t i = 0; i < busy.size(); ++i) {
        CanvasFixture canvas;
        canvas->setView(1, {0, 0});
        busy[i](*canvas);
        canvas->panChanged({6, 6});
        canvas->panChanged({40, 40});
        // While the canvas is busy the drag is ignored entirely, even after its first change.
        EXPECT_EQ(canvas->offset(), (FlowSize{0, 0})) << i;
        // Once it is over, the same drag goes on cleanly from the current offset.
        done[i](*canvas);
        // The first change after the busy state ends is a new baseline, so the movement from (40,
        // 40) to (50, 40) made while busy is not applied.
        canvas->panChanged({50, 40});
        EXPECT_EQ(canvas->offset(), (FlowSize{0, 0})) << i;
        // Only the later movement counts: (60, 45) − (50, 40) = (10, 5).
        canvas->panChanged({60, 45});
        EXPECT_EQ(canvas->offset(), (FlowSize{10, 5})) << i;
    }
}

TEST(FlowCanvasView, FitCentresAboveTheToolbarWithinItsScales) {
    struct Row {
        FlowSize view, layout;
        std::optional<std::pair<double, FlowSize>> expected;
    };
    // A worked row: the 800 × 600 view leaves 800 − 16 = 784 across and 600 − 68 − 16 = 516 down,
    // so a 100 × 100 layout would scale by 5.16, stops at 1.5 and becomes 150 square, giving x =
    // (800 − 150) / 2 = 325 and y = (600 − 68 − 150) / 2 = 191. In the rows where the centred
    // offset would fall below 8, it is 8.
    const std::vector<Row> rows{
        // A small patch stops at 1.5, centred above the bottom 68 points.
        {{800, 600}, {100, 100}, std::pair{1.5, FlowSize{325, 191}}},
        // Width decides: (800 − 16) / 784 = 1.
        {{800, 600}, {784, 200}, std::pair{1.0, FlowSize{8, 166}}},
        // A large patch stays at 0.2 with its corner 8 from the edges.
        {{800, 600}, {10000, 10000}, std::pair{0.2, FlowSize{8, 8}}},
        // A height of 68 + 16 leaves nothing for the layout: 0.2.
        {{800, 84}, {100, 100}, std::pair{0.2, FlowSize{390, 8}}},
        // Nothing to fit into, or nothing to fit.
        {{1, 600}, {100, 100}, std::nullopt},
        {{800, 1}, {100, 100}, std::nullopt},
        {{800, 600}, {0, 100}, std::nullopt},
        {{800, 600}, {100, 0}, std::nullopt},
    };
    for (const Row& row : rows) {
        const auto fit = FlowCanvasState::fitted(row.view, row.layout);
        // Asserting that both sides have a value before the row continues keeps the dereferences
        // below on an engaged optional.
        ASSERT_EQ(fit.has_value(), row.expected.has_value()) << row.view.width << "×" << row.view.height;
        if (!fit) continue;
        EXPECT_NEAR(fit->first, row.expected->first, tolerance);
        EXPECT_NEAR(fit->second.width, row.expected->second.width, tolerance);
        EXPECT_NEAR(fit->second.height, row.expected->second.height, tolerance);
    }
}

TEST(FlowCanvasView, AViewThatCannotBeFittedKeepsItsScaleAndOffset) {
    CanvasFixture canvas;
    canvas->setView(2, {30, 40});
    // fitted gives nothing for a 1 × 1 view, so resizing leaves the view as it was set.
    canvas->resize({1, 1});
    EXPECT_EQ(canvas->scale(), 2);
    EXPECT_EQ(canvas->offset(), (FlowSize{30, 40}));
}

TEST(FlowCanvasView, ResizingFitsAtOnceAndANewSoundFitsOnTheSpringOutsideEditing) {
    CanvasFixture canvas;
    canvas->resize({800, 600});
    // Resizing fits straight away, with no spring running.
    const auto first = FlowCanvasState::fitted({800, 600}, canvas->layout().size);
    EXPECT_EQ(canvas->scale(), first->first);
    EXPECT_FALSE(canvas->isAnimatingFit());

    // The default patch has fewer modules than voiceWithEffects, so its fitted scale is larger;
    // the checks below rely on the scale rising towards it.
    Patch smaller = Patch::defaultPatch();
    canvas->setPatch(smaller);
    const auto target = FlowCanvasState::fitted({800, 600}, canvas->layout().size);
    // A new sound outside editing starts the spring but does not move the view until the ticker
    // runs.
    EXPECT_TRUE(canvas->isAnimatingFit());
    EXPECT_EQ(canvas->scale(), first->first);
    // run advances the manual clock one frame period at a time, so the ticker drives the spring as
    // a display would; after 100 ms the scale lies between the old and new fits.
    canvas.run(100ms);
    EXPECT_GT(canvas->scale(), first->first);
    EXPECT_LT(canvas->scale(), target->first);
    // Two seconds is long enough for the spring to settle exactly on the fitted scale and offset.
    canvas.run(2s);
    EXPECT_FALSE(canvas->isAnimatingFit());
    EXPECT_DOUBLE_EQ(canvas->scale(), target->first);
    EXPECT_DOUBLE_EQ(canvas->offset().width, target->second.width);

    // In editing mode a new sound leaves the view where it is.
    canvas->setEditing(true);
    canvas->setView(2, {5, 5});
    canvas->setPatch(voiceWithEffects());
    EXPECT_FALSE(canvas->isAnimatingFit());
    EXPECT_EQ(canvas->scale(), 2);
}

TEST(FlowCanvasView, AnEqualSoundAndEqualMetricsAreLaidOutOnce) {
    CanvasFixture canvas;
    // A copy of the sound with the same metrics gives back the very same cached object, so the
    // cache compares sounds by value.
    const FlowLayout& first = canvas->cachedLayout(canvas->patch(), FlowLayout::Metrics::standard());
    const FlowLayout& again = canvas->cachedLayout(Patch(canvas->patch()), FlowLayout::Metrics::standard());
    EXPECT_EQ(&first, &again);
    // layout() reuses that cached entry, so only one layout has been made.
    canvas->layout();
    EXPECT_EQ(canvas->layoutsMade(), 1);
    // Changing the metrics invalidates the cache and makes one more layout.
    canvas->setMetrics(FlowLayout::Metrics::mainWindow());
    canvas->layout();
    EXPECT_EQ(canvas->layoutsMade(), 2);
    // Changes to the view and the hover do not touch the layout.
    canvas->setView(2, {1, 1});
    canvas->hover(FlowPoint{0, 0});
    canvas->layout();
    EXPECT_EQ(canvas->layoutsMade(), 2);
}

// A layout cache that kept its own copy of the sound shown would hold every sound twice: laying out
// the sound shown adds its layout and little else, for a sound large enough that a copy would show.
TEST(FlowCanvasView, LayingOutTheSoundShownKeepsNoSecondCopyOfIt) {
    // A chain of 2000 modules is large enough that a second copy of the sound would stand out
    // against the layout's size.
    const Patch sound = testsupport::chainOf(2000);
    double soundHeld = 0, layoutHeld = 0, added = 0;
    {
        const AllocationTrap trap;
        const Patch copy = sound;
        // What a plain copy of the sound holds: the yardstick for the checks below.
        soundHeld = double(trap.heldBytes());
    }
    {
        const AllocationTrap trap;
        const FlowLayout layout(sound);
        // What a layout of the same sound holds on its own.
        layoutHeld = double(trap.heldBytes());
    }
    // The fixture is built before the trap so that its own copy of the sound is not counted.
    CanvasFixture canvas(sound);
    {
        const AllocationTrap trap;
        canvas->layout();
        added = double(trap.heldBytes());
    }
    EXPECT_EQ(canvas->layoutsMade(), 1);
    // Allowing a tenth of the sound's size covers small bookkeeping while still catching a whole
    // copy.
    EXPECT_LT(added, layoutHeld + 0.1 * soundHeld)
        << added << " bytes held for a layout of " << layoutHeld << " bytes and a sound of " << soundHeld;

    // A sound shown after it is held once too, and an equal sound is not laid out again.
    Patch longer = sound;
    // Adding one module makes the sound unequal, so the next layout() lays out again.
    longer.nodes.push_back(fixtures::node("extra", "lfo@1"));
    canvas->setPatch(longer);
    canvas->layout();
    EXPECT_EQ(canvas->layoutsMade(), 2);
    {
        const AllocationTrap trap;
        // An equal sound passed in by value must not be laid out again nor held a second time.
        canvas->setPatch(Patch(longer));
        canvas->layout();
        EXPECT_LT(double(trap.heldBytes()), 0.1 * soundHeld) << "an equal sound";
    }
    EXPECT_EQ(canvas->layoutsMade(), 2);
    // The cache entry for the sound shown, under standard metrics, is the object layout() returns.
    EXPECT_EQ(&canvas->cachedLayout(longer, FlowLayout::Metrics::standard()), &canvas->layout());
    EXPECT_EQ(canvas->layoutsMade(), 2);
}

TEST(FlowCanvasView, ANewSoundDeselectsAWireOnlyWhenItsLinkIsGone) {
    CanvasFixture canvas;
    canvas->setSelectedLink("l3");
    Patch kept = canvas->patch();
    kept.nodes.push_back(fixtures::node("extra", "lfo@1"));
    // The extra module leaves l3 in the sound, so the wire stays selected.
    canvas->setPatch(kept);
    EXPECT_EQ(canvas->selectedLink(), "l3");
    Patch dropped = kept;
    // Removing only l3 from the links is what clears the selection.
    std::erase_if(dropped.links, [](const Patch::Link& l) { return l.id == "l3"; });
    canvas->setPatch(dropped);
    EXPECT_EQ(canvas->selectedLink(), std::nullopt);
}

TEST(FlowCanvasModes, OnlyAnEditableCanvasEditsAndLeavingClearsTheWiring) {
    CanvasFixture readOnly(voiceWithEffects(), false);
    // A canvas built with editable false ignores the request to edit.
    readOnly->setEditing(true);
    EXPECT_FALSE(readOnly->isEditing());

    CanvasFixture canvas;
    canvas->setEditing(true);
    canvas->setArmed(Patch::Link::Endpoint{"sine", "out"});
    canvas->setSelectedLink("l3");
    // Leaving editing drops both the armed output and the selected wire, so neither carries over
    // into viewing.
    canvas->setEditing(false);
    EXPECT_FALSE(canvas->isEditing());
    EXPECT_EQ(canvas->armed(), std::nullopt);
    EXPECT_EQ(canvas->selectedLink(), std::nullopt);
}

TEST(FlowCanvasModes, WireTypesAreOneStoredSettingSharedByEveryCanvas) {
    CanvasFixture first;
    // A second canvas over the same settings and ticker, with default inputs, to show the setting
    // is shared.
    FlowCanvasState second(FlowCanvasState::Inputs{}, first.settings, first.ticker);
    int secondChanges = 0;
    second.onChange = [&] { ++secondChanges; };
    EXPECT_FALSE(first->wantsTypes());
    EXPECT_EQ(first->details().count(), 0);
    // The change is written to the settings and reaches the other canvas, which reports one
    // change.
    first->setWireTypes(true);
    EXPECT_TRUE(second.wantsTypes());
    EXPECT_EQ(secondChanges, 1);
    EXPECT_TRUE(first.settings.boolean(SettingsKey::wireTypes));
    // At a scale of 1.399 with wire types on, ports show glyphs but not values.
    second.setView(1.399, {});
    EXPECT_TRUE(second.details().contains(PortDetail::glyphs));
    EXPECT_FALSE(second.details().contains(PortDetail::values));
}

// ---- Hit tests -----------------------------------------------------------------------------------

// Two modules side by side, ports placed by hand.
FlowLayout twoModules() {
    // Module a spans x 0 to 100 and b spans 110 to 210, so a's output at x = 100 and b's input at
    // x = 110 are 10 apart and a point between them can tie.
    return layoutOf({box("a", {0, 0, 100, 100}, {{"i", PortKind::control, {0, 50}}}, {{"o", PortKind::audio, {100, 50}}}),
                     box("b", {110, 0, 100, 100}, {{"i", PortKind::control, {110, 50}}}, {{"o", PortKind::audio, {210, 50}}})});
}

TEST(FlowCanvasHits, TheNearestPortIsStrictlyWithinTheRadiusAndTheEarlierWinsTies) {
    const FlowLayout layout = twoModules();
    struct Row {
        FlowPoint point;
        double radius;
        std::optional<FlowPortRef> port;
    };
    // Worked rows: (0, 62) is exactly 12 from (0, 50) and misses because the radius is strict;
    // (105, 50) is 5 from both a.o and b.i and a.o, met first, wins; (106, 50) is 4 from b.i
    // against 6 from a.o; an infinite radius finds b.o at (210, 50) as nearest to (1000, 1000).
    const std::vector<Row> rows{
        {{3, 50}, 12, FlowPortRef{"a", "i", true}},
        {{0, 62}, 12, std::nullopt},                    // exactly 12 away
        {{0, 61.999}, 12, FlowPortRef{"a", "i", true}},
        {{105, 50}, 12, FlowPortRef{"a", "o", false}}, // a tie between a's output and b's input
        {{106, 50}, 12, FlowPortRef{"b", "i", true}},
        {{100, 50}, 0, std::nullopt},                  // nothing is nearer than 0
        {{1000, 1000}, std::numeric_limits<double>::infinity(), FlowPortRef{"b", "o", false}},
    };
    for (const Row& row : rows)
        EXPECT_EQ(FlowCanvasState::nearestPort(layout, row.point, row.radius), row.port) << row.point.x << "," << row.point.y;

    // Inputs come before outputs of the same module at the same distance.
    const FlowLayout stacked = layoutOf({box("c", {0, 0, 10, 10}, {{"i", PortKind::control, {0, 0}}}, {{"o", PortKind::audio, {0, 0}}})});
    // Both anchors sit at (0, 0), so the input wins only by coming first.
    EXPECT_EQ(FlowCanvasState::nearestPort(stacked, {1, 1}, 12), (FlowPortRef{"c", "i", true}));
}

TEST(FlowCanvasHits, HoverFollowsThePointerWithinTwelveCanvasPoints) {
    CanvasFixture canvas;
    // The hover radius is checked against a real anchor from the laid-out default voice.
    const FlowLayout::PortAnchor& gain = *canvas->layout().node("vca")->input("gain");
    canvas->hover(gain.position.offsetBy(-11.9, 0));
    EXPECT_EQ(canvas->hovered(), (FlowPortRef{"vca", "gain", true}));
    // Exactly 12 canvas points away misses: the radius is strict.
    canvas->hover(gain.position.offsetBy(-12, 0));
    EXPECT_EQ(canvas->hovered(), std::nullopt);
    canvas->hover(gain.position);
    // Hovering nothing clears the hovered port even after a hit.
    canvas->hover(std::nullopt);
    EXPECT_EQ(canvas->hovered(), std::nullopt);
}

TEST(FlowCanvasHits, ATapOnEmptyCanvasSelectsTheWireSampledWithinFourteen) {
    FlowLayout::LinkPath straight;
    straight.id = "w";
    // A straight curve 240 long whose 25 samples lie 10 apart.
    straight.segments.push_back({{0, 0}, {80, 0}, {160, 0}, {240, 0}});
    FlowLayout::LinkPath other = straight;
    other.id = "v";
    // The second wire is the same segment moved down to y = 24, so a tap between them can be near
    // either or both.
    for (auto& segment : other.segments)
        for (FlowPoint* p : {&segment.start, &segment.control1, &segment.control2, &segment.end}) p->y = 24;

    const FlowLayout layout = layoutOf({}, {straight, other});
    struct Row {
        FlowPoint tap;
        std::optional<std::string> selected;
    };
    // Worked rows: (5, −13.5) is 13.5 from the line but √(5² + 13.5²) ≈ 14.4 from the samples at x
    // = 0 and x = 10, so distance is measured to samples only; (0, 12.5) is 12.5 from w and 11.5
    // from v; (0, 12) is 12 from each, and w, listed first, wins.
    const std::vector<Row> rows{
        {{0, -13.9}, "w"},
        {{0, -14}, std::nullopt},   // exactly 14 away
        {{5, -13.5}, std::nullopt}, // 13.5 from the curve, but 14.4 from its nearest samples
        {{0, 12.5}, "v"},           // nearer the second wire
        {{0, 12}, "w"},             // equal: the earlier wire
        {{500, 0}, std::nullopt},
    };
    for (const Row& row : rows)
        EXPECT_EQ(FlowCanvasState::nearestWire(layout, row.tap), row.selected) << row.tap.x << "," << row.tap.y;

    // On the canvas, a tap ends the armed wiring and the pinned tip, and selects or deselects.
    CanvasFixture canvas;
    canvas->setEditing(true);
    canvas->setArmed(Patch::Link::Endpoint{"sine", "out"});
    // The pressed port pins a tip; the tap below must clear it along with the armed output.
    canvas->setPressed(FlowPortRef{"sine", "out", false});
    const FlowLayout::LinkPath& l3 = *std::find_if(canvas->layout().links.begin(), canvas->layout().links.end(),
                                                   [](const FlowLayout::LinkPath& l) { return l.id == "l3"; });
    // Two points below the end of l3's first segment falls well inside the 14-point reach.
    canvas->tapEmpty(l3.segments.front().end.offsetBy(0, 2));
    EXPECT_EQ(canvas->selectedLink(), "l3");
    EXPECT_EQ(canvas->armed(), std::nullopt);
    EXPECT_EQ(canvas->pressed(), std::nullopt);
    // A tap far from any wire deselects.
    canvas->tapEmpty({-1000, -1000});
    EXPECT_EQ(canvas->selectedLink(), std::nullopt);
}

TEST(FlowCanvasHits, DropTargetsAreAcceptingInputsStrictlyWithinTwentyOneTheEarlierOfEquals) {
    const Patch sound = voiceWithEffects();
    const FlowLayout real(sound);
    // The phasor's freq and the VCA's gain2 (both accept a level), the voice's notes (refuses it),
    // placed by hand around the point (100, 100).
    FlowLayout layout = layoutOf({box("phasor", {}, {{"freq", PortKind::control, {80, 100}}}, {}),
                                  box("vca", {}, {{"gain2", PortKind::control, {120, 100}}}, {}),
                                  box("voice", {}, {{"notes", PortKind::notes, {100, 95}}}, {}),
                                  box("lfo", {}, {}, {{"out", PortKind::control, {0, 0}}})});
    const Patch::Link::Endpoint lfo{"lfo", "out"};
    struct Row {
        FlowPoint point;
        std::optional<Patch::Link::Endpoint> target;
        std::optional<Patch::Link::Endpoint> nearest;
    };
    // Worked rows: at (100, 100) freq and gain2 tie at 20 and freq, first, wins, while notes at 5
    // is nearest but refuses; at (101, 100) gain2 is 19 against freq's 21; at (59, 100) freq is
    // exactly 21 and both calls find nothing, the radius being strict for each; at 59.001 it is
    // 20.999.
    const std::vector<Row> rows{
        {{100, 100}, Patch::Link::Endpoint{"phasor", "freq"}, Patch::Link::Endpoint{"voice", "notes"}},
        {{101, 100}, Patch::Link::Endpoint{"vca", "gain2"}, Patch::Link::Endpoint{"voice", "notes"}},
        {{59, 100}, std::nullopt, std::nullopt}, // exactly 21 from the phasor's input
        {{59.001, 100}, Patch::Link::Endpoint{"phasor", "freq"}, Patch::Link::Endpoint{"phasor", "freq"}},
    };
    for (const Row& row : rows) {
        // Whether an input accepts the LFO's output is judged from the sound's types, while
        // distances come from the hand-placed layout.
        EXPECT_EQ(FlowCanvasState::dropTarget(lfo, sound, layout, row.point), row.target) << row.point.x;
        EXPECT_EQ(FlowCanvasState::nearestInput(layout, row.point), row.nearest) << row.point.x;
    }
}

// ---- Wiring in progress --------------------------------------------------------------------------

TEST(FlowCanvasWiring, ArmingAnOutputGivesEveryPortItsRole) {
    CanvasFixture canvas;
    EXPECT_TRUE(canvas->dragRoles().empty());
    canvas->setArmed(Patch::Link::Endpoint{"lfo", "out"});
    // Arming outside editing gives no roles.
    EXPECT_TRUE(canvas->dragRoles().empty()) << "only in editing mode";
    canvas->setEditing(true);
    canvas->setArmed(Patch::Link::Endpoint{"lfo", "out"});
    const auto roles = canvas->dragRoles();
    // Each port is keyed by module and port name: the armed output is the source, other outputs
    // are other, and inputs are compatible, reached through a converter, or refused.
    const std::vector<std::pair<std::string, PortDragRole>> expected{
        {"lfo.out", PortDragRole::source},        {"sine.out", PortDragRole::other},
        {"phasor.freq", PortDragRole::compatible}, {"vca.in", PortDragRole::converter},
        {"voice.notes", PortDragRole::refused},   {"fx.time", PortDragRole::refused},
        {"env.gate", PortDragRole::converter},
    };
    for (const auto& [key, role] : expected) {
        ASSERT_TRUE(roles.contains(key)) << key;
        EXPECT_EQ(roles.at(key), role) << key;
    }
    // One role a key: an input and an output of one name (the master's "left") share theirs, and the
    // input, met after the outputs of its module, decides it.
    std::set<std::string> keys;
    // Collects every module.port key in the layout; an input and an output of one name give a
    // single key.
    for (const auto& b : canvas->layout().nodes)
        for (const auto* side : {&b.inputs, &b.outputs})
            for (const auto& a : *side) keys.insert(b.id + "." + a.name);
    // Roles has exactly one entry for each key, neither more nor fewer.
    EXPECT_EQ(roles.size(), keys.size());
    // master.left is both an input and an output, and the input's refusal is the role kept.
    EXPECT_EQ(roles.at("master.left"), PortDragRole::refused);
}

TEST(FlowCanvasWiring, ADraggedWireSnapsToTheNearestAcceptingInputAndPreviewsThere) {
    CanvasFixture canvas;
    canvas->setEditing(true);
    canvas->setArmed(Patch::Link::Endpoint{"lfo", "out"});
    EXPECT_EQ(canvas->snapTarget(), std::nullopt);
    EXPECT_EQ(canvas->wirePreview(), std::nullopt);
    const FlowLayout& layout = canvas->layout();
    const FlowPoint freq = layout.node("phasor")->input("freq")->position;
    const FlowPoint start = layout.node("lfo")->output("out")->position;

    // Five points off freq on each axis is close enough to snap there.
    canvas->setWireEnd(freq.offsetBy(5, 5));
    EXPECT_EQ(canvas->snapTarget(), (FlowPortRef{"phasor", "freq", true}));
    auto wire = canvas->wirePreview();
    ASSERT_TRUE(wire);
    // The preview runs from the armed output's anchor to the snapped input's anchor, not to the
    // finger.
    EXPECT_EQ(wire->start, start);
    EXPECT_EQ(wire->end, freq);
    EXPECT_EQ(wire->color, std::nullopt) << "the accent colour while wire types are hidden";
    EXPECT_FALSE(wire->looseEnd);

    // Near a refusing input only: a loose end, in the output's colour with its ring when typed.
    canvas->setWireTypes(true);
    const FlowPoint notes = layout.node("voice")->input("notes")->position;
    // The notes input refuses the LFO and no accepting input is within reach, so the wire ends at
    // the finger.
    canvas->setWireEnd(notes.offsetBy(-3, 0));
    EXPECT_EQ(canvas->snapTarget(), std::nullopt);
    wire = canvas->wirePreview();
    ASSERT_TRUE(wire);
    EXPECT_EQ(wire->end, notes.offsetBy(-3, 0));
    // With wire types on, the loose preview takes the colour of the output's control kind.
    EXPECT_EQ(wire->color, color(PortKind::control));
    EXPECT_TRUE(wire->looseEnd);
}

TEST(FlowCanvasWiring, DropLinesTellWhatLettingGoWouldDo) {
    CanvasFixture canvas;
    const FlowLayout& layout = canvas->layout();
    const auto line = [&](const std::string& node, const std::string& port) {
        // Builds the drop line for an input named by module and port, using its anchor in the
        // current layout.
        return canvas->dropLine({node, port, true}, *layout.node(node)->input(port));
    };
    EXPECT_EQ(line("phasor", "freq"), std::nullopt) << "nothing armed";
    canvas->setEditing(true);
    canvas->setArmed(Patch::Link::Endpoint{"lfo", "out"});
    using Line = std::pair<std::string, std::optional<FlowColor>>;
    // An accepting input gets the invitation in its own kind's colour.
    EXPECT_EQ(line("phasor", "freq"), (Line{"Let go to wire it", color(PortKind::control)}));
    EXPECT_EQ(line("voice", "notes"), (Line{"Only notes go in here.", std::nullopt}));
    // A converter is needed here, but with wire types hidden the line reads as a plain wire in the
    // audio colour.
    EXPECT_EQ(line("vca", "in"), (Line{"Let go to wire it", color(PortKind::audio)}));
    canvas->setWireTypes(true);
    // With wire types on, the same input explains the converter.
    EXPECT_EQ(line("vca", "in"),
              (Line{"» Works through a converter. " + std::string(WiringText::controlToAudio), color(PortKind::audio)}));
    // Only inputs have one.
    EXPECT_EQ(canvas->dropLine({"sine", "out", false}, *layout.node("sine")->output("out")), std::nullopt);
}

// ---- Tips ----------------------------------------------------------------------------------------

TEST(FlowCanvasTips, TipsGoWhereTheyFitBesideAndAboveOrBelowThePort) {
    struct Row {
        const char* node;
        const char* port;
        bool isInput;
        // The port's position on screen, which the test reaches by setting the view's offset at
        // scale 1.
        FlowPoint at; // where the port is shown, in view points
        double width;
        bool onLeft, above;
        double edge;
    };
    const std::vector<Row> rows{
        // An input far enough right goes left of its port.
        {"vca", "gain", true, {300, 200}, 800, true, true, 286},
        // An input near the left edge goes right.
        {"vca", "gain", true, {100, 200}, 800, false, true, 114},
        // An output near the right edge goes left.
        {"vca", "out", false, {700, 50}, 800, true, false, 686},
        {"vca", "out", false, {300, 91}, 800, false, true, 314},
        // Exactly 90 from the top is still near the top.
        {"vca", "out", false, {300, 90}, 800, false, false, 314},
        // A narrow canvas: the tip is W − 16 wide and keeps 8 from the edges.
        {"vca", "out", false, {150, 200}, 200, true, true, 192},
        {"vca", "gain", true, {10, 200}, 200, false, true, 8},
    };
    for (const Row& row : rows) {
        CanvasFixture canvas;
        const FlowLayout::NodeBox& b = *canvas->layout().node(row.node);
        const FlowPoint p = (row.isInput ? b.input(row.port) : b.output(row.port))->position;
        // At scale 1, this offset shows the port's canvas position at the row's view point.
        canvas->setView(1, {row.at.x - p.x, row.at.y - p.y});
        canvas->hover(p);
        const auto tip = canvas->portTip(row.width);
        ASSERT_TRUE(tip) << row.port;
        // A tip is at most 260 wide and otherwise the width less 8 on each side.
        const double n = std::min(row.width - 16, 260.0);
        EXPECT_EQ(tip->width, n);
        EXPECT_EQ(tip->onLeft, row.onLeft) << row.at.x << " in " << row.width;
        EXPECT_EQ(tip->above, row.above) << row.at.y;
        EXPECT_NEAR(tip->edge, row.edge, tolerance) << row.at.x;
        const FlowRect r = tip->rect(40);
        EXPECT_GE(r.minX(), 8 - tolerance);
        EXPECT_LE(r.maxX(), row.width - 8 + tolerance);
        // Whether above or below, the tip keeps a 12-point gap from the port.
        EXPECT_NEAR(row.above ? row.at.y - r.maxY() : r.minY() - row.at.y, 12, tolerance);
    }
}

TEST(FlowCanvasTips, WithWireTypesATipAddsTheKindAndTheValue) {
    CanvasFixture canvas;
    // A reading on l5, whose second value is what a control input shows.
    canvas->setReadings({{"l5", FlowReading{0.5f, 0.25f}}});
    const FlowLayout& layout = canvas->layout();
    canvas->hover(layout.node("vca")->input("gain")->position);
    auto tip = canvas->portTip(800);
    ASSERT_TRUE(tip);
    // With wire types hidden, a tip carries only its description.
    EXPECT_EQ(tip->tip, (PortTip{"Gain, wired from Envelope", std::nullopt, std::nullopt, std::nullopt, std::nullopt}));
    canvas->setWireTypes(true);
    tip = canvas->portTip(800);
    EXPECT_EQ(tip->tip, (PortTip{"Gain, wired from Envelope", PortKind::control, "Control input", "0.25", std::nullopt}));
    // A control input without a wire shows its default; a wired one without a reading, nothing.
    canvas->hover(layout.node("phasor")->input("freq")->position);
    EXPECT_EQ(canvas->portTip(800)->tip.value, std::nullopt);
    canvas->setReadings({{"l1", FlowReading{0.5f, 0.25f}}});
    // Once l1 has a reading, freq shows its second value.
    EXPECT_EQ(canvas->portTip(800)->tip.value, "0.25");
    canvas->hover(layout.node("fx")->input("time")->position);
    // The delay's time is unwired, so it shows its default value as text.
    EXPECT_EQ(canvas->portTip(800)->tip.value, defaultValueText(layout.node("fx")->input("time")->defaultValue));
    canvas->hover(layout.node("vca")->output("out")->position);
    EXPECT_EQ(canvas->portTip(800)->tip.value, std::nullopt);
    canvas->setReadings({{"l7", FlowReading{0.5f, 0.1f}}});
    // This output shows −6 dB for a reading whose first value is 0.5 (20·log₁₀ 0.5 ≈ −6.02), where
    // the control input above showed the second value.
    EXPECT_EQ(canvas->portTip(800)->tip.value, "\u22126 dB");
}

TEST(FlowCanvasTips, APinnedTipStaysFourSecondsAfterItsLastChange) {
    CanvasFixture canvas;
    const FlowPortRef gain{"vca", "gain", true}, in{"vca", "in", true};
    canvas->setPressed(gain);
    // Three seconds into the four the press still pins its tip.
    canvas.clock.advance(3s);
    EXPECT_EQ(canvas->pressed(), gain);
    // Pressing another port restarts the count, so the 3.5 seconds below fall within its own four.
    canvas->setPressed(in);
    canvas.clock.advance(3500ms);
    EXPECT_EQ(canvas->pressed(), in) << "the new port has its own four seconds";
    // Four seconds after the last change the pin is gone.
    canvas.clock.advance(500ms);
    EXPECT_EQ(canvas->pressed(), std::nullopt);
    // The pinned port's tip shows over the hovered one's.
    canvas->hover(canvas->layout().node("vca")->input("gain")->position);
    canvas->setPressed(in);
    // With both a hovered and a pinned port, the tip belongs to the pinned one.
    EXPECT_EQ(canvas->portTip(800)->port, in);
}

TEST(FlowCanvasTips, WhileAWireIsDraggedTheTipShowsTheSnapTargetOrNothing) {
    CanvasFixture canvas;
    const FlowLayout& layout = canvas->layout();
    canvas->setEditing(true);
    canvas->setArmed(Patch::Link::Endpoint{"lfo", "out"});
    canvas->hover(layout.node("vca")->input("gain")->position);
    canvas->setWireEnd(FlowPoint{-500, -500});
    // During a drag nothing snaps far away, so the hovered gain gets no tip at all.
    EXPECT_EQ(canvas->portTip(800), std::nullopt);
    canvas->setWireEnd(layout.node("phasor")->input("freq")->position);
    const auto tip = canvas->portTip(800);
    ASSERT_TRUE(tip);
    EXPECT_EQ(tip->port, (FlowPortRef{"phasor", "freq", true}));
    // The snapped input's tip carries the drop line for letting go there.
    EXPECT_EQ(tip->tip.drop->first, "Let go to wire it");
}

TEST(FlowCanvasSelection, ModulesAreSelectedByTheOwnersModuleOrTheFlowSelection) {
    CanvasFixture canvas;
    // The first argument is the owner's selected module, the set is the flow's own selection;
    // either makes a module selected.
    canvas->setSelection(std::string("vca"), {"sine", "env"});
    EXPECT_TRUE(canvas->isSelected("vca"));
    EXPECT_TRUE(canvas->isSelected("env"));
    EXPECT_FALSE(canvas->isSelected("out"));
    canvas->selectNode("out");
    // selectNode passes the id to the onSelectNode callback, which the fixture records in picked.
    EXPECT_EQ(canvas.picked, std::vector<std::string>{"out"});
}

TEST(FlowCanvasLevels, StoredLevelsAnimateOnlyAboveAHundredth) {
    CanvasFixture canvas;
    EXPECT_FALSE(canvas->needsAnimation());
    // A level of exactly 0.01 does not animate, and a link absent from the sound ("gone") does not
    // either, even at 0.9.
    canvas->setActivity({{"l3", 0.01}, {"gone", 0.9}});
    EXPECT_FALSE(canvas->needsAnimation());
    canvas->setActivity({{"l3", 0.011}});
    EXPECT_TRUE(canvas->needsAnimation());
    canvas->setActivity({});
    // Having a meter source animates even with no stored activity.
    canvas->setMeters(FlowMeters{[](const Patch&, bool) { return FlowLevels{}; }});
    EXPECT_TRUE(canvas->needsAnimation());
}

} // namespace
} // namespace vl
