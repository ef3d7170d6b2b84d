// The laid-out patch that the flow canvas draws: every module a box in a column (note generators in
// a lane of their own above the sound graph), every port an anchor with its kind, every link a wire
// of cubic curves. A pure, deterministic function of a patch, the flow catalogue, the host's module
// catalogue and the metrics: stable sorts with fixed keys, the first occurrence wins wherever an id
// repeats, text widths estimated from character counts and never measured, no errors. Computed in
// one call on any thread, then only read.
#pragma once

#include "SynthEngine/catalog/ModuleCatalog.h"
#include "SynthEngine/patch/Patch.h"
#include "app/flow/FlowCatalog.h"
#include "app/flow/FlowGeometry.h"
#include "app/flow/PortKind.h"
#include "app/flow/SmallList.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

namespace vl {

class FlowLayout {
public:
    // Every measure of the drawing, in canvas points. The defaults are the standard metrics.
    struct Metrics {
        double minNodeWidth = 72;     // lower bound of a box's width
        double headerHeight = 28;     // a box's header (dot, title, caption) above its first port row
        double rowHeight = 18;        // one port row; a port's anchor sits in the middle of its row
        double bottomPadding = 7;     // below the last row, and below a display
        double horizontalPadding = 9; // inside a box, at its left and at its right
        double columnGap = 32;        // between columns; also the shift of the sound graph under a note lane
        double rowGap = 16;           // between two boxes of one column
        double laneGap = 7;           // next to the place in a column that a long link passes through
        double margin = 14;           // around the drawing
        double titleSize = 13;        // font size of a box's title
        double captionSize = 10;      // font size of a box's caption
        double labelSize = 10.5;      // font size of port labels
        double headerSpacing = 5;     // between the header's dot, title and caption
        double dotSize = 6;           // diameter of the dot that starts a box's header
        FlowSize analyzerDisplay{};   // the display in an "analyzer@1" box; height 0: none
        double euclidRing = 66;       // width and height of the ring in an "euclid@1" box; 0: none
        double laneLabelHeight = 16;  // the label strip at the top of the note lane
        double laneGapBelow = 22;     // between the note lane and the sound graph
        bool operator==(const Metrics&) const = default;

        static const Metrics& standard();
        // The standard metrics with the main window's analyzer display of 300 × 170.
        static const Metrics& mainWindow();
    };

    // What a link carries; it chooses the wire's colour.
    enum class LinkKind : std::uint8_t { audio, control, midi, view };
    static constexpr std::array<LinkKind, 4> allLinkKinds{LinkKind::audio, LinkKind::control, LinkKind::midi,
                                                          LinkKind::view};
    static std::string_view rawValue(LinkKind kind); // "audio", "control", "midi" or "view"
    // The kind of one of the four words (compared exactly: "Audio" is none).
    static std::optional<LinkKind> linkKindFromRawValue(std::string_view word);
    static FlowColor color(LinkKind kind); // the wire colour

    // Where wires meet a box: one port. Its texts are short texts (a port name in place, no heap
    // block) and its small fields sit together, so that a box of a few ports stays small.
    struct PortAnchor {
        ShortText name;                 // the port's name as links use it
        FlowPoint position;             // where wires meet the box
        double defaultValue = 0;        // an input's default value; 0 for outputs
        std::optional<ShortText> label; // an input's display label; none for outputs
        FlowCatalog::PortType type = FlowCatalog::PortType::signal;
        PortKind kind = PortKind::control; // chooses the port's shape and colour
        std::optional<LinkKind> linkKind;  // the kind of the first link drawn here; none without one
        bool isInput = false;              // an input (left edge) or an output (right edge)
        bool isTrigger = false;            // an input whose role is "trigger"
        bool passesThrough = false;        // the port's role is "through"
        bool isSetting = false;            // an input that stands for one of the node's settings
        bool operator==(const PortAnchor&) const = default;
    };

    // One module's box.
    struct NodeBox {
        ShortText id;                     // the node's id (its path inside a module of your own)
        ShortText type;                   // the module type, such as "osc.basic@1"
        ShortText title;                  // the node's own name, else the catalogue's title
        std::optional<ShortText> caption; // a short second name shown after the title
        int layer = 0;                    // the column, 0 at the left
        bool isKnownType = false;         // the catalogue has the type, or the node has its own name
        FlowRect frame;
        std::vector<PortAnchor> inputs;  // top to bottom
        std::vector<PortAnchor> outputs; // top to bottom
        bool operator==(const NodeBox&) const = default;

