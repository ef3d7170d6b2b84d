// The knob scale's texts: a value written with the unit and precision that suit its setting, and
// typed text read back. Numbers are written with std::to_chars (printf's digits, always ".") and read
// with std::from_chars, never through the process locale.
#include "app/values/KnobScale.h"
#include "platform/foundation/TextUtilities.h"

#include <QString>

#include <algorithm>
#include <charconv>
#include <cmath>

namespace vl {

namespace {

bool listed(const auto& list, std::string_view name) {
    return std::find(list.begin(), list.end(), name) != list.end();
}

// printf's "%.Nf": fixed notation, round to nearest on the exact binary value.
std::string fixed(double value, int precision) {
    char buffer[400]; // the largest double in full, and the digits after the point
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, precision);
    return std::string(buffer, result.ptr);
}

// printf's "%+.Nf": a sign in front always, "-" for negative values and negative zero.
std::string signedFixed(double value, int precision) {
    std::string text = fixed(value, precision);
    return text.starts_with('-') ? text : "+" + text;
}

// A whole number: rounded to the nearest, halves away from zero, without a fraction or a minus zero.
double rounded(double value) {
    return std::round(value) + 0.0;
}
std::string roundedText(double value) {
    return fixed(rounded(value), 0);
}

// "×" and the ratio with two decimals below 10 and one from there on, trailing zeros and a bare
// point removed: ×1.41, ×2, ×0.5, ×12, ×10.5.
std::string ratioText(float v) {
    std::string digits = fixed(v, v < 10 ? 2 : 1);
    if (digits.find('.') != std::string::npos) {
        while (digits.ends_with('0')) digits.pop_back();
        if (digits.ends_with('.')) digits.pop_back();
    }
    return "×" + digits;
}

std::string millisecondsOrSeconds(float seconds) {
    return seconds < 1 ? roundedText(seconds * 1000.0f) + " ms" : fixed(seconds, 2) + " s";
}

std::string hertzText(float v) {
    if (v < 10) return fixed(v, 1) + " Hz";
    if (v < 1000) return roundedText(v) + " Hz";
    return fixed(v / 1000.0f, 1) + " kHz";
}

bool isMsSetting(const KnobScale& scale) {
    return listed(KnobScale::msSettingNames, scale.param.name) && scale.module != "mod.variance@1";
}

bool isDigit(char c) { return c >= '0' && c <= '9'; }

bool removePrefix(std::string_view& text, std::string_view prefix) {
    if (!text.starts_with(prefix)) return false;
    text.remove_prefix(prefix.size());
    return true;
}


std::size_t characterCount(std::string_view utf8) {
    return std::size_t(std::count_if(utf8.begin(), utf8.end(), [](char c) { return (c & 0xC0) != 0x80; }));
}

// A number as typed: an optional sign, digits with an optional point, or a point and digits; no
// exponent. The number and the rest of the text after it.
struct TypedNumber {
    float value;
    std::string_view rest;
};
std::optional<TypedNumber> readNumber(std::string_view text) {
    std::size_t i = 0;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    const std::size_t start = i;
    std::size_t digits = 0;
    while (i < text.size() && isDigit(text[i])) ++i, ++digits;
    if (i < text.size() && text[i] == '.') {
        ++i;
        while (i < text.size() && isDigit(text[i])) ++i, ++digits;
    }
    if (digits == 0) return std::nullopt;
    float value = 0;
    const auto result = std::from_chars(text.data() + start, text.data() + i, value, std::chars_format::fixed);
    if (result.ec != std::errc() || result.ptr != text.data() + i) return std::nullopt;
    return TypedNumber{negative ? -value : value, text.substr(i)};
}

// A unit word: lower-case ASCII letters and "%", or one of the scale's own marks "/s" and "°".
std::optional<std::string_view> readUnit(std::string_view text) {
    while (!text.empty() && isAsciiWhiteSpace(text.front())) text.remove_prefix(1);
    if (text == "/s" || text == "°") return text;
    for (const char c : text)
        if (!((c >= 'a' && c <= 'z') || c == '%')) return std::nullopt;
    return text;
}

} // namespace

std::string plainNumberText(float value) {
    const float magnitude = std::abs(value);
    return fixed(value, magnitude < 10 ? 2 : magnitude < 100 ? 1 : 0);
}

