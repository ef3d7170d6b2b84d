// Which XY plots the visuals screen shows: those whose "visual" output goes into a Screen, among the
// first two XY plots of each part's sound (the engine keeps points for two only), found through
// modules of your own. No state; any thread.
#pragma once

#include "SynthEngine/patch/Patch.h"

#include <span>
#include <string>
#include <vector>

namespace vl {

namespace XYScreen {

struct Plot {
    std::size_t part = 0; // the audio host's part, 0 first
    std::string node;     // the node's id in that part's flattened sound (a path through groups)
    bool operator==(const Plot&) const = default;
    auto operator<=>(const Plot&) const = default;
};

// The ids of the patch's XY plots shown on the screen, in node order, at most two.
std::vector<std::string> plotNodes(const Patch& patch);
// The plots of every part's patch, part by part.
std::vector<Plot> plots(std::span<const Patch* const> patches);
std::vector<Plot> plots(std::span<const Patch> patches);
// The key a plot is drawn under: the part in decimal, "/" and the node id.
std::string key(const Plot& plot);

} // namespace XYScreen

} // namespace vl
