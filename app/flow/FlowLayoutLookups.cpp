// Reading a finished layout: boxes by id, anchors by name, the name a node goes by in texts and the
// one-line summary of its connections.
#include "app/flow/FlowLayout.h"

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

const FlowLayout::NodeBox* FlowLayout::node(std::string_view id) const {
    const auto found = indexByID.find(std::string(id));
    if (found == indexByID.end() || found->second >= nodes.size()) return nullptr;
    return &nodes[found->second];
}

std::string FlowLayout::displayName(std::string_view id) const {
    const NodeBox* box = node(id);
    if (box == nullptr) return std::string(id);
    return box->caption ? box->title + " " + *box->caption : box->title;
}

std::string FlowLayout::connectionSummary(std::string_view id) const {
    const NodeBox* box = node(id);
    if (box == nullptr) return "";
    const auto endpoint = [this](const Patch::Link::Endpoint& end) {
        return displayName(end.node) + " " + end.port;
    };

    std::vector<std::string> inputItems;
    for (const PortAnchor& anchor : box->inputs) {
        std::vector<std::string> sources;
        for (const LinkPath& link : links)
            if (link.to.node == id && link.to.port == anchor.name) sources.push_back(endpoint(link.from));
        if (!sources.empty()) inputItems.push_back(anchor.name + " from " + joined(sources, " and "));
    }
    std::vector<std::string> outputItems;
    for (const PortAnchor& anchor : box->outputs) {
        std::vector<std::string> targets;
        for (const LinkPath& link : links)
            if (link.from.node == id && link.from.port == anchor.name) targets.push_back(endpoint(link.to));
        if (!targets.empty()) outputItems.push_back(anchor.name + " to " + joined(targets, " and "));
    }

    std::vector<std::string> sentences;
    if (!inputItems.empty()) sentences.push_back("Inputs: " + joined(inputItems, "; ") + ".");
    if (!outputItems.empty()) sentences.push_back("Outputs: " + joined(outputItems, "; ") + ".");
    return sentences.empty() ? "Not connected." : joined(sentences, " ");
}

} // namespace vl
