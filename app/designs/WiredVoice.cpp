/*
 * Builds a wired voice one call at a time. add appends nodes whose rack order is their position.
 * link parses "module.port" texts and numbers link ids from the prefix. has lets callers test
 * whether an id is already taken.
 */
#include "app/designs/WiredVoice.h"

#include <algorithm>

namespace vl {

namespace {

Patch::Link::Endpoint wiredEndpoint(std::string_view text) {
    const std::size_t dot = text.find('.');
    // A text without a dot becomes a node with an empty port: "voice" gives node "voice" and port
    // "".
    if (dot == std::string_view::npos) return {std::string(text), std::string()};
    // Splits at the first dot only, so "osc.out.left" gives node "osc" and port "out.left".
    return {std::string(text.substr(0, dot)), std::string(text.substr(dot + 1))};
}

} // namespace

void WiredVoice::add(std::string_view id, std::string_view type, const std::map<std::string, float>& settings) {
    Patch::Node node;
    node.id = std::string(id);
    node.type = std::string(type);
    node.params = ParamMap(settings);
    node.rack.order = std::int64_t(wired_.nodes.size());
    wired_.nodes.push_back(std::move(node));
}

void WiredVoice::link(std::string_view from, std::string_view to) {
    Patch::Link link;
    // Numbered from the current count, so the third link gets "l3".
    link.id = linkPrefix_ + std::to_string(wired_.links.size() + 1);
    link.from = wiredEndpoint(from);
    link.to = wiredEndpoint(to);
    wired_.links.push_back(std::move(link));
}

bool WiredVoice::has(std::string_view id) const {
    return std::any_of(wired_.nodes.begin(), wired_.nodes.end(), [&](const Patch::Node& node) { return node.id == id; });
}

} // namespace vl