        // A copy moved by (dx, dy): its frame and every anchor.
        NodeBox offsetBy(double dx, double dy) const;
        // Moves this box by (dx, dy): its frame and every anchor.
        void moveBy(double dx, double dy);
        // The first input (output) anchor with exactly this name, or none. Points into this box.
        const PortAnchor* input(std::string_view name) const;
        const PortAnchor* output(std::string_view name) const;
    };

    // One cubic Bézier curve.
    struct Segment {
        FlowPoint start;
        FlowPoint control1;
        FlowPoint control2;
        FlowPoint end;
        bool operator==(const Segment&) const = default;
    };

    // A wire's curves: one curve held in place, more in one heap block.
    using Segments = SmallList<Segment>;

    // One drawn link: its wire is the segments one after another.
    struct LinkPath {
        ShortText id;
        Patch::Link::Endpoint from;
        Patch::Link::Endpoint to;
        LinkKind kind = LinkKind::control;
        PortKind fromKind = PortKind::control; // the kind of the source anchor
        PortKind toKind = PortKind::control;   // the kind of the target anchor
        Segments segments;
        bool operator==(const LinkPath&) const = default;

        // Moves every curve by (dx, dy).
        void moveBy(double dx, double dy);
    };

    // One link by indexes: source node and its output row, target node and its input row.
    struct Piece {
        std::size_t a = 0;
        std::size_t ap = 0;
        std::size_t b = 0;
        std::size_t bp = 0;
        bool operator==(const Piece&) const = default;
    };

    // The laid-out patch.
    Metrics metrics;                  // the metrics it was computed with
    std::vector<NodeBox> nodes;       // one box per node laid out
    std::vector<LinkPath> links;      // one path per drawn link
    FlowSize size;                    // the extent of the drawing
    int crossings = 0;                // crossings between adjacent columns left after ordering
    std::optional<FlowRect> noteLane; // the band of the note lane, when there is one
    // The places in nodes ordered by the boxes' ids, equal ids by place: node() finds an id in it by
    // binary search, the first box of an id first. Four bytes a box; made by indexNodes().
    std::vector<std::uint32_t> indexByID;
    bool operator==(const FlowLayout&) const = default;

    // The empty layout: no boxes, no links.
    FlowLayout() = default;
    // The whole patch: note generators in a lane above the sound graph when the patch has both.
    // The host catalogue gives the ports of modules of your own and the settings a link may drive.
    explicit FlowLayout(const Patch& patch, const FlowCatalog& catalog = FlowCatalog::shared(),
                        const Metrics& metrics = Metrics::standard(),
                        const ModuleCatalog& host = ModuleCatalog::shared());

    // ---- Lookups -------------------------------------------------------------------------------

    // Makes indexByID anew from the boxes, for a layout whose boxes were placed or changed by hand.
    void indexNodes();
    // The place in nodes of the first box of a node id, or none.
    std::optional<std::size_t> place(std::string_view id) const;
    // The box of a node id, or none. Points into this layout.
    const NodeBox* node(std::string_view id) const;
    // The box's title, then one space and its caption when it has one; an id not laid out, itself.
    std::string displayName(std::string_view id) const;
    // "Inputs: in from Osc osc1 out. Outputs: out to Amp a1 in and Amp a2 in.", "Not connected."
    // without drawn links, "" for an id not laid out. One pass over the links; to describe many
    // boxes, make their LinksByPort once and pass it.
    std::string connectionSummary(std::string_view id) const;

    // The drawn links sorted by the port they end at, made in one pass over the links and a sort
    // (n log n): each port then finds its own links without going through all of them. It points
    // into the layout it was made from, which must outlive it and stay unchanged.
    class LinksByPort {
    public:
        // Every drawn link, or (with a node id) only those that start or end at that node.
        explicit LinksByPort(const FlowLayout& layout, std::optional<std::string_view> onlyNode = std::nullopt);
        // The places in links of the links ending at this port of a node (the targets' ends for an
        // input, the sources' for an output), in links order; none for a node left out.
        std::span<const std::uint32_t> at(std::string_view node, bool input, std::string_view port) const;

    private:
        struct End {
            std::string_view node;
            std::string_view port;
            bool input = false;
        };
        std::vector<End> ends_;           // sorted by side, node and port
        std::vector<std::uint32_t> link_; // the link of each end; equal ends in links order
    };
    // How many links the lookups of links by port have gone through on the calling thread since it
    // started: a test counts them around a pass to see that it does not go through every link for
    // each box or port.
    static std::uint64_t linksExamined();
    // The summary through links sorted by port: of the whole layout, or of this node.
    std::string connectionSummary(std::string_view id, const LinksByPort& links) const;

