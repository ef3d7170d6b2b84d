/*
 * Works out macro values from a patch: a setting's knob scale, taken from a hosted plug-in's knob
 * or from the module catalogue, the macros that touch a setting, and target values placed in
 * knob-position space so that scaled settings move as their knobs do. It also names new macros and
 * makes their ids. `macroTargetRange` and `macroTargetRangeForFace` both reach the scale through
 * `knobScaleOf`.
 */
#include "app/model/MacroEditing.h"

#include <QUuid>
#include <algorithm>
#include <cmath>

namespace vl {

std::optional<KnobScale> knobScaleOf(const Patch& patch, std::string_view node, std::string_view param) {
    const Patch::Node* found = patch.node(node);
    if (found == nullptr) return std::nullopt;
    return knobScaleOf(*found, param);
}

std::optional<KnobScale> knobScaleOf(const Patch::Node& node, std::string_view param) {
    const Patch::Node* found = &node;
    // A hosted plug-in's own knob takes precedence over the catalogue entry for the node's type.
    if (found->plugin())
        if (const Patch::Plugin::Knob* knob = found->plugin()->knob(param)) return KnobScale::forPluginKnob(*knob);
    const ModuleCatalog::Module* entry = ModuleCatalog::shared().module(found->type);
    const ModuleCatalog::Param* setting = entry == nullptr ? nullptr : entry->param(param);
    if (setting == nullptr) return std::nullopt;
    return KnobScale::forSetting(*setting, found->type.str());
}

std::vector<Patch::Macro> macrosUsing(const Patch& patch, std::string_view node, std::string_view param) {
    std::vector<Patch::Macro> found;
    for (const Patch::Macro& macro : patch.macros)
        if (std::ranges::any_of(macro.targets, [&](const Patch::Macro::Target& target) {
                return target.node == node && target.param == param;
            }))
            found.push_back(macro);
    return found;
}

float placeTarget(const KnobScale& scale, float from, float to, float macroValue) {
    // `std::clamp` would let NaN through, so NaN is mapped to 0 first.
    const double share = std::isnan(macroValue) ? 0.0 : std::clamp(double(macroValue), 0.0, 1.0);
    const double a = scale.positionOf(from);
    const double b = scale.positionOf(to);
    // Interpolates knob positions, then converts back: with `from` at position 0.2, `to` at 0.8
    // and a share of 0.5, the value is the one at position 0.5.
    return scale.valueAt(std::clamp(a + (b - a) * share, 0.0, 1.0));
}

std::optional<Patch::Macro::Target> macroTargetRange(const Patch& patch, std::string_view node,
                                                     std::string_view param, float macroValue) {
    const std::optional<KnobScale> scale = knobScaleOf(patch, node, param);
    const std::optional<float> current = patch.paramValue(node, param);
    if (!scale || !current) return std::nullopt;
    const double position = scale->positionOf(*current);
    // The span is positive from the lower half and negative from the upper, so the range always
    // heads toward the larger side of the travel.
    const double span = position <= 0.5 ? 0.5 : -0.5;
    double lo = position - double(macroValue) * span;
    double hi = lo + span;
    const double low = std::min(lo, hi), high = std::max(lo, hi);
    // For a setting at position 0.3 and a macro at 0.8: lo = -0.1 and hi = 0.4, the shift is 0.1,
    // and the range becomes 0 to 0.5.
    const double shift = (low <= 0 ? -low : 0.0) - (high >= 1 ? high - 1 : 0.0);
    lo = std::clamp(lo + shift, 0.0, 1.0);
    hi = std::clamp(hi + shift, 0.0, 1.0);
    return Patch::Macro::Target{std::string(node), std::string(param), scale->valueAt(lo), scale->valueAt(hi)};
}

std::optional<float> macroTargetRangeForFace(const Patch& patch, const Patch::Macro::Target& target,
                                             float knobValue) {
    const std::optional<KnobScale> scale = knobScaleOf(patch, target.node, target.param);
    if (!scale) return std::nullopt;
    return placeTarget(*scale, target.from, target.to, knobValue);
}

std::string newMacroName(const Patch& patch, std::string_view setting) {
    std::string base(setting);
    if (!base.empty()) {
        const QString text = QString::fromStdString(base);
        // Upper-cases the first UTF-16 unit through QString, so non-ASCII first letters are
        // handled too.
        base = (text.left(1).toUpper() + text.mid(1)).toStdString();
    }
    const auto taken = [&](const std::string& name) {
        return std::ranges::find(patch.macros, name, &Patch::Macro::name) != patch.macros.end();
    };
    if (!taken(base)) return base;
    // Ends at the first free number, which exists because there are finitely many macros.
    for (int n = 2;; ++n) {
        std::string candidate = base + " " + std::to_string(n);
        if (!taken(candidate)) return candidate;
    }
}

std::string newMacroID() {
    return QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper().toStdString();
}

} // namespace vl
