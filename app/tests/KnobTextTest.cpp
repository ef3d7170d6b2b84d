/*
 * Checks KnobScale::textFor, which formats a setting's value for display. Stepped settings show
 * their option name or a whole number. Named settings get their unit, sign and precision, and
 * plug-in knobs are formatted by unit code. shownUnitFor gives the unit of the shown text.
 * Formatting and reading stay the same under a comma-decimal locale.
 */
#include "KnobScaleFixtures.h"
#include "testsupport/CommaDecimalLocale.h"

#include <clocale>
#include <gtest/gtest.h>

namespace vl {
namespace {

using vltest::catalogKnob;
using vltest::knob;
using vltest::pluginKnob;

struct TextCase {
    KnobScale scale;
    float value;
    const char* text;
};

// Each failure names the module or "(no module)", the setting and the value.
void expectTexts(std::initializer_list<TextCase> cases) {
    for (const TextCase& c : cases)
        EXPECT_EQ(c.scale.textFor(c.value), c.text)
            << c.scale.module.value_or("(no module)") << " " << c.scale.param.name << " at " << c.value;
}

// The value is rounded to an option index, so 2.4 shows "Pulse". An index outside the list shows
// the number. A signed range gets a "+" on positive values, and -0.3 rounds to a plain "0".
TEST(KnobText, SteppedSettingsShowTheirOptionOrTheirNumber) {
    const std::vector<std::string> waves = {"Sine", "Saw", "Pulse", "Triangle", "Noise"};
    expectTexts({
        {knob("wave", 0, 4, 1, "osc.basic@1", waves), 2, "Pulse"},
        {knob("wave", 0, 4, 1, "osc.basic@1", waves), 2.4f, "Pulse"},
        {knob("wave", 0, 4, 1, "osc.basic@1", waves), 7, "7"},
        {knob("wave", 0, 4, 1, "osc.basic@1", waves), -1, "-1"},
        {knob("octave", -3, 3, 1), 2, "+2"},
        {knob("octave", -3, 3, 1), 0, "0"},
        {knob("octave", -3, 3, 1), -0.3f, "0"},
        {knob("octave", -3, 3, 1), -3, "-3"},
        {knob("steps", 1, 16, 1), 16, "16"},
        {knob("pitch", -24, 24, 1), 0, "0 st"},
        {knob("pitch", -24, 24, 1), 3, "+3 st"},
        {knob("pitch", -24, 24, 1), -12, "-12 st"},
    });
}

// Unlike the octave case, fine keeps the minus on -0.2 and shows "-0 ct". Time switches to seconds
// with two decimals at 1000 ms, but predelay stays in ms at 999.4. -1.25 oct shows one decimal,
// "-1.2".
TEST(KnobText, NamedSettings) {
    expectTexts({
        {knob("fine", -100, 100), 7.4f, "+7 ct"},
        {knob("fine", -100, 100), -0.2f, "-0 ct"},
        {knob("grain", 5, 500), 1500, "1500 ms"},
        {knob("density", 1, 200), 19.5f, "20/s"},
        {knob("pitchSpread", 0, 12), 3, "±3.0 st"},
        {knob("time", 1, 2000), 350, "350 ms"},
        {knob("time", 1, 2000), 1500, "1.50 s"},
        {knob("predelay", 0, 250), 999.4f, "999 ms"},
        {knob("envAmount", -8, 8), 2, "+2.0 oct"},
        {knob("envAmount", -8, 8), -1.25f, "-1.2 oct"},
        {knob("keyTrack", -1, 2), 0.5f, "50%"},
        {catalogKnob("mod.variance@1", "spread"), 3, "±3.0 ct"},
        {catalogKnob("mod.variance@1", "time"), 3, "3.00 s"},
        {catalogKnob("mod.steps@1", "length"), 0.25f, "25%"},
        {catalogKnob("strings.piano@1", "ring"), 1.5f, "×1.50"},
        {catalogKnob("soundboard@1", "size"), 0.5f, "×0.50"},
        {catalogKnob("strings.piano@1", "detune"), 2.4f, "2.4 ct"},
        {catalogKnob("shaper@1", "focus"), 0, "Off"},
        {catalogKnob("shaper@1", "focus"), 440, "440 Hz"},
        {catalogKnob("shaper@1", "focus"), 2500, "2.5 kHz"},
    });
}

// Ratios show up to two decimals with trailing zeros dropped, so 9.999 rounds to "×10".
TEST(KnobText, RatiosDropTrailingZeros) {
    const KnobScale ratio = catalogKnob("fm.op@1", "ratio");
    expectTexts({{ratio, 1.41f, "×1.41"},
                 {ratio, 2, "×2"},
                 {ratio, 0.5f, "×0.5"},
                 {ratio, 12, "×12"},
                 {ratio, 10.5f, "×10.5"},
                 {ratio, 9.999f, "×10"},
                 {ratio, 100, "×100"}});
}

// The position is shown as one over its reciprocal: 0.125 gives "1/8" and 0.3 gives "1/3.3". 0
// shows "1/100" rather than dividing by zero.
TEST(KnobText, HammerPositionIsAFraction) {
    const KnobScale position = catalogKnob("hammer@1", "position");
    expectTexts({{position, 0.125f, "1/8"}, {position, 0.3f, "1/3.3"}, {position, 0, "1/100"}});
}

// Values under a second show in ms, with one decimal at the small end. 0.9996 s rounds to "1000
// ms" instead of moving to seconds. From 1.2 s on, seconds with two decimals are shown.
TEST(KnobText, TimesInSeconds) {
    const KnobScale release = catalogKnob("env.adsr@1", "release");
    expectTexts({{release, 0.0005f, "0.5 ms"},
                 {release, 0.35f, "350 ms"},
                 {release, 1.2f, "1.20 s"},
                 {release, 0, "0.0 ms"},
                 {release, 0.9996f, "1000 ms"}});
}

TEST(KnobText, CelloBowAndVibrato) {
    expectTexts({
        {catalogKnob("bow@1", "pressure"), 1, "×1.00"},
        {catalogKnob("string.cello@1", "decay"), 2, "×2.00"},
        {catalogKnob("string.cello@1", "shift"), 0.06f, "60 ms"},
        {catalogKnob("vibrato@1", "drift"), 1, "×1.00"},
        {catalogKnob("body.cello@1", "size"), 1.25f, "×1.25"},
        {catalogKnob("vibrato@1", "depth"), 17, "±17 ct"},
        {catalogKnob("vibrato@1", "rate"), 5.4f, "5.4 Hz"},
        {catalogKnob("vibrato@1", "delay"), 0.2f, "200 ms"},
        {catalogKnob("vibrato@1", "rise"), 2, "2.00 s"},
    });
}

// Cutoff shows Hz below 1000 and kHz with one decimal above, so 20000 is "20.0 kHz". Pan, a range
// not starting at 0, shows two decimals rather than a percentage.
TEST(KnobText, PercentagesPlainNumbersAndFrequencies) {
    const KnobScale cutoff = knob("cutoff", 20, 20000);
    expectTexts({
        {knob("mix", 0, 1), 0.5f, "50%"},
        {knob("pan", -1, 1), -0.5f, "-0.50"},
        {knob("drive", 1, 10), 2.345f, "2.35"},
        {cutoff, 2.5f, "2.5 Hz"},
        {cutoff, 440, "440 Hz"},
        {cutoff, 1200, "1.2 kHz"},
        {cutoff, 20000, "20.0 kHz"},
    });
}

TEST(KnobText, PluginUnits) {
    expectTexts({
        {pluginKnob(2, 0, 1), 1, "On"},
        {pluginKnob(2, 0, 1), 0, "Off"},
        {pluginKnob(3, 0, 100), 42.5f, "43%"},
        {pluginKnob(4, 0, 10), 0.25f, "250 ms"},
        {pluginKnob(4, 0, 10), 2, "2.00 s"},
        {pluginKnob(8, 20, 20000), 1500, "1.5 kHz"},
        {pluginKnob(9, -100, 100), 5, "+5 ct"},
        {pluginKnob(10, -12, 12), -3, "-3.0 st"},
        {pluginKnob(13, -60, 6), -6, "-6.0 dB"},
        {pluginKnob(15, 0, 360), 90, "90°"},
        {pluginKnob(16, 0, 100), 50, "50%"},
        {pluginKnob(20, 0, 1200), 700, "+700 ct"},
        {pluginKnob(21, -2, 2), 1, "+1.0 oct"},
        {pluginKnob(22, 40, 240), 120, "120 BPM"},
        {pluginKnob(24, 0, 5000), 1500, "1.50 s"},
        {pluginKnob(24, 0, 5000), 20, "20 ms"},
        {pluginKnob(25, 0, 4), 1.5f, "×1.50"},
        {pluginKnob(26, 0, 100, std::nullopt, std::nullopt, "Grad"), 3, "3.00 Grad"},
        {pluginKnob(26, 0, 100), 33.33f, "33.3"},
        {pluginKnob(0, -1000, 1000), -150, "-150"},
        // Options come first once the knob steps; the indexed unit without names shows the number.
        {pluginKnob(1, 0, 3, std::vector<std::string>{"Low", "Mid", "High"}), 1, "Mid"},
        {pluginKnob(1, 0, 3), 2, "2.00"},
    });
}

TEST(KnobText, ShownUnits) {
    // The unit is given in lower case, and it is empty when the text is a multiplier, an option,
    // "Off" or a plain number.
    const std::pair<TextCase, const char*> cases[] = {
        {{knob("cutoff", 20, 20000), 1200, ""}, "khz"},
        {{catalogKnob("env.adsr@1", "release"), 0.35f, ""}, "ms"},
        {{knob("mix", 0, 1), 0.45f, ""}, "%"},
        {{knob("pitch", -24, 24), 3, ""}, "st"},
        {{catalogKnob("fm.op@1", "ratio"), 1.41f, ""}, ""},
        {{knob("octave", -3, 3, 1), 1, ""}, ""},
        {{catalogKnob("shaper@1", "focus"), 0, ""}, ""},
        {{pluginKnob(2, 0, 1), 1, ""}, ""},
        {{knob("drive", 1, 10), 2, ""}, ""},
    };
    for (const auto& [c, unit] : cases) EXPECT_EQ(c.scale.shownUnitFor(c.value), unit) << c.scale.param.name;
}

TEST(KnobText, TheSameUnderACommaDecimalLocale) {
    const vltest::CommaDecimalLocale comma;
    ASSERT_NE(comma.name(), nullptr) << "no comma-decimal locale; scripts/setup installs de_DE.UTF-8";
    ASSERT_STREQ(std::localeconv()->decimal_point, ",");
    expectTexts({{knob("cutoff", 20, 20000), 1200, "1.2 kHz"},
                 {catalogKnob("env.adsr@1", "release"), 1.2f, "1.20 s"},
                 {catalogKnob("fm.op@1", "ratio"), 1.41f, "×1.41"},
                 {knob("pan", -1, 1), -0.5f, "-0.50"}});
    EXPECT_EQ(knob("drive", 1, 10).parse("2,5", 2), 2.5f);
    EXPECT_EQ(knob("cutoff", 20, 20000).parse("1,5 kHz", 440), 1500);
}

} // namespace
} // namespace vl
