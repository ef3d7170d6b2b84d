/*
 * Finds which XY plots the screen shows. Each part's patch is flattened, its screen@1 nodes are
 * found, and the nodes linked from a "visual" port into one of them are gathered. The first two
 * xyplot@1 nodes are kept when they are among those sources. plots does this part by part, and key
 * names a result.
 */
#include "app/xyplot/XYScreen.h"

#include <algorithm>
#include <exception>
#include <set>

namespace vl {

namespace XYScreen {

std::vector<std::string> plotNodes(const Patch& patch) {
    Patch flat;
    try {
        flat = patch.flattened();
    } catch (const std::exception&) {
        return {}; // a sound that does not flatten plays nothing, on a screen or elsewhere
    }
    std::set<std::string, std::less<>> screens;
    for (const Patch::Node& node : flat.nodes)
        if (node.type == "screen@1") screens.insert(std::string(node.id));
    if (screens.empty()) return {};
    std::set<std::string, std::less<>> sources;
    for (const Patch::Link& link : flat.links)
        if (link.from.port == "visual" && screens.contains(std::string_view(link.to.node)))
            sources.insert(std::string(link.from.node));
    std::vector<std::string> shown;
    std::size_t candidates = 0;
    for (const Patch::Node& node : flat.nodes) {
        if (node.type != "xyplot@1") continue;
        // Only the first two xyplot@1 nodes count: with plots A, B and C where only C feeds a
        // screen, none is shown.
        if (++candidates > 2) break;
        if (sources.contains(std::string_view(node.id))) shown.emplace_back(node.id);
    }
    return shown;
}

std::vector<Plot> plots(std::span<const Patch* const> patches) {
    std::vector<Plot> list;
    for (std::size_t part = 0; part < patches.size(); ++part)
        if (patches[part])
            for (std::string& node : plotNodes(*patches[part])) list.push_back({part, std::move(node)});
    return list;
}

std::vector<Plot> plots(std::span<const Patch> patches) {
    std::vector<const Patch*> pointers;
    for (const Patch& patch : patches) pointers.push_back(&patch);
    return plots(pointers);
}

std::string key(const Plot& plot) {
    // Part 1 and node g/xy give "1/g/xy".
    return std::to_string(plot.part) + "/" + plot.node;
}

} // namespace XYScreen

} // namespace vl
