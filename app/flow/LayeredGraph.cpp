// The steps of the layered layout up to the frames: nodes and links sorted, ports gathered, columns,
// dummies, order, heights, vertical placement, titles, captions, widths and frames.
#include "app/flow/LayeredGraph.h"

#include "SynthEngine/patch/AudioCarrying.h"

#include <algorithm>
#include <set>
#include <tuple>

namespace vl {

namespace {

// Nodes of this type are flagged as outputs for assignLayers.
constexpr std::string_view outType = "out@1";
// Every dummy node is this tall, both in measureHeights and in vertical placement.
constexpr double dummyHeight = 2.0;

} // namespace

// Both paths return the first port with that name. The table keeps the earliest row for a repeated
// name, and the scan stops at it.
std::optional<std::size_t> LayeredGraph::PortList::row(std::string_view name) const {
    if (rowOfName) {
        const auto found = rowOfName->find(name);
        return found == rowOfName->end() ? std::nullopt : std::optional<std::size_t>(found->second);
    }
    for (std::size_t r = 0; r < ports.size(); ++r)
        if (ports[r]->name == name) return r;
    return std::nullopt;
}

// The 17th port triggers building the table from all ports so far. After that, each added name
// goes straight into it. The keys are views of the ports' names, so every added Port must outlive
// the list.
void LayeredGraph::PortList::add(const Port* port) {
    constexpr std::size_t scanned = 16; // ports found by a scan; more get a table
    ports.push_back(port);
    if (!rowOfName && ports.size() > scanned) {
        rowOfName = std::make_unique<std::unordered_map<std::string_view, std::size_t>>();
        for (std::size_t r = 0; r < ports.size(); ++r) rowOfName->try_emplace(ports[r]->name, r);
    } else if (rowOfName) {
        rowOfName->try_emplace(port->name, ports.size() - 1);
    }
}

// The returned address is stored in the port lists, so ownPorts_ must keep its elements in place
// as it grows.
const LayeredGraph::Port* LayeredGraph::own(Port port) {
    return &ownPorts_.emplace_back(std::move(port));
}

// The order of steps matters. readLinks needs index_, and addLinkNamedPorts must run before
// makePieces so that every link end has a row. packPorts frees index_ and the per-node lists, so
// later steps use only the packed ports and node indices.
LayeredGraph::LayeredGraph(const Patch& patch, const FlowCatalog& catalog, const FlowLayout::Metrics& metrics,
                           const ModuleCatalog& host, const Keep& keep)
    : catalog_(catalog), host_(host), metrics_(metrics) {
    readNodes(patch, keep);
    readLinks(patch);
    readPorts();
    addWiredSettings();
    addLinkNamedPorts();
    makePieces();
    packPorts();
    assignLayers();
    addDummies();
    orderLayers();
    measureHeights();
    placeBoxes();
}

// Nodes are sorted by rack order, then id, then type, and the keep filter drops nodes before
// sorting. When ids repeat, only the first in sorted order is kept.
void LayeredGraph::readNodes(const Patch& patch, const Keep& keep) {
    std::vector<const Patch::Node*> sorted;
    sorted.reserve(patch.nodes.size());
    for (const Patch::Node& node : patch.nodes)
        if (!keep || keep(node.id)) sorted.push_back(&node);
    std::stable_sort(sorted.begin(), sorted.end(), [](const Patch::Node* x, const Patch::Node* y) {
        return std::tie(x->rack.order, x->id, x->type) < std::tie(y->rack.order, y->id, y->type);
    });
    index_.reserve(sorted.size());
    for (const Patch::Node* node : sorted)
        if (index_.emplace(node->id, nodes_.size()).second) nodes_.push_back(node);
    nodes_.shrink_to_fit();
}

// Links whose ends are not both kept nodes are dropped. Sorting makes the order independent of the
// patch's own order.
void LayeredGraph::readLinks(const Patch& patch) {
    for (const Patch::Link& link : patch.links)
        if (index_.contains(link.from.node) && index_.contains(link.to.node)) links_.push_back(&link);
    links_.shrink_to_fit();
    std::stable_sort(links_.begin(), links_.end(), [](const Patch::Link* x, const Patch::Link* y) {
        return std::tie(x->id, x->from.node, x->from.port, x->to.node, x->to.port) <
               std::tie(y->id, y->from.node, y->from.port, y->to.node, y->to.port);
    });
}

// A node of a catalog type takes that module's ports as they are. Group, group input and group
// output nodes ask the host for their ports. Any other type gets its ports only from links, in
// addLinkNamedPorts.
void LayeredGraph::readPorts() {
    const std::size_t count = nodes_.size();
    // What audio reaches, once for the port roles of modules of your own and the wires' kinds.
    std::vector<AudioReach::Wire> wires;
    wires.reserve(links_.size());
    for (const Patch::Link* link : links_)
        wires.push_back(
            {std::uint32_t(index_.at(link->from.node)), std::uint32_t(index_.at(link->to.node)), link});
    const AudioReach reach(nodes_, wires);
    linkCarriesAudio_.reserve(links_.size());
    // One flag per link, in links_ order, telling whether audio reaches that link's source port.
    for (const AudioReach::Wire& wire : wires)
        linkCarriesAudio_.push_back(reach.carries(wire.from, wire.link->from.port.view()));
    inputs_.resize(count);
    outputs_.resize(count);
    for (std::size_t i = 0; i < count; ++i) {
        const Patch::Node& node = *nodes_[i];
        if (const FlowCatalog::Module* module = catalog_.byType(node.type)) {
            for (const Port& port : module->inputs) inputs_[i].add(&port);
            for (const Port& port : module->outputs) outputs_[i].add(&port);
            continue;
        }
        if (node.type != Patch::groupType && node.type != Patch::groupInputType &&
            node.type != Patch::groupOutputType)
            continue;
        const std::optional<ModuleCatalog::Module> entry = host_.moduleForNode(node);
        if (!entry) continue;
        const auto converted = [](const ModuleCatalog::Port& port) {
            Port made;
            made.name = port.name;
            // A port type the catalog does not know falls back to signal.
            made.type = FlowCatalog::portTypeFromRawValue(port.type).value_or(FlowCatalog::PortType::signal);
            made.defaultValue = 0;
            if (!port.role.empty()) made.role = port.role;
            return made;
        };
        for (const ModuleCatalog::Port& port : entry->inputs) inputs_[i].add(own(converted(port)));
        // An output of a module of your own that audio reaches from inside, its inputs that audio
        // reaches here counting as sources, carries audio, whatever the module it comes from inside
        // passes on.
        const std::set<std::string> audio = reach.moduleOutputs(i);
        for (const ModuleCatalog::Port& port : entry->outputs) {
            Port made = converted(port);
            // Only signal-typed outputs are marked as audio.
            if (audio.contains(port.name) && made.type == FlowCatalog::PortType::signal) made.role = "audio";
            outputs_[i].add(own(std::move(made)));
        }
    }
}

// Each setting of a node becomes a control input unless the node already has a port of that name.
// It is added only when it is wired, or when the patch holds a global LFO. Every setting name is
// recorded either way, for packPorts.
void LayeredGraph::addWiredSettings() {
    const bool globalLFO = std::any_of(nodes_.begin(), nodes_.end(), [](const Patch::Node* node) {
        return node->type == Patch::globalLFOType;
    });
    // Every wired input once, as its node's place and port name, sorted.
    std::vector<std::pair<std::size_t, std::string_view>> wiredInputs;
    wiredInputs.reserve(links_.size());
    for (const Patch::Link* link : links_) wiredInputs.emplace_back(index_.at(link->to.node), link->to.port);
    // Sorted and deduplicated so that wired() can binary-search it.
    std::sort(wiredInputs.begin(), wiredInputs.end());
    wiredInputs.erase(std::unique(wiredInputs.begin(), wiredInputs.end()), wiredInputs.end());
    const auto wired = [&](std::size_t node, std::string_view port) {
        return std::binary_search(wiredInputs.begin(), wiredInputs.end(), std::pair{node, port});
    };

    settingNames_.resize(nodes_.size());
    for (std::size_t i = 0; i < nodes_.size(); ++i) {
        const std::vector<ModuleCatalog::Setting> settings = host_.wireSettings(*nodes_[i]);
        settingNames_[i].reserve(settings.size());
        for (const ModuleCatalog::Setting& setting : settings) {
            settingNames_[i].emplace_back(setting.port);
            if (inputs_[i].row(setting.port)) continue;
            if (!globalLFO && !wired(i, setting.port)) continue;
            Port port;
            port.name = setting.port;
            port.role = "control";
            // A label is stored only when the title differs from the port name.
            if (setting.title != setting.port) port.label = setting.title;
            inputs_[i].add(own(std::move(port)));
        }
        // Kept sorted for the binary search in packPorts.
        std::sort(settingNames_[i].begin(), settingNames_[i].end());
    }
}

// Gives every port a link names, but no list holds, a plain row. After this, each link end
// resolves to a row.
void LayeredGraph::addLinkNamedPorts() {
    // A plain signal port without a role.
    const auto named = [](std::string_view name) {
        Port port;
        port.name = std::string(name);
        return port;
    };
    for (const Patch::Link* link : links_) {
        PortList& outputs = outputs_[index_.at(link->from.node)];
        if (!outputs.row(link->from.port)) outputs.add(own(named(link->from.port)));
        PortList& inputs = inputs_[index_.at(link->to.node)];
        if (!inputs.row(link->to.port)) inputs.add(own(named(link->to.port)));
    }
}

void LayeredGraph::makePieces() {
    pieces_.reserve(links_.size());
    for (const Patch::Link* link : links_) {
        const std::size_t a = index_.at(link->from.node);
        const std::size_t b = index_.at(link->to.node);
        // Both rows are always found here because addLinkNamedPorts ran first. Each piece holds a
        // source node and row, and a target node and row.
        pieces_.push_back({a, *outputs_[a].row(link->from.port), b, *inputs_[b].row(link->to.port)});
    }
}

// Node i's inputs occupy ports_[firstInput_[i], firstOutput_[i]) and its outputs occupy
// [firstOutput_[i], firstInput_[i + 1]). Example: node 0 with 2 inputs and 1 output, then node 1
// with 1 input, gives firstInput_ = [0, 3, 4] and firstOutput_ = [2, 4].
void LayeredGraph::packPorts() {
    // Every port is known: the lists of each node go into one array, each input marked when it is
    // named as one of its node's settings, and the tables of the steps so far go.
    const std::size_t count = nodes_.size();
    std::size_t total = 0;
    for (std::size_t i = 0; i < count; ++i) total += inputs_[i].ports.size() + outputs_[i].ports.size();
    ports_.reserve(total);
    isSetting_.reserve(total);
    firstInput_.reserve(count + 1);
    firstOutput_.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
        firstInput_.push_back(std::uint32_t(ports_.size()));
        const std::vector<ShortText>& settings = settingNames_[i];
        for (const Port* port : inputs_[i].ports) {
            ports_.push_back(port);
            // Compares as string views against the names sorted in addWiredSettings. Outputs are
            // never settings.
            isSetting_.push_back(
                std::binary_search(settings.begin(), settings.end(), port->name,
                                   [](std::string_view x, std::string_view y) { return x < y; }));
        }
        firstOutput_.push_back(std::uint32_t(ports_.size()));
        for (const Port* port : outputs_[i].ports) {
            ports_.push_back(port);
            isSetting_.push_back(false);
        }
    }
    // A closing entry, so that the last node's outputs end at ports_.size().
    firstInput_.push_back(std::uint32_t(ports_.size()));
    release(inputs_);
    release(outputs_);
    release(settingNames_);
    // Swapping with an empty map frees the bucket array, which clear would keep. index_ cannot be
    // used after this.
    decltype(index_)().swap(index_); // its buckets too
}