std::optional<std::string> KnobScale::moduleTextFor(float v) const {
    if (!module) return std::nullopt;
    const std::string_view type = *module, name = param.name;
    const auto is = [&](std::string_view t, std::initializer_list<std::string_view> names) {
        return type == t && std::find(names.begin(), names.end(), name) != names.end();
    };
    if (is("bow@1", {"pressure", "speed", "contact", "bite"}) || is("string.cello@1", {"brightness", "decay"}) ||
        is("vibrato@1", {"drift"}) || is("body.cello@1", {"size"}))
        return "×" + fixed(v, 2);
    if (is("string.cello@1", {"shift"})) return roundedText(v * 1000.0f) + " ms";
    if (is("vibrato@1", {"depth"})) return "±" + fixed(v, 0) + " ct";
    if (is("vibrato@1", {"rate"})) return fixed(v, 1) + " Hz";
    if (is("vibrato@1", {"delay", "rise"})) return millisecondsOrSeconds(v);
    return std::nullopt;
}

std::string KnobScale::pluginUnitTextFor(float v) const {
    switch (plugin ? plugin->unit : 0) {
    case 2: return v >= 0.5f ? "On" : "Off";
    case 3:
    case 16: return roundedText(v) + "%";
    case 4: return millisecondsOrSeconds(v);
    case 8: return hertzText(v);
    case 9:
    case 20: return signedFixed(v, 0) + " ct";
    case 10: return signedFixed(v, 1) + " st";
    case 13: return fixed(v, 1) + " dB";
    case 15: return fixed(v, 0) + "°";
    case 21: return signedFixed(v, 1) + " oct";
    case 22: return fixed(v, 0) + " BPM";
    case 24: return v < 1000 ? roundedText(v) + " ms" : fixed(v / 1000.0f, 2) + " s";
    case 25: return "×" + fixed(v, 2);
    case 26:
        if (plugin->name) return plainNumberText(v) + " " + *plugin->name;
        return plainNumberText(v);
    default: return plainNumberText(v);
    }
}

std::string KnobScale::textFor(float value) const {
    const float v = std::isfinite(value) ? value : float(param.min);
    const float min = param.min, max = param.max, step = param.step;
    const std::string_view name = param.name;
    const auto isType = [&](std::string_view type) { return module && *module == type; };

    if (plugin && (step <= 0 || param.options.empty())) return pluginUnitTextFor(v);
    if (step > 0 && name != "pitch") {
        const double index = rounded((double(v) - min) / step);
        if (index >= 0 && index < double(param.options.size())) return param.options[std::size_t(index)];
        const double whole = rounded(v);
        return (min < 0 && whole > 0 ? "+" : "") + fixed(whole, 0);
    }
    if (name == "fine") return signedFixed(v, 0) + " ct";
    if (name == "grain") return roundedText(v) + " ms";
    if (name == "density") return roundedText(v) + "/s";
    if (name == "pitch") return v == 0 ? "0 st" : signedFixed(v, 0) + " st";
    if (name == "pitchSpread") return "±" + fixed(v, 1) + " st";
    if (isType("fm.op@1") && name == "ratio") return ratioText(v);
    if (isMsSetting(*this)) return v >= 1000 ? fixed(v / 1000.0f, 2) + " s" : roundedText(v) + " ms";
    if (name == "envAmount") return signedFixed(v, 1) + " oct";
    if (isType("mod.variance@1") && (name == "spread" || name == "wander")) return "±" + fixed(v, 1) + " ct";
    if ((isType("mod.steps@1") && name == "length") || name == "keyTrack") return roundedText(v * 100.0f) + "%";
    const bool piano = isType("strings.piano@1") || isType("soundboard@1");
    if (piano && listed(pianoRatioNames, name)) return "×" + fixed(v, 2);
    if (piano && name == "detune") return fixed(v, 1) + " ct";
    if (isType("shaper@1") && name == "focus") {
        if (v <= 0) return "Off";
        return v < 1000 ? roundedText(v) + " Hz" : fixed(v / 1000.0f, 1) + " kHz";
    }
    if (isType("hammer@1") && name == "position") {
        // The strike point as a fraction of the string: 1/8, 1/3.3.
        std::string denominator = fixed(1.0f / std::max(v, 0.01f), 1);
        if (denominator.ends_with(".0")) denominator.resize(denominator.size() - 2);
        return "1/" + denominator;
    }
    if (auto text = moduleTextFor(v)) return *text;
    if (isTime()) {
        if (v < 0.001f) return fixed(v * 1000.0f, 1) + " ms";
        return millisecondsOrSeconds(v);
    }
    if (!isLogarithmic()) return min == 0 && max == 1 ? roundedText(v * 100.0f) + "%" : fixed(v, 2);
    return hertzText(v);
}

