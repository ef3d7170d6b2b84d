// The knob scale's curves: classifications, value to position and back, and the scale of a plug-in
// knob. The texts are in KnobScaleText.cpp.
#include "app/values/KnobScale.h"

#include <algorithm>
#include <cmath>

namespace vl {

namespace {

// Works for any range whose elements compare with a string_view.
bool contains(const auto& list, std::string_view name) {
    return std::find(list.begin(), list.end(), name) != list.end();
}

// A value that is not finite reads as the minimum.
double finiteOr(float value, float fallback) {
    return std::isfinite(value) ? double(value) : double(fallback);
}

bool isModule(const KnobScale& scale, std::string_view type) {
    return scale.module && *scale.module == type;
}

bool isFmRatio(const KnobScale& scale) {
    return isModule(scale, "fm.op@1") && scale.param.name == "ratio";
}

bool isShaperFocus(const KnobScale& scale) {
    return isModule(scale, "shaper@1") && scale.param.name == "focus";
}

} // namespace

// No plug-in unit is set, so the curve is chosen from the parameter's range and step and the
// module and parameter names.
KnobScale KnobScale::forSetting(ModuleCatalog::Param param, std::optional<ShortText> module,
                                std::optional<Span> span) {
    return KnobScale{std::move(param), std::move(module), span, std::nullopt};
}

KnobScale KnobScale::forPluginKnob(const Patch::Plugin::Knob& knob) {
    KnobScale scale;
    scale.param.name = knob.param;
    scale.param.defaultValue = knob.value;
    scale.param.min = knob.min;
    scale.param.max = knob.max;
    const bool hasOptions = knob.options && !knob.options->empty();
    // Option lists and units 1 and 2 move in whole steps; every other knob is continuous.
    scale.param.step = hasOptions || knob.unit == 1 || knob.unit == 2 ? 1.0f : 0.0f;
    scale.param.options = knob.options.value_or(std::vector<std::string>{});
    const float min = knob.min, max = knob.max;
    // Unit 8 with a positive minimum and a ratio of at least ten qualifies: min 20 with max 200
    // gives exactly 10.
    const bool wideHertz = knob.unit == 8 && min > 0 && max / min >= 10;
    scale.plugin = PluginUnit{knob.unit, knob.unitName, knob.logarithmic.value_or(false) || wideHertz};
    return scale;
}

bool KnobScale::isLogarithmic() const {
    const float min = param.min, max = param.max;
    // Stepped settings, and ranges whose minimum is zero, negative or NaN, are never logarithmic,
    // because the log mapping divides by min.
    if (param.step != 0 || !(min > 0)) return false;
    if (plugin) return plugin->logarithmic;
    // A ratio of at least 100 qualifies: 1 to 100 does, 1 to 99 does not.
    return max / min >= 100 || isFmRatio(*this) || param.name == "lowCut";
}

bool KnobScale::isTapered() const {
    // Only continuous, non-negative, non-logarithmic module settings can taper, and by default
    // only when they span at least 5.
    if (plugin || param.step != 0 || !(param.min >= 0) || isLogarithmic()) return false;
    return param.max - param.min >= 5 ||
           (isModule(*this, "mod.steps@1") && (param.name == "attack" || param.name == "release"));
}

bool KnobScale::isTime() const {
    if (contains(timeSettingNames, param.name)) return !(isModule(*this, "mod.steps@1") && param.name == "length");
    return isModule(*this, "mod.variance@1") && param.name == "time";
}

double KnobScale::positionOf(float value) const {
    const double min = param.min, max = param.max;
    // An empty or inverted range, or NaN bounds, puts every value at 0.
    if (!(min < max)) return 0;
    const double v = finiteOr(value, param.min);
    const double c = std::clamp(v, min, max);
    // For example, 20 to 20000 at 632 gives log(31.6)/log(1000), about 0.5.
    if (isLogarithmic()) return std::log(c / min) / std::log(max / min);
    if (isShaperFocus(*this)) {
        // 0 means off and sits alone at the left end; the curve runs from 100 Hz to the maximum.
        const double w = std::min(v, max);
        if (w <= 0) return 0;
        // The 0.001 floor keeps any positive value off the 0 that means off, even one below 100
        // whose logarithm is negative.
        return std::max(0.001, std::log(w / 100) / std::log(max / 100));
    }
    const double t = (c - min) / (max - min);
    // The cube root spreads out the low end: a value one eighth of the way along (t = 0.125) sits
    // at position 0.5.
    return isTapered() ? std::cbrt(t) : t;
}

float KnobScale::valueAt(double position) const {
    const double p = std::isfinite(position) ? position : 0.0;
    const double min = param.min, max = param.max, step = param.step;
    double value;
    if (isFmRatio(*this)) {
        // Onto a listed ratio near it (the earlier of two at equal distance), else the free curve.
        const float* nearest = fmRatios.data();
        double nearestDistance = std::abs(positionOf(fmRatios[0]) - p);
        for (const float& ratio : fmRatios) {
            const double distance = std::abs(positionOf(ratio) - p);
            if (distance < nearestDistance) nearest = &ratio, nearestDistance = distance;
        }
        // Within 0.008 of a listed ratio's position the knob snaps to that ratio; further away it
        // follows the free logarithmic curve.
        value = nearestDistance < 0.008 ? double(*nearest) : min * std::pow(max / min, p);
    } else if (isLogarithmic()) {
        value = min * std::pow(max / min, p);
    } else if (isShaperFocus(*this)) {
        value = p <= 0 ? 0.0 : 100 * std::pow(max / 100, p);
    } else {
        value = min + (max - min) * (isTapered() ? p * p * p : p);
        // Snaps to the grid anchored at min: with min 0 and step 0.5, 1.3 becomes 2.6 steps,
        // rounds to 3, and gives 1.5.
        if (step > 0) value = min + step * std::round((value - min) / step);
    }
    // A grid whose last step passes the maximum, and rounding at the ends, stay within the range.
    if (min <= max) value = std::clamp(value, min, max);
    return float(value);
}

double KnobScale::shownPosition(float value) const {
    const double p = positionOf(value);
    // Without a span, or with one of zero width, the full position is shown.
    if (!span || span->to == span->from) return p;
    // For example, with a span from 0.2 to 0.6, position 0.4 is shown at 0.5.
    return std::clamp((p - span->from) / (span->to - span->from), 0.0, 1.0);
}

float KnobScale::valueAtShown(double shown) const {
    const double s = std::isfinite(shown) ? shown : 0.0;
    // The inverse of shownPosition. A shown value outside 0 to 1 maps past the span, and valueAt
    // then clamps the value to the range.
    return valueAt(span ? span->from + (span->to - span->from) * s : s);
}

} // namespace vl
