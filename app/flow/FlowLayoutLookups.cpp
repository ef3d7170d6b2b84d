// Reading a finished layout: boxes by id, anchors by name, the name a node goes by in texts and the
// one-line summary of its connections.
#include "app/flow/FlowLayout.h"

#include <algorithm>
#include <numeric>

namespace vl {

namespace {

const FlowLayout::PortAnchor* firstNamed(const std::vector<FlowLayout::PortAnchor>& anchors,
                                         std::string_view name) {
    for (const FlowLayout::PortAnchor& anchor : anchors)
        if (anchor.name == name) return &anchor;
    return nullptr;
}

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

void FlowLayout::indexNodes() {
    indexByID.resize(nodes.size());
    std::iota(indexByID.begin(), indexByID.end(), std::uint32_t(0));
    std::stable_sort(indexByID.begin(), indexByID.end(), [this](std::uint32_t x, std::uint32_t y) {
        return nodes[x].id.view() < nodes[y].id.view();
    });
}

std::optional<std::size_t> FlowLayout::place(std::string_view id) const {
    // The index is ordered by the boxes' ids; a place past the boxes (an index made before boxes
    // went) is never a match.
    const auto idAt = [this](std::uint32_t at) {
        return at < nodes.size() ? nodes[at].id.view() : std::string_view();
    };
    const auto found = std::partition_point(indexByID.begin(), indexByID.end(),
                                            [&](std::uint32_t at) { return idAt(at) < id; });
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
    return box->caption ? box->title + " " + *box->caption : box->title.str();
}

std::string FlowLayout::connectionSummary(std::string_view id) const {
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
            for (const LinkPath& link : links) {
                const Patch::Link::Endpoint& here = inputs ? link.to : link.from;
                if (here.node == id && here.port == anchor.name)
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
    return sentences.empty() ? "Not connected." : joined(sentences, " ");
}

} // namespace vl
