/*
 * Turns a visual's shader parameters into knob looks and knob positions into values, and passes
 * drags, steps and menu choices to the model as live edits or undo steps. A drag calls begin, then
 * change for each move, then end. change and adjust look up the parameter in the model's current
 * visual at the time of the call, so a visual replaced mid-drag is handled by index checks rather
 * than by holding parameters across calls. The layout helper spreads knobs evenly over as few rows
 * as fit.
 */
#include "app/visualswindow/VisualKnobs.h"

#include "app/model/SynthModel.h"
#include "app/visuals/BuiltInShader.h"
#include "app/xyplot/XYScreen.h"

#include <algorithm>
#include <cmath>
#include <exception>

namespace vl {
namespace {

// The name under which the knob's scale works: one the scale gives no unit of its own ("time" would
// read milliseconds, "attack" seconds), so every visual knob reads a percentage.
constexpr const char* neutralSettingName = "visualKnob";

} // namespace

// Counts the plot nodes XYScreen finds in this one patch.
std::size_t xyPlotsOnScreens(const Patch& patch) {
    return XYScreen::plotNodes(patch).size();
}

// True when XYScreen finds a plot in any of the parts.
bool showsXYScreen(std::span<const Patch> parts) {
    return !XYScreen::plots(parts).empty();
}

std::string visualTitle(const Visual& visual, bool xyScreen) {
    return xyScreen ? std::string(xyScreenTitle) : visual.shader().name;
}

// The knob position is the value's share of the range, clamped: min 0, max 10 and value 3 give
// 0.3, and value 12 gives 1. An empty or inverted range gives 0.
KnobLook visualKnobLook(const Visual& visual, std::size_t index) {
    const VisualParam& param = visual.shader().params.at(index);
    const float range = param.max - param.min;
    const float value = visual.values().at(index);
    KnobLook look;
    look.title = param.name;
    // Builds a catalog parameter only to pick a scale: default 0.5, range 0 to 1, under the
    // neutral name.
    look.scale = KnobScale::forSetting(ModuleCatalog::Param{neutralSettingName, 0.5f, 0, 1, 0, {}, std::nullopt},
                                       std::nullopt);
    look.value = range > 0 ? std::clamp((value - param.min) / range, 0.0f, 1.0f) : 0.0f;
    look.tint = QColor::fromRgbF(0.75f, 0.45f, 1.0f, 1.0f);
    look.dial = 58;
    return look;
}

// Computes in double and clamps the position first: min 2, max 6 and position 0.25 give 2 + 0.25 ×
// 4 = 3. The negated test also catches a NaN range, which returns min.
float visualValueAt(const VisualParam& param, double position) {
    const double range = double(param.max) - double(param.min);
    if (!(range > 0)) return param.min;
    return float(double(param.min) + std::clamp(position, 0.0, 1.0) * range);
}

std::string visualKnobActionName(const VisualParam& param) { return "Visual " + param.name; }

std::string chooseVisualActionName(std::string_view shaderName) {
    return "Visual “" + std::string(shaderName) + "”";
}

void VisualKnobActions::begin() const { model.beginVisualKnobEdit(); }

// An index past the current visual's parameters is dropped, so a drag outliving its visual sets
// nothing.
void VisualKnobActions::change(std::size_t index, double position) const {
    const auto& params = model.visual().shader().params;
    if (index >= params.size()) return;
    model.setVisualKnobLive(int(index), visualValueAt(params[index], position));
}

void VisualKnobActions::end(std::size_t index) const {
    const auto& params = model.visual().shader().params;
    // The name of the knob the drag began on; a visual replaced meanwhile ends the drag unnamed.
    model.endVisualKnobEdit(index < params.size() ? visualKnobActionName(params[index]) : std::string("Visual"));
}

// Takes a copy of the parameter rather than a reference into the model's visual, since the model
// is changed by the call that uses it.
void VisualKnobActions::adjust(std::size_t index, double position) const {
    const auto& params = model.visual().shader().params;
    if (index >= params.size()) return;
    const VisualParam param = params[index];
    model.setVisualKnob(int(index), visualKnobActionName(param), visualValueAt(param, position));
}

// An unknown id changes nothing. A found built-in is set with no values, meaning its defaults, and
// carries its id.
void VisualKnobActions::choose(std::string_view builtInID) const {
    const BuiltInShader* builtIn = BuiltInShader::find(builtInID);
    if (builtIn == nullptr) return;
    model.setVisual(Visual(builtIn->shader, std::nullopt, builtIn->id), chooseVisualActionName(builtIn->shader.name));
}

// Example: 7 knobs 40 wide, spacing 10, room 240. fits = floor(250 / 50) = 5, so perRow = 5 and
// rows = ceil(7 / 5) = 2, giving ceil(7 / 2) = 4 columns. A room narrower than one knob gives fits
// 0, which becomes one per row.
std::size_t visualKnobColumns(std::size_t count, double knobWidth, double spacing, double room) {
    if (count == 0) return 0;
    const double fits = std::floor((room + spacing) / (knobWidth + spacing));
    const std::size_t perRow = fits < 1 ? 1 : std::min(count, std::size_t(fits));
    const std::size_t rows = (count + perRow - 1) / perRow;
    return (count + rows - 1) / rows;
}

} // namespace vl