void LayeredGraph::assignLayers() {
    std::vector<std::pair<std::size_t, std::size_t>> pairs;
    pairs.reserve(pieces_.size());
    for (const Piece& piece : pieces_) pairs.emplace_back(piece.a, piece.b);
    std::vector<bool> isOut(nodes_.size());
    for (std::size_t i = 0; i < nodes_.size(); ++i) isOut[i] = nodes_[i]->type == outType;
    layerOf_ = FlowLayout::assignLayers(nodes_.size(), pairs, isOut);
    // Layers are numbered from 0, so the count is the largest layer plus one. No nodes gives 0.
    layerCount_ = layerOf_.empty() ? 0 : *std::max_element(layerOf_.begin(), layerOf_.end()) + 1;
}

// Dummies get indices after the real nodes by appending their layers to layerOf_. Each forward
// link becomes a chain in forward_, with dummies using row 0 on both sides. Example: a link from
// layer 1 to layer 4 gets dummies in layers 2 and 3, and three pieces: a to d1, d1 to d2, d2 to b.
// firstDummy_[l] is where link l's dummies begin.
void LayeredGraph::addDummies() {
    // A forward link across k columns passes k - 1 dummies and is k pieces.
    std::size_t pieces = 0, dummies = 0;
    for (const Piece& piece : pieces_)
        if (layerOf_[piece.a] < layerOf_[piece.b]) {
            pieces += layerOf_[piece.b] - layerOf_[piece.a];
            dummies += layerOf_[piece.b] - layerOf_[piece.a] - 1;
        }
    forward_.reserve(pieces);
    layerOf_.reserve(layerOf_.size() + dummies);
    firstDummy_.resize(pieces_.size());
    for (std::size_t l = 0; l < pieces_.size(); ++l) {
        const Piece& piece = pieces_[l];
        const std::size_t from = layerOf_[piece.a];
        const std::size_t to = layerOf_[piece.b];
        firstDummy_[l] = layerOf_.size();
        // Same-layer links also take this path.
        if (from >= to) continue; // a back link: drawn as one loop, no dummies
        std::size_t previous = piece.a, previousRow = piece.ap;
        for (std::size_t layer = from + 1; layer < to; ++layer) {
            const std::size_t dummy = layerOf_.size();
            layerOf_.push_back(layer);
            forward_.push_back({previous, previousRow, dummy, 0});
            previous = dummy;
            previousRow = 0;
        }
        forward_.push_back({previous, previousRow, piece.b, piece.bp});
    }
}

