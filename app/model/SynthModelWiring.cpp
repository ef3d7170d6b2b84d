// The wiring of the open sound (connect, disconnect, a module put into a link) and what every module
// operation shares: titles, the lookup of a module with its entry, and new ids.
#include "app/model/PatchEditing.h"
#include "app/model/PatchValidation.h"
#include "app/model/RefusalMessages.h"
#include "app/model/SynthModel.h"

#include <algorithm>

namespace vl {
namespace {

// The type of the named output (or input) of a top-level node, by its type's catalogue entry.
std::optional<std::string> portType(const Patch& patch, const ModuleCatalog& catalog, const Patch::Link::Endpoint& end,
                                    bool output) {
    // An id that names no top-level node, a type the catalogue lacks, or a port the entry doesn't
    // list all give nullopt rather than throwing, so insertPorts still reaches the port choice
    // without a type.
    const Patch::Node* node = topLevelNode(patch, end.node);
    if (node == nullptr) return std::nullopt;
    const ModuleCatalog::Module* entry = catalog.module(node->type);
    if (entry == nullptr) return std::nullopt;
    // The flag picks the side that is searched: true for a link's source end (its outputs), false
    // for its destination end (its inputs).
    const std::vector<ModuleCatalog::Port>& ports = output ? entry->outputs : entry->inputs;
    const auto found = std::ranges::find(ports, end.port, &ModuleCatalog::Port::name);
    if (found == ports.end()) return std::nullopt;
    return found->type;
}

// The input and output of the module to insert that carry the link; refused when its ports don't fit.
std::pair<std::string, std::string> insertPorts(const ModuleCatalog::Module& entry, const Patch::Link& link,
                                                const Patch& patch, const ModuleCatalog& catalog) {
    // The source's output type goes with the choice of the new module's input, and the
    // destination's input type goes with the choice of its output.
    const std::optional<std::string> sourceType = portType(patch, catalog, link.from, true);
    const std::optional<std::string> destinationType = portType(patch, catalog, link.to, false);
    std::map<std::string, std::string, std::less<>> renames;
    // Only an XY plot gets renames, left to x and right to y; every other type passes an empty
    // map.
    if (entry.type == moduleTypes::xyPlot) renames = {{"left", "x"}, {"right", "y"}};
    const std::optional<std::string> input =
        choosePort(entry.inputs, {link.to.port.str(), link.from.port.str(), "in"}, sourceType, renames);
    std::optional<std::string> output;
    // An output is sought only once an input was found, with the mirrored candidates: the source
    // port, the destination port, then "out".
    if (input) output = choosePort(entry.outputs, {link.from.port.str(), link.to.port.str(), "out"}, destinationType, renames);
    if (input && output) return {*input, *output};
    // Either side failing refuses the insertion. The first text names the nodes and ports by id;
    // the second uses display names.
    throw PatchOperationError(entry.title + " can't go into the link from " + link.from.node + "." + link.from.port +
                                  " to " + link.to.node + "." + link.to.port + ": its ports don't fit.",
                              entry.title + " can't go into the wire from " +
                                  moduleDisplayName(link.from.node, patch, catalog) + " to " +
                                  moduleDisplayName(link.to.node, patch, catalog) + ": its ports don't fit.");
}

} // namespace

// The title falls back in order: the id itself when no top-level node has it, then the node's own
// name, then its catalogue entry's title, then the id again.
std::string moduleTitle(const Patch& patch, std::string_view id) {
    const Patch::Node* node = topLevelNode(patch, id);
    if (node == nullptr) return std::string(id);
    if (node->name()) return *node->name();
    if (std::optional<ModuleCatalog::Module> entry = ModuleCatalog::shared().moduleForNode(*node))
        return entry->title;
    return std::string(id);
}

// Unlike moduleTitle, this throws on a missing node or an unknown type. The entry is moved out of
// the optional and returned by value.
static SynthModel::NodeAndModule nodeAndModuleOf(const Patch& patch, std::string_view id) {
    const ModuleCatalog& catalog = ModuleCatalog::shared();
    const Patch::Node* node = topLevelNode(patch, id);
    if (node == nullptr) throw missingModuleError(id, patch);
    std::optional<ModuleCatalog::Module> entry = catalog.moduleForNode(*node);
    if (!entry) throw unknownModuleTypeError(node->type, catalog);
    return {node, std::move(*entry)};
}

std::string newLinkID(const Patch& patch) {
    // Every existing link id counts as taken, and nextFreeLinkID picks from what is left.
    std::set<std::string, std::less<>> taken;
    for (const Patch::Link& link : patch.links) taken.emplace(link.id);
    return nextFreeLinkID(patch, taken);
}

std::string newModuleID(const Patch& patch, std::string_view type) {
    // Only the part before the first '@' counts. With no '@', find gives npos and min keeps the
    // whole type.
    const std::string_view name = type.substr(0, std::min(type.find('@'), type.size()));
    std::vector<std::string_view> pieces;
    // Splits the name at each '.', skipping empty pieces. start may reach name.size(), so the last
    // piece is taken too: "fx.delay.stereo@2" gives fx, delay and stereo.
    for (std::size_t start = 0; start <= name.size();) {
        const std::size_t point = std::min(name.find('.', start), name.size());
        if (point > start) pieces.push_back(name.substr(start, point - start));
        start = point + 1;
    }
    std::string_view base = name;
    // A leading "fx" is skipped when another piece follows, so "fx.delay" gives the base "delay"
    // while a bare "fx" stays "fx". A name made only of dots keeps the whole name as its base.
    if (!pieces.empty()) base = pieces[0] == "fx" && pieces.size() > 1 ? pieces[1] : pieces[0];
    // The base is made unique among the patch's node ids.
    return uniqueID(base, nodeIDs(patch));
}


// Nothing is changed here: the edit carries the new patch, the new link's id and an action name,
// and commitEdit applies it.
PatchEdit connectEdit(const Patch& patch, std::string_view fromNode, std::string_view fromPort,
                      std::string_view toNode, std::string_view toPort) {
    const ModuleCatalog& catalog = ModuleCatalog::shared();
    // The port checks come first, so an invalid pair is refused before the duplicate test.
    if (std::optional<PatchOperationError> refusal = checkLinkPorts(fromNode, fromPort, toNode, toPort, patch, catalog))
        throw *refusal;
    const Patch::Link::Endpoint from{std::string(fromNode), std::string(fromPort)};
    const Patch::Link::Endpoint to{std::string(toNode), std::string(toPort)};
    // A duplicate is any link with the same two endpoints, whatever its id; the refusal names that
    // link's id.
    const auto same = std::ranges::find_if(patch.links, [&](const Patch::Link& link) {
        return link.from == from && link.to == to;
    });
    if (same != patch.links.end())
        throw PatchOperationError(from.node + "." + from.port + " is already linked to " + to.node + "." + to.port +
                                      " (link " + same->id + ").",
                                  moduleTitle(patch, fromNode) + " " + from.port + " is already wired to " +
                                      moduleTitle(patch, toNode) + " " + to.port + ".");
    // The edit is built on a copy. The new id is drawn from the unedited patch, whose links are
    // the same as the copy's before the push.
    Patch edited = patch;
    std::string id = newLinkID(patch);
    edited.links.push_back({id, from, to});
    // Connecting adds no node, so the titles are read from the original patch.
    return {std::move(edited), std::move(id),
            "Connect " + moduleTitle(patch, fromNode) + " to " + moduleTitle(patch, toNode)};
}

PatchEdit disconnectEdit(const Patch& patch, std::string_view linkID) {
    // Disconnecting removes only the link and leaves every node in place.
    const auto found = std::ranges::find(patch.links, linkID, &Patch::Link::id);
    if (found == patch.links.end()) {
        std::string list;
        // The refusal lists every link's summary, separated by commas; with no links the list is
        // empty.
        for (const Patch::Link& link : patch.links) list += (list.empty() ? "" : ", ") + linkSummary(link);
        throw PatchOperationError("There is no link “" + std::string(linkID) + "”. Links: " + list + ".");
    }
    // The titles come from the found link's two ends in the unedited patch.
    const std::string action = "Disconnect " + moduleTitle(patch, found->from.node) + " from " + moduleTitle(patch, found->to.node);
    Patch edited = patch;
    // Every link with that id is removed. The edit carries no id, so disconnect returns nothing.
    std::erase_if(edited.links, [&](const Patch::Link& link) { return link.id == linkID; });
    return {std::move(edited), {}, action};
}

// Replaces a link, together with its stereo twin when there is one, by two links through a new
// module. The new module is placed in the rack at the destination's position.
PatchEdit insertModuleEdit(const Patch& patch, std::string_view type, std::string_view linkID) {
    const ModuleCatalog& catalog = ModuleCatalog::shared();
    const ModuleCatalog::Module* entry = catalog.module(type);
    if (entry == nullptr) throw unknownModuleTypeError(type, catalog);
    // Single-instance types are refused, because an insertion always adds a node.
    if (isSingleInstanceType(type)) throw PatchOperationError("A patch has only one " + entry->title + ".");
    const auto found = std::ranges::find(patch.links, linkID, &Patch::Link::id);
    if (found == patch.links.end()) throw PatchOperationError("There is no link “" + std::string(linkID) + "”.");

    std::vector<Patch::Link> taken{*found};
    const std::optional<std::string_view> fromPartner = stereoPartner(found->from.port);
    // When both ports have the same stereo partner, a link between the same two nodes on that
    // partner port, if there is one, also goes through the module.
    if (fromPartner && fromPartner == stereoPartner(found->to.port)) {
        const auto twin = std::ranges::find_if(patch.links, [&](const Patch::Link& link) {
            return link.from.node == found->from.node && link.from.port == *fromPartner &&
                   link.to.node == found->to.node && link.to.port == *fromPartner;
        });
        if (twin != patch.links.end()) taken.push_back(*twin);
    }

    // The id is drawn before the node exists, from the unedited patch.
    const std::string id = newModuleID(patch, type);
    const Patch::Node* destination = topLevelNode(patch, found->to.node);
    // The new node takes the destination's order, or 0 when the destination is not top-level.
    // Every node at that order or later moves up by one: with orders 0, 1, 2 and the destination
    // at 1, they become 0, 2, 3 and the new node sits at 1.
    const std::int64_t order = destination == nullptr ? 0 : destination->rack.order;
    Patch edited = patch;
    for (Patch::Node& node : edited.nodes)
        if (node.rack.order >= order) ++node.rack.order;
    Patch::Node made;
    made.id = id;
    made.type = std::string(type);
    made.rack.order = order;
    edited.nodes.push_back(std::move(made));
    // The taken links are removed by id before any new link id is drawn.
    std::erase_if(edited.links, [&](const Patch::Link& link) {
        return std::ranges::any_of(taken, [&](const Patch::Link& t) { return t.id == link.id; });
    });
    // The ids left after the removal are gathered once and passed to each nextFreeLinkID call
    // below.
    std::set<std::string, std::less<>> takenIDs;
    for (const Patch::Link& link : edited.links) takenIDs.emplace(link.id);
    for (const Patch::Link& link : taken) {
        // Ports are chosen against the unedited patch. A misfit throws, so no partial edit is
        // returned.
        const auto [input, output] = insertPorts(*entry, link, patch, catalog);
        std::string into = nextFreeLinkID(edited, takenIDs);
        // Each taken link becomes two links: from its source to the module's input, and from the
        // module's output to its destination.
        edited.links.push_back({std::move(into), link.from, {id, input}});
        std::string outOf = nextFreeLinkID(edited, takenIDs);
        edited.links.push_back({std::move(outOf), {id, output}, link.to});
    }
    // The edit's id is the new module's, and insertModule returns it.
    return {std::move(edited), id, "Insert " + entry->title};
}

// These SynthModel methods apply the free functions to the model's current patch.
std::string SynthModel::moduleTitle(std::string_view id) const {
    return vl::moduleTitle(*patch_, id);
}

SynthModel::NodeAndModule SynthModel::nodeAndModule(std::string_view id) const {
    return nodeAndModuleOf(*patch_, id);
}

std::string SynthModel::newLinkID() const {
    return vl::newLinkID(*patch_);
}

std::string SynthModel::newModuleID(std::string_view type) const {
    return vl::newModuleID(*patch_, type);
}

std::string SynthModel::uniqueNodeID(std::string_view base) const {
    return uniqueID(base, nodeIDs(*patch_));
}

std::string SynthModel::commitEdit(PatchEdit edit) {
    // commitChecked gets the edited patch and its action name; only the id goes back to the
    // caller.
    commitChecked(std::move(edit.patch), edit.actionName);
    return std::move(edit.id);
}

std::string SynthModel::connect(std::string_view fromNode, std::string_view fromPort, std::string_view toNode,
                                std::string_view toPort) {
    return commitEdit(connectEdit(*patch_, fromNode, fromPort, toNode, toPort));
}

void SynthModel::disconnect(std::string_view linkID) {
    commitEdit(disconnectEdit(*patch_, linkID));
}

std::string SynthModel::insertModule(std::string_view type, std::string_view linkID) {
    return commitEdit(insertModuleEdit(*patch_, type, linkID));
}

} // namespace vl
