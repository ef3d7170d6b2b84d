// The working state of one layered layout: a node set's nodes, links and ports by index, their
// columns, the dummies that long links pass through, and the frames, built step by step for
// FlowLayout::layoutGraph. Internal to the flow layout.
#pragma once

#include "app/flow/FlowLayout.h"

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace vl {

class LayeredGraph {
public:
    LayeredGraph(const Patch& patch, const FlowCatalog& catalog, const FlowLayout::Metrics& metrics,
                 const ModuleCatalog& host);

    // The finished layout of the node set.
    FlowLayout layout() const;

private:
    using Port = FlowCatalog::Port;
    using Piece = FlowLayout::Piece;

    // The ports of one side of one node, with the first row of each name.
    struct PortList {
        std::vector<Port> ports;
        std::unordered_map<std::string, std::size_t, TextHash, std::equal_to<>> rows;

        std::optional<std::size_t> row(std::string_view name) const;
        void add(Port port);
    };

    void readNodes(const Patch& patch);
    void readLinks(const Patch& patch);
    void readPorts();
    void addWiredSettings();
    void addLinkNamedPorts();
    void makePieces();
    void assignLayers();
    void addDummies();
    void orderLayers();
    void measureHeights();
    void placeBoxes();

    // Kinds and routes.
    std::vector<FlowLayout::LinkKind> linkKinds() const;
    void settlePortKinds(std::vector<std::vector<PortKind>>& inputKinds,
                         std::vector<std::vector<PortKind>>& outputKinds) const;
    // Where the port of this row meets the box: the left edge for an input, the right for an output.
    FlowPoint anchor(std::size_t node, std::size_t row, bool input) const;
    std::vector<FlowLayout::Segment> route(std::size_t link) const;

    bool isDummy(std::size_t index) const { return index >= nodes_.size(); }

    const FlowCatalog& catalog_;
    const ModuleCatalog& host_;
    const FlowLayout::Metrics& metrics_;

    std::vector<const Patch::Node*> nodes_; // sorted, each id once
    std::unordered_map<std::string, std::size_t, TextHash, std::equal_to<>> index_;
    // The place of a node that index_ holds.
    std::size_t indexOf(std::string_view id) const { return index_.find(id)->second; }
    std::vector<const Patch::Link*> links_; // kept and sorted
    std::vector<PortList> inputs_, outputs_;
    std::vector<std::unordered_set<std::string>> settingNames_;
    std::vector<Piece> pieces_; // one per link

    std::vector<std::size_t> layerOf_; // real nodes, then dummies
    std::size_t layerCount_ = 0;
    std::vector<Piece> forward_;                   // the forward links split at their dummies
    std::vector<std::vector<std::size_t>> chains_; // per link, its dummies from source to target
    std::vector<std::vector<std::size_t>> layerLists_;
    int crossings_ = 0;

    std::vector<double> heights_;
    std::vector<std::string> titles_;
    std::vector<std::optional<std::string>> captions_;
    std::vector<FlowRect> frames_;
    FlowSize size_;
};

} // namespace vl
