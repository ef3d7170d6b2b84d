// Plug-in modules in the open sound: the picker's request, an instrument added beside the voices or
// an effect at the end of the effect chain, an effect put into a link, and a module given its
// component. Each change is one validated undo step.
#include "app/model/PatchEditing.h"
#include "app/model/SynthModel.h"

#include <QString>
#include <algorithm>

namespace vl {
namespace {

// Returns the first node of that type in node order, or nullptr when there is none. The callers
// below dereference the master's result directly, so the sound must have a master module.
const Patch::Node* firstOfType(const Patch& patch, std::string_view type) {
    const auto found = std::ranges::find(patch.nodes, type, &Patch::Node::type);
    return found == patch.nodes.end() ? nullptr : &*found;
}


// The module takes the plug-in's name and record; its id, type and rack order come from the
// caller.
Patch::Node pluginNode(std::string id, std::string_view type, std::int64_t order, const Patch::Plugin& plugin) {
    Patch::Node node;
    node.id = std::move(id);
    node.type = std::string(type);
    node.rack.order = order;
    node.setName(plugin.name);
    node.setPlugin(plugin);
    return node;
}

// An effect's module goes last in the chain: it takes the master's place in the rack, what came into
// the master's left and right goes into it, and it feeds the master.
PatchEdit addEffectPluginEdit(const Patch& patch, const Patch::Plugin& plugin) {
    Patch edited = patch;
    restoreEffectChain(edited);
    std::set<std::string, std::less<>> taken = linkIDs(edited);
    const std::string master = firstOfType(edited, moduleTypes::master)->id.str();
    const std::int64_t order = firstOfType(edited, moduleTypes::master)->rack.order;
    const std::string id = uniqueID(effectPluginIDBase(plugin.name), nodeIDs(edited));
    // Every node at or after the master's order moves up by one, so the effect takes the master's
    // old order. With the master at 5 and a node at 6, that node goes to 7, the master to 6 and
    // the effect gets 5.
    for (Patch::Node& node : edited.nodes)
        if (node.rack.order >= order) ++node.rack.order;
    edited.nodes.push_back(pluginNode(id, HostedType::effect, order, plugin));
    // For each side, every link into the master is moved to the effect, keeping its source under a
    // new ID, and one link from the effect feeds the master. For example, voices.left→master.left
    // becomes voices.left→fx.left plus fx.left→master.left. A side that fed nothing into the
    // master still gets the effect's outgoing link.
    for (const std::string port : {"left", "right"}) {
        std::vector<Patch::Link> removed;
        std::erase_if(edited.links, [&](const Patch::Link& link) {
            if (link.to.node != master || link.to.port != port) return false;
            removed.push_back(link);
            return true;
        });
        for (const Patch::Link& link : removed) {
            std::string into = nextFreeLinkID(edited, taken);
            edited.links.push_back({std::move(into), link.from, {id, port}});
        }
        std::string out = nextFreeLinkID(edited, taken);
        edited.links.push_back({std::move(out), {id, port}, {master, port}});
    }
    return {std::move(edited), id, "Add " + plugin.name};
}

} // namespace

// Lower-cases the name and keeps its first 16 letters and digits. No such characters gives "fx",
// and a base that begins with a digit gets an "fx" prefix. "My Reverb 2!" gives "myreverb2", and
// "4-Band EQ" gives "fx4bandeq".
std::string effectPluginIDBase(std::string_view name) {
    const QList<uint> characters = QString::fromUtf8(name.data(), qsizetype(name.size())).toLower().toUcs4();
    QList<uint> kept;
    for (const uint character : characters) {
        if (kept.size() == 16) break;
        if (QChar::isLetterOrNumber(char32_t(character))) kept.push_back(character);
    }
    if (kept.isEmpty()) return "fx";
    const std::string base = QString::fromUcs4(reinterpret_cast<const char32_t*>(kept.data()), kept.size()).toStdString();
    return QChar::isNumber(char32_t(kept.front())) ? "fx" + base : base;
}

PatchEdit addPluginModuleEdit(const Patch& patch, const Patch::Plugin& plugin) {
    if (plugin.nodeType() == HostedType::effect) return addEffectPluginEdit(patch, plugin);
    Patch edited = patch;
    restoreEffectChain(edited);
    std::set<std::string, std::less<>> taken = linkIDs(edited);
    // An instrument's module gets an id based on "plugin" and goes after every module in the rack.
    const std::string id = uniqueID("plugin", nodeIDs(edited));
    edited.nodes.push_back(pluginNode(id, HostedType::instrument, highestOrder(edited) + 1, plugin));
    // When the sound has a track-notes module, the first one feeds the plug-in's notes input.
    if (const Patch::Node* notes = firstOfType(edited, moduleTypes::trackNotes)) {
        const std::string from = notes->id.str();
        std::string link = nextFreeLinkID(edited, taken);
        edited.links.push_back({std::move(link), {from, "notes"}, {id, "notes"}});
    }
    const Patch::Node* voices = firstOfType(edited, moduleTypes::voices);
    const std::string voicesID = voices != nullptr ? voices->id.str() : std::string();
    const std::string masterID = firstOfType(edited, moduleTypes::master)->id.str();
    // The plug-in sounds beside the voices, into whatever they feed.
    for (const std::string port : {"left", "right"}) {
        std::vector<Patch::Link::Endpoint> destinations;
        for (const Patch::Link& link : edited.links)
            if (link.from.node == voicesID && link.from.port == port) destinations.push_back(link.to);
        if (destinations.empty()) destinations.push_back({masterID, port});
        for (Patch::Link::Endpoint& destination : destinations) {
            std::string link = nextFreeLinkID(edited, taken);
            edited.links.push_back({std::move(link), {id, port}, std::move(destination)});
        }
    }
    return {std::move(edited), id, "Add " + plugin.name};
}

// Throws unless the path names an instrument or effect module and the plug-in's kind matches that
// module's kind.
PatchEdit choosePluginEdit(const Patch& patch, const Patch::Plugin& plugin, std::string_view path) {
    const Patch::Node* node = patch.node(path);
    if (node == nullptr || (node->type != HostedType::instrument && node->type != HostedType::effect))
        throw PatchOperationError("“" + std::string(path) + "” is not a Plugin module.");
    if (plugin.nodeType() != node->type)
        throw PatchOperationError(node->type == HostedType::effect
                                      ? "An Effect plugin module runs an effect, not an instrument."
                                      : "A Plugin module plays an instrument, not an effect.");
    Patch edited = patch;
    // Links to the old record's knob keys are removed before the new record is set, so no link is
    // left pointing at a knob that the new record may not have.
    if (node->plugin() && node->plugin()->knobs)
        for (const Patch::Plugin::Knob& knob : *node->plugin()->knobs) edited.removeLinks(path, knob.param);
    edited.updateNode(path, [&](Patch::Node& chosen) {
        chosen.setPlugin(plugin);
        chosen.setName(plugin.name);
    });
    return {std::move(edited), std::string(path), "Choose " + plugin.name};
}

// ---- The model's operations ---------------------------------------------------------------------

void SynthModel::requestPluginPicker(PluginKind kind, std::optional<std::string_view> linkID) {
    // For an instrument the link ID is ignored. An effect with a link goes into that link; without
    // one, it is added at the end of the chain.
    if (kind == PluginKind::instrument)
        setPluginPicker(PluginPickerRequest::add());
    else if (linkID)
        setPluginPicker(PluginPickerRequest::insertEffect(std::string(*linkID)));
    else
        setPluginPicker(PluginPickerRequest::addEffect());
}

std::string SynthModel::addPluginModule(const Patch::Plugin& plugin) {
    return commitEdit(addPluginModuleEdit(*patch_, plugin));
}

std::string SynthModel::insertEffectPlugin(const Patch::Plugin& plugin, std::string_view linkID) {
    // Inside a running request (the assistant's) the whole request is the one step already.
    const bool ownRequest = !requestStart_;
    // Inserting the module and choosing its plug-in are two commits; a request of its own makes
    // them undo as one step.
    if (ownRequest) beginRequest("Add " + plugin.name);
    std::string id;
    try {
        id = insertModule(HostedType::effect, linkID);
        choosePlugin(plugin, id);
    } catch (...) {
        // On failure the request is still ended, so later edits are not held inside it, and the
        // error goes on to the caller.
        if (ownRequest) endRequest();
        throw;
    }
    if (ownRequest) endRequest();
    return id;
}

void SynthModel::choosePlugin(const Patch::Plugin& plugin, std::string_view path) {
    commitEdit(choosePluginEdit(*patch_, plugin, path));
}

} // namespace vl
