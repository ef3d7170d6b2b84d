/*
 * Implements the small helpers that the editing model's module and link operations share: a lookup
 * in the once-per-patch type list, free module and link ids found by counting upward, a link
 * written out for a refusal, the stereo partner of a port, a character check on a caller's id, a
 * first-match node lookup and a port choice by type and preference. All of them only read their
 * arguments except nextFreeLinkID, which adds the id it returns to taken.
 */
#include "app/model/PatchEditing.h"

#include <QList>
#include <QString>
#include <algorithm>

namespace vl {

bool isSingleInstanceType(std::string_view type) {
    return std::ranges::find(singleInstanceTypes, type) != singleInstanceTypes.end();
}

std::string uniqueID(std::string_view base, const std::set<std::string, std::less<>>& taken) {
    const std::string stem = base.empty() ? std::string("module") : std::string(base);
    if (!taken.contains(stem)) return stem;
    // Counting starts at 2, so the bare stem counts as the first: with "osc" taken the result is
    // "osc2", and with both taken "osc3".
    for (std::size_t n = 2;; ++n) {
        std::string candidate = stem + std::to_string(n);
        if (!taken.contains(candidate)) return candidate;
    }
}

std::string nextFreeLinkID(const Patch& patch, std::set<std::string, std::less<>>& taken) {
    // With 3 links the first try is "l4". insert both tests and reserves the id, so calls sharing
    // one set never return the same id twice.
    for (std::size_t n = patch.links.size() + 1;; ++n) {
        std::string candidate = "l" + std::to_string(n);
        if (taken.insert(candidate).second) return candidate;
    }
}

std::string linkSummary(const Patch::Link& link) {
    return link.id + " (" + link.from.node + "." + link.from.port + "→" + link.to.node + "." + link.to.port + ")";
}

std::optional<std::string_view> stereoPartner(std::string_view port) {
    if (port == "left") return "right";
    if (port == "right") return "left";
    return std::nullopt;
}

bool isAllowedModuleID(std::string_view id) {
    const QString text = QString::fromUtf8(id.data(), qsizetype(id.size()));
    // Whole code points are tested after decoding to UCS-4, so a letter outside the Basic
    // Multilingual Plane counts as one letter, not two surrogates. An empty id passes.
    for (const uint c : text.toUcs4())
        if (!(QChar::isLetterOrNumber(c) || c == U'_' || c == U'-')) return false;
    return true;
}

const Patch::Node* topLevelNode(const Patch& patch, std::string_view id) {
    const auto found = std::ranges::find(patch.nodes, id, &Patch::Node::id);
    return found == patch.nodes.end() ? nullptr : &*found;
}

std::optional<std::string> choosePort(const std::vector<ModuleCatalog::Port>& ports,
                                      const std::vector<std::string>& preferred,
                                      std::optional<std::string_view> type,
                                      const std::map<std::string, std::string, std::less<>>& renames) {
    if (!type) return std::nullopt;
    std::vector<const ModuleCatalog::Port*> candidates;
    for (const ModuleCatalog::Port& port : ports)
        if (port.type == *type) candidates.push_back(&port);
    if (candidates.empty()) return std::nullopt;
    // The order of preferred wins over the order of ports. When a name has a rename, only the
    // renamed name is looked for.
    for (const std::string& name : preferred) {
        const auto renamed = renames.find(name);
        const std::string& wanted = renamed == renames.end() ? name : renamed->second;
        for (const ModuleCatalog::Port* port : candidates)
            if (port->name == wanted) return port->name;
    }
    return candidates.front()->name;
}

} // namespace vl
