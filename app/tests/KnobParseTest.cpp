/*
 * Checks KnobScale::parse, which reads typed text as a value for a scale given the knob's current
 * value. The cases cover decimal commas and points, unit suffixes, multipliers and fractions,
 * option names, step snapping and clamping to the range, plug-in units, and a bound on text
 * length. A final sweep over the engine catalogue checks that what textFor writes for a setting,
 * parse can read back to the same text.
 */
#include "KnobScaleFixtures.h"

#include <gtest/gtest.h>
#include <string>

namespace vl {
namespace {

using vltest::catalogKnob;
using vltest::knob;
using vltest::pluginKnob;

// A null value marks text the scale must refuse.
struct ParseCase {
    KnobScale scale;
    const char* typed;
    float current;
    std::optional<float> value; // none: refused
};

// Checks each case in order, reporting the scale's setting name and the typed text on failure.
void expectReadings(std::initializer_list<ParseCase> cases) {
    for (const ParseCase& c : cases) {
        const std::optional<float> read = c.scale.parse(c.typed, c.current);
        if (!c.value) {
            // The streamed *read is evaluated only when the expectation fails, which is exactly
            // when read holds a value.
            EXPECT_FALSE(read.has_value()) << "“" << c.typed << "” on " << c.scale.param.name << " read " << *read;
        } else {
            // ASSERT returns from expectReadings, so the first refused case stops the remaining
            // cases of that list.
            ASSERT_TRUE(read.has_value()) << "“" << c.typed << "” on " << c.scale.param.name << " was refused";
            EXPECT_FLOAT_EQ(*read, *c.value) << "“" << c.typed << "” on " << c.scale.param.name;
        }
    }
}

// The drive range is 1 to 10, so ".5" reads as 0.5 and is clamped to 1. Exponents, hex, nan and
// inf are refused. "k" multiplies by 1000 in any case, with or without "Hz". On mix, whose range
// is 0 to 1, a bare "70" reads as 70%.
TEST(KnobParse, NumbersAsTyped) {
    const KnobScale cutoff = knob("cutoff", 20, 20000);
    const KnobScale drive = knob("drive", 1, 10);
    expectReadings({
        {drive, "2,5", 2, 2.5f},
        {drive, "2.5", 2, 2.5f},
        {drive, " \t2.5\t ", 2, 2.5f},
        {drive, ".5", 2, 1},
        {drive, "5.", 2, 5},
        {drive, "+5", 2, 5},
        {drive, "1e3", 2, std::nullopt},
        {drive, "abc", 2, std::nullopt},
        {drive, "", 2, std::nullopt},
        {drive, "-", 2, std::nullopt},
        {drive, ".", 2, std::nullopt},
        {drive, "2.5.1", 2, std::nullopt},
        {drive, "nan", 2, std::nullopt},
        {drive, "inf", 2, std::nullopt},
        {drive, "0x10", 2, std::nullopt},
        {cutoff, "1.5k", 440, 1500},
        {cutoff, "1.5 kHz", 440, 1500},
        {cutoff, "1.5KHZ", 440, 1500},
        {cutoff, "30k", 440, 20000},
        {cutoff, "440 hz", 440, 440},
        {cutoff, "440 furlongs", 440, std::nullopt},
        {cutoff, "hello", 440, std::nullopt},
        {cutoff, "-5", 440, 20},
        {knob("mix", 0, 1), "70%", 0.5f, 0.7f},
        {knob("mix", 0, 1), "70", 0.5f, 0.7f},
    });
}

// A number with no unit takes the unit shown for the current value. Release at 0.35 shows in ms,
// so "500" is 0.5 s. At 1.2 it shows in seconds, so "500" is 500 s and is clamped to 20. Cutoff at
// 1200 shows kHz, so "2" is 2000; at 440 it shows Hz, so "2" is clamped to 20.
TEST(KnobParse, ABareNumberTakesTheUnitShown) {
    const KnobScale release = catalogKnob("env.adsr@1", "release");
    const KnobScale time = catalogKnob("fx.delay@1", "time");
    const KnobScale cutoff = knob("cutoff", 20, 20000);
    expectReadings({
        {release, "500", 0.35f, 0.5f},
        {release, "500", 1.2f, 20},
        {release, "500 ms", 1.2f, 0.5f},
        {release, "2 s", 0.35f, 2},
        {release, "2 sec", 0.35f, 2},
        {time, "500ms", 375, 500},
        {time, "1.5 s", 375, 1500},
        {time, "1.5", 1500, 1500},
        {cutoff, "2", 1200, 2000},
        {cutoff, "2", 440, 20},
        {catalogKnob("mod.variance@1", "time"), "500 ms", 3, 0.5f},
        {catalogKnob("mod.variance@1", "time"), "4 s", 3, 4},
    });
}

// Option names are trimmed and matched in any case, but "lowpass" without the hyphen is refused.
// Numbers snap to the step grid: 1.6 becomes 2 and 2.4 becomes 2. Numbers past the ends are
// clamped: 9 becomes 3 and 200 becomes 127.
TEST(KnobParse, OptionsInAnyCaseAndTheStepGrid) {
    const std::vector<std::string> modes = {"Low-pass", "Band-pass", "High-pass", "Notch"};
    const KnobScale mode = knob("mode", 0, 3, 1, "filter.svf@1", modes);
    const KnobScale octave = knob("octave", -3, 3, 1);
    expectReadings({
        {mode, "notch", 0, 3},
        {mode, "  HIGH-PASS ", 0, 2},
        {mode, "1", 0, 1},
        {mode, "1.6", 0, 2},
        {mode, "9", 0, 3},
        {mode, "lowpass", 0, std::nullopt},
        {octave, "+2", 0, 2},
        {octave, "-7", 0, -3},
        {octave, "2.4", 0, 2},
        {catalogKnob("env.adsr@1", "decaySync"), "1/8T", 0, 5},
        {catalogKnob("euclid@1", "note"), "200", 60, 127},
    });
}

// The multiplication sign may be "×", "x" or "X", before or after the number. 100 is clamped to
// 16, and a sign with no number is refused.
TEST(KnobParse, TheFmRatioTakesItsMultiplicationSign) {
    const KnobScale ratio = catalogKnob("fm.op@1", "ratio");
    expectReadings({
        {ratio, "×2", 1, 2},
        {ratio, "x 2", 1, 2},
        {ratio, "X2", 1, 2},
        {ratio, "2 ×", 1, 2},
        {ratio, "1. 5", 1, 1.5f},
        {ratio, "×100", 1, 16},
        {ratio, "×", 1, std::nullopt},
    });
}

// With steps of 0.375, 0.95 snaps to 1.125, the nearer grid point, and is clamped to 1. 0.8 snaps
// to 0.75 and 0.5 to 0.375.
TEST(KnobParse, ValuesBeyondTheRangeGiveItsEnds) {
    // Clamped first, then snapped, then clamped again: the grid 0, 0.375, 0.75 passes the maximum
    // with its next step, 1.125.
    const KnobScale grid = knob("amount", 0, 1, 0.375f);
    expectReadings({
        {grid, "5", 0, 1},
        {grid, "-5", 0, 0},
        {grid, "0.95", 0, 1},
        {grid, "0.8", 0, 0.75f},
        {grid, "0.5", 0, 0.375f},
        {knob("cutoff", 20, 20000), "99999999", 440, 20000},
        {knob("trim", -8, 8), "-9", 0, -8},
    });
}

// A percentage reads as itself on a 0 to 100 knob and as a fraction on a 0 to 1 knob. "on" and
// "off" read as 1 and 0. A plug-in's own unit name is matched in any case and may be left out, but
// it is refused on a knob that has no such name.
TEST(KnobParse, PluginUnits) {
    expectReadings({
        {pluginKnob(3, 0, 100), "45%", 10, 45},
        {pluginKnob(16, 0, 100), "45 %", 10, 45},
        {pluginKnob(0, 0, 1), "45%", 0.1f, 0.45f},
        {pluginKnob(2, 0, 1), "on", 0, 1},
        {pluginKnob(2, 0, 1), "Off", 1, 0},
        {pluginKnob(2, 0, 1), "1", 0, 1},
        {pluginKnob(13, -60, 6), "-12 dB", 0, -12},
        {pluginKnob(22, 40, 240), "128 bpm", 120, 128},
        {pluginKnob(15, 0, 360), "90°", 0, 90},
        {pluginKnob(26, 0, 100, std::nullopt, std::nullopt, "Grad"), "7 grad", 3, 7},
        {pluginKnob(26, 0, 100, std::nullopt, std::nullopt, "Grad"), "7", 3, 7},
        {pluginKnob(26, 0, 100), "7 grad", 3, std::nullopt},
    });
}

// The limit is 64 characters. 62 zeros plus "1%" is 64 and reads, while 65 is refused. Trailing
// blanks count toward the limit.
TEST(KnobParse, TypedTextIsBounded) {
    const KnobScale drive = knob("drive", 0, 100000);
    EXPECT_EQ(drive.parse(std::string(62, '0') + "1%", 0), 0.01f);
    EXPECT_FALSE(drive.parse(std::string(63, '0') + "1%", 0).has_value());
    EXPECT_EQ(drive.parse("1" + std::string(63, ' '), 0), 1);
    EXPECT_FALSE(drive.parse("1" + std::string(64, ' '), 0).has_value());
    // Characters, not bytes: "×" is two bytes of UTF-8.
    const KnobScale ratio = catalogKnob("fm.op@1", "ratio");
    // One "×", 62 zeros and "2" make 64 characters, so the sign counts as one character.
    EXPECT_EQ(ratio.parse("×" + std::string(62, '0') + "2", 1), 2);
    EXPECT_FALSE(ratio.parse("×" + std::string(63, '0') + "2", 1).has_value());
    // A long run of digits a float can't hold is no number.
    EXPECT_FALSE(drive.parse(std::string(60, '9'), 0).has_value());
    // Numbers separated by blanks are no number and a unit.
    EXPECT_FALSE(drive.parse(std::string(30, '1') + " " + std::string(30, '1'), 0).has_value());
}

// Every setting of the engine's catalogue reads its own text back, at its minimum, default and
// maximum: what a knob shows can be typed into it again.
TEST(KnobParse, EveryCatalogueSettingReadsItsOwnText) {
    const ModuleCatalog& catalog = ModuleCatalog::shared();
    ASSERT_GT(catalog.modules.size(), 50u);
    int settings = 0;
    for (const ModuleCatalog::Module& module : catalog.modules) {
        for (const ModuleCatalog::Param& param : module.params) {
            const KnobScale scale = KnobScale::forSetting(param, module.type);
            ++settings;
            // Each value is passed as the current value too, so a bare number is read in the same
            // unit the text was written in.
            for (const float value : {param.min, param.defaultValue, param.max}) {
                const std::string text = scale.textFor(value);
                const std::optional<float> read = scale.parse(text, value);
                ASSERT_TRUE(read.has_value()) << module.type << " " << param.name << ": “" << text << "” was refused";
                // The value read may differ slightly from the one written, but it must show the
                // same text.
                EXPECT_EQ(scale.textFor(*read), text) << module.type << " " << param.name << " read " << *read;
                EXPECT_GE(*read, param.min) << module.type << " " << param.name;
                EXPECT_LE(*read, param.max) << module.type << " " << param.name;
            }
        }
    }
    EXPECT_GT(settings, 250);
}

// "1/8" reads as 0.125, and a zero or missing denominator is refused. "off" reads as 0 on focus,
// which writes "Off" at 0, but is refused on mix, which never writes it.
TEST(KnobParse, WhatTheScaleWritesReadsBack) {
    expectReadings({
        {catalogKnob("mod.variance@1", "spread"), "±3.0 ct", 0, 3},
        {catalogKnob("strings.piano@1", "ring"), "×1.50", 1, 1.5f},
        {catalogKnob("strings.piano@1", "ring"), "×1.5", 1, 1.5f},
        {catalogKnob("hammer@1", "position"), "1/8", 0.2f, 0.125f},
        {catalogKnob("hammer@1", "position"), "1/3.3", 0.2f, 0.3f},
        {catalogKnob("hammer@1", "position"), "1/0", 0.2f, std::nullopt},
        {catalogKnob("hammer@1", "position"), "1/", 0.2f, std::nullopt},
        {catalogKnob("hammer@1", "position"), "0.2", 0.2f, 0.2f},
        {catalogKnob("shaper@1", "focus"), "off", 440, 0},
        {catalogKnob("shaper@1", "focus"), "500", 0, 500},
        {catalogKnob("granular@1", "density"), "30/s", 20, 30},
        {knob("mix", 0, 1), "off", 0.5f, std::nullopt},
    });
}

} // namespace
} // namespace vl
