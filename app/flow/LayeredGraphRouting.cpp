// The last steps of the layered layout: what every port and link carries, where every port meets
// its box, and every wire as a chain of cubic curves through the dummies of its link.
#include "app/flow/LayeredGraph.h"

#include <algorithm>
#include <cmath>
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
    // Audio spreads from the sound sources along links into ports named "in", and through modules of
    // your own to the outputs it reaches inside them (linkCarriesAudio_, worked out with the ports).
    std::vector<LinkKind> kinds;
    kinds.reserve(pieces_.size());
    for (std::size_t l = 0; l < pieces_.size(); ++l) {
        const Piece& piece = pieces_[l];
        const Port& from = output(piece.a, piece.ap);
        const Port& to = input(piece.b, piece.bp);
        if (nodes_[piece.a]->type.starts_with("view.") && to.name == "view")
            kinds.push_back(LinkKind::view);
        else if (from.type == PortType::visual)
            kinds.push_back(LinkKind::view);
        else if (carriesNotes(from.type) || carriesNotes(to.type))
            kinds.push_back(LinkKind::midi);
        else if (linkCarriesAudio_[l] || nodes_[piece.b]->type == "out@1" || from.role == "audio" ||
                 to.role == "audio")
            kinds.push_back(LinkKind::audio);
        else
            kinds.push_back(LinkKind::control);
    }
    return kinds;
}

