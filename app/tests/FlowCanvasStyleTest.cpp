/*
 * Tests the pure style helpers behind the flow canvas: grid geometry from scale and pan, how a
 * wire's level is shown, sized and dashed, typed strokes, dragged-wire control points, port symbol
 * size, whether a card value fits, and the header dot's kind. Each test feeds fixed inputs and
 * compares against hand-worked numbers, sharing no state, so the tests run in any order.
 */
#include "FlowCanvasFixtures.h"
#include "app/flow/FlowCanvasStyle.h"

#include <gtest/gtest.h>

#include <limits>
#include <vector>

namespace vl {
namespace {

using vltest::box;

// Spacing doubles until it reaches 14 view points, e.g. 0.2 gives 4.8, 9.6, 19.2. Each expected
// first dot is the offset modulo the spacing, minus one spacing: 30 gives 6 − 24 = −18, and −30
// gives −6 − 24 = −30.
TEST(FlowCanvasStyle, GridDotsKeepFourteenViewPointsApartAndFollowThePan) {
    struct Row {
        double scale;
        FlowSize offset;
        FlowGridGeometry expected;
    };
    const std::vector<Row> rows{
        {1, {0, 0}, {24, 1, -24, -24}},
        {0.5, {0, 0}, {24, 0.7, -24, -24}}, // 12 doubled once
        {0.2, {0, 0}, {19.2, 0.7, -19.2, -19.2}}, // 4.8, 9.6, 19.2
        {3, {0, 0}, {72, 1.2, -72, -72}},
        {1.1, {0, 0}, {26.4, 1.1, -26.4, -26.4}},
        {1, {30, 5}, {24, 1, -18, -19}},
        // A pan of one spacing looks the same; a negative offset starts further left and up.
        {1, {24, 48}, {24, 1, -24, -24}},
        {1, {-30, -5}, {24, 1, -30, -29}},
    };
    for (const Row& row : rows) {
        const FlowGridGeometry grid = flowGrid(row.scale, row.offset);
        // Each failure message streams the row's scale or offset, so a failing row can be
        // identified.
        EXPECT_NEAR(grid.spacing, row.expected.spacing, 1e-9) << row.scale;
        EXPECT_NEAR(grid.radius, row.expected.radius, 1e-9) << row.scale;
        EXPECT_NEAR(grid.firstX, row.expected.firstX, 1e-9) << row.offset.width;
        EXPECT_NEAR(grid.firstY, row.expected.firstY, 1e-9) << row.offset.height;
    }
}

// The audio rows follow 1 + dBFS/60, clamped to [0, 1]. So 0.1 (−20 dB) shows 2/3, 0.01 shows 1/3,
// and 0.001 (−60 dB) shows 0. Zero, NaN and negative levels show 0. The other kinds pass their
// value through, clamped to [0, 1], so 7 shows 1.
TEST(FlowCanvasStyle, ASoundWireIsDrawnByItsLoudnessAndOtherWiresByTheirValue) {
    using Kind = FlowLayout::LinkKind;
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Row {
        double level;
        Kind kind;
        double shown;
    };
    const std::vector<Row> rows{
        {1, Kind::audio, 1},         {0.5, Kind::audio, 1 - 6.0206 / 60}, // -6 dBFS
        {0.1, Kind::audio, 2.0 / 3}, {0.01, Kind::audio, 1.0 / 3},        {0.001, Kind::audio, 0},
        {1e-5, Kind::audio, 0},      {0, Kind::audio, 0},                 {nan, Kind::audio, 0},
        {-0.5, Kind::audio, 0},      {3, Kind::audio, 1},
        {0.1, Kind::control, 0.1},   {0.5, Kind::midi, 0.5},              {0.02, Kind::view, 0.02},
        {0, Kind::control, 0},       {7, Kind::control, 1},
    };
    for (const Row& row : rows)
        EXPECT_NEAR(shownWireLevel(row.level, row.kind), row.shown, 1e-4)
            << row.level << " " << FlowLayout::rawValue(row.kind);
    // A voice at a quiet -40 dBFS still glows; a tail 60 dB down no longer does.
    EXPECT_TRUE(wireGlows(shownWireLevel(0.01, Kind::audio)));
    EXPECT_FALSE(wireGlows(shownWireLevel(0.001, Kind::audio)));
}

TEST(FlowCanvasStyle, WiresThickenAndGlowWithTheirLevel) {
    // At rest: 1.8 over a 4.5 casing at half opacity, no glow; at 1: 3.2 over 6, opaque.
    const WireMeasures rest = wireMeasures(0, 1.8), full = wireMeasures(1, 1.8);
    EXPECT_DOUBLE_EQ(rest.bodyWidth, 1.8);
    EXPECT_DOUBLE_EQ(rest.casingWidth, 4.5);
    EXPECT_DOUBLE_EQ(rest.bodyOpacity, 0.5);
    EXPECT_DOUBLE_EQ(full.bodyWidth, 3.2);
    EXPECT_DOUBLE_EQ(full.casingWidth, 6);
    EXPECT_DOUBLE_EQ(full.bodyOpacity, 1);
    EXPECT_DOUBLE_EQ(full.glowWidth, 8);
    EXPECT_DOUBLE_EQ(full.dashWidth, 1.8);
    EXPECT_FALSE(wireGlows(0.02));
    EXPECT_TRUE(wireGlows(0.03));

    // A missing key and NaN both give 0, and other values are clamped to [0, 1].
    const std::unordered_map<std::string, double> levels{{"loud", 5}, {"negative", -2}, {"half", 0.5},
                                                         {"nan", std::nan("")}};
    EXPECT_EQ(clampedLevel(levels, "loud"), 1);
    EXPECT_EQ(clampedLevel(levels, "negative"), 0);
    EXPECT_EQ(clampedLevel(levels, "half"), 0.5);
    EXPECT_EQ(clampedLevel(levels, "nan"), 0);
    EXPECT_EQ(clampedLevel(levels, "missing"), 0);
    // Dashes travel 28 points a second along a 14-point period.
    EXPECT_DOUBLE_EQ(dashPhase(0.25), -7);
    // At 0.5 s the dashes have moved 14 points, one full period, so the phase wraps back to 0.
    EXPECT_DOUBLE_EQ(dashPhase(0.5), 0);
}

// Untyped, the wire gets the link colour at width 1.8 with no second stroke. Typed, the from-port
// stroke comes first and the to-port stroke second; the second stroke disappears when both ports
// share a kind.
TEST(FlowCanvasStyle, TypedWiresTakeTheirKindsAndConvertersASecondStroke) {
    FlowLayout::LinkPath link;
    link.kind = FlowLayout::LinkKind::control;
    link.fromKind = PortKind::control;
    link.toKind = PortKind::audio;
    EXPECT_EQ(wireStyle(link, false),
              (WireStyle{{FlowLayout::color(FlowLayout::LinkKind::control), WirePattern::plain, 1.8}, std::nullopt}));
    EXPECT_EQ(wireStyle(link, true), (WireStyle{typedWireStroke(PortKind::control), typedWireStroke(PortKind::audio)}));
    link.toKind = PortKind::control;
    EXPECT_EQ(wireStyle(link, true).secondary, std::nullopt);

    // The expected stroke pattern and width for each port kind.
    const std::vector<std::tuple<PortKind, WirePattern, double>> strokes{
        {PortKind::audio, WirePattern::plain, 3.0},  {PortKind::control, WirePattern::plain, 2.0},
        {PortKind::notes, WirePattern::dotted, 1.6}, {PortKind::gate, WirePattern::dotted, 1.6},
        {PortKind::visual, WirePattern::dual, 4.4},  {PortKind::list, WirePattern::dual, 4.4},
    };
    for (const auto& [kind, pattern, width] : strokes)
        EXPECT_EQ(typedWireStroke(kind), (WireStroke{color(kind), pattern, width})) << rawValue(kind);
}

// The control points sit horizontally from each end by the larger of 30 and half the horizontal
// distance. A zero span gives 30; a 200 span gives 100, hence 300 and −100.
TEST(FlowCanvasStyle, ADraggedWireBowsOutAtLeastThirtyPoints) {
    EXPECT_EQ(draggedWireControls({0, 0}, {0, 100}), (std::pair{FlowPoint{30, 0}, FlowPoint{-30, 100}}));
    EXPECT_EQ(draggedWireControls({200, 0}, {0, 10}), (std::pair{FlowPoint{300, 0}, FlowPoint{-100, 10}}));
}

// The expected sizes match 10/scale clamped to [13, 15]. So 0.7 gives 14.29, 10/13 gives exactly
// 13, and 0 gives the cap of 15.
TEST(FlowCanvasStyle, PortSymbolsStayReadableUntilTheRowLimits) {
    const auto& metrics = FlowLayout::Metrics::standard();
    EXPECT_DOUBLE_EQ(portSymbolSize(1, metrics), 13);
    EXPECT_DOUBLE_EQ(portSymbolSize(0.5, metrics), 15);
    EXPECT_DOUBLE_EQ(portSymbolSize(10.0 / 13, metrics), 13);
    EXPECT_DOUBLE_EQ(portSymbolSize(0.7, metrics), 10 / 0.7);
    EXPECT_DOUBLE_EQ(portSymbolSize(0, metrics), 15);
}

// The expected widths use 5.16 points per character: 4 characters need 20.64, which fits in 21.1,
// while 5 need 25.8, which does not.
TEST(FlowCanvasStyle, CardsShowAValueOnlyWhereItFitsWhole) {
    const auto& metrics = FlowLayout::Metrics::standard();
    // 72 wide, a 3-character label and no output on the row: 21.1 points free, a value of 8
    // characters needs 41.28.
    FlowLayout::NodeBox narrow = box("n", {0, 0, 72, 60}, {{"amp", PortKind::control, {}}}, {});
    EXPECT_FALSE(cardValueFits(narrow, 0, "12345678", metrics));
    EXPECT_TRUE(cardValueFits(narrow, 0, "1234", metrics));  // 20.64
    EXPECT_FALSE(cardValueFits(narrow, 0, "12345", metrics)); // 25.8
    narrow.inputs[0].label = "a";                             // the label counts, not the name
    EXPECT_TRUE(cardValueFits(narrow, 0, "12345", metrics));
    // An output on the row takes its name's width and 4 more.
    FlowLayout::NodeBox wide = box("w", {0, 0, 140, 60}, {{"amp", PortKind::control, {}}}, {{"out", PortKind::audio, {}}});
    EXPECT_TRUE(cardValueFits(wide, 0, "123456", metrics));   // 140 − 24 − 18.9 − 8 − 22.9 = 66.2 ≥ 30.96
    EXPECT_FALSE(cardValueFits(wide, 0, "12345678901234", metrics));
    // A row index with no input never fits, whatever the value.
    EXPECT_FALSE(cardValueFits(wide, 1, "1", metrics)) << "no input on that row";
}

// With nothing wired the result is empty. A wired output wins over a wired input, even when the
// input was wired first.
TEST(FlowCanvasStyle, TheHeaderDotTakesTheFirstWiredOutputElseInput) {
    FlowLayout::NodeBox b = box("b", {}, {{"i0", PortKind::control, {}}, {"i1", PortKind::control, {}}},
                                {{"o0", PortKind::audio, {}}, {"o1", PortKind::audio, {}}});
    EXPECT_EQ(headerLinkKind(b), std::nullopt);
    b.inputs[1].linkKind = FlowLayout::LinkKind::control;
    EXPECT_EQ(headerLinkKind(b), FlowLayout::LinkKind::control);
    b.outputs[1].linkKind = FlowLayout::LinkKind::audio;
    EXPECT_EQ(headerLinkKind(b), FlowLayout::LinkKind::audio);
}

} // namespace
} // namespace vl
