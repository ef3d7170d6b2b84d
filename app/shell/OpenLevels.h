// The heights of the levels the flow canvas stacks while modules of your own are open (each level
// is the model's levelPatch of an open module, whose ids are full paths such as "g/osc").
#pragma once

namespace vl {

// The heights of the stacked levels in an area of the given height: the top level max(0.45 H, 220)
// and each open module's level max(0.5 H, 260).
struct LevelHeights {
    double top = 0;
    double level = 0;
};
LevelHeights levelHeights(double areaHeight);

// The height of the bar above each open module's level.
inline constexpr double insideBarHeight = 30;

} // namespace vl
