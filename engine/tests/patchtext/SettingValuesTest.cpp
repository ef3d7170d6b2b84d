// Setting values in the patch text: units and choice names, written and read back, with the
// messages that refuse a value.
#include "patchtext/SettingValues.h"
#include "testsupport/CommaDecimalLocale.h"

#include <charconv>
#include <cmath>
#include <gtest/gtest.h>
#include <limits>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using se::patchtext::UnitKind;

// Looks a kind up in the module registry by its type text and throws with the type in the message
// when the lookup gives null, so a misspelled kind in a case table fails loudly instead of
// dereferencing null.
const se::graph::ModuleInfo& kindOf(std::string_view type) {
    const se::graph::ModuleInfo* kind = se::graph::findModuleInfo(type);
    if (kind == nullptr) throw std::runtime_error("no kind " + std::string(type));
    return *kind;
}

// findSetting gives a negative index for an unknown name; the throw comes before the cast to
// size_t, which would otherwise turn -1 into a huge index into params.
const se::graph::ParamInfo& settingOf(std::string_view type, std::string_view name) {
    const se::graph::ModuleInfo& kind = kindOf(type);
    const int32_t index = kind.findSetting(name);
    if (index < 0) throw std::runtime_error("no setting " + std::string(name) + " on " + std::string(type));
    return kind.params[size_t(index)];
}

// Looks up both the kind and the setting by name, so each case row can stay as three plain
// strings.
std::string format(std::string_view type, std::string_view setting, float value) {
    return se::patchtext::formatValue(kindOf(type), settingOf(type, setting), value);
}

se::patchtext::ValueReading readSetting(std::string_view type, std::string_view setting,
                                        std::string_view text) {
    return se::patchtext::readValue(kindOf(type), settingOf(type, setting), text);
}

// The same setting name can get different units on different kinds: decay is seconds on string@1
// but plain on string.cello@1, and rate is hertz on lfo@1 but plain on mod.steps@1. So each rule
// is checked together with a kind it leaves plain.
TEST(SettingUnits, EachRuleAndTheKindsItLeavesPlain) {
    struct Case {
        const char* type;
        const char* setting;
        UnitKind unit;
    };
    const Case cases[] = {
        {"string.cello@1", "decay", UnitKind::plain},
        {"string@1", "decay", UnitKind::seconds},
        {"filter.svf@1", "cutoff", UnitKind::hertz},
        {"fx.reverb@2", "lowCut", UnitKind::hertz},
        {"env.adsr@1", "attack", UnitKind::seconds},
        {"exciter@1", "length", UnitKind::seconds},
        {"shaper@1", "focus", UnitKind::hertz},
        {"xyplot@1", "focus", UnitKind::plain},
        {"granular@1", "grain", UnitKind::milliseconds},
        {"fx.granular@1", "grain", UnitKind::milliseconds},
        {"vibrato@1", "delay", UnitKind::seconds},
        {"voice@1", "glide", UnitKind::seconds},
        {"string.cello@1", "shift", UnitKind::seconds},
        {"lfo@1", "rate", UnitKind::hertz},
        {"lfo.global@1", "rate", UnitKind::hertz},
        {"fx.tremolo@1", "rate", UnitKind::hertz},
        {"vibrato@1", "rate", UnitKind::hertz},
        {"fx.chorus@1", "rate", UnitKind::hertz},
        {"fx.phaser@1", "rate", UnitKind::hertz},
        {"mod.steps@1", "rate", UnitKind::plain},
        {"mod.variance@1", "time", UnitKind::seconds},
        {"delay@1", "time", UnitKind::milliseconds},
        {"fx.delay@1", "time", UnitKind::milliseconds},
        {"string@1", "release", UnitKind::seconds},
        {"fx.reverb@2", "predelay", UnitKind::milliseconds},
        {"env.hit@1", "hold", UnitKind::seconds},
        {"vibrato@1", "rise", UnitKind::seconds},
        {"osc.basic@1", "fine", UnitKind::signedCents},
        {"fm.op@1", "fine", UnitKind::signedCents},
        {"strings.piano@1", "detune", UnitKind::cents},
        {"osc.super@1", "detune", UnitKind::plain},
        {"vibrato@1", "depth", UnitKind::cents},
        {"lfo@1", "depth", UnitKind::plain},
        {"mod.variance@1", "spread", UnitKind::cents},
        {"mod.variance@1", "wander", UnitKind::cents},
        {"art.palette@1", "spread", UnitKind::plain},
        {"filter.svf@1", "envAmount", UnitKind::signedOctaves},
        {"env.hit@1", "amount", UnitKind::signedOctaves},
        {"chance@1", "amount", UnitKind::plain},
        {"osc.metal@1", "tune", UnitKind::signedOctaves},
        {"granular@1", "pitch", UnitKind::signedSemitones},
        {"fx.granular@1", "pitchSpray", UnitKind::signedSemitones},
        {"filter.svf@1", "resonance", UnitKind::plain},
        {"master@1", "volume", UnitKind::plain},
    };
    // The type and setting go into the failure message, so a failing row can be found in the long
    // table.
    for (const Case& c : cases)
        EXPECT_EQ(se::patchtext::settingUnits(kindOf(c.type), settingOf(c.type, c.setting)), c.unit)
            << c.type << " " << c.setting;
}

