// The whole patch: note generators laid out in a lane of their own above the sound graph, the two
// joined by free curves; and which modules carry audio.
#include "app/flow/FlowLayout.h"
#include "app/flow/LayeredGraph.h"

#include <algorithm>
#include <cmath>
#include <deque>
#include <tuple>
#include <unordered_map>

namespace vl {

namespace {

using PortAnchor = FlowLayout::PortAnchor;

constexpr std::array<std::string_view, 5> soundSourceTypes{"string@1", "fm.op@1", "exciter@1", "hammer@1",
                                                           "string.cello@1"};

FlowLayout::LinkPath movedPath(FlowLayout::LinkPath path, double dx, double dy) {
    for (FlowLayout::Segment& segment : path.segments) {
        segment.start = segment.start.offsetBy(dx, dy);
        segment.control1 = segment.control1.offsetBy(dx, dy);
        segment.control2 = segment.control2.offsetBy(dx, dy);
        segment.end = segment.end.offsetBy(dx, dy);
    }
    return path;
}

// The first anchor of this name, or one added at the middle of the box's edge: an added anchor is
// a plain signal port of kind control until its link says otherwise. Gives its index and whether it
// was added.
std::pair<std::size_t, bool> anchorNamed(std::vector<PortAnchor>& anchors, std::string_view name,
                                         const FlowRect& frame, bool input) {
    for (std::size_t i = 0; i < anchors.size(); ++i)
        if (anchors[i].name == name) return {i, false};
    PortAnchor added;
    added.name = name;
    added.isInput = input;
    added.position = {input ? frame.minX() : frame.maxX(), frame.midY()};
    added.kind = PortKind::control;
    anchors.push_back(std::move(added));
    return {anchors.size() - 1, true};
}

} // namespace

FlowLayout FlowLayout::layoutGraph(const Patch& patch, const FlowCatalog& catalog, const Metrics& metrics,
                                   const ModuleCatalog& host) {
    return LayeredGraph(patch, catalog, metrics, host).layout();
}

FlowLayout::FlowLayout(const Patch& patch, const FlowCatalog& catalog, const Metrics& metrics,
                       const ModuleCatalog& host) {
    std::unordered_set<std::string> noteIDs;
    for (const Patch::Node& node : patch.nodes)
        if (catalog.isNoteModule(node.type)) noteIDs.insert(node.id.str());
    if (noteIDs.empty() || noteIDs.size() >= patch.nodes.size()) {
        *this = layoutGraph(patch, catalog, metrics, host);
        return;
    }

    const FlowLayout lane = layoutGraph(subPatch(patch, noteIDs, true), catalog, metrics, host);
    const FlowLayout sound = layoutGraph(subPatch(patch, noteIDs, false), catalog, metrics, host);
    const double noteWidth = lane.size.width, noteHeight = lane.size.height;
    const double laneDY = metrics.laneLabelHeight;
    const double soundDX = metrics.columnGap;
    const double soundDY = metrics.laneLabelHeight + noteHeight - metrics.margin + metrics.laneGapBelow;

    this->metrics = metrics;
    nodes.reserve(lane.nodes.size() + sound.nodes.size());
    for (const NodeBox& box : lane.nodes) nodes.push_back(box.offsetBy(0, laneDY));
    for (const NodeBox& box : sound.nodes) nodes.push_back(box.offsetBy(soundDX, soundDY));
    for (const LinkPath& path : lane.links) links.push_back(movedPath(path, 0, laneDY));
    for (const LinkPath& path : sound.links) links.push_back(movedPath(path, soundDX, soundDY));

    std::unordered_map<std::string, std::size_t, TextHash, std::equal_to<>> at;
    for (std::size_t i = 0; i < nodes.size(); ++i) at.emplace(nodes[i].id, i);

    // The links between the lane and the sound graph, each one free curve.
    for (const Patch::Link& link : patch.links) {
        if (noteIDs.contains(link.from.node.str()) == noteIDs.contains(link.to.node.str())) continue;
        const auto source = at.find(link.from.node);
        const auto target = at.find(link.to.node);
        if (source == at.end() || target == at.end()) continue;
        NodeBox& from = nodes[source->second];
        NodeBox& to = nodes[target->second];
        const auto [out, outAdded] = anchorNamed(from.outputs, link.from.port, from.frame, false);
        const auto [in, inAdded] = anchorNamed(to.inputs, link.to.port, to.frame, true);
        PortAnchor& start = from.outputs[out];
        PortAnchor& end = to.inputs[in];
        if (outAdded && !inAdded) start.kind = end.kind;
        if (inAdded && !outAdded) end.kind = start.kind;

        const auto notes = [](FlowCatalog::PortType type) {
            return type == FlowCatalog::PortType::midi || type == FlowCatalog::PortType::notes;
        };
        const LinkKind kind = notes(start.type) || notes(end.type) ? LinkKind::midi : LinkKind::control;
        if (!start.linkKind) start.linkKind = kind;
        if (!end.linkKind) end.linkKind = kind;

        const FlowPoint p0 = start.position, p3 = end.position;
        const double dx = p3.x - p0.x;
        const double d = dx > metrics.columnGap
                             ? std::abs(dx) * 0.5
                             : std::max(1.6 * metrics.columnGap, std::abs(p3.y - p0.y) * 0.45);
        links.push_back({link.id.str(),
                         link.from,
                         link.to,
                         kind,
                         {{p0, {p0.x + d, p0.y}, {p3.x - d, p3.y}, p3}},
                         start.kind,
                         end.kind});
    }

    std::stable_sort(links.begin(), links.end(),
                     [](const LinkPath& x, const LinkPath& y) { return x.id < y.id; });
    std::unordered_map<std::string, std::int64_t> rackOrder;
    for (const Patch::Node& node : patch.nodes) rackOrder.emplace(node.id, node.rack.order);
    const auto orderOf = [&](const std::string& id) {
        const auto found = rackOrder.find(id);
        return found == rackOrder.end() ? std::int64_t(0) : found->second;
    };
    std::stable_sort(nodes.begin(), nodes.end(), [&](const NodeBox& x, const NodeBox& y) {
        const std::int64_t ox = orderOf(x.id), oy = orderOf(y.id);
        return std::tie(ox, x.id) < std::tie(oy, y.id);
    });
    for (std::size_t i = 0; i < nodes.size(); ++i) indexByID.emplace(nodes[i].id, i);

    size = {std::max(noteWidth, metrics.columnGap + sound.size.width),
            metrics.laneLabelHeight + noteHeight - metrics.margin + metrics.laneGapBelow + sound.size.height};
    crossings = lane.crossings + sound.crossings;
    noteLane = FlowRect{metrics.margin * 0.5, metrics.margin * 0.5, noteWidth - metrics.margin,
                        metrics.laneLabelHeight + noteHeight - metrics.margin};
}

Patch FlowLayout::subPatch(const Patch& patch, const std::unordered_set<std::string>& ids, bool inside) {
    Patch cut;
    cut.schemaVersion = patch.schemaVersion;
    cut.id = patch.id;
    cut.name = patch.name;
    cut.meta = patch.meta;
    cut.macros = patch.macros;
    const auto kept = [&](const ShortText& id) { return ids.contains(id.str()) == inside; };
        for (const Patch::Node& node : patch.nodes)
        if (kept(node.id)) cut.nodes.push_back(node);
    for (const Patch::Link& link : patch.links)
        if (kept(link.from.node) && kept(link.to.node)) cut.links.push_back(link);
    return cut;
}

FlowLayout::NodeBox FlowLayout::NodeBox::offsetBy(double dx, double dy) const {
    NodeBox moved = *this;
    moved.frame = frame.offsetBy(dx, dy);
    for (PortAnchor& anchor : moved.inputs) anchor.position = anchor.position.offsetBy(dx, dy);
    for (PortAnchor& anchor : moved.outputs) anchor.position = anchor.position.offsetBy(dx, dy);
    return moved;
}

bool FlowLayout::isSoundSource(const Patch::Node& node) {
    if (node.type.starts_with("osc.")) return true;
    if (std::find(soundSourceTypes.begin(), soundSourceTypes.end(), node.type) != soundSourceTypes.end())
        return true;
    if (node.type != Patch::groupInputType) return false;
    const auto carries = node.params.find("flow.carriesAudio");
    return carries != node.params.end() && float(carries->second) == 1.0f;
}

std::set<std::string> FlowLayout::audioCarryingNodes(const Patch& patch) {
    // Audio reaches every node that a carrying node feeds through a port named "in", however the
    // links are listed: the set of everything reachable that way from the sound sources.
    std::unordered_map<std::string_view, std::vector<const ShortText*>> feeds;
    for (const Patch::Link& link : patch.links)
        if (link.to.port == "in") feeds[link.from.node].push_back(&link.to.node);
    std::set<std::string> carrying;
    std::deque<std::string> reached;
    for (const Patch::Node& node : patch.nodes)
        if (isSoundSource(node) && carrying.insert(node.id.str()).second) reached.push_back(node.id.str());
    while (!reached.empty()) {
        const auto found = feeds.find(reached.front());
        reached.pop_front();
        if (found == feeds.end()) continue;
        for (const ShortText* next : found->second)
            if (carrying.insert(next->str()).second) reached.push_back(next->str());
    }
    return carrying;
}

} // namespace vl
