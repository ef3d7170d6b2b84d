// The last steps of the layered layout: what every port and link carries, where every port meets
// its box, and every wire as a chain of cubic curves through the dummies of its link.
#include "app/flow/LayeredGraph.h"

#include <algorithm>
#include <cmath>
#include <deque>
#include <functional>
#include <queue>

namespace vl {

namespace {

using LinkKind = FlowLayout::LinkKind;
using Segment = FlowLayout::Segment;
using PortType = FlowCatalog::PortType;

bool carriesNotes(PortType type) {
    return type == PortType::midi || type == PortType::notes;
}

// A curve that leaves `from` to the right and reaches `to` from the left, its control points d in
// from each end at the ends' heights.
Segment bow(FlowPoint from, FlowPoint to, double d) {
    return {from, {from.x + d, from.y}, {to.x - d, to.y}, to};
}

} // namespace

std::vector<FlowLayout::LinkKind> LayeredGraph::linkKinds() const {
    // Audio spreads from the sound sources along links into ports named "in", and nowhere else.
    std::vector<bool> carries(nodes_.size(), false);
    std::vector<std::vector<std::size_t>> feeds(nodes_.size());
    for (const Piece& piece : pieces_)
        if (inputs_[piece.b].ports[piece.bp]->name == "in") feeds[piece.a].push_back(piece.b);
    std::deque<std::size_t> reached;
    for (std::size_t i = 0; i < nodes_.size(); ++i)
        if (FlowLayout::isSoundSource(*nodes_[i])) {
            carries[i] = true;
            reached.push_back(i);
        }
    while (!reached.empty()) {
        const std::size_t at = reached.front();
        reached.pop_front();
        for (const std::size_t next : feeds[at])
            if (!carries[next]) {
                carries[next] = true;
                reached.push_back(next);
            }
    }

    std::vector<LinkKind> kinds;
    kinds.reserve(pieces_.size());
    for (const Piece& piece : pieces_) {
        const Port& from = *outputs_[piece.a].ports[piece.ap];
        const Port& to = *inputs_[piece.b].ports[piece.bp];
        if (nodes_[piece.a]->type.starts_with("view.") && to.name == "view")
            kinds.push_back(LinkKind::view);
        else if (from.type == PortType::visual)
            kinds.push_back(LinkKind::view);
        else if (carriesNotes(from.type) || carriesNotes(to.type))
            kinds.push_back(LinkKind::midi);
        else if (carries[piece.a] || nodes_[piece.b]->type == "out@1" || from.role == "audio" ||
                 to.role == "audio")
            kinds.push_back(LinkKind::audio);
        else
            kinds.push_back(LinkKind::control);
    }
    return kinds;
}

void LayeredGraph::settlePortKinds(std::vector<std::vector<PortKind>>& inputKinds,
                                   std::vector<std::vector<PortKind>>& outputKinds) const {
    const std::size_t count = nodes_.size();
    std::vector<std::vector<std::optional<PortKind>>> in(count), out(count);
    for (std::size_t i = 0; i < count; ++i) {
        const Patch::Node& node = *nodes_[i];
        for (const Port* port : inputs_[i].ports)
            in[i].push_back(catalogPortKind(*port, node.type, false, node.params));
        for (const Port* port : outputs_[i].ports)
            out[i].push_back(catalogPortKind(*port, node.type, true, node.params));
    }

    // Kinds carried along links and through the nodes' "through" ports, pass after pass until a pass
    // changes nothing: in each pass the links in link order, then the nodes. A link or node whose
    // ports have not changed since it was last looked at cannot change anything, so a pass looks
    // only at those whose ports changed: the links after the change in the same pass, the links up
    // to it in the next; the nodes whose "through" inputs changed, after the links. That gives what
    // looking at everything gives, with each port changing once: a long chain of modules passing
    // their signal through takes time in proportion to its length, not its square.
    const auto through = [](const Port& port) { return port.role == "through"; };
    std::vector<std::vector<std::vector<std::size_t>>> inputLinks(count), outputLinks(count);
    for (std::size_t i = 0; i < count; ++i) {
        inputLinks[i].resize(in[i].size());
        outputLinks[i].resize(out[i].size());
    }
    for (std::size_t p = 0; p < pieces_.size(); ++p) {
        inputLinks[pieces_[p].b][pieces_[p].bp].push_back(p);
        outputLinks[pieces_[p].a][pieces_[p].ap].push_back(p);
    }

    std::priority_queue<std::size_t, std::vector<std::size_t>, std::greater<>> thisPass;
    std::vector<std::size_t> nextPass;
    std::vector<bool> inThisPass(pieces_.size(), true), inNextPass(pieces_.size(), false);
    for (std::size_t p = 0; p < pieces_.size(); ++p) thisPass.push(p);
    std::vector<std::size_t> nodesToLook(count);
    for (std::size_t i = 0; i < count; ++i) nodesToLook[i] = i;
    std::vector<bool> nodeToLook(count, true);

    // The links at a port that changed while looking at link `at`.
    const auto lookAgain = [&](const std::vector<std::size_t>& links, std::size_t at) {
        for (const std::size_t p : links) {
            if (p > at && !inThisPass[p]) {
                inThisPass[p] = true;
                thisPass.push(p);
            } else if (p <= at && !inNextPass[p]) {
                inNextPass[p] = true;
                nextPass.push_back(p);
            }
        }
    };

    for (std::size_t pass = 0; pass < count + 2 && (!thisPass.empty() || !nodesToLook.empty()); ++pass) {
        while (!thisPass.empty()) {
            const std::size_t p = thisPass.top();
            thisPass.pop();
            inThisPass[p] = false;
            const Piece& piece = pieces_[p];
            std::optional<PortKind>& input = in[piece.b][piece.bp];
            std::optional<PortKind>& output = out[piece.a][piece.ap];
            if (!input && output) {
                input = output;
                lookAgain(inputLinks[piece.b][piece.bp], p);
                if (through(*inputs_[piece.b].ports[piece.bp]) && !nodeToLook[piece.b]) {
                    nodeToLook[piece.b] = true;
                    nodesToLook.push_back(piece.b);
                }
            }
            if (!output && input && inputs_[piece.a].ports.empty()) {
                output = input;
                lookAgain(outputLinks[piece.a][piece.ap], p);
            }
        }
        for (const std::size_t i : nodesToLook) {
            nodeToLook[i] = false;
            std::optional<PortKind> first;
            for (std::size_t r = 0; r < in[i].size() && !first; ++r)
                if (through(*inputs_[i].ports[r])) first = in[i][r];
            if (!first) continue;
            for (std::size_t r = 0; r < out[i].size(); ++r)
                if (!out[i][r] && through(*outputs_[i].ports[r])) {
                    out[i][r] = first;
                    for (const std::size_t p : outputLinks[i][r])
                        if (!inNextPass[p]) {
                            inNextPass[p] = true;
                            nextPass.push_back(p);
                        }
                }
        }
        nodesToLook.clear();
        for (const std::size_t p : nextPass) {
            inNextPass[p] = false;
            inThisPass[p] = true;
            thisPass.push(p);
        }
        nextPass.clear();
    }

    inputKinds.assign(count, {});
    outputKinds.assign(count, {});
    for (std::size_t i = 0; i < count; ++i) {
        for (std::size_t r = 0; r < in[i].size(); ++r)
            inputKinds[i].push_back(in[i][r].value_or(settledPortKind(inputs_[i].ports[r]->role)));
        for (std::size_t r = 0; r < out[i].size(); ++r)
            outputKinds[i].push_back(out[i][r].value_or(settledPortKind(outputs_[i].ports[r]->role)));
    }
}

FlowPoint LayeredGraph::anchor(std::size_t node, std::size_t row, bool input) const {
    const FlowRect& frame = frames_[node];
    return {input ? frame.minX() : frame.maxX(),
            frame.minY() + (metrics_.headerHeight + (double(row) + 0.5) * metrics_.rowHeight)};
}

std::vector<FlowLayout::Segment> LayeredGraph::route(std::size_t link) const {
    const Piece& piece = pieces_[link];
    const FlowPoint start = anchor(piece.a, piece.ap, false);
    const FlowPoint end = anchor(piece.b, piece.bp, true);
    if (layerOf_[piece.a] >= layerOf_[piece.b]) {
        // Back, within one column or to the node itself: out to the right, round and in from the left.
        const double c = (start.x - end.x) * 0.35 + 1.5 * metrics_.columnGap;
        return {bow(start, end, c)};
    }
    std::vector<Segment> segments;
    segments.reserve(2 * chains_[link].size() + 1);
    FlowPoint at = start;
    for (const std::size_t dummy : chains_[link]) {
        const FlowRect& place = frames_[dummy];
        const FlowPoint in{place.minX(), place.midY()};
        const FlowPoint out{place.maxX(), place.midY()};
        segments.push_back(bow(at, in, std::abs(in.x - at.x) * 0.5));
        segments.push_back(bow(in, out, std::abs(out.x - in.x) * 0.5));
        at = out;
    }
    segments.push_back(bow(at, end, std::abs(end.x - at.x) * 0.5));
    return segments;
}

FlowLayout LayeredGraph::layout() const {
    FlowLayout result;
    result.metrics = metrics_;
    result.size = size_;
    result.crossings = crossings_;
    result.indexByID.reserve(index_.size());
    for (const auto& [id, place] : index_) result.indexByID.emplace(std::string(id), place);

    const std::vector<LinkKind> kinds = linkKinds();
    std::vector<std::vector<PortKind>> inputKinds, outputKinds;
    settlePortKinds(inputKinds, outputKinds);

    // A port's link kind is the kind of the first link drawn there.
    std::vector<std::vector<std::optional<LinkKind>>> inputLinks(nodes_.size()), outputLinks(nodes_.size());
    for (std::size_t i = 0; i < nodes_.size(); ++i) {
        inputLinks[i].resize(inputs_[i].ports.size());
        outputLinks[i].resize(outputs_[i].ports.size());
    }
    result.links.reserve(links_.size());
    for (std::size_t l = 0; l < links_.size(); ++l) {
        const Piece& piece = pieces_[l];
        auto& fromLink = outputLinks[piece.a][piece.ap];
        if (!fromLink) fromLink = kinds[l];
        auto& toLink = inputLinks[piece.b][piece.bp];
        if (!toLink) toLink = kinds[l];
        const Patch::Link& link = *links_[l];
        result.links.push_back({link.id.str(), link.from, link.to, kinds[l], route(l),
                                outputKinds[piece.a][piece.ap], inputKinds[piece.b][piece.bp]});
    }

    result.nodes.reserve(nodes_.size());
    for (std::size_t i = 0; i < nodes_.size(); ++i) {
        const Patch::Node& node = *nodes_[i];
        FlowLayout::NodeBox box;
        box.id = node.id;
        box.type = node.type;
        box.title = titles_[i];
        box.caption = captions_[i];
        box.layer = int(layerOf_[i]);
        box.frame = frames_[i];
        for (std::size_t r = 0; r < inputs_[i].ports.size(); ++r) {
            const Port& port = *inputs_[i].ports[r];
            box.inputs.push_back({port.name, port.type, true, anchor(i, r, true), inputLinks[i][r],
                                  inputKinds[i][r], port.role == "trigger", port.role == "through",
                                  port.defaultValue, port.label, std::binary_search(settingNames_[i].begin(), settingNames_[i].end(), port.name)});
        }
        for (std::size_t r = 0; r < outputs_[i].ports.size(); ++r) {
            const Port& port = *outputs_[i].ports[r];
            box.outputs.push_back({port.name, port.type, false, anchor(i, r, false), outputLinks[i][r],
                                   outputKinds[i][r], false, port.role == "through", 0, std::nullopt, false});
        }
        box.isKnownType = catalog_.byType(node.type) != nullptr || node.name().has_value();
        result.nodes.push_back(std::move(box));
    }
    return result;
}

} // namespace vl
