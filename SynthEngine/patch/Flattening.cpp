// Flattening modules of your own into the one flat graph that the engine plays, the engine's names
// for the flat nodes, and the source of a signal seen through modules and their port members.
#include "SynthEngine/patch/Patch.h"

#include <algorithm>
#include <set>
#include <unordered_map>

namespace vl {

namespace {

const std::string separator(Patch::pathSeparator);

struct FlatGraph {
    std::vector<Patch::Node> nodes;
    std::vector<Patch::Link> links;
};

bool isPortMember(const Patch::Node& node) {
    return node.type == Patch::groupInputType || node.type == Patch::groupOutputType;
}

// One level: its nodes in order with every module replaced in place by its members (named by
// their paths), then the links the modules gave, module by module, then the level's own links.
// A link end at a module becomes the port member that carries it: its "out" for a signal leaving
// the module, its "in" for one entering.
void flattenLevel(const std::vector<Patch::Node>& nodes, const std::vector<Patch::Link>& links,
                  const std::string& prefix, FlatGraph& out) {
    std::set<std::string_view> groupIds;
    for (const Patch::Node& node : nodes)
        if (node.type == Patch::groupType) groupIds.insert(node.id);

    for (const Patch::Node& node : nodes) {
        if (node.type == Patch::groupType) {
            // A module without an inside contributes nothing; links to it keep pointing at its
            // missing port members, and the engine load names them.
            if (node.group)
                flattenLevel(node.group->nodes, node.group->links, prefix + node.id + separator, out);
            continue;
        }
        Patch::Node copy = node;
        copy.id = prefix + node.id;
        copy.name.reset();
        copy.group.reset();
        out.nodes.push_back(std::move(copy));
    }

    const auto end = [&](const Patch::Link::Endpoint& endpoint, std::string_view memberPort) {
        if (groupIds.contains(endpoint.node))
            return Patch::Link::Endpoint{prefix + endpoint.node + separator + endpoint.port,
                                         std::string(memberPort)};
        return Patch::Link::Endpoint{prefix + endpoint.node, endpoint.port};
    };
    for (const Patch::Link& link : links)
        out.links.push_back({prefix + link.id, end(link.from, "out"), end(link.to, "in")});
}

// Takes the port members out: every path through one becomes a joined link per pair of a link in
// and a link out, placed where the first link that touched the member stood. Members are taken in
// node order, each on the links the earlier ones left, so a path through several members ends up
// as one link whose id chains them all. No more links are joined once the patch holds maxFlatLinks.
void removePortMembers(FlatGraph& graph) {
    std::set<std::string> portIds;
    for (const Patch::Node& node : graph.nodes)
        if (isPortMember(node)) portIds.insert(node.id);
    if (portIds.empty()) return;

    for (const Patch::Node& node : graph.nodes) {
        if (!portIds.contains(node.id)) continue;
        const std::string& port = node.id;
        auto& links = graph.links;
        const auto touches = [&](const Patch::Link& link) {
            return link.to.node == port || link.from.node == port;
        };
        const auto first = std::find_if(links.begin(), links.end(), touches);
        if (first == links.end()) continue;
        const std::size_t at = std::size_t(first - links.begin()); // no link before it is removed

        std::vector<const Patch::Link*> incoming, outgoing;
        std::size_t removed = 0;
        for (const Patch::Link& link : links) {
            if (link.to.node == port) incoming.push_back(&link);
            if (link.from.node == port) outgoing.push_back(&link);
            removed += touches(link) ? 1 : 0;
        }
        // Every pair is joined until the patch holds maxFlatLinks links.
        const std::size_t kept = links.size() - removed;
        const std::size_t room = kept < Patch::maxFlatLinks ? Patch::maxFlatLinks - kept : 0;
        std::vector<Patch::Link> joined;
        joined.reserve(std::min(room, incoming.size() * outgoing.size()));
        for (const Patch::Link* in : incoming)
            for (const Patch::Link* out : outgoing)
                if (joined.size() < room) joined.push_back({in->id + "+" + out->id, in->from, out->to});

        std::erase_if(links, touches);
        links.insert(links.begin() + std::ptrdiff_t(std::min(at, links.size())),
                     std::make_move_iterator(joined.begin()), std::make_move_iterator(joined.end()));
    }
    std::erase_if(graph.nodes, [&](const Patch::Node& node) { return portIds.contains(node.id); });
}

// The last piece of a flat id, or the whole id when it has no pieces.
std::string_view lastPiece(std::string_view id) {
    const std::vector<std::string_view> pieces = Patch::splitPath(id);
    return pieces.empty() ? id : pieces.back();
}

std::string joinPieces(std::span<const std::string_view> pieces) {
    std::string out;
    for (const std::string_view piece : pieces) {
        if (!out.empty()) out += separator;
        out += piece;
    }
    return out;
}

} // namespace

Patch Patch::flattened() const {
    if (!usesGroups()) return *this;
    FlatGraph graph;
    flattenLevel(nodes, links, "", graph);
    removePortMembers(graph);

    Patch flat;
    flat.schemaVersion = schemaVersion;
    flat.id = id;
    flat.name = name;
    flat.nodes = std::move(graph.nodes);
    flat.links = std::move(graph.links);
    flat.meta = meta;
    flat.macros = macros;
    return flat;
}

std::pair<Patch, Patch::EngineNames> Patch::flattenedForEngine() const {
    Patch flat = flattened();
    if (!usesGroups()) return {std::move(flat), {}};

    std::unordered_map<std::string_view, int> sharing; // last piece to the number of flat nodes ending in it
    for (const Node& node : flat.nodes) ++sharing[lastPiece(node.id)];
    EngineNames names;
    for (const Node& node : flat.nodes) {
        const std::string_view last = lastPiece(node.id);
        names[node.id] = sharing[last] == 1 ? std::string(last) : node.id;
    }

    const auto rename = [&](std::string& id) {
        if (const auto found = names.find(id); found != names.end()) id = found->second;
    };
    for (Node& node : flat.nodes) rename(node.id);
    for (Link& link : flat.links) {
        rename(link.from.node);
        rename(link.to.node);
    }
    return {std::move(flat), std::move(names)};
}

std::pair<std::string, std::string> Patch::resolvePort(std::string_view startPath,
                                                       std::string_view startPort) const {
    std::string path(startPath), port(startPort);
    for (int step = 0; step < 64; ++step) {
        const Node* at = node(path);
        if (at == nullptr) break;

        if (at->type == groupType && at->group) {
            // Into the module: the member that feeds the output member of this name.
            const auto& inside = at->group->links;
            const auto feeding = std::find_if(inside.begin(), inside.end(),
                                              [&](const Link& link) { return link.to.node == port; });
            if (feeding == inside.end()) break;
            path = path + separator + feeding->from.node;
            port = feeding->from.port;
            continue;
        }

        if (at->type == groupInputType) {
            // Out of the module: what feeds the module's input of this member's name, one level up.
            const std::vector<std::string_view> pieces = splitPath(path);
            if (pieces.size() < 2) break; // an input member at the top level has nothing outside
            const std::string_view module = pieces[pieces.size() - 2], member = pieces.back();
            const std::string levelPath = joinPieces(std::span(pieces).first(pieces.size() - 2));
            const std::vector<Link>* levelLinks = &links;
            if (!levelPath.empty()) {
                const Node* holder = node(levelPath);
                levelLinks = holder != nullptr && holder->group ? &holder->group->links : nullptr;
            }
            if (levelLinks == nullptr) break;
            const auto feeding = std::find_if(levelLinks->begin(), levelLinks->end(), [&](const Link& link) {
                return link.to.node == module && link.to.port == member;
            });
            if (feeding == levelLinks->end()) break;
            path = levelPath.empty() ? feeding->from.node : levelPath + separator + feeding->from.node;
            port = feeding->from.port;
            continue;
        }

        break; // any other node produces the signal itself
    }
    return {path, port};
}

} // namespace vl
