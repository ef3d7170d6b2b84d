// The whole patch: note generators laid out in a lane of their own above the sound graph, the two
// joined by free curves; and which modules carry audio.
#include "app/flow/FlowLayout.h"

#include "SynthEngine/patch/AudioCarrying.h"
#include "app/flow/LayeredGraph.h"

#include <algorithm>
#include <cmath>
#include <deque>
#include <iterator>
#include <numeric>
#include <tuple>
#include <unordered_map>

namespace vl {

namespace {

using PortAnchor = FlowLayout::PortAnchor;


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

// Sorts items as std::stable_sort would with less(i, j) comparing the items at places i and j, by
// sorting their places and then moving each item once to where it belongs: no second copy of the
// items is made, only of their places.
template <class T, class Less>
void stableSortInPlace(std::vector<T>& items, Less less) {
    std::vector<std::uint32_t> from(items.size()); // the place each item comes from
    std::iota(from.begin(), from.end(), std::uint32_t(0));
    std::stable_sort(from.begin(), from.end(), less);
    // Every cycle of the permutation in turn, an item held aside while the others move up.
    for (std::size_t start = 0; start < items.size(); ++start) {
        if (from[start] == start) continue;
        T held = std::move(items[start]);
        std::size_t at = start;
        while (from[at] != start) {
            const std::size_t next = from[at];
            items[at] = std::move(items[next]);
            from[at] = std::uint32_t(at);
            at = next;
        }
        items[at] = std::move(held);
        from[at] = std::uint32_t(at);
    }
}

} // namespace

FlowLayout FlowLayout::layoutGraph(const Patch& patch, const FlowCatalog& catalog, const Metrics& metrics,
                                   const ModuleCatalog& host) {
    return LayeredGraph(patch, catalog, metrics, host).takeLayout();
}

FlowLayout::FlowLayout(const Patch& patch, const FlowCatalog& catalog, const Metrics& metrics,
                       const ModuleCatalog& host) {
    // The ids of the note generators, as views into the patch.
    std::unordered_set<std::string_view> noteIDs;
    for (const Patch::Node& node : patch.nodes)
        if (catalog.isNoteModule(node.type)) noteIDs.insert(node.id.view());
    if (noteIDs.empty() || noteIDs.size() >= patch.nodes.size()) {
        *this = layoutGraph(patch, catalog, metrics, host);
        return;
    }

    // The links between the lane and the sound graph whose two ends are there: each is drawn as
    // one free curve, after the wires of the two parts.
    const auto isNote = [&](std::string_view id) { return noteIDs.contains(id); };
    std::size_t crossing = 0;
    {
        std::vector<std::string_view> ids;
        ids.reserve(patch.nodes.size());
        for (const Patch::Node& node : patch.nodes) ids.push_back(node.id.view());
        std::sort(ids.begin(), ids.end());
        const auto there = [&](std::string_view id) {
            return std::binary_search(ids.begin(), ids.end(), id);
        };
        for (const Patch::Link& link : patch.links)
            if (isNote(link.from.node) != isNote(link.to.node) && there(link.from.node) &&
                there(link.to.node))
                ++crossing;
    }

    // Each part laid out over the patch itself, its nodes picked by id (as subPatch would pick them).
    // The sound graph, the larger part as a rule, is made with room for the lane's boxes and wires
    // and for the crossing wires, and the lane's go in front of its own: no part is copied.
    FlowLayout lane = LayeredGraph(patch, catalog, metrics, host, isNote).takeLayout();
    FlowLayout sound = LayeredGraph(patch, catalog, metrics, host, [&](std::string_view id) {
                           return !isNote(id);
                       }).takeLayout(lane.nodes.size(), lane.links.size() + crossing);
    const double noteWidth = lane.size.width, noteHeight = lane.size.height;
    const double laneDY = metrics.laneLabelHeight;
    const double soundDX = metrics.columnGap;
    const double soundDY = metrics.laneLabelHeight + noteHeight - metrics.margin + metrics.laneGapBelow;

    this->metrics = metrics;
    const std::size_t laneNodes = lane.nodes.size(), laneLinks = lane.links.size();
    nodes = std::move(sound.nodes);
    nodes.insert(nodes.begin(), std::make_move_iterator(lane.nodes.begin()),
                 std::make_move_iterator(lane.nodes.end()));
    links = std::move(sound.links);
    links.insert(links.begin(), std::make_move_iterator(lane.links.begin()),
                 std::make_move_iterator(lane.links.end()));
    lane.nodes = {};
    lane.links = {};
    for (std::size_t i = 0; i < nodes.size(); ++i)
        i < laneNodes ? nodes[i].moveBy(0, laneDY) : nodes[i].moveBy(soundDX, soundDY);
    for (std::size_t i = 0; i < links.size(); ++i)
        i < laneLinks ? links[i].moveBy(0, laneDY) : links[i].moveBy(soundDX, soundDY);
    indexNodes();

    for (const Patch::Link& link : patch.links) {
        if (isNote(link.from.node) == isNote(link.to.node)) continue;
        const std::optional<std::size_t> source = place(link.from.node);
        const std::optional<std::size_t> target = place(link.to.node);
        if (!source || !target) continue;
        NodeBox& from = nodes[*source];
        NodeBox& to = nodes[*target];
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
        LinkPath& path = links.emplace_back();
        path.id = link.id;
        path.from = link.from;
        path.to = link.to;
        path.kind = kind;
        path.fromKind = start.kind;
        path.toKind = end.kind;
        path.segments = {{p0, {p0.x + d, p0.y}, {p3.x - d, p3.y}, p3}};
    }

    // Wires by id; boxes by the rack order of the first node of their id, then by id.
    stableSortInPlace(links, [&](std::size_t x, std::size_t y) { return links[x].id < links[y].id; });
    std::vector<std::int64_t> order(nodes.size(), 0);
    {
        // The nodes' places in the patch by id, the first of an id first.
        std::vector<std::uint32_t> byID(patch.nodes.size());
        std::iota(byID.begin(), byID.end(), std::uint32_t(0));
        const auto idAt = [&](std::uint32_t at) { return patch.nodes[at].id.view(); };
        std::stable_sort(byID.begin(), byID.end(),
                         [&](std::uint32_t x, std::uint32_t y) { return idAt(x) < idAt(y); });
        for (std::size_t i = 0; i < nodes.size(); ++i) {
            const std::string_view id = nodes[i].id;
            const auto first = std::partition_point(byID.begin(), byID.end(),
                                                    [&](std::uint32_t at) { return idAt(at) < id; });
            if (first != byID.end() && idAt(*first) == id) order[i] = patch.nodes[*first].rack.order;
        }
    }
    stableSortInPlace(nodes, [&](std::size_t x, std::size_t y) {
        return std::tie(order[x], nodes[x].id) < std::tie(order[y], nodes[y].id);
    });
    indexNodes();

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
    moved.moveBy(dx, dy);
    return moved;
}

void FlowLayout::NodeBox::moveBy(double dx, double dy) {
    frame = frame.offsetBy(dx, dy);
    for (PortAnchor& anchor : inputs) anchor.position = anchor.position.offsetBy(dx, dy);
    for (PortAnchor& anchor : outputs) anchor.position = anchor.position.offsetBy(dx, dy);
}

void FlowLayout::LinkPath::moveBy(double dx, double dy) {
    for (Segment& segment : segments) {
        segment.start = segment.start.offsetBy(dx, dy);
        segment.control1 = segment.control1.offsetBy(dx, dy);
        segment.control2 = segment.control2.offsetBy(dx, dy);
        segment.end = segment.end.offsetBy(dx, dy);
    }
}

bool FlowLayout::isSoundSource(const Patch::Node& node) { return vl::isSoundSource(node); }

std::set<std::string> FlowLayout::audioCarryingNodes(const Patch& patch) {
    std::set<std::string> carrying;
    for (const std::string_view id : audioCarryingNodeIDs(patch)) carrying.emplace(id);
    return carrying;
}

} // namespace vl