void LayeredGraph::orderLayers() {
    layerLists_.assign(layerCount_, {});
    // Each layer list holds its real nodes and dummies by index, in index order, before ordering.
    for (std::size_t i = 0; i < layerOf_.size(); ++i) layerLists_[layerOf_[i]].push_back(i);

    const std::size_t real = nodes_.size();
    std::vector<std::size_t> inputs(real), outputs(real);
    for (std::size_t i = 0; i < real; ++i) {
        inputs[i] = inputCount(i);
        outputs[i] = outputCount(i);
    }
    // The first lambda gives offsets on the source side, from output counts. The second gives
    // offsets on the target side, from input counts. Dummies always get 0.
    auto [lists, crossings] = FlowLayout::orderLayers(
        std::move(layerLists_), layerOf_, forward_,
        [&](std::size_t node, std::size_t port) { return FlowLayout::portOffset(node, port, real, outputs); },
        [&](std::size_t node, std::size_t port) { return FlowLayout::portOffset(node, port, real, inputs); });
    layerLists_ = std::move(lists);
    crossings_ = crossings;
}

void LayeredGraph::measureHeights() {
    heights_.assign(layerOf_.size(), dummyHeight);
    for (std::size_t i = 0; i < nodes_.size(); ++i) {
        // A box keeps at least one row even with no ports.
        const std::size_t rows = std::max<std::size_t>({inputCount(i), outputCount(i), 1});
        heights_[i] = metrics_.headerHeight + double(rows) * metrics_.rowHeight + metrics_.bottomPadding +
                      FlowLayout::extraHeight(metrics_, nodes_[i]->type);
    }
}

