// The working state of one layered layout: a node set's nodes, links and ports by index, their
// columns, the dummies that long links pass through, and the frames, built step by step for
// FlowLayout::layoutGraph. Internal to the flow layout.
//
// A sound may hold tens of thousands of modules, so the state is kept lean and let go as soon as
// the steps are done with it: the port lists are packed into one array once every port is known,
// the tables of the early steps go before the columns are ordered, and takeLayout() frees the
// state as it fills the layout in, so that little more than the layout is alive at its end.
#pragma once

#include "app/flow/FlowLayout.h"

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace vl {

class LayeredGraph {
public:
    // Whether a node id takes part in the layout; an empty function keeps every node.
    using Keep = std::function<bool(std::string_view id)>;

    LayeredGraph(const Patch& patch, const FlowCatalog& catalog, const FlowLayout::Metrics& metrics,
                 const ModuleCatalog& host, const Keep& keep = {});

    // The finished layout of the node set, its boxes and wires with room for this many more. Spends
    // the graph's state: call it once.
    FlowLayout takeLayout(std::size_t moreNodes = 0, std::size_t moreLinks = 0);

private:
    using Port = FlowCatalog::Port;
    using Piece = FlowLayout::Piece;

    // The ports of one side of one node while they are gathered, in rows: the catalogue's own where
    // the catalogue has them, else ports this layout keeps (ownPorts_). A node has a handful of
    // ports, found by name in a scan; past that many, a table of the first row of each name is made.
    struct PortList {
        std::vector<const Port*> ports;
        std::unique_ptr<std::unordered_map<std::string_view, std::size_t>> rowOfName;

        // The first row with this name.
        std::optional<std::size_t> row(std::string_view name) const;
        void add(const Port* port);
    };
    // A port kept for as long as this layout: one a node's catalogue entry does not hold.
    const Port* own(Port port);

    void readNodes(const Patch& patch, const Keep& keep);
    void readLinks(const Patch& patch);
    void readPorts();
    void addWiredSettings();
    void addLinkNamedPorts();
    void makePieces();
    void packPorts();
    void assignLayers();
    void addDummies();
    void orderLayers();
    void measureHeights();
    void placeBoxes();

    // Every port by one number: a node's inputs in rows from firstInput_[node], its outputs from
    // firstOutput_[node].
    std::size_t inputAt(std::size_t node, std::size_t row) const { return firstInput_[node] + row; }
    std::size_t outputAt(std::size_t node, std::size_t row) const { return firstOutput_[node] + row; }
    std::size_t inputCount(std::size_t node) const { return firstOutput_[node] - firstInput_[node]; }
    std::size_t outputCount(std::size_t node) const { return firstInput_[node + 1] - firstOutput_[node]; }
    const Port& input(std::size_t node, std::size_t row) const { return *ports_[inputAt(node, row)]; }
    const Port& output(std::size_t node, std::size_t row) const { return *ports_[outputAt(node, row)]; }

    // Kinds and routes.
    std::vector<FlowLayout::LinkKind> linkKinds() const;
    // The kind of every port, by its number.
    std::vector<PortKind> settlePortKinds() const;
    // Where the port of this row meets the box: the left edge for an input, the right for an output.
    FlowPoint anchor(std::size_t node, std::size_t row, bool input) const;
    // The wire of a link between two placed boxes, through the link's dummies (frames of dummies
    // only, the first dummy's at 0).
    FlowLayout::Segments route(std::size_t link, const FlowLayout::NodeBox& from,
                               const FlowLayout::NodeBox& to, const std::vector<FlowRect>& dummyFrames) const;

    bool isDummy(std::size_t index) const { return index >= nodes_.size(); }

    // Lets a vector's room go.
    template <class T>
    static void release(std::vector<T>& items) {
        std::vector<T>().swap(items);
    }

    const FlowCatalog& catalog_;
    const ModuleCatalog& host_;
    const FlowLayout::Metrics& metrics_;

    std::vector<const Patch::Node*> nodes_;                   // sorted, each id once
    std::unordered_map<std::string_view, std::size_t> index_; // a node's id (in the patch) to its place
    std::vector<const Patch::Link*> links_;                   // kept and sorted
    std::deque<Port> ownPorts_;                               // never moved: the port lists point into it
    std::vector<PortList> inputs_, outputs_;                  // while the ports are gathered
    std::vector<std::vector<ShortText>> settingNames_;    // per node, sorted, while the ports are gathered
    std::vector<const Port*> ports_;                      // every port once gathered, node by node
    std::vector<std::uint32_t> firstInput_, firstOutput_; // per node (firstInput_ ends with the count)
    std::vector<bool> isSetting_;                         // per port: an input named as a setting
    std::vector<Piece> pieces_;                           // one per link
    std::vector<bool> linkCarriesAudio_;                  // per link: audio leaves by its output

    std::vector<std::size_t> layerOf_; // real nodes, then dummies
    std::size_t layerCount_ = 0;
    std::vector<Piece> forward_;          // the forward links split at their dummies
    std::vector<std::size_t> firstDummy_; // per link, its first dummy; the others follow it in order
    std::vector<std::vector<std::size_t>> layerLists_;
    int crossings_ = 0;

    std::vector<double> heights_;
    std::vector<ShortText> titles_;
    std::vector<std::optional<ShortText>> captions_;
    std::vector<FlowRect> frames_;
    FlowSize size_;
    std::size_t nodeCount_ = 0; // the number of nodes, once nodes_ is let go
};

} // namespace vl
