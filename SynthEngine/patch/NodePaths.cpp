// Node paths: listing, finding and changing nodes inside modules of your own, and a module's
// pictures by id.
#include "SynthEngine/patch/Patch.h"

#include <algorithm>
#include <span>

namespace vl {

namespace {

// The first node of a level with this id.
template <class Nodes>
auto firstWithId(Nodes& nodes, std::string_view id) {
    return std::find_if(nodes.begin(), nodes.end(), [&](const Patch::Node& node) { return node.id == id; });
}

// Every path below a level, depth first; `path` holds the level's own path (with a separator after
// it) and is given back as it came, so that no level's path is built again for each level below it.
void appendPaths(const std::vector<Patch::Node>& nodes, std::string& path, std::vector<std::string>& out) {
    const std::size_t level = path.size();
    for (const Patch::Node& node : nodes) {
        path.append(node.id);
        out.emplace_back(path);
        // The group decides the descent, whatever the node's type.
        if (node.group()) {
            path.append(Patch::pathSeparator);
            appendPaths(node.group()->nodes, path, out);
        }
        path.resize(level);
    }
}

bool update(std::vector<Patch::Node>& nodes, std::span<const std::string_view> pieces,
            const std::function<void(Patch::Node&)>& change) {
    const auto found = firstWithId(nodes, pieces.front());
    if (found == nodes.end()) return false;
    if (pieces.size() == 1) {
        change(*found);
        return true;
    }
    if (!found->group()) return false;
    return update(found->editGroup()->nodes, pieces.subspan(1), change);
}

} // namespace

std::vector<std::string_view> Patch::splitPath(std::string_view path) {
    std::vector<std::string_view> pieces;
    while (!path.empty()) {
        const std::size_t end = std::min(path.find(pathSeparator), path.size());
        if (end > 0) pieces.push_back(path.substr(0, end));
        path.remove_prefix(std::min(end + pathSeparator.size(), path.size()));
    }
    return pieces;
}

std::vector<std::string> Patch::nodePaths() const {
    std::vector<std::string> paths;
    std::string path;
    appendPaths(nodes, path, paths);
    return paths;
}

const Patch::Node* Patch::node(std::string_view path) const {
    const std::vector<std::string_view> pieces = splitPath(path);
    if (pieces.empty()) return nullptr;
    const std::vector<Node>* level = &nodes;
    const Node* found = nullptr;
    for (const std::string_view piece : pieces) {
        if (level == nullptr) return nullptr; // the node before had no group
        const auto at = firstWithId(*level, piece);
        if (at == level->end()) return nullptr;
        found = &*at;
        level = found->group() ? &found->group()->nodes : nullptr;
    }
    return found;
}

bool Patch::updateNode(std::string_view path, const std::function<void(Node&)>& change) {
    const std::vector<std::string_view> pieces = splitPath(path);
    if (pieces.empty()) return false;
    return update(nodes, pieces, change);
}

const PanelImage* Patch::Group::image(std::optional<std::string_view> id) const {
    if (!id || !images) return nullptr;
    const auto found = std::find_if(images->begin(), images->end(),
                                    [&](const PanelImage& image) { return image.id == *id; });
    return found == images->end() ? nullptr : &*found;
}

} // namespace vl
