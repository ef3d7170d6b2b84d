// The levels the flow canvas shows while modules of your own are open: the inside of an open module
// as a patch of its own whose node and link ids are full paths ("g/osc"), so that selection, the
// spotlight and the wire levels name the module they mean; and the heights of the stacked levels.
#pragma once

#include "SynthEngine/patch/Patch.h"

#include <optional>
#include <string_view>

namespace vl {

// The inside of the module of your own at the path: its members and links with the path and "/"
// before every id, named after the module (its path when it has no name). None when the path names
// no module of your own.
std::optional<Patch> openLevelPatch(const Patch& sound, std::string_view path);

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
