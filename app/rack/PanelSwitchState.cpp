/*
 * Builds a face switch's widget-free state from the sound and its view: the state count, the state
 * shown (from the stored 0…1 value), the label, size, identifier, picture and state text. The text
 * comes from targetText when the view drives exactly one setting that has a knob scale; otherwise
 * it falls back to "Off"/"On" or "n of m".
 */
#include "app/rack/PanelSwitchState.h"

#include "app/model/MacroEditing.h"

#include <algorithm>
#include <cmath>

namespace vl {
namespace {

// Maps the target's from and to onto knob positions and, when the scale has a span of nonzero
// width, re-expresses them within that span. It then reads the setting's value at this state's
// share of the narrowed travel. Example: 3 states, index 1, a = 0.2, b = 0.6 gives f = 0.5 and the
// value at position 0.4.
std::optional<std::string> targetText(const Patch& patch, const std::string& module, const PanelView& view,
                                      int index, int states) {
    if (!view.targets || view.targets->size() != 1) return std::nullopt;
    const MacroTarget& target = view.targets->front();
    const std::optional<KnobScale> scale = knobScaleOf(patch, module + "/" + target.node, target.param);
    if (!scale) return std::nullopt;
    double a = scale->positionOf(target.from);
    double b = scale->positionOf(target.to);
    // A span of zero width would divide by zero, so the positions stay unnarrowed then.
    if (scale->span && scale->span->to != scale->span->from) {
        const auto within = [&](double p) {
            return std::clamp((p - scale->span->from) / (scale->span->to - scale->span->from), 0.0, 1.0);
        };
        a = within(a);
        b = within(b);
    }
    KnobScale spanned = *scale;
    spanned.span = KnobScale::Span{a, b};
    // The caller passes at least 2 states, so the divisor is never zero.
    const double f = std::clamp(double(index) / double(states - 1), 0.0, 1.0);
    return spanned.textFor(spanned.valueAt(a + f * (b - a)));
}

} // namespace

PanelSwitchState PanelSwitchState::of(const Patch& patch, const std::string& module, const PanelView& view) {
    PanelSwitchState state;
    if (const Patch::Node* node = patch.node(module); node != nullptr && node->group())
        if (const PanelImage* image = node->group()->image(view.image)) state.picture = *image;
    // An unset count or one below 3 means 2 states; the cap at 1 << 20 keeps the int conversion
    // and the later products bounded.
    state.states = view.states && *view.states >= 3 ? int(std::min<std::int64_t>(*view.states, 1 << 20)) : 2;
    const float raw = float(view.value ? float(*view.value) : 0.0f) * float(state.states - 1);
    // Example with 4 states: value 0.5 gives raw 1.5, which rounds to 2; value 1.4 gives 4.2,
    // which rounds to 4 and is clamped to 3.
    state.index = int(std::clamp<long>(std::lround(raw), 0, state.states - 1));
    state.label = view.text ? *view.text : "Switch";
    state.size = view.size ? double(float(*view.size)) : 64;
    state.identifier = "panel." + module + "." + view.id;
    if (auto text = targetText(patch, module, view, state.index, state.states)) state.stateText = std::move(*text);
    else if (state.states == 2) state.stateText = state.index == 1 ? "On" : "Off";
    else state.stateText = std::to_string(state.index + 1) + " of " + std::to_string(state.states);
    return state;
}

} // namespace vl
