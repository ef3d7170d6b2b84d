/*
 * Reads the level from the flattened patch, so nodes inside groups count too. The first master's
 * "left" reading is preferred; otherwise the first link into the first output node is used.
 */
#include "app/visuals/PatchOutputLevel.h"

#include <algorithm>
#include <string_view>

namespace vl {
namespace {

constexpr std::string_view masterType = "master@1";
constexpr std::string_view outputType = "out@1";
// A peak of 0.3 gives 0.75, and any peak of 0.4 or more is capped at 1.
constexpr float outputScale = 2.5f; // the signal into the output sits well below full level

} // namespace

float patchOutputLevel(const Patch& patch, const SynthEngine& engine) {
    const Patch flat = patch.flattened();
    for (const Patch::Node& node : flat.nodes) {
        // The first master found decides the result: if it has no reading the result is 0, and the
        // output nodes are not tried.
        if (node.type != masterType) continue;
        const auto reading = engine.readPort(node.id, "left");
        return reading ? reading->peak : 0.0f;
    }
    for (const Patch::Node& node : flat.nodes) {
        if (node.type != outputType) continue;
        for (const Patch::Link& link : flat.links) {
            if (link.to.node != node.id) continue;
            const auto reading = engine.readPort(link.from.node, link.from.port);
            return reading ? std::min(outputScale * reading->peak, 1.0f) : 0.0f;
        }
        return 0.0f;
    }
    return 0.0f;
}

} // namespace vl