std::vector<PortKind> LayeredGraph::settlePortKinds() const {
    const std::size_t count = nodes_.size();
    const std::size_t portCount = ports_.size();
    std::vector<std::optional<PortKind>> kind(portCount);
    for (std::size_t i = 0; i < count; ++i) {
        const Patch::Node& node = *nodes_[i];
        for (std::size_t r = 0; r < inputCount(i); ++r)
            kind[inputAt(i, r)] = catalogPortKind(input(i, r), node.type, false, node.params);
        for (std::size_t r = 0; r < outputCount(i); ++r)
            kind[outputAt(i, r)] = catalogPortKind(output(i, r), node.type, true, node.params);
    }

    // Kinds carried along links and through the nodes' "through" ports, pass after pass until a pass
    // changes nothing: in each pass the links in link order, then the nodes. A link or node whose
    // ports have not changed since it was last looked at cannot change anything, so a pass looks
    // only at those whose ports changed: the links after the change in the same pass, the links up
    // to it in the next; the nodes whose "through" inputs changed, after the links. That gives what
    // looking at everything gives, with each port changing once: a long chain of modules passing
    // their signal through takes time in proportion to its length, not its square.
    const auto through = [](const Port& port) { return port.role == "through"; };
    // The links at every port, in link order: those of port p from linksAt[firstLink[p]] on.
    std::vector<std::size_t> firstLink(portCount + 1, 0);
    for (const Piece& piece : pieces_) {
        ++firstLink[inputAt(piece.b, piece.bp) + 1];
        ++firstLink[outputAt(piece.a, piece.ap) + 1];
    }
    for (std::size_t p = 0; p < portCount; ++p) firstLink[p + 1] += firstLink[p];
    std::vector<std::size_t> linksAt(firstLink[portCount]);
    {
        std::vector<std::size_t> filled(firstLink.begin(), firstLink.end() - 1);
        for (std::size_t l = 0; l < pieces_.size(); ++l) {
            linksAt[filled[inputAt(pieces_[l].b, pieces_[l].bp)]++] = l;
            linksAt[filled[outputAt(pieces_[l].a, pieces_[l].ap)]++] = l;
        }
    }

    std::priority_queue<std::size_t, std::vector<std::size_t>, std::greater<>> thisPass;
    std::vector<std::size_t> nextPass;
    std::vector<bool> inThisPass(pieces_.size(), true), inNextPass(pieces_.size(), false);
    for (std::size_t p = 0; p < pieces_.size(); ++p) thisPass.push(p);
    std::vector<std::size_t> nodesToLook(count);
    for (std::size_t i = 0; i < count; ++i) nodesToLook[i] = i;
    std::vector<bool> nodeToLook(count, true);

    // The links at a port that changed while looking at link `at`.
    const auto lookAgain = [&](std::size_t port, std::size_t at) {
        for (std::size_t k = firstLink[port]; k < firstLink[port + 1]; ++k) {
            const std::size_t p = linksAt[k];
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
            const std::size_t inPort = inputAt(piece.b, piece.bp), outPort = outputAt(piece.a, piece.ap);
            std::optional<PortKind>& in = kind[inPort];
            std::optional<PortKind>& out = kind[outPort];
            if (!in && out) {
                in = out;
                lookAgain(inPort, p);
                if (through(input(piece.b, piece.bp)) && !nodeToLook[piece.b]) {
                    nodeToLook[piece.b] = true;
                    nodesToLook.push_back(piece.b);
                }
            }
            if (!out && in && inputCount(piece.a) == 0) {
                out = in;
                lookAgain(outPort, p);
            }
        }
        for (const std::size_t i : nodesToLook) {
            nodeToLook[i] = false;
            std::optional<PortKind> first;
            for (std::size_t r = 0; r < inputCount(i) && !first; ++r)
                if (through(input(i, r))) first = kind[inputAt(i, r)];
            if (!first) continue;
            for (std::size_t r = 0; r < outputCount(i); ++r)
                if (!kind[outputAt(i, r)] && through(output(i, r))) {
                    kind[outputAt(i, r)] = first;
                    const std::size_t port = outputAt(i, r);
                    for (std::size_t k = firstLink[port]; k < firstLink[port + 1]; ++k) {
                        const std::size_t p = linksAt[k];
                        if (!inNextPass[p]) {
                            inNextPass[p] = true;
                            nextPass.push_back(p);
                        }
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

    std::vector<PortKind> settled(portCount);
    for (std::size_t p = 0; p < portCount; ++p)
        settled[p] = kind[p].value_or(settledPortKind(ports_[p]->role));
    return settled;
}

FlowPoint LayeredGraph::anchor(std::size_t node, std::size_t row, bool input) const {
    const FlowRect& frame = frames_[node];
    return {input ? frame.minX() : frame.maxX(),
            frame.minY() + (metrics_.headerHeight + (double(row) + 0.5) * metrics_.rowHeight)};
}

FlowLayout::Segments LayeredGraph::route(std::size_t link, const FlowLayout::NodeBox& from,
                                         const FlowLayout::NodeBox& to,
                                         const std::vector<FlowRect>& dummyFrames) const {
    const Piece& piece = pieces_[link];
    const FlowPoint start = from.outputs[piece.ap].position;
    const FlowPoint end = to.inputs[piece.bp].position;
    if (from.layer >= to.layer) {
        // Back, within one column or to the node itself: out to the right, round and in from the left.
        const double c = (start.x - end.x) * 0.35 + 1.5 * metrics_.columnGap;
        return {bow(start, end, c)};
    }
    const std::size_t dummies = std::size_t(to.layer - from.layer - 1);
    FlowLayout::Segments segments;
    segments.reserve(2 * dummies + 1);
    FlowPoint at = start;
    for (std::size_t k = 0; k < dummies; ++k) {
        const FlowRect& place = dummyFrames[firstDummy_[link] - nodeCount_ + k];
        const FlowPoint in{place.minX(), place.midY()};
        const FlowPoint out{place.maxX(), place.midY()};
        segments.push_back(bow(at, in, std::abs(in.x - at.x) * 0.5));
        segments.push_back(bow(in, out, std::abs(out.x - in.x) * 0.5));
        at = out;
    }
    segments.push_back(bow(at, end, std::abs(end.x - at.x) * 0.5));
    return segments;
}

FlowLayout LayeredGraph::takeLayout(std::size_t moreNodes, std::size_t moreLinks) {
    FlowLayout result;
    result.metrics = metrics_;
    result.size = size_;
    result.crossings = crossings_;

    const std::vector<LinkKind> kinds = linkKinds();
    std::vector<PortKind> portKinds = settlePortKinds();
    // A port's link kind is the kind of the first link drawn there.
    std::vector<std::optional<LinkKind>> portLinks(ports_.size());
    for (std::size_t l = 0; l < pieces_.size(); ++l) {
        auto& from = portLinks[outputAt(pieces_[l].a, pieces_[l].ap)];
        if (!from) from = kinds[l];
        auto& to = portLinks[inputAt(pieces_[l].b, pieces_[l].bp)];
        if (!to) to = kinds[l];
    }

    // The boxes, each node's state let go once its box is made: what the boxes hold grows as the
    // state shrinks.
    const std::size_t count = nodes_.size();
    result.nodes.reserve(count + moreNodes);
    for (std::size_t i = 0; i < count; ++i) {
        const Patch::Node& node = *nodes_[i];
        FlowLayout::NodeBox& box = result.nodes.emplace_back();
        box.id = node.id;
        box.type = node.type;
        box.title = std::move(titles_[i]);
        box.caption = std::move(captions_[i]);
        box.layer = int(layerOf_[i]);
        box.frame = frames_[i];
        box.isKnownType = catalog_.byType(node.type) != nullptr || node.name().has_value();
        box.inputs.reserve(inputCount(i));
        for (std::size_t r = 0; r < inputCount(i); ++r) {
            const Port& port = input(i, r);
            const std::size_t at = inputAt(i, r);
            FlowLayout::PortAnchor& anchor = box.inputs.emplace_back();
            anchor.name = port.name;
            anchor.position = this->anchor(i, r, true);
            anchor.defaultValue = port.defaultValue;
            if (port.label) anchor.label = *port.label;
            anchor.type = port.type;
            anchor.kind = portKinds[at];
            anchor.linkKind = portLinks[at];
            anchor.isInput = true;
            anchor.isTrigger = port.role == "trigger";
            anchor.passesThrough = port.role == "through";
            anchor.isSetting = isSetting_[at];
        }
        box.outputs.reserve(outputCount(i));
        for (std::size_t r = 0; r < outputCount(i); ++r) {
            const Port& port = output(i, r);
            const std::size_t at = outputAt(i, r);
            FlowLayout::PortAnchor& anchor = box.outputs.emplace_back();
            anchor.name = port.name;
            anchor.position = this->anchor(i, r, false);
            anchor.type = port.type;
            anchor.kind = portKinds[at];
            anchor.linkKind = portLinks[at];
            anchor.passesThrough = port.role == "through";
        }
    }
    release(titles_);
    release(captions_);
    release(portKinds);
    release(portLinks);
    release(ports_);
    release(isSetting_);
    release(firstInput_);
    release(firstOutput_);
    release(layerOf_);
    nodeCount_ = count;
    release(nodes_);
    decltype(ownPorts_)().swap(ownPorts_);
    // Only the dummies' frames are left to route through.
    const std::vector<FlowRect> dummyFrames(frames_.begin() + std::ptrdiff_t(count), frames_.end());
    release(frames_);

    // The wires.
    result.links.reserve(links_.size() + moreLinks);
    for (std::size_t l = 0; l < links_.size(); ++l) {
        const Piece& piece = pieces_[l];
        const Patch::Link& link = *links_[l];
        const FlowLayout::NodeBox& from = result.nodes[piece.a];
        const FlowLayout::NodeBox& to = result.nodes[piece.b];
        FlowLayout::LinkPath& path = result.links.emplace_back();
        path.id = link.id;
        path.from = link.from;
        path.to = link.to;
        path.kind = kinds[l];
        path.fromKind = from.outputs[piece.ap].kind;
        path.toKind = to.inputs[piece.bp].kind;
        path.segments = route(l, from, to, dummyFrames);
    }
    release(pieces_);
    release(links_);
    release(linkCarriesAudio_);
    release(firstDummy_);

    result.indexNodes();
    return result;
}

} // namespace vl