void LayeredGraph::placeBoxes() {
    const std::vector<double> y = FlowLayout::placeVertically(
        layerLists_, layerOf_, heights_, forward_, [this](std::size_t index) { return isDummy(index); },
        dummyHeight, metrics_);
    // The chains and layer lists are not needed after vertical placement.
    release(forward_);
    release(layerLists_);
    // Titles and captions.
    titles_.resize(nodes_.size());
    captions_.resize(nodes_.size());
    for (std::size_t i = 0; i < nodes_.size(); ++i) {
        const Patch::Node& node = *nodes_[i];
        // A node's own name wins over the catalog title for its type.
        titles_[i] = node.name() ? ShortText(*node.name()) : ShortText(catalog_.title(node.type));
        // View nodes get no caption.
        if (node.type.starts_with("view.")) continue;
        const std::vector<std::string_view> pieces = Patch::splitPath(node.id);
        // The caption works from the last path piece of the id, or the whole id if splitting gives
        // nothing.
        const std::string_view own = pieces.empty() ? node.id.view() : pieces.back();
        // Group inputs and outputs show that piece as their caption. Plugins show their maker.
        // Other nodes show the short caption when there is one.
        if (node.type == Patch::groupInputType || node.type == Patch::groupOutputType)
            captions_[i] = own;
        else if (node.plugin())
            captions_[i] = node.plugin()->maker;
        else if (const std::optional<std::string> caption = FlowLayout::shortCaption(own, titles_[i]))
            captions_[i] = *caption;
    }

    // Column widths: every box of a column is as wide as its widest.
    std::vector<double> columnWidth(layerCount_, metrics_.minNodeWidth);
    for (std::size_t i = 0; i < nodes_.size(); ++i) {
        std::vector<std::string> inputTexts, outputTexts;
        for (std::size_t r = 0; r < inputCount(i); ++r) {
            const Port& port = input(i, r);
            inputTexts.push_back(port.label ? *port.label : port.name);
        }
        for (std::size_t r = 0; r < outputCount(i); ++r) outputTexts.push_back(output(i, r).name);
        const std::optional<std::string> caption =
            captions_[i] ? std::optional<std::string>(captions_[i]->str()) : std::nullopt;
        double width = FlowLayout::nodeWidth(metrics_, titles_[i], caption, inputTexts, outputTexts);
        const std::string_view type = nodes_[i]->type;
        // A node with a display must be at least wide enough for the display plus padding on both
        // sides.
        if (FlowLayout::extraHeight(metrics_, type) > 0) {
            const double display = type == "euclid@1" ? metrics_.euclidRing : metrics_.analyzerDisplay.width;
            width = std::max(width, 2 * metrics_.horizontalPadding + display);
        }
        double& column = columnWidth[layerOf_[i]];
        column = std::max(column, width);
    }
    // Example: with margin 20, column widths 100 and 140, and gap 40, columnX = [20, 160, 340].
    // The total width is then 340 - 40 + 20 = 320.
    std::vector<double> columnX(layerCount_ + 1, metrics_.margin);
    for (std::size_t c = 0; c < layerCount_; ++c)
        columnX[c + 1] = columnX[c] + columnWidth[c] + metrics_.columnGap;

    // Shifting by the smallest y puts the highest box, dummies included, at the top margin.
    const double top = y.empty() ? 0 : *std::min_element(y.begin(), y.end());
    frames_.resize(layerOf_.size());
    double bottom = 0;
    for (std::size_t i = 0; i < layerOf_.size(); ++i) {
        const std::size_t layer = layerOf_[i];
        // Dummies get frames too, as wide as their column and dummyHeight tall. They also count
        // toward the bottom.
        frames_[i] = {columnX[layer], metrics_.margin + y[i] - top, columnWidth[layer], heights_[i]};
        bottom = std::max(bottom, frames_[i].maxY());
    }
    size_.width =
        layerCount_ == 0 ? 2 * metrics_.margin : columnX[layerCount_] - metrics_.columnGap + metrics_.margin;
    // An empty layout is a square of two margins.
    size_.height = frames_.empty() ? 2 * metrics_.margin : bottom + metrics_.margin;
    release(heights_);
}

} // namespace vl
