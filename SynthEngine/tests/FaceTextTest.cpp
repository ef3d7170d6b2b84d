/*
 * Checks that a PanelView tree and its modifiers are written out as declarative view code by
 * codeText, and that faceNumberText formats floats. codeText takes an indent prefix and a list of
 * PanelImage pictures. A view's image id is looked up in that list to print the picture's name,
 * and the id itself is printed when no picture matches. Children move in four spaces a level. A
 * leaf's modifiers sit four spaces past it, while a container's modifiers follow its closing brace
 * at the container's own indent. The same text must come out under a comma-decimal C locale.
 */
#include "FaceFixtures.h"

#include "SynthEngine/faces/FaceText.h"
#include "testsupport/CommaDecimalLocale.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <limits>

namespace vl {
namespace {

using namespace fixtures;

// Builds a picture with the given id, display name and frame count; the second size is 48 times
// the frame count, e.g. 3072 for 64 frames, and the optional fields stay empty.
PanelImage picture(std::string id, std::string name, std::int64_t frames = 1) {
    return PanelImage{std::move(id), std::move(name), {}, 48, 48 * frames, frames, std::nullopt, std::nullopt};
}

// A vertical stack with alignment leading, spacing 8 and padding 12, holding a text view "Cutoff" in
// the caption font and a knob "Cutoff" that turns filter.cutoff with the 64-frame filmstrip "Brass"
// at size 48 and opacity 0.5.
PanelView cutoffFace() {
    PanelView label = text("label", "Cutoff");
    label.modifiers = {PanelModifier::font("caption")};
    PanelView dial = knob("dial", "P");
    dial.text = "Cutoff";
    // One target written as node.parameter, so the knob prints "value: filter.cutoff"; the 20 to
    // 20000 range does not appear in the text.
    dial.targets = std::vector<MacroTarget>{{"filter", "cutoff", 20, 20000}};
    dial.size = 48;
    dial.modifiers = {PanelModifier::opacity(0.5f)};
    PanelView root = vStack("root", {label, dial});
    root.alignment = "leading";
    root.spacing = 8;
    root.modifiers = {PanelModifier::padding(12)};
    return root;
}

// The id "P" matches the dial's image, so its style prints the name "Brass" and 64 frames rather
// than the id.
const std::vector<PanelImage> brass = {picture("P", "Brass", 64)};

// Stack arguments go in parentheses, and alignment is written as a dot member. The knob style
// folds picture name, frames and size into one filmstrip call. The root's padding follows the
// closing brace unindented.
constexpr const char* cutoffText = "VStack(alignment: .leading, spacing: 8) {\n"
                                   "    Text(\"Cutoff\")\n"
                                   "        .font(.caption)\n"
                                   "    Knob(\"Cutoff\", value: filter.cutoff)\n"
                                   "        .knobStyle(.filmstrip(\"Brass\", frames: 64, size: 48))\n"
                                   "        .opacity(0.5)\n"
                                   "}\n"
                                   ".padding(12)";

TEST(FaceText, AFaceIsWrittenAsViewCodeLineByLine) {
    // An empty indent renders the root at column zero; the picture list is what turns "P" into
    // "Brass".
    EXPECT_EQ(cutoffFace().codeText("", brass), cutoffText);
    // Inside a deeper listing every line moves in by the indent given.
    EXPECT_EQ(cutoffFace().children[0].codeText("  ", {}), "  Text(\"Cutoff\")\n      .font(.caption)");
}

TEST(FaceText, EachKindAndModifierHasItsForm) {
    // Takes the view by value, applies the change and returns the copy, so each case can build its
    // view in one expression.
    const auto with = [](PanelView v, auto change) {
        change(v);
        return v;
    };
    struct Case {
        const char* name;
        PanelView view;
        std::vector<PanelImage> pictures;
        const char* text;
    };
    // Expected forms include these. An empty target list prints "nothing", and a Switch defaults
    // to 2 states. A missing picture prints its id with no frame count, and size is left out when
    // unset. Only the quotes in text are escaped. An unknown kind is written as Text. A Spacer's
    // spacing becomes minLength.
    const Case cases[] = {
        {"an empty HStack", hStack("h"), {}, "HStack {\n}"},
        {"a stack with spacing only", with(vStack("v"), [](PanelView& v) { v.spacing = 2.5f; }), {},
         "VStack(spacing: 2.5) {\n}"},
        {"a ZStack's alignment is written unquoted",
         with(view("z", PanelView::Kind::zStack), [](PanelView& v) { v.alignment = "bottomTrailing"; }), {},
         "ZStack(alignment: .bottomTrailing) {\n}"},
        {"a bare Switch", view("s", PanelView::Kind::switch_), {}, "Switch(\"\", value: nothing, states: 2)"},
        {"a Switch with states 0", with(view("s", PanelView::Kind::switch_), [](PanelView& v) { v.states = 0; }), {},
         "Switch(\"\", value: nothing, states: 0)"},
        {"a Switch with a filmstrip and two targets",
         with(view("s", PanelView::Kind::switch_),
              [](PanelView& v) {
                  // The style below omits size because none is set; frames comes from the found
                  // picture, 4.
                  v.text = "Wave";
                  v.states = 4;
                  v.image = "W";
                  // Several targets are joined with ", " after "value:", in the order given.
                  v.targets = std::vector<MacroTarget>{{"osc", "shape", 0, 3}, {"g/lfo", "shape", 0, 3}};
              }),
         {picture("W", "Waves", 4)},
         "Switch(\"Wave\", value: osc.shape, g/lfo.shape, states: 4)\n"
         "    .switchStyle(.filmstrip(\"Waves\", frames: 4))"},
        {"a knob with empty targets", with(knob("k"), [](PanelView& v) { v.targets = std::vector<MacroTarget>{}; }),
         {}, "Knob(\"\", value: nothing)"},
        {"a knob whose picture is missing shows the id and no frames",
         with(knob("k", "lost"), [](PanelView& v) { v.size = 40; }), brass,
         "Knob(\"\", value: nothing)\n    .knobStyle(.filmstrip(\"lost\", size: 40))"},
        {"a knob without size or a picture that is there", knob("k", "lost"), {},
         "Knob(\"\", value: nothing)\n    .knobStyle(.filmstrip(\"lost\"))"},
        {"quotes escaped, backslashes kept", text("t", "Say \"hi\" \\ bye"), {}, "Text(\"Say \\\"hi\\\" \\ bye\")"},
        {"a text without text", text("t"), {}, "Text(\"\")"},
        {"a view of an unknown kind reads as text",
         with(text("t", "Slide"), [](PanelView& v) { v.unknownKind = "Slider"; }), {}, "Text(\"Slide\")"},
        {"a Spacer", view("s", PanelView::Kind::spacer), {}, "Spacer()"},
        {"a Spacer with a minimum of 16", with(view("s", PanelView::Kind::spacer), [](PanelView& v) { v.spacing = 16; }),
         {}, "Spacer(minLength: 16)"},
        {"a Divider", view("d", PanelView::Kind::divider), {}, "Divider()"},
        {"an Image by the picture's name", with(view("i", PanelView::Kind::image), [](PanelView& v) { v.image = "P"; }),
         brass, "Image(\"Brass\")\n    .resizable()\n    .scaledToFit()"},
        {"an Image without a picture", view("i", PanelView::Kind::image), {},
         "Image(\"\")\n    .resizable()\n    .scaledToFit()"},
        {"an Image's modifiers follow its own lines",
         with(view("i", PanelView::Kind::image), [](PanelView& v) { v.modifiers = {PanelModifier::opacity(0.1f)}; }), {},
         "Image(\"\")\n    .resizable()\n    .scaledToFit()\n    .opacity(0.1)"},
        {"every modifier in order",
         with(text("t", "x"),
              [](PanelView& v) {
                  // Modifiers print in list order. A frame names only the dimensions that are
                  // present, so one with neither prints ".frame()".
                  v.modifiers = {PanelModifier::padding(2.5f),
                                 PanelModifier::frame({std::nullopt, 40}),
                                 PanelModifier::frame({120, 40}),
                                 PanelModifier::frame({}),
                                 PanelModifier::background("red"),
                                 PanelModifier::foregroundStyle("secondary"),
                                 PanelModifier::font("title2"),
                                 PanelModifier::opacity(0.1f)};
              }),
         {},
         "Text(\"x\")\n    .padding(2.5)\n    .frame(height: 40)\n    .frame(width: 120, height: 40)\n    .frame()\n"
         "    .background(.red)\n    .foregroundStyle(.secondary)\n    .font(.title2)\n    .opacity(0.1)"},
        {"background pictures by name and by id",
         with(hStack("h", {text("t")}),
              [](PanelView& v) {
                  // The first id is found and printed as "Panel". The second falls back to its raw
                  // id, which the expected text shows with its quote left as is.
                  v.modifiers = {PanelModifier::backgroundImage("B"), PanelModifier::backgroundImage("a\"b")};
              }),
         {picture("B", "Panel")},
         "HStack {\n    Text(\"\")\n}\n.background(Image(\"Panel\"))\n.background(Image(\"a\"b\"))"},
        {"a picture named with quotes is quoted",
         with(text("t"), [](PanelView& v) { v.modifiers = {PanelModifier::backgroundImage("B")}; }),
         {picture("B", "My \"best\"")}, "Text(\"\")\n    .background(Image(\"My \\\"best\\\"\"))"},
        {"nested stacks indent four spaces a level",
         vStack("a", {hStack("b", {view("d", PanelView::Kind::divider)})}), {},
         "VStack {\n    HStack {\n        Divider()\n    }\n}"},
    };
    // SCOPED_TRACE tags any failure with the case name, since all cases share one loop.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Every case renders from the top with an empty indent.
        EXPECT_EQ(c.view.codeText("", c.pictures), c.text);
    }
}

// Without a picture list, codeText can only print the id.
TEST(FaceText, AModifierOnItsOwnNamesItsPictureById) {
    EXPECT_EQ(PanelModifier::backgroundImage("B").codeText(), ".background(Image(\"B\"))");
    EXPECT_EQ(PanelModifier::backgroundImage("B").backgroundImageCode({picture("B", "Panel")}),
              ".background(Image(\"Panel\"))");
    // Modifiers other than a background picture come out as their plain code.
    EXPECT_EQ(PanelModifier::padding(8).backgroundImageCode({picture("B", "Panel")}), ".padding(8)");
    // The first picture with the id names it.
    EXPECT_EQ(PanelModifier::backgroundImage("B").backgroundImageCode({picture("B", "One"), picture("B", "Two")}),
              ".background(Image(\"One\"))");
}

// Values that are whole are printed as integers. Everything else takes the shortest
// six-significant-digit form, including exponents like 1e-05 and inf, -inf and nan.
TEST(FaceText, NumbersAreWholeOrShortestOfSixDigits) {
    // 2^63 is exactly representable as a float, and it marks where the integer form stops.
    constexpr float twoTo63 = 9223372036854775808.0f;
    const struct {
        float value;
        const char* text;
    } cases[] = {
        {8, "8"},
        {-3, "-3"},
        {-0.0f, "0"},
        {0.5f, "0.5"},
        {0.1f, "0.1"},
        {2.25f, "2.25"},
        {2.5f, "2.5"},
        {16, "16"},
        {12'500'000, "12500000"}, // every float from 2^23 on is whole
        {1'234'567.5f, "1.23457e+06"},
        {0.00001f, "1e-05"},
        {std::nextafter(twoTo63, 0.0f), "9223371487098961920"},
        {twoTo63, "9.22337e+18"},
        {-twoTo63, "-9.22337e+18"},
        {std::numeric_limits<float>::max(), "3.40282e+38"},
        {std::numeric_limits<float>::infinity(), "inf"},
        {-std::numeric_limits<float>::infinity(), "-inf"},
        {std::numeric_limits<float>::quiet_NaN(), "nan"},
    };
    // Streaming the value adds it to the failure message.
    for (const auto& c : cases) EXPECT_EQ(faceNumberText(c.value), c.text) << c.value;
}

// Qt sets the process locale from the environment; a comma decimal separator must not reach the text.
TEST(FaceText, IsTheSameUnderACommaDecimalLocale) {
    // The knob's opacity 0.5 and the added spacer's 2.5 and 1234567.5 bring in fractional and
    // exponent forms, where a locale's separator could show up.
    PanelView face = cutoffFace();
    PanelView spacer = view("gap", PanelView::Kind::spacer);
    spacer.spacing = 2.5f;
    spacer.modifiers = {PanelModifier::opacity(1'234'567.5f)};
    face.children.push_back(spacer);
    const std::string before = face.codeText("", brass);
    std::string under;
    {
        // The test fails rather than passes when no comma-decimal locale can be set, so the check
        // never turns into a no-op.
        const vltest::CommaDecimalLocale comma;
        ASSERT_NE(comma.name(), nullptr) << "no comma-decimal locale on this machine; scripts/setup installs de_DE.UTF-8";
        // Confirms the C library now reports a comma, so the rendering below really runs under it.
        ASSERT_STREQ(std::localeconv()->decimal_point, ",");
        // Rendered while the locale object is alive inside this block.
        under = face.codeText("", brass);
    }
    EXPECT_EQ(under, before);
    // These two finds make sure the text holds fractional numbers at all; without them, equal
    // output would prove nothing about the separator.
    EXPECT_NE(before.find("Spacer(minLength: 2.5)"), std::string::npos);
    EXPECT_NE(before.find(".opacity(1.23457e+06)"), std::string::npos);
}

} // namespace
} // namespace vl
