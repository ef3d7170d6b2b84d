#include "patchtext/SettingValues.h"

#include "modules/NoteLengths.h"
#include "patchtext/TextMessages.h"
#include "patchtext/TextUtilities.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <span>
#include <system_error>

namespace se::patchtext {
namespace {

using se::graph::ModuleInfo;
using se::graph::ParamInfo;

// One row of the unit table: the first row whose kinds (none listed: any kind) and setting names
// match gives the unit kind.
struct UnitRule {
    std::vector<std::string_view> kinds;
    std::vector<std::string_view> settings;
    UnitKind unit;
};

// Names that carry a unit only on some kinds, such as rate or depth, are listed with those kinds;
// time is in seconds on the variance modulator and in milliseconds elsewhere.
const std::vector<UnitRule>& unitRules() {
    static const std::vector<UnitRule> rules = {
        {{"string.cello@1"}, {"decay"}, UnitKind::plain},
        {{}, {"freq", "cutoff", "lowCut"}, UnitKind::hertz},
        {{}, {"attack", "length"}, UnitKind::seconds},
        {{"shaper@1"}, {"focus"}, UnitKind::hertz},
        {{}, {"grain"}, UnitKind::milliseconds},
        {{}, {"decay", "delay", "glide", "shift"}, UnitKind::seconds},
        {{"lfo@1", "vibrato@1", "fx.chorus@1", "fx.phaser@1", "lfo.global@1", "fx.tremolo@1"},
         {"rate"},
         UnitKind::hertz},
        {{"mod.variance@1"}, {"time"}, UnitKind::seconds},
        {{}, {"release"}, UnitKind::seconds},
        {{}, {"predelay"}, UnitKind::milliseconds},
        {{}, {"time"}, UnitKind::milliseconds},
        {{}, {"hold", "rise"}, UnitKind::seconds},
        {{"osc.basic@1", "fm.op@1"}, {"fine"}, UnitKind::signedCents},
        {{"strings.piano@1"}, {"detune"}, UnitKind::cents},
        {{"vibrato@1"}, {"depth"}, UnitKind::cents},
        {{"mod.variance@1"}, {"spread", "wander"}, UnitKind::cents},
        {{}, {"envAmount"}, UnitKind::signedOctaves},
        {{"env.hit@1"}, {"amount"}, UnitKind::signedOctaves},
        {{"osc.metal@1"}, {"tune"}, UnitKind::signedOctaves},
        {{"granular@1", "fx.granular@1"}, {"pitch", "pitchSpray"}, UnitKind::signedSemitones},
    };
    return rules;
}

// A unit accepted on reading (lower case) and the factor to the stored unit.
struct Unit {
    std::string_view name;
    double factor;
};

// The units a kind accepts besides a bare number.
std::span<const Unit> acceptedUnits(UnitKind kind) {
    static constexpr Unit hertz[] = {{"hz", 1}, {"khz", 1000}};
    static constexpr Unit seconds[] = {{"s", 1}, {"ms", 0.001}};
    static constexpr Unit milliseconds[] = {{"ms", 1}, {"s", 1000}};
    static constexpr Unit cents[] = {{"ct", 1}};
    static constexpr Unit octaves[] = {{"oct", 1}};
    static constexpr Unit semitones[] = {{"st", 1}};
    switch (kind) {
    case UnitKind::plain:
        return {};
    case UnitKind::hertz:
        return hertz;
    case UnitKind::seconds:
        return seconds;
    case UnitKind::milliseconds:
        return milliseconds;
    case UnitKind::cents:
    case UnitKind::signedCents:
        return cents;
    case UnitKind::signedOctaves:
        return octaves;
    case UnitKind::signedSemitones:
        return semitones;
    }
    return {};
}

std::string withUnit(float value, std::string_view unit, bool plusSign) {
    std::string text = plusSign && value > 0 ? "+" : "";
    text += formatNumber(value);
    text += ' ';
    text += unit;
    return text;
}

// The unit a setting is written in, for the message that refuses a unit: what follows the blank in
// its formatted default, such as kHz for a cutoff of 2000.
std::string unitOfSetting(const ModuleInfo& kind, const ParamInfo& setting) {
    if (settingUnits(kind, setting) == UnitKind::plain) return std::string(messages::plainNumbers);
    const std::string text = formatValue(kind, setting, setting.defaultValue);
    const size_t blank = text.find(' ');
    if (blank == std::string::npos) return std::string(messages::plainNumbers);
    return text.substr(blank + 1);
}

ValueReading refuse(std::string message) {
    ValueReading reading;
    reading.problem = std::move(message);
    return reading;
}

ValueReading readChoice(const ParamInfo& setting, std::string_view text) {
    const std::string wanted = toLowerAscii(text);
    for (size_t i = 0; i < setting.options.size(); ++i) {
        if (toLowerAscii(setting.options[i]) == wanted) {
            ValueReading reading;
            const float product = static_cast<float>(i) * setting.step;
            reading.value = setting.min + product;
            return reading;
        }
    }
    std::string message = setting.name;
    message += messages::isOneOf;
    for (size_t i = 0; i < setting.options.size(); ++i) {
        if (i > 0) message += ", ";
        message += quoteName(setting.options[i]);
    }
    return refuse(std::move(message));
}

} // namespace

UnitKind settingUnits(const ModuleInfo& kind, const ParamInfo& setting) {
    for (const UnitRule& rule : unitRules()) {
        if (!rule.kinds.empty() && !isOneOf(kind.type, rule.kinds)) continue;
        if (isOneOf(setting.name, rule.settings)) return rule.unit;
    }
    return UnitKind::plain;
}

bool isChoice(const ParamInfo& setting) {
    return setting.step > 0 && !setting.options.empty();
}

std::string formatNumber(float value) {
    if (value == 0) return "0";
    // Wide enough for the longest fixed form of a float: the smallest subnormal has 45 decimals.
    char buffer[128];
    std::to_chars_result result = std::to_chars(buffer, buffer + sizeof buffer, value);
    if (std::string_view(buffer, size_t(result.ptr - buffer)).find('e') != std::string_view::npos)
        result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed);
    if (result.ec != std::errc()) return "0"; // the buffer always fits; kept for safety
    return std::string(buffer, result.ptr);
}

