// Reading a finished layout: boxes by id, anchors by name, the name a node goes by in texts and the
// one-line summary of its connections.
#include "app/flow/FlowLayout.h"

#include <algorithm>
#include <numeric>
#include <tuple>

namespace vl {

namespace {

// The links gone through by the lookups of links by port on this thread (see linksExamined).
thread_local std::uint64_t linksGoneThrough = 0;

// Scans in vector order, so when two anchors share a name the earlier one wins; the pointer stays
// valid only while the vector is not resized or changed.
const FlowLayout::PortAnchor* firstNamed(const std::vector<FlowLayout::PortAnchor>& anchors,
                                         std::string_view name) {
    for (const FlowLayout::PortAnchor& anchor : anchors)
        if (anchor.name == name) return &anchor;
    return nullptr;
}

// An empty list gives "", and one item comes back without any separator.
std::string joined(const std::vector<std::string>& items, std::string_view separator) {
    std::string out;
    for (std::size_t i = 0; i < items.size(); ++i) {
        if (i > 0) out += separator;
        out += items[i];
    }
    return out;
}

} // namespace

const FlowLayout::PortAnchor* FlowLayout::NodeBox::input(std::string_view name) const {
    return firstNamed(inputs, name);
}

const FlowLayout::PortAnchor* FlowLayout::NodeBox::output(std::string_view name) const {
    return firstNamed(outputs, name);
}

// The places are sorted by id with a stable sort, so equal ids keep their place order and place()
// finds the first box of an id. For example, ids "b", "a", "b" give the index 1, 0, 2.
void FlowLayout::indexNodes() {
    indexByID.resize(nodes.size());
    std::iota(indexByID.begin(), indexByID.end(), std::uint32_t(0));
    std::stable_sort(indexByID.begin(), indexByID.end(), [this](std::uint32_t x, std::uint32_t y) {
        return nodes[x].id.view() < nodes[y].id.view();
    });
}

// Call indexNodes() after boxes are added, removed or renamed; until then a lookup may miss a box.
std::optional<std::size_t> FlowLayout::place(std::string_view id) const {
    // The index is ordered by the boxes' ids; a place past the boxes (an index made before boxes
    // went) is never a match.
    const auto idAt = [this](std::uint32_t at) {
        return at < nodes.size() ? nodes[at].id.view() : std::string_view();
    };
    // The binary search relies on indexByID being sorted by id. A place past the end of nodes
    // reads as an empty id, so the comparison never reads outside the vector.
    const auto found = std::partition_point(indexByID.begin(), indexByID.end(),
                                            [&](std::uint32_t at) { return idAt(at) < id; });
    // partition_point only gives the first id not less than the wanted one, so an exact match must
    // still be checked here.
    if (found == indexByID.end() || *found >= nodes.size() || nodes[*found].id != id) return std::nullopt;
    return *found;
}

const FlowLayout::NodeBox* FlowLayout::node(std::string_view id) const {
    const std::optional<std::size_t> at = place(id);
    return at ? &nodes[*at] : nullptr;
}

std::string FlowLayout::displayName(std::string_view id) const {
    const NodeBox* box = node(id);
    if (box == nullptr) return std::string(id);
    // For a box titled "Filter" with the caption "f1", this gives "Filter f1".
    return box->caption ? box->title + " " + *box->caption : box->title.str();
}

// Each link adds its source as an output end and its target as an input end. With onlyNode set,
// only the ends at that node are kept, so the reserve is skipped because few ends are expected.
FlowLayout::LinksByPort::LinksByPort(const FlowLayout& layout, std::optional<std::string_view> onlyNode) {
    struct Sorted {
        End end;
        std::uint32_t link = 0;
    };
    std::vector<Sorted> sorted;
    sorted.reserve(onlyNode ? 0 : 2 * layout.links.size());
    for (std::size_t i = 0; i < layout.links.size(); ++i) {
        const LinkPath& link = layout.links[i];
        for (const bool input : {false, true}) {
            const Patch::Link::Endpoint& here = input ? link.to : link.from;
            if (!onlyNode || here.node == *onlyNode)
                sorted.push_back({{here.node.view(), here.port.view(), input}, std::uint32_t(i)});
        }
    }
    // Every link counts as gone through, even with a node filter, because the loop above reads
    // each one.
    linksGoneThrough += layout.links.size();
    // Side comes first in the key, so all outputs sort before all inputs. The link index as the
    // last key keeps equal ends in links order.
    std::sort(sorted.begin(), sorted.end(), [](const Sorted& x, const Sorted& y) {
        return std::tie(x.end.input, x.end.node, x.end.port, x.link) <
               std::tie(y.end.input, y.end.node, y.end.port, y.link);
    });
    ends_.reserve(sorted.size());
    link_.reserve(sorted.size());
    for (const Sorted& item : sorted) {
        ends_.push_back(item.end);
        link_.push_back(item.link);
    }
}

// The search uses the same key order as the constructor's sort, minus the link index. A port with
// no links gives an empty span, which points into link_ and lives as long as this object.
std::span<const std::uint32_t> FlowLayout::LinksByPort::at(std::string_view node, bool input,
                                                            std::string_view port) const {
    const auto key = [](const End& end) { return std::tie(end.input, end.node, end.port); };
    const End wanted{node, port, input};
    const auto [first, last] = std::equal_range(ends_.begin(), ends_.end(), wanted,
                                                [&](const End& x, const End& y) { return key(x) < key(y); });
    return {link_.data() + (first - ends_.begin()), std::size_t(last - first)};
}

std::uint64_t FlowLayout::linksExamined() {
    return linksGoneThrough;
}

std::string FlowLayout::connectionSummary(std::string_view id) const {
    // A LinksByPort filtered to this node keeps the work to one pass over the links.
    return connectionSummary(id, LinksByPort(*this, id));
}

// If byPort was made for another node, every lookup comes back empty and the result is "Not
// connected."
std::string FlowLayout::connectionSummary(std::string_view id, const LinksByPort& byPort) const {
    const NodeBox* box = node(id);
    if (box == nullptr) return "";
    const auto endpoint = [this](const Patch::Link::Endpoint& end) {
        return displayName(end.node) + " " + end.port;
    };

    // One sentence a side: each anchor with links, and the other ends of its links in links order.
    std::vector<std::string> sentences;
    const auto side = [&](const std::vector<PortAnchor>& anchors, bool inputs) {
        std::vector<std::string> items;
        for (const PortAnchor& anchor : anchors) {
            std::vector<std::string> others;
            for (const std::uint32_t at : byPort.at(id, inputs, anchor.name.view())) {
                const LinkPath& link = links[at];
                others.push_back(endpoint(inputs ? link.from : link.to));
            }
            if (!others.empty())
                items.push_back(anchor.name + (inputs ? " from " : " to ") + joined(others, " and "));
        }
        if (!items.empty())
            sentences.push_back((inputs ? "Inputs: " : "Outputs: ") + joined(items, "; ") + ".");
    };
    side(box->inputs, true);
    side(box->outputs, false);
    // The inputs sentence comes first, and the two sentences are joined by one space.
    return sentences.empty() ? "Not connected." : joined(sentences, " ");
}

} // namespace vl