std::string KnobScale::shownUnitFor(float value) const {
    if (param.step > 0) return {};
    const QString text = QString::fromStdString(textFor(value)).toLower();
    // A word alone ("Off", "On") is no number with a unit.
    if (std::none_of(text.begin(), text.end(), [](QChar c) { return c.isDigit(); })) return {};
    qsizetype start = text.size();
    while (start > 0 && (text[start - 1].isLetter() || text[start - 1] == u'%')) --start;
    return text.mid(start).toStdString();
}

std::optional<float> KnobScale::parse(std::string_view typed, float current) const {
    if (characterCount(typed) > maximumTypedLength) return std::nullopt;
    const float min = param.min, max = param.max, step = param.step;
    const std::string_view name = param.name;

    // Blanks at the ends go, case does not count, and a decimal comma reads as a point.
    std::string normal = toLowerUnicode(trimSpacesAndTabs(typed));
    std::replace(normal.begin(), normal.end(), ',', '.');
    if (module == "fm.op@1" && name == "ratio") {
        // ×2, x 2 and "2" alike.
        std::string_view text = normal;
        for (bool trimming = true; trimming;) {
            trimming = removePrefix(text, "×") || removePrefix(text, "x") || removePrefix(text, " ");
        }
        while (text.ends_with("×") || text.ends_with("x") || text.ends_with(" "))
            text.remove_suffix(text.ends_with("×") ? std::string_view("×").size() : 1);
        std::string joined(text);
        std::erase(joined, ' ');
        normal = joined;
    }
    if (step > 0) {
        for (std::size_t i = 0; i < param.options.size(); ++i) {
            std::string option = toLowerUnicode(param.options[i]);
            std::replace(option.begin(), option.end(), ',', '.');
            if (option == normal) return float(min + step * double(i));
        }
    }

    // What the knob itself shows reads back: a leading ± or ×, "1/8" for the hammer's position,
    // "Off" for the shaper's focus and for a plug-in's switch, "On" for the switch.
    std::string_view text = normal;
    if (removePrefix(text, "±") || removePrefix(text, "×")) text = trimSpacesAndTabs(text);
    double value;
    if (module == "hammer@1" && name == "position" && removePrefix(text, "1/")) {
        const auto number = readNumber(text);
        if (!number || !number->rest.empty() || !(number->value > 0)) return std::nullopt;
        value = 1.0 / double(number->value);
    } else if (text == "off" && ((module == "shaper@1" && name == "focus") || (plugin && plugin->unit == 2))) {
        value = 0;
    } else if (text == "on" && plugin && plugin->unit == 2) {
        value = 1;
    } else {
        const auto number = readNumber(text);
        if (!number) return std::nullopt;
        const auto unitWord = readUnit(number->rest);
        if (!unitWord) return std::nullopt;
        const std::string unit = unitWord->empty() ? shownUnitFor(current) : std::string(*unitWord);
        const double n = number->value;
        const bool percentPlugin = plugin && (plugin->unit == 3 || plugin->unit == 16);
        const bool customUnit = plugin && plugin->unit == 26 && plugin->name && unit == toLowerUnicode(*plugin->name);
        if (unit == "ms") value = isMsSetting(*this) ? n : n / 1000;
        else if (unit == "s" || unit == "sec") value = isMsSetting(*this) ? n * 1000 : n;
        else if (unit == "k" || unit == "khz") value = n * 1000;
        else if (unit == "%") value = percentPlugin ? n : n / 100;
        else if (unit == "db" || unit == "bpm" || unit == "hz" || unit == "ct" || unit == "oct" || unit == "st" ||
                 unit.empty() || unit == "/s" || unit == "°" || customUnit)
            value = n;
        else return std::nullopt;
    }

    // Into the range, onto the step grid, and into the range again (the grid's last step may pass
    // the maximum).
    const auto clamp = [&](double v) { return v <= min ? double(min) : v > max ? double(max) : v; };
    value = clamp(value);
    if (step > 0) value = clamp(min + step * std::round((value - min) / step));
    return float(value);
}

} // namespace vl