std::string quoteName(std::string_view name) {
    const bool plain = std::all_of(name.begin(), name.end(), [](char c) {
        return isAsciiLetter(c) || isAsciiDigit(c) || c == '-' || c == '.' || c == '/' || c == '+';
    });
    if (plain) return std::string(name);
    std::string quoted = "\"";
    quoted += name;
    quoted += '"';
    return quoted;
}

std::string formatValue(const ModuleInfo& kind, const ParamInfo& setting, float value) {
    if (isChoice(setting)) {
        const float index = std::round((value - setting.min) / setting.step);
        if (index >= 0 && index < static_cast<float>(setting.options.size()))
            return quoteName(setting.options[static_cast<size_t>(index)]);
    }
    switch (settingUnits(kind, setting)) {
    case UnitKind::plain:
        return formatNumber(value);
    case UnitKind::hertz:
        return std::fabs(value) >= 1000 ? withUnit(value / 1000.0f, "kHz", false)
                                        : withUnit(value, "Hz", false);
    case UnitKind::seconds:
        return std::fabs(value) < 1 ? withUnit(value * 1000.0f, "ms", false) : withUnit(value, "s", false);
    case UnitKind::milliseconds:
        return withUnit(value, "ms", false);
    case UnitKind::cents:
        return withUnit(value, "ct", false);
    case UnitKind::signedCents:
        return withUnit(value, "ct", true);
    case UnitKind::signedOctaves:
        return withUnit(value, "oct", true);
    case UnitKind::signedSemitones:
        return withUnit(value, "st", true);
    }
    return formatNumber(value);
}

ValueReading readValue(const ModuleInfo& kind, const ParamInfo& setting, std::string_view text) {
    text = trim(text);
    if (text.size() >= 2 && text.front() == '"' && text.back() == '"') text = text.substr(1, text.size() - 2);

    if (isChoice(setting)) return readChoice(setting, text);

    // The number part: one digit, sign or point, then digits and points. No exponent can occur, so
    // 4e2 is the number 4 with the unit e2.
    size_t length = 0;
    if (!text.empty() && (isAsciiDigit(text[0]) || text[0] == '+' || text[0] == '-' || text[0] == '.')) {
        length = 1;
        while (length < text.size() && (isAsciiDigit(text[length]) || text[length] == '.')) ++length;
    }
    std::string_view digits = text.substr(0, length);
    if (!digits.empty() && digits[0] == '+') digits.remove_prefix(1);
    double number = 0;
    const std::from_chars_result parsed =
        std::from_chars(digits.data(), digits.data() + digits.size(), number, std::chars_format::fixed);
    if (length == 0 || parsed.ec != std::errc() || parsed.ptr != digits.data() + digits.size())
        return refuse(setting.name + std::string(messages::needsNumber) +
                      formatValue(kind, setting, setting.defaultValue));

    const std::string_view unitWritten = trim(text.substr(length));
    double factor = 1;
    if (!unitWritten.empty()) {
        const std::string unit = toLowerAscii(unitWritten);
        bool known = false;
        for (const Unit& accepted : acceptedUnits(settingUnits(kind, setting))) {
            if (accepted.name == unit) {
                factor = accepted.factor;
                known = true;
                break;
            }
        }
        if (!known)
            return refuse(setting.name + std::string(messages::isIn) + unitOfSetting(kind, setting) +
                          std::string(messages::notUnit) + std::string(unitWritten));
    }

    // Beyond the float range the product is infinite, which no range accepts.
    const float value = nearestFloat(number * factor);
    // A value a hair outside the range, as rounding leaves it, is accepted and kept as it is.
    constexpr float tolerance = 1e-6f;
    const float low = setting.min + std::max(std::fabs(setting.min), 1.0f) * -tolerance;
    const float high = setting.max + std::max(std::fabs(setting.max), 1.0f) * tolerance;
    if (!(value >= low && value <= high))
        return refuse(setting.name + std::string(messages::goesFrom) +
                      formatValue(kind, setting, setting.min) + std::string(messages::goesTo) +
                      formatValue(kind, setting, setting.max));
    ValueReading reading;
    reading.value = value;
    return reading;
}

float nearestFloat(double value) {
    constexpr double largest = std::numeric_limits<float>::max();
    if (value > largest) return std::numeric_limits<float>::infinity();
    if (value < -largest) return -std::numeric_limits<float>::infinity();
    return static_cast<float>(value);
}

const std::vector<std::string>& noteLengthNames() {
    return se::noteLengthNames();
}

} // namespace se::patchtext