    // ---- Node sizing ---------------------------------------------------------------------------

    // The number of characters (grapheme clusters) of a text.
    static std::size_t characters(std::string_view text);
    // A box's width: from the header (dot, title, caption) and the port rows (input label and
    // output label side by side), rounded up to a multiple of 4 and at least minNodeWidth.
    static double nodeWidth(const Metrics& metrics, std::string_view title,
                            const std::optional<std::string>& caption,
                            const std::vector<std::string>& inputLabels,
                            const std::vector<std::string>& outputLabels);
    // The height a box of this type adds below its rows for its display ("analyzer@1", "euclid@1").
    static double extraHeight(const Metrics& metrics, std::string_view type);
    // The id as a caption: when it has at most 12 characters, no "-", and neither it nor the title,
    // lower-cased, begins with the other.
    static std::optional<std::string> shortCaption(std::string_view id, std::string_view title);
    // Where a port sits among its node's ports, from −0.5 to 0.5: (port + 0.5) / count − 0.5, or 0
    // for a node with fewer than two ports and for a dummy (node ≥ realNodes). portCounts holds the
    // number of ports on one side of every real node.
    static double portOffset(std::size_t node, std::size_t port, std::size_t realNodes,
                             const std::vector<std::size_t>& portCounts);

    // ---- The layered layout of one node set ----------------------------------------------------

    // The patch's nodes and links laid out in columns, no note lane.
    static FlowLayout layoutGraph(const Patch& patch, const FlowCatalog& catalog, const Metrics& metrics,
                                  const ModuleCatalog& host = ModuleCatalog::shared());

    // A port offset: (node or dummy index, row) to a fraction.
    using PortOffsetFunction = std::function<double(std::size_t, std::size_t)>;

    // One column per node: longest path over the links with cycles broken by a depth-first search,
    // nodes pulled toward their consumers, "out@1" nodes without successors in the last column.
    static std::vector<std::size_t>
    assignLayers(std::size_t count, const std::vector<std::pair<std::size_t, std::size_t>>& links,
                 const std::vector<bool>& isOut);
    // The order of every column that leaves the fewest crossings in up to twelve barycentre sweeps,
    // and that count.
    static std::pair<std::vector<std::vector<std::size_t>>, int>
    orderLayers(std::vector<std::vector<std::size_t>> layerLists, const std::vector<std::size_t>& layerOf,
                const std::vector<Piece>& forward, const PortOffsetFunction& outputOffset,
                const PortOffsetFunction& inputOffset);
    // The pairs of forward pieces between the same two columns that cross.
    static int countCrossings(const std::vector<Piece>& forward, const std::vector<std::size_t>& layerOf,
                              const std::vector<std::size_t>& positionOf,
                              const PortOffsetFunction& outputOffset, const PortOffsetFunction& inputOffset);
    // The y of every index (relative; the caller moves the smallest to the margin): columns stacked
    // and centred, then each port brought near the ports it is linked to, keeping order and gaps.
    static std::vector<double> placeVertically(const std::vector<std::vector<std::size_t>>& layerLists,
                                               const std::vector<std::size_t>& layerOf,
                                               const std::vector<double>& heights,
                                               const std::vector<Piece>& forward,
                                               const std::function<bool(std::size_t)>& isDummy,
                                               double dummyHeight, const Metrics& metrics);
    // The non-decreasing list nearest to values in least squares (pool adjacent violators).
    static std::vector<double> monotoneFit(const std::vector<double>& values);

    // ---- The whole patch -----------------------------------------------------------------------

    // A copy of the patch with only the nodes inside the set (inside true) or outside it, and the
    // links whose two ends both pass the same test; every other field unchanged.
    static Patch subPatch(const Patch& patch, const std::unordered_set<std::string>& ids, bool inside);
    // The ids of the nodes that carry audio: sound sources, what they feed through ports named "in",
    // and the modules of your own with an output that audio reaches from inside them.
    static std::set<std::string> audioCarryingNodes(const Patch& patch);
    // Whether a node makes sound of its own: an oscillator ("osc." types), a string, FM operator,
    // exciter, hammer or cello string, the input of a module of your own marked as carrying audio, or
    // a module of your own that sounds from inside.
    static bool isSoundSource(const Patch::Node& node);
};

} // namespace vl
