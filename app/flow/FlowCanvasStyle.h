// The measures of the flow canvas's drawing, as plain arithmetic that the painter follows and tests
// check without a window: the dot grid's spacing and phase, the widths, opacities and glow of a wire
// at a level, typed wire styles, the size of typed port symbols, and what a module card shows.
// Pure; any thread.
#pragma once

#include "app/flow/FlowGeometry.h"
#include "app/flow/FlowLayout.h"
#include "app/flow/PortKind.h"

#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

namespace vl {

// ---- The dot grid --------------------------------------------------------------------------------

struct FlowGridGeometry {
    double spacing = 24; // view points between dots: 24 × scale, doubled until at least 14
    double radius = 1;   // the scale, within 0.7 to 1.2
    double firstX = 0;   // the first column, one spacing beyond the left edge at most
    double firstY = 0;
};
FlowGridGeometry flowGrid(double scale, FlowSize offset);

// ---- Wires ---------------------------------------------------------------------------------------

// How a wire's line is drawn.
enum class WirePattern { plain, dotted, dual };

struct WireStroke {
    FlowColor color;
    WirePattern pattern = WirePattern::plain;
    double width = 1.8;
    bool operator==(const WireStroke&) const = default;
};

// A link's strokes: the secondary only on typed wires whose kinds join through a converter (the
// second half of the wire, by length).
struct WireStyle {
    WireStroke primary;
    std::optional<WireStroke> secondary;
    bool operator==(const WireStyle&) const = default;
};

// The typed stroke of a kind: audio plain 3, control plain 2, notes and gate dotted 1.6, visual and
// list double 4.4, in the kind's colour.
WireStroke typedWireStroke(PortKind kind);
// A link's style: typed from its ports' kinds, or plain 1.8 in its link kind's colour.
WireStyle wireStyle(const FlowLayout::LinkPath& link, bool typed);

// A level as the wire layer uses it: 0 when missing, clamped to 0 … 1.
double clampedLevel(const std::unordered_map<std::string, double>& levels, const std::string& linkID);
// The level a wire is drawn at. A wire that carries sound is drawn by its loudness: its peak in
// decibels below full scale, 60 dB down drawn as 0 and full scale as 1 (a sound peaking at -20 dBFS,
// a tenth, draws at two thirds), so a voice at a usual level glows like the wires that drive it.
// Other wires carry values and are drawn at the level they read. Levels are clamped to 0 … 1.
double shownWireLevel(double level, FlowLayout::LinkKind kind);
// The span of loudness a sound wire's glow shows, in decibels below full scale.
inline constexpr double soundWireRangeDecibels = 60;
// Whether a link at this level glows and carries moving dashes (above 0.02).
bool wireGlows(double level);

// The measures of one wire at a level.
struct WireMeasures {
    double glowWidth = 0;   // 4 × level + 4
    double glowOpacity = 0; // 0.55 × level
    double glowBlur = 0;    // 3 × level + 3
    double casingWidth = 0; // untyped: 1.5 × level + 4.5
    double bodyWidth = 0;   // untyped: 1.4 × level + the primary width
    double bodyOpacity = 0; // untyped: 0.5 × level + 0.5
    double dashWidth = 0;   // 0.6 × level + 1.2
    double dashOpacity = 0; // 0.75 × level
};
WireMeasures wireMeasures(double level, double primaryWidth);
// The moving dashes' phase at a time in seconds: they travel 28 points a second toward the input.
double dashPhase(double seconds);
// Control points of the wire being dragged: bowed out by half the horizontal distance, at least 30.
std::pair<FlowPoint, FlowPoint> draggedWireControls(FlowPoint start, FlowPoint end);

// ---- Typed ports ---------------------------------------------------------------------------------

// The side of a port symbol in canvas points: at least 10 view points and 13 canvas points, at most
// the row height − 3.
double portSymbolSize(double scale, const FlowLayout::Metrics& metrics);

// ---- Module cards --------------------------------------------------------------------------------

// The link kind of a card's header dot: the first wired output's, else the first wired input's.
std::optional<FlowLayout::LinkKind> headerLinkKind(const FlowLayout::NodeBox& box);
// Whether an input's value of `valueText` fits on row `row` of the card beside its label and the
// row's output label, by character counts.
bool cardValueFits(const FlowLayout::NodeBox& box, std::size_t row, std::string_view valueText,
                   const FlowLayout::Metrics& metrics);

} // namespace vl