// Negative zero loses its sign ("0"), 1e-7 is spelled out with all its zeros rather than in
// exponent form, and infinity is written "inf".
TEST(SettingValues, NumbersAreShortestPlainDecimals) {
    struct Case {
        float value;
        const char* text;
    };
    const Case cases[] = {
        {0, "0"},
        {-0.0f, "0"},
        {0.1f, "0.1"},
        {440, "440"},
        {261.6256f, "261.6256"},
        {0.00001f, "0.00001"},
        {1000000, "1000000"},
        {-1.5f, "-1.5"},
        {0.25f, "0.25"},
        {1e-7f, "0.0000001"},
        {std::numeric_limits<float>::infinity(), "inf"},
    };
    for (const Case& c : cases) EXPECT_EQ(se::patchtext::formatNumber(c.value), c.text) << c.value;

    // Extremes never use an exponent and always read back as the same float.
    for (float value : {std::numeric_limits<float>::max(), std::numeric_limits<float>::denorm_min(),
                        -std::numeric_limits<float>::min(), 123456789.0f, 3.0e-20f}) {
        // These values span the float range, from the largest float down to the smallest denormal,
        // so they test the no-exponent rule at both ends.
        const std::string text = se::patchtext::formatNumber(value);
        EXPECT_EQ(text.find_first_of("eE"), std::string::npos) << text;
        float back = 0;
        // from_chars must consume the whole text and give back the identical float, so the written
        // digits must be enough to single out that float.
        const auto parsed = std::from_chars(text.data(), text.data() + text.size(), back);
        EXPECT_EQ(parsed.ptr, text.data() + text.size()) << text;
        EXPECT_EQ(back, value) << text;
    }
}

// Letters, digits, '/', '.' and '-' stay bare, as in "1/16." and "Low-pass". A space, '+', ':', a
// quote or non-ASCII bytes make the name quoted. The empty name stays empty.
TEST(SettingValues, ChoiceNamesAreQuotedUnlessPlain) {
    const std::pair<const char*, const char*> cases[] = {
        {"", ""},
        {"1/8T", "1/8T"},
        {"1/16.", "1/16."},
        {"Low-pass", "Low-pass"},
        {"1 bar", "\"1 bar\""},
        {"BBD I+II", "\"BBD I+II\""},
        {"a:b", "\"a:b\""},
        {"Sa\xC3\xA9", "\"Sa\xC3\xA9\""},
        {"x\"y", "\"x\"y\""},
    };
    for (const auto& [name, text] : cases) EXPECT_EQ(se::patchtext::quoteName(name), text) << name;
}

