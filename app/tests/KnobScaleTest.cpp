/*
 * Checks KnobScale's mapping between knob positions in 0 to 1 and setting values. The curve is
 * chosen from the setting's range, step, name and module, or from a plug-in's unit and flag. The
 * cases follow valueAt and positionOf through linear, tapered, logarithmic, stepped and snapped
 * curves. They also cover clamping at the ends, empty ranges, non-finite input and spans, and end
 * with readableName turning identifiers into titles.
 */
#include "KnobScaleFixtures.h"
#include "app/values/ReadableName.h"

#include <cmath>
#include <gtest/gtest.h>
#include <limits>

namespace vl {
namespace {

using vltest::catalogKnob;
using vltest::knob;
using vltest::pluginKnob;

constexpr float nan = std::numeric_limits<float>::quiet_NaN();
constexpr float inf = std::numeric_limits<float>::infinity();

// A wide range from 20 is logarithmic unless it is stepped. Ranges starting at 0 are tapered
// instead, and ranges below zero are linear. A plug-in hertz range from 0 is not logarithmic,
// while a plug-in flag makes any range logarithmic.
TEST(KnobScale, ClassifiesCurvesBySettingAndModule) {
    struct Case {
        const char* what;
        KnobScale scale;
        bool logarithmic, tapered, time;
    };
    const Case cases[] = {
        {"wide frequency", knob("cutoff", 20, 20000), true, false, false},
        {"ratio just under 100", knob("rate", 0.1f, 9.99f), false, true, false},
        {"stepped wide range", knob("cutoff", 20, 20000, 1), false, false, false},
        {"range from 0", knob("amount", 0, 1000), false, true, false},
        {"low cut below 100", catalogKnob("fx.reverb@2", "lowCut"), true, false, false},
        {"FM ratio", catalogKnob("fm.op@1", "ratio"), true, false, false},
        {"ratio elsewhere", knob("ratio", 0.5f, 16, 0, "osc.basic@1"), false, true, false},
        {"steps attack", knob("attack", 0, 2, 0, "mod.steps@1"), false, true, true},
        {"other attack", knob("attack", 0, 2, 0, "env.adsr@1"), false, false, true},
        {"steps length", catalogKnob("mod.steps@1", "length"), false, false, false},
        {"exciter length", catalogKnob("exciter@1", "length"), true, false, true},
        {"variance time", catalogKnob("mod.variance@1", "time"), true, false, true},
        {"delay time", catalogKnob("delay@1", "time"), true, false, false},
        {"below zero", knob("trim", -8, 8), false, false, false},
        {"plug-in hertz 20 to 20000", pluginKnob(8, 20, 20000), true, false, false},
        {"plug-in hertz from 0", pluginKnob(8, 0, 20000), false, false, false},
        {"plug-in flagged", pluginKnob(0, 1, 5, std::nullopt, true), true, false, false},
        {"plug-in wide, unflagged", pluginKnob(0, 0, 100), false, false, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.scale.isLogarithmic(), c.logarithmic) << c.what;
        EXPECT_EQ(c.scale.isTapered(), c.tapered) << c.what;
        EXPECT_EQ(c.scale.isTime(), c.time) << c.what;
    }
}

TEST(KnobScale, PositionsAndValuesFollowTheCurve) {
    struct Case {
        const char* what;
        KnobScale scale;
        double position;
        float value;
        double positionOfValue; // where the value sits (the position, unless snapping moved it)
    };
    // On amount 0 to 10, half the travel gives 1.25, which is 10 × 0.5³. The logarithmic middle of
    // 20 to 20000 is their geometric mean, about 632. Focus jumps from Off at 0 to 100 just past
    // it, and its middle, 100·√40, is the geometric mean of 100 and 4000.
    const Case cases[] = {
        {"linear", knob("mix", 0, 1), 0.5, 0.5f, 0.5},
        {"tapered", knob("amount", 0, 10), 0.5, 1.25f, 0.5},
        {"stepped 0.3", knob("count", 0, 4, 1), 0.3, 1, 0.25},
        {"stepped half up", knob("count", 0, 4, 1), 0.375, 2, 0.5},
        {"logarithmic middle", knob("cutoff", 20, 20000), 0.5, float(20 * std::sqrt(1000.0)), 0.5},
        {"logarithmic ends", knob("cutoff", 20, 20000), 1, 20000, 1},
        {"focus off", catalogKnob("shaper@1", "focus"), 0, 0, 0},
        {"focus tiny", catalogKnob("shaper@1", "focus"), 1e-9, 100, 0.001},
        {"focus half", catalogKnob("shaper@1", "focus"), 0.5, float(100 * std::sqrt(40.0)), 0.5},
        {"below zero", knob("trim", -8, 8), 0.25, -4, 0.25},
    };
    // The value tolerance is relative to the value, so the large frequency cases are held to the
    // same precision as the small ones.
    for (const Case& c : cases) {
        EXPECT_NEAR(c.scale.valueAt(c.position), c.value, std::abs(c.value) * 1e-6) << c.what;
        EXPECT_NEAR(c.scale.positionOf(c.value), c.positionOfValue, 1e-6) << c.what;
    }
}

TEST(KnobScale, ValuesOutsideTheRangeSitAtTheEnds) {
    const KnobScale scales[] = {knob("mix", 0, 1), knob("amount", 0, 10), knob("cutoff", 20, 20000),
                                knob("count", 0, 4, 1), catalogKnob("fm.op@1", "ratio")};
    // The ends are compared exactly: position 0 and position 1 must give the range's bounds with
    // no rounding drift.
    for (const KnobScale& scale : scales) {
        EXPECT_EQ(scale.positionOf(scale.param.min - 100), 0) << scale.param.name;
        EXPECT_EQ(scale.positionOf(scale.param.max * 2 + 100), 1) << scale.param.name;
        EXPECT_EQ(scale.valueAt(0), scale.param.min) << scale.param.name;
        EXPECT_EQ(scale.valueAt(1), scale.param.max) << scale.param.name;
    }
}

TEST(KnobScale, AnEmptyRangePutsEveryValueAtTheStart) {
    // A range of zero width or an upside-down range puts every value at 0, so there is no division
    // by the width.
    for (const KnobScale& scale : {knob("flat", 3, 3), knob("upside", 5, 1), knob("flatlog", 20, 20)})
        for (const float value : {-1.0f, 1.0f, 3.0f, 5.0f, 100.0f}) EXPECT_EQ(scale.positionOf(value), 0) << value;
}

TEST(KnobScale, TheFmRatioSnapsOntoListedRatiosNearThem) {
    const KnobScale ratio = catalogKnob("fm.op@1", "ratio");
    const double at141 = ratio.positionOf(1.41f);
    EXPECT_EQ(ratio.valueAt(at141), 1.41f);
    // Positions up to 0.0079 on either side of a listed ratio still give the exact ratio.
    EXPECT_EQ(ratio.valueAt(at141 + 0.0079), 1.41f);
    EXPECT_EQ(ratio.valueAt(at141 - 0.0079), 1.41f);
    // Halfway between 2 and 2.5 the knob moves freely on the curve.
    const double between = (ratio.positionOf(2) + ratio.positionOf(2.5f)) / 2;
    // Off the listed ratios the value follows 0.5 × 32^position, which runs from 0.5 at 0 to 16 at
    // 1.
    EXPECT_NEAR(ratio.valueAt(between), 0.5 * std::pow(32.0, between), 1e-5);
    EXPECT_NE(ratio.valueAt(between), 2);
    EXPECT_NE(ratio.valueAt(between), 2.5f);
    for (const float listed : KnobScale::fmRatios) EXPECT_EQ(ratio.valueAt(ratio.positionOf(listed)), listed);
}

TEST(KnobScale, SteppedValuesStayInsideTheRangeWhenTheGridPassesIt) {
    // 0, 0.375, 0.75 and then 1.125 past the end: the far end is the maximum.
    const KnobScale scale = knob("amount", 0, 1, 0.375f);
    // Position 0.45 gives 0.45, and the nearest grid point to that is 0.375.
    EXPECT_EQ(scale.valueAt(0.45), 0.375f);
    // 0.95 snaps to 1.125 and is clamped back to the maximum.
    EXPECT_EQ(scale.valueAt(0.95), 1);
    EXPECT_EQ(scale.valueAt(1), 1);
    EXPECT_EQ(scale.valueAt(1.5), 1);
}

// NaN and both infinities map to position 0 and show the minimum's text. valueAt and valueAtShown
// give the minimum for them.
TEST(KnobScale, NonFiniteInputReadsAsTheStart) {
    const KnobScale scales[] = {knob("mix", 0, 1), knob("cutoff", 20, 20000), catalogKnob("shaper@1", "focus"),
                                catalogKnob("fm.op@1", "ratio")};
    for (const KnobScale& scale : scales) {
        for (const float value : {nan, inf, -inf}) {
            EXPECT_EQ(scale.positionOf(value), 0) << scale.param.name;
            EXPECT_EQ(scale.textFor(value), scale.textFor(scale.param.min)) << scale.param.name;
        }
        EXPECT_EQ(scale.valueAt(double(nan)), scale.param.min) << scale.param.name;
        EXPECT_EQ(scale.valueAtShown(double(inf)), scale.param.min) << scale.param.name;
    }
}

// The span 0.25 to 0.75 is stretched over the whole shown travel, so 0.5 shows at the middle and
// values outside it show at the ends.
TEST(KnobScale, ASpanShowsItsPartOfTheTravel) {
    KnobScale scale = knob("mix", 0, 1);
    scale.span = KnobScale::Span{0.25, 0.75};
    EXPECT_DOUBLE_EQ(scale.shownPosition(0.5f), 0.5);
    EXPECT_DOUBLE_EQ(scale.shownPosition(0.2f), 0);
    EXPECT_DOUBLE_EQ(scale.shownPosition(0.9f), 1);
    EXPECT_FLOAT_EQ(scale.valueAtShown(0), 0.25f);
    EXPECT_FLOAT_EQ(scale.valueAtShown(1), 0.75f);
    // A span with no width shows the plain position.
    scale.span = KnobScale::Span{0.4, 0.4};
    EXPECT_DOUBLE_EQ(scale.shownPosition(0.9f), double(0.9f));
}

TEST(KnobScale, PluginKnobs) {
    // Unit 2 makes a two-state knob with step 1, so positions round to 0 or 1.
    const KnobScale toggle = pluginKnob(2, 0, 1);
    EXPECT_EQ(toggle.param.step, 1);
    EXPECT_EQ(toggle.valueAt(0.6), 1);
    EXPECT_EQ(toggle.valueAt(0.4), 0);
    EXPECT_EQ(pluginKnob(1, 0, 8).param.step, 1);
    // Named options give step 1, but an empty list leaves the knob continuous.
    EXPECT_EQ(pluginKnob(0, 0, 2, std::vector<std::string>{"A", "B", "C"}).param.step, 1);
    EXPECT_EQ(pluginKnob(0, 0, 2, std::vector<std::string>{}).param.step, 0);
    const KnobScale hertz = pluginKnob(8, 20, 20000);
    EXPECT_FALSE(hertz.module.has_value());
    // The name is "p" followed by the parameter id, which the fixture sets to 7.
    EXPECT_EQ(hertz.param.name, "p7");
    EXPECT_NEAR(hertz.valueAt(0.5), 20 * std::sqrt(1000.0), 1e-3);
    // With a low end of 20, an upper end of 199 does not make a hertz knob logarithmic but 200
    // does.
    EXPECT_FALSE(pluginKnob(8, 20, 199).plugin->logarithmic);
    EXPECT_TRUE(pluginKnob(8, 20, 200).plugin->logarithmic);
    EXPECT_FALSE(pluginKnob(8, 0, 20000).isLogarithmic());
}

// Each capital starts a new lower-case word, so "LFO" becomes three words. Only the first letter
// is capitalised, and digits stay attached.
TEST(ReadableName, CapitalsBecomeWords) {
    const std::pair<const char*, const char*> cases[] = {
        {"lowCut", "Low cut"}, {"keyTrack", "Key track"}, {"pitchSpread", "Pitch spread"}, {"LFO", "L f o"},
        {"rate", "Rate"},      {"", ""},                  {"s1", "S1"},                     {"x", "X"},
    };
    for (const auto& [identifier, title] : cases) EXPECT_EQ(readableName(identifier), title) << identifier;
}

} // namespace
} // namespace vl
