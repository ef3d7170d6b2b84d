// The nineteen floats of an XY plot read into its settings: the edge cases of rounding, ranges and
// lists too short, and the values derived from the colour and the hue.
#include "app/visuals/XYSettings.h"

#include <cmath>
#include <gtest/gtest.h>
#include <vector>

namespace {

using vl::XYSettings;
using Colour = XYSettings::Colour;
using Blend = XYSettings::Blend;

// The nineteen defaults with one index replaced. The tests use index 0 for persistence, 3 for
// colour, 8 for width, 10 for blend, 11 for symmetry, 12 for mirror and 18 for echo hue; the list
// unchanged reads back as the default record.
std::vector<float> defaultsWith(std::size_t index, float value) {
    std::vector<float> values = {0.35f, 0.5f, 0.35f, 0, 0, 0,     0.5f, 1,     0.15f, 0.8f,
                                 0,     1,    0,     0, 0, 0.97f, 2,    0.01f, 5};
    values[index] = value;
    return values;
}

// Halves round away from zero: 2.49 gives ember (2), 4.5 gives depth (5) and 6.4 gives speed (6),
// but 6.5 rounds to 7 and −0.6 to −1, both outside the choices, so green. −0.4 rounds to 0, green.
// NaN and infinities also give green.
TEST(XYSettings, ColourRoundsHalvesAwayFromZeroAndOutsideTheChoicesIsGreen) {
    const struct {
        float value;
        Colour colour;
    } cases[] = {
        {0, Colour::green},     {1, Colour::ice},          {2.49f, Colour::ember},     {3, Colour::violet},
        {4, Colour::white},     {4.5f, Colour::depth},     {6.4f, Colour::speed},      {6.5f, Colour::green},
        {-0.4f, Colour::green}, {-0.6f, Colour::green},    {7, Colour::green},         {1e30f, Colour::green},
        {NAN, Colour::green},   {INFINITY, Colour::green}, {-INFINITY, Colour::green},
    };
    for (const auto& each : cases)
        EXPECT_EQ(XYSettings::fromValues(defaultsWith(3, each.value)).colour, each.colour) << each.value;
}

// 1.5 rounds to 2, while 12.5 rounds to 13 and −3 stays below 1, so both are clamped into 1 to 12;
// 1e15 clamps to 12. Values past 64-bit range, NaN and −∞ fall back to 1 rather than being
// clamped.
TEST(XYSettings, SymmetryRoundsAndIsKeptBetweenOneAndTwelve) {
    const struct {
        float value;
        int symmetry;
    } cases[] = {{0, 1},   {1.49f, 1},    {1.5f, 2},
                 {6, 6},   {12.49f, 12},  {12.5f, 12},
                 {-3, 1},  {1e15f, 12},   {1e20f, 1} /* past a 64-bit integer: the default */,
                 {NAN, 1}, {-INFINITY, 1}};
    for (const auto& each : cases)
        EXPECT_EQ(XYSettings::fromValues(defaultsWith(11, each.value)).symmetry, each.symmetry) << each.value;
}

// Strictly greater than 0.5: 0.5 itself is off, and NaN is off because every comparison with it is
// false.
TEST(XYSettings, BlendAndMirrorAreOnlyOnAboveOneHalf) {
    const struct {
        float value;
        bool on;
    } cases[] = {{0.5f, false}, {0.5001f, true}, {1, true}, {-1, false}, {NAN, false}};
    for (const auto& each : cases) {
        EXPECT_EQ(XYSettings::fromValues(defaultsWith(10, each.value)).blend == Blend::paint, each.on)
            << each.value;
        EXPECT_EQ(XYSettings::fromValues(defaultsWith(12, each.value)).mirror, each.on) << each.value;
    }
}

TEST(XYSettings, FewerThanNineteenValuesGiveTheDefaultsAndMoreAreIgnored) {
    // Eighteen values of 7 are ignored entirely; a short list gives no partial read.
    EXPECT_EQ(XYSettings::fromValues(std::vector<float>(18, 7.0f)), XYSettings::defaults());
    EXPECT_EQ(XYSettings::fromValues({}), XYSettings::defaults());
    // With twenty values, the first nineteen are read and the extra 99 is dropped, so echoHue
    // keeps its default of 5.
    std::vector<float> twenty = defaultsWith(0, 30);
    twenty.push_back(99);
    const XYSettings read = XYSettings::fromValues(twenty);
    EXPECT_EQ(read.persistence, 30);
    EXPECT_EQ(read.echoHue, 5);
    // The default list read back is the default record; floats are taken as they are, unclamped.
    EXPECT_EQ(XYSettings::fromValues(defaultsWith(0, 0.35f)), XYSettings::defaults());
    EXPECT_EQ(XYSettings::fromValues(defaultsWith(8, 7.5f)).width, 7.5f);
    const XYSettings& d = XYSettings::defaults();
    EXPECT_EQ(d.colour, Colour::green);
    EXPECT_EQ(d.blend, Blend::glow);
    EXPECT_EQ(d.symmetry, 1);
    EXPECT_FALSE(d.mirror);
}

TEST(XYSettings, ColourIsNeededForDepthSpeedAndAHueCycle) {
    const struct {
        Colour colour;
        float hue;
        bool needsColour;
        unsigned mode;
    } cases[] = {
        {Colour::white, 0, false, 0}, {Colour::ember, 0.01f, true, 3}, {Colour::depth, 0, true, 1},
        {Colour::speed, 0, true, 2},  {Colour::speed, 0.5f, true, 3},  {Colour::green, -0.5f, false, 0},
    };
    // In these cases a positive hue gives mode 3 over any colour, even over speed's mode 2; depth
    // gives 1, speed 2, and white or green with a zero or negative hue gives 0 and needs no
    // colour.
    for (const auto& each : cases) {
        XYSettings s;
        s.colour = each.colour;
        s.hue = each.hue;
        EXPECT_EQ(s.needsColour(), each.needsColour) << int(each.colour) << " " << each.hue;
        EXPECT_EQ(s.colourMode(), each.mode) << int(each.colour) << " " << each.hue;
    }
    EXPECT_EQ(XYSettings::rgb(Colour::ember), (std::array<float, 3>{1, 0.42f, 0.1f}));
    // Speed has no colour of its own and shares white's; raw 7 lies past the last choice, so
    // colourFromRaw gives nothing.
    EXPECT_EQ(XYSettings::rgb(Colour::speed), XYSettings::rgb(Colour::white));
    EXPECT_FALSE(XYSettings::colourFromRaw(7));
    EXPECT_EQ(XYSettings::colourName(Colour::depth), "Depth");
}

} // namespace
