/*
 * Turns the view's scale and offset, link levels and port kinds into the numbers the canvas
 * painter draws with. These are the dot grid's spacing and phase, typed and plain wire strokes,
 * per-level wire measures, the dash phase, the bow of a dragged wire, the size of port symbols and
 * whether a card value fits its row. The functions share no state and read only their arguments.
 */
#include "app/flow/FlowCanvasStyle.h"

#include "app/flow/WiringRules.h"

#include <algorithm>
#include <cmath>

namespace vl {

FlowGridGeometry flowGrid(double scale, FlowSize offset) {
    FlowGridGeometry grid;
    // Example: scale 0.25 gives 6, which doubles to 12 and then 24; scale 0.5 gives 12, which
    // doubles once to 24; scale 1 keeps 24.
    grid.spacing = 24 * scale;
    // A scale of 0 or less (or not a number) would never reach 14: such a grid has no dots to place.
    if (!(grid.spacing > 0)) grid.spacing = 14;
    while (grid.spacing < 14) grid.spacing += grid.spacing;
    // Example: scale 0.5 gives a radius of 0.7, scale 1 gives 1, and scale 2 gives 1.2.
    grid.radius = scale >= 1.2 ? 1.2 : std::max(scale, 0.7);
    // fmod keeps the sign of the offset. With offset 50 and spacing 24, fmod gives 2, so the first
    // column sits at −22, just left of the edge.
    grid.firstX = std::fmod(offset.width, grid.spacing) - grid.spacing;
    grid.firstY = std::fmod(offset.height, grid.spacing) - grid.spacing;
    return grid;
}

WireStroke typedWireStroke(PortKind kind) {
    switch (kind) {
    case PortKind::audio:
        return {color(kind), WirePattern::plain, 3.0};
    case PortKind::control:
        return {color(kind), WirePattern::plain, 2.0};
    case PortKind::notes:
    case PortKind::gate:
        return {color(kind), WirePattern::dotted, 1.6};
    case PortKind::visual:
    case PortKind::list:
        break;
    }
    // Visual and list leave the switch to reach this double stroke, as does any value the cases
    // don't name.
    return {color(kind), WirePattern::dual, 4.4};
}

WireStyle wireStyle(const FlowLayout::LinkPath& link, bool typed) {
    if (!typed) return {{FlowLayout::color(link.kind), WirePattern::plain, 1.8}, std::nullopt};
    WireStyle style{typedWireStroke(link.fromKind), std::nullopt};
    // A link gets a second stroke in the input's style only when its two kinds join through a
    // converter.
    if (wireVerdict(link.fromKind, link.toKind).kind == WireVerdict::Kind::converter)
        style.secondary = typedWireStroke(link.toKind);
    return style;
}

double clampedLevel(const std::unordered_map<std::string, double>& levels, const std::string& linkID) {
    const auto found = levels.find(linkID);
    if (found == levels.end()) return 0;
    const double level = found->second;
    // A NaN level is filtered here, because std::clamp passes a NaN through unchanged.
    if (std::isnan(level)) return 0;
    return std::clamp(level, 0.0, 1.0);
}

double shownWireLevel(double level, FlowLayout::LinkKind kind) {
    if (!(level > 0)) return 0; // NaN too
    if (level >= 1) return 1;
    if (kind != FlowLayout::LinkKind::audio) return level;
    // Example: level 0.1 gives −20 dB, and 1 − 20/60 ≈ 0.667. Level 0.001 gives −60 dB and draws
    // at 0.
    const double decibels = 20 * std::log10(level);
    return std::clamp(1 + decibels / soundWireRangeDecibels, 0.0, 1.0);
}

bool wireGlows(double level) {
    return level > 0.02;
}

WireMeasures wireMeasures(double level, double primaryWidth) {
    WireMeasures m;
    m.glowWidth = 4 * level + 4;
    m.glowOpacity = 0.55 * level;
    m.glowBlur = 3 * level + 3;
    m.casingWidth = 1.5 * level + 4.5;
    m.bodyWidth = 1.4 * level + primaryWidth;
    m.bodyOpacity = 0.5 * level + 0.5;
    m.dashWidth = 0.6 * level + 1.2;
    m.dashOpacity = 0.75 * level;
    return m;
}

double dashPhase(double seconds) {
    // Example: at 1.25 s, 28 × 1.25 = 35, and 35 mod 14 = 7, giving phase −7. The phase repeats
    // every half second.
    return -std::fmod(28 * seconds, 14.0);
}

std::pair<FlowPoint, FlowPoint> draggedWireControls(FlowPoint start, FlowPoint end) {
    // Example: ends 100 apart horizontally bow out by 50; ends 20 apart still bow by 30.
    const double h = std::max(std::fabs(end.x - start.x) * 0.5, 30.0);
    return {{start.x + h, start.y}, {end.x - h, end.y}};
}

double portSymbolSize(double scale, const FlowLayout::Metrics& metrics) {
    // Example: scale 0.5 gives 20, and scale 2 gives max(5, 13) = 13. A scale of 0.01 or less
    // gives 1000, so the row-height cap decides.
    const double size = scale <= 0.01 ? 1000 : std::max(10 / scale, 13.0);
    return std::min(size, metrics.rowHeight - 3);
}

std::optional<FlowLayout::LinkKind> headerLinkKind(const FlowLayout::NodeBox& box) {
    for (const auto& anchor : box.outputs)
        if (anchor.linkKind) return anchor.linkKind;
    for (const auto& anchor : box.inputs)
        if (anchor.linkKind) return anchor.linkKind;
    return std::nullopt;
}

bool cardValueFits(const FlowLayout::NodeBox& box, std::size_t row, std::string_view valueText,
                   const FlowLayout::Metrics& metrics) {
    if (row >= box.inputs.size()) return false;
    const double l = metrics.labelSize;
    const auto& input = box.inputs[row];
    const std::string_view label = input.label ? input.label->view() : input.name.view();
    double free = box.frame.width - 2 * (metrics.horizontalPadding + 3) -
                  0.6 * l * double(FlowLayout::characters(label)) - 8;
    if (row < box.outputs.size()) free -= 0.6 * l * double(FlowLayout::characters(box.outputs[row].name)) + 4;
    return free >= 0.6 * 8.6 * double(FlowLayout::characters(valueText));
}

} // namespace vl
