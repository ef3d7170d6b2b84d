#include "app/shell/OpenLevels.h"

#include <algorithm>
#include <string>

namespace vl {

std::optional<Patch> openLevelPatch(const Patch& sound, std::string_view path) {
    const Patch::Node* node = sound.node(path);
    if (node == nullptr || !node->group()) return std::nullopt;
    const std::string prefix = std::string(path) + std::string(Patch::pathSeparator);
    Patch level;
    level.id = sound.id;
    level.name = node->name() && !node->name()->empty() ? *node->name() : std::string(path);
    for (Patch::Node member : node->group()->nodes) {
        member.id = prefix + member.id;
        level.nodes.push_back(std::move(member));
    }
    for (Patch::Link link : node->group()->links) {
        link.id = prefix + link.id;
        link.from.node = prefix + link.from.node;
        link.to.node = prefix + link.to.node;
        level.links.push_back(std::move(link));
    }
    return level;
}

LevelHeights levelHeights(double areaHeight) {
    return {std::max(0.45 * areaHeight, 220.0), std::max(0.5 * areaHeight, 260.0)};
}

} // namespace vl