// Hertz switches to kHz at a magnitude of 1000, so 999.99 stays "999.99 Hz" and -1500 becomes
// "-1.5 kHz". Seconds below 1 are written in ms, so 0.999 gives "999 ms" and 0 gives "0 ms".
// Signed units put '+' before positive values only. A choice value is rounded to the nearest
// option: 2.5 goes to option 3 ("1/16"), -0.4 to "Off" and 15.4 to "2 bars". 15.6 would round to
// 16, and -0.6 to -1, which are past the last and first options, so both are written as plain
// numbers.
TEST(SettingValues, WrittenWithTheirUnitOrChoice) {
    struct Case {
        const char* type;
        const char* setting;
        float value;
        const char* text;
    };
    const Case cases[] = {
        {"filter.svf@1", "cutoff", 2000, "2 kHz"},
        {"filter.svf@1", "cutoff", 440, "440 Hz"},
        {"filter.svf@1", "cutoff", -1500, "-1.5 kHz"},
        {"filter.svf@1", "cutoff", 999.99f, "999.99 Hz"},
        {"filter.svf@1", "cutoff", 1000, "1 kHz"},
        {"filter.svf@1", "cutoff", -1000, "-1 kHz"},
        {"env.adsr@1", "attack", 0.005f, "5 ms"},
        {"env.adsr@1", "attack", 0.999f, "999 ms"},
        {"env.adsr@1", "attack", 1, "1 s"},
        {"env.adsr@1", "attack", 0, "0 ms"},
        {"env.adsr@1", "release", 1.5f, "1.5 s"},
        {"delay@1", "time", 250, "250 ms"},
        {"fx.reverb@2", "predelay", 0, "0 ms"},
        {"strings.piano@1", "detune", 2.4f, "2.4 ct"},
        {"osc.basic@1", "fine", 7, "+7 ct"},
        {"osc.basic@1", "fine", -3, "-3 ct"},
        {"osc.basic@1", "fine", 0, "0 ct"},
        {"osc.basic@1", "fine", 0.5f, "+0.5 ct"},
        {"filter.svf@1", "envAmount", 2, "+2 oct"},
        {"filter.svf@1", "envAmount", 0, "0 oct"},
        {"granular@1", "pitch", -12, "-12 st"},
        {"granular@1", "pitch", 12, "+12 st"},
        {"vibrato@1", "depth", 20, "20 ct"},
        {"filter.svf@1", "resonance", 0.25f, "0.25"},
        {"env.adsr@1", "decaySync", 5, "1/8T"},
        {"env.adsr@1", "decaySync", 14, "\"1 bar\""},
        {"env.adsr@1", "decaySync", 2.5f, "1/16"},
        {"env.adsr@1", "decaySync", -0.4f, "Off"},
        {"env.adsr@1", "decaySync", 15.4f, "\"2 bars\""},
        {"env.adsr@1", "decaySync", 15.6f, "15.6"},
        {"env.adsr@1", "decaySync", -0.6f, "-0.6"},
        {"osc.basic@1", "wave", 1, "Saw"},
        {"fx.chorus@1", "mode", 3, "\"BBD I+II\""},
        {"mod.steps@1", "rate", 8, "\"1 bar\""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(format(c.type, c.setting, c.value), c.text) << c.type << " " << c.setting;
}

TEST(SettingValues, ReadWithUnitsQuotesAndChoiceNames) {
    struct Case {
        const char* type;
        const char* setting;
        const char* text;
        float value;
    };
    const Case cases[] = {
        {"filter.svf@1", "cutoff", "440", 440},
        {"filter.svf@1", "cutoff", "440Hz", 440},
        {"filter.svf@1", "cutoff", "440 hz", 440},
        {"filter.svf@1", "cutoff", "  1.5 KHZ \t", 1500},
        {"filter.svf@1", "cutoff", "\"440 Hz\"", 440},
        {"filter.svf@1", "cutoff", "20000.01", 20000.01f},
        {"filter.svf@1", "cutoff", "19.99999", 19.99999f},
        {"osc.basic@1", "fine", "+3 ct", 3},
        {"osc.basic@1", "fine", "7", 7},
        {"osc.basic@1", "fine", "-7.5CT", -7.5f},
        {"filter.svf@1", "resonance", ".5", 0.5f},
        {"env.adsr@1", "attack", "5.", 5},
        {"env.adsr@1", "attack", "5", 5},
        {"env.adsr@1", "attack", "5 ms", 0.005f},
        {"filter.svf@1", "envAmount", "-0.25 oct", -0.25f},
        {"delay@1", "time", "250", 250},
        {"delay@1", "time", "250 ms", 250},
        {"delay@1", "time", "0.25 s", 250},
        {"delay@1", "time", "0.25s", 250},
        {"fx.reverb@2", "predelay", "0.1 s", 100},
        {"granular@1", "pitch", "+12 st", 12},
        {"env.adsr@1", "release", "1.5 s", 1.5f},
        {"strings.piano@1", "detune", "3 CT", 3},
        {"vibrato@1", "depth", "20ct", 20},
        {"env.hit@1", "amount", "+2 oct", 2},
        {"osc.metal@1", "tune", "-1.5 Oct", -1.5f},
        {"fx.granular@1", "pitchSpray", "7 st", 7},
        {"fx.reverb@2", "decay", "0003.5", 3.5f},
        {"env.adsr@1", "decaySync", "1/8t", 5},
        {"env.adsr@1", "decaySync", "1/8T", 5},
        {"env.adsr@1", "decaySync", "\"1/8T\"", 5},
        {"env.adsr@1", "decaySync", "\"1 bar\"", 14},
        {"env.adsr@1", "decaySync", " 1 BAR ", 14},
        {"env.adsr@1", "decaySync", "OFF", 0},
        {"osc.basic@1", "wave", "saw", 1},
        {"fx.chorus@1", "mode", "\"bbd i+ii\"", 3},
    };
    for (const Case& c : cases) {
        const se::patchtext::ValueReading reading = readSetting(c.type, c.setting, c.text);
        // The problem text is printed with the input, so a refused reading shows why it was
        // refused.
        EXPECT_TRUE(reading.ok()) << c.text << ": " << reading.problem;
        // The value is compared exactly, not within a tolerance, so unit scaling such as 0.25 s to
        // 250 ms must land on the same float as the literal.
        EXPECT_EQ(reading.value, c.value) << c.type << " " << c.setting << " " << c.text;
    }
}

// Each refused reading must give this exact message; refused text gives no value to check.
TEST(SettingValues, RefusedWithTheSettingsMessage) {
    struct Case {
        const char* type;
        const char* setting;
        std::string text;
        const char* message;
    };
    // This is the full option list of decaySync in order; names with a space are quoted, as
    // quoteName writes them.
    const char* decaySyncChoices =
        "decaySync is one of Off, 1/32, 1/16T, 1/16, 1/16., 1/8T, 1/8, 1/8., 1/4T, "
        "1/4, 1/4., 1/2T, 1/2, 1/2., \"1 bar\", \"2 bars\"";
    // A choice takes only its names: "5" is refused even though the value 5 is written as "1/8T".
    // The unit message names the unit the setting is written in, such as kHz for cutoff and ms for
    // attack, and repeats whatever follows the number. So "4e2" shows that an exponent is read as
    // a unit "e2". A 401-digit number counts as no number at all, while 45 nines followed by kHz
    // is read and then refused as out of range.
    const Case cases[] = {
        {"env.adsr@1", "decaySync", "5", decaySyncChoices},
        {"env.adsr@1", "decaySync", "1/8 T", decaySyncChoices},
        {"osc.basic@1", "wave", "", "wave is one of Sine, Saw, Pulse, Triangle, Noise"},
        {"filter.svf@1", "cutoff", "3 ft", "cutoff is in kHz, not ft"},
        {"filter.svf@1", "cutoff", "4e2", "cutoff is in kHz, not e2"},
        {"filter.svf@1", "cutoff", "440 H z", "cutoff is in kHz, not H z"},
        {"filter.svf@1", "cutoff", "440 ms", "cutoff is in kHz, not ms"},
        {"shaper@1", "focus", "2 s", "focus is in Hz, not s"},
        {"filter.svf@1", "resonance", "0.5 Hz", "resonance is in plain numbers, not Hz"},
        {"env.adsr@1", "attack", "5 Hz", "attack is in ms, not Hz"},
        {"string@1", "decay", "3 Oct", "decay is in s, not Oct"},
        {"osc.basic@1", "fine", "5 st", "fine is in ct, not st"},
        {"granular@1", "pitch", "1 oct", "pitch is in st, not oct"},
        {"filter.svf@1", "cutoff", "abc", "cutoff needs a number, such as 2 kHz"},
        {"filter.svf@1", "cutoff", "", "cutoff needs a number, such as 2 kHz"},
        {"filter.svf@1", "cutoff", "1.2.3", "cutoff needs a number, such as 2 kHz"},
        {"filter.svf@1", "cutoff", "-", "cutoff needs a number, such as 2 kHz"},
        {"filter.svf@1", "cutoff", ". Hz", "cutoff needs a number, such as 2 kHz"},
        {"filter.svf@1", "cutoff", "+-5", "cutoff needs a number, such as 2 kHz"},
        {"filter.svf@1", "cutoff", "1" + std::string(400, '0'), "cutoff needs a number, such as 2 kHz"},
        {"env.adsr@1", "attack", "fast", "attack needs a number, such as 5 ms"},
        {"filter.svf@1", "cutoff", "30 kHz", "cutoff goes from 20 Hz to 20 kHz"},
        {"filter.svf@1", "cutoff", "10", "cutoff goes from 20 Hz to 20 kHz"},
        {"filter.svf@1", "cutoff", "20000.1", "cutoff goes from 20 Hz to 20 kHz"},
        {"filter.svf@1", "cutoff", "19.9999", "cutoff goes from 20 Hz to 20 kHz"},
        {"filter.svf@1", "cutoff", std::string(45, '9') + " kHz", "cutoff goes from 20 Hz to 20 kHz"},
        {"osc.basic@1", "fine", "-101", "fine goes from -100 ct to +100 ct"},
        {"env.adsr@1", "attack", "11", "attack goes from 0 ms to 10 s"},
        {"delay@1", "time", "2 s", "time goes from 0.03 ms to 1000 ms"},
        {"master@1", "volume", "-0.5", "volume goes from 0 to 1"},
    };
    for (const Case& c : cases) {
        const se::patchtext::ValueReading reading = readSetting(c.type, c.setting, c.text);
        EXPECT_EQ(reading.problem, c.message) << c.type << " " << c.setting << " " << c.text;
    }
}

// Every default, minimum, maximum and choice of the registry reads back from its own text.
TEST(SettingValues, EveryRegistryValueReadsBackFromItsText) {
    // For each setting of each registered kind, this checks the default, the minimum and the
    // maximum. For choice settings it also checks each option value, found as min + i × step for
    // option i.
    for (const se::graph::ModuleInfo& kind : se::graph::moduleInfos()) {
        for (const se::graph::ParamInfo& setting : kind.params) {
            std::vector<float> values = {setting.defaultValue, setting.min, setting.max};
            if (se::patchtext::isChoice(setting))
                for (size_t i = 0; i < setting.options.size(); ++i)
                    values.push_back(setting.min + float(i) * setting.step);
            for (float value : values) {
                // Formatting and then reading back must succeed. The value only has to match as a
                // float within a few units in the last place, because unit scaling such as ms to s
                // may not be exact.
                const std::string text = se::patchtext::formatValue(kind, setting, value);
                const se::patchtext::ValueReading reading = se::patchtext::readValue(kind, setting, text);
                // ASSERT stops at the first text that fails to read, since checking its value
                // would make no sense.
                ASSERT_TRUE(reading.ok())
                    << kind.type << " " << setting.name << " " << text << ": " << reading.problem;
                EXPECT_FLOAT_EQ(reading.value, value) << kind.type << " " << setting.name << " " << text;
            }
        }
    }
}

// The shared list has 16 note lengths. Index 5 is "1/8T", the same name the value 5 of decaySync
// is written as above.
TEST(SettingValues, NoteLengthsAreTheOptionsOfTheSyncedSettings) {
    const std::vector<std::string>& names = se::patchtext::noteLengthNames();
    ASSERT_EQ(names.size(), 16u);
    EXPECT_EQ(names.front(), "Off");
    EXPECT_EQ(names[5], "1/8T");
    EXPECT_EQ(names.back(), "2 bars");
    const std::pair<const char*, const char*> synced[] = {{"env.adsr@1", "decaySync"},
                                                          {"env.adsr@1", "releaseSync"},
                                                          {"env.hit@1", "sync"},
                                                          {"fx.delay@1", "sync"}};
    // All four synced settings must carry exactly this list, in this order.
    for (const auto& [type, setting] : synced) EXPECT_EQ(settingOf(type, setting).options, names) << type;
}

// The process locale (Qt sets it) must not turn the decimal point into a comma either way.
TEST(SettingValues, ReadAndWrittenWithoutTheLocale) {
    // These are declared outside the inner block so their results can be checked after the locale
    // object is gone.
    std::string written;
    se::patchtext::ValueReading reading, comma;
    {
        const vltest::CommaDecimalLocale locale;
        // When no comma-decimal locale can be made, the test stops here rather than passing
        // without testing anything.
        ASSERT_NE(locale.name(), nullptr) << "no comma-decimal locale on this machine; scripts/setup installs de_DE.UTF-8";
        written = format("filter.svf@1", "cutoff", 1500);
        reading = readSetting("filter.svf@1", "resonance", "0.5");
        // "0,5" reads the number 0 and then ",5" as a unit. The comma is refused as a unit, not
        // taken as a decimal point.
        comma = readSetting("filter.svf@1", "resonance", "0,5");
    }
    EXPECT_EQ(written, "1.5 kHz");
    EXPECT_TRUE(reading.ok());
    EXPECT_EQ(reading.value, 0.5f);
    EXPECT_EQ(comma.problem, "resonance is in plain numbers, not ,5");
}

} // namespace
