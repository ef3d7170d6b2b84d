/*
 * Chooses the file version to write from what the patch holds: code at any depth outranks modules
 * of your own at the top level. Also defines the shared empty rare parts.
 */
#include "SynthEngine/patch/Patch.h"

#include <algorithm>

namespace vl {

// Read by rare() for a node without a box; set() lets a box go once it equals this.
const Patch::Node::Rare Patch::Node::noRareParts{};

namespace {

bool holdsCode(const std::vector<Patch::Node>& nodes) {
    return std::any_of(nodes.begin(), nodes.end(), [](const Patch::Node& node) {
        return node.type == Patch::codeType || node.code().has_value() ||
               (node.group() && holdsCode(node.group()->nodes));
    });
}

} // namespace

bool Patch::usesCode() const {
    return holdsCode(nodes);
}

bool Patch::usesGroups() const {
    return std::any_of(nodes.begin(), nodes.end(), [](const Node& node) {
        return node.type == groupType || node.type == groupInputType || node.type == groupOutputType;
    });
}

std::int64_t Patch::schemaVersionToWrite() const {
    std::int64_t version = schemaVersion;
    // For example, version 1 with a top-level group gives 2, and a plain patch kept at 2 drops to
    // 1.
    if (usesCode())
        version = std::max<std::int64_t>(version, 3);
    else if (usesGroups())
        version = std::max<std::int64_t>(version, 2);
    else
        version = std::min<std::int64_t>(version, 1);
    // A file this code writes must be one it can read again.
    return std::min(version, newestSchemaVersion);
}

} // namespace vl
