// Adding, removing, duplicating and replacing modules of the open sound, keeping what every sound
// needs: one output, the track's notes, and the effect chain from the summed voices to the master.
#include "app/model/PatchEditing.h"
#include "app/model/RefusalMessages.h"
#include "app/model/SynthModel.h"
#include "platform/foundation/TextUtilities.h"

#include <QString>
#include <algorithm>

namespace vl {
namespace {

using Section = ModuleCatalog::Module::Section;

// Voices and master form the fixed chain that carries the summed voices out. Both are global
// modules, yet neither counts as an effect.
bool isChainType(std::string_view type) {
    return type == moduleTypes::voices || type == moduleTypes::master;
}

// An effect runs once for all voices: a global module other than the summed voices and the master.
bool isEffect(const ModuleCatalog::Module& entry) {
    return entry.section == Section::global && !isChainType(entry.type);
}

// Looks up a port by name in a catalog port list.
bool hasPort(const std::vector<ModuleCatalog::Port>& ports, std::string_view name) {
    return std::ranges::find(ports, name, &ModuleCatalog::Port::name) != ports.end();
}

bool hasType(const Patch& patch, std::string_view type) {
    return std::ranges::find(patch.nodes, type, &Patch::Node::type) != patch.nodes.end();
}

} // namespace

// Returns -1 for a patch with no nodes, so highest + 1 gives the first module order 0.
std::int64_t highestOrder(const Patch& patch) {
    std::int64_t highest = -1;
    for (const Patch::Node& node : patch.nodes) highest = std::max(highest, node.rack.order);
    return highest;
}

// The transparent comparator lets callers look up string_view ids without building strings.
std::set<std::string, std::less<>> linkIDs(const Patch& patch) {
    std::set<std::string, std::less<>> ids;
    for (const Patch::Link& link : patch.links) ids.emplace(link.id);
    return ids;
}

std::set<std::string, std::less<>> nodeIDs(const Patch& patch) {
    std::set<std::string, std::less<>> ids;
    for (const Patch::Node& node : patch.nodes) ids.insert(node.id.str());
    return ids;
}

// Does nothing while any master exists, even if voices are missing. Otherwise it reuses the
// existing voices node or adds one, then adds a master. New nodes are ordered after every module:
// with a highest order of 4, voices gets 5 and master gets 6. Master gets 6 even when the kept
// voices node keeps its own order.
void restoreEffectChain(Patch& patch) {
    const auto has = [&](std::string_view type) { return std::ranges::find(patch.nodes, type, &Patch::Node::type); };
    if (has(moduleTypes::master) != patch.nodes.end()) return;
    const std::int64_t order = highestOrder(patch);
    std::set<std::string, std::less<>> ids = nodeIDs(patch);
    // The summed voices appear once in a sound: a sound that kept them gets only its master back.
    Patch::Node voices;
    if (const auto kept = has(moduleTypes::voices); kept != patch.nodes.end()) {
        voices = *kept;
    } else {
        voices.id = uniqueID("voices", ids);
        voices.type = std::string(moduleTypes::voices);
        voices.rack.order = order + 1;
        // Adding the voices id to ids keeps the master's uniqueID call from being made against a
        // set that lacks it.
        ids.insert(voices.id.str());
        patch.nodes.push_back(voices);
    }
    Patch::Node master;
    master.id = uniqueID("master", ids);
    master.type = std::string(moduleTypes::master);
    master.rack.order = order + 2;
    patch.nodes.push_back(master);
    std::set<std::string, std::less<>> taken = linkIDs(patch);
    // Adds two links, left to left and right to right, from voices to the new master.
    for (const std::string port : {"left", "right"}) {
        std::string id = nextFreeLinkID(patch, taken);
        patch.links.push_back({std::move(id), {voices.id, port}, {master.id, port}});
    }
}

namespace {

// Puts the new stereo effect last in the chain: what came into the master's left and right now goes
// into the effect, and the effect feeds the master.
void wireBeforeMaster(Patch& patch, const std::string& effect) {
    // Leaves the links alone when there is no master or nothing enters the master's left or right.
    // In that case the effect is added without any wires.
    const auto master = std::ranges::find(patch.nodes, moduleTypes::master, &Patch::Node::type);
    if (master == patch.nodes.end()) return;
    const std::string masterID = master->id.str();
    // The incoming links are copied before the erase below removes them from patch.links.
    std::vector<Patch::Link> incoming;
    for (const Patch::Link& link : patch.links)
        if (link.to.node == masterID && (link.to.port == "left" || link.to.port == "right")) incoming.push_back(link);
    if (incoming.empty()) return;
    // taken is gathered while the old master links are still present, so it holds their ids as
    // well.
    std::set<std::string, std::less<>> taken = linkIDs(patch);
    std::erase_if(patch.links, [&](const Patch::Link& link) {
        return link.to.node == masterID && (link.to.port == "left" || link.to.port == "right");
    });
    // A set of port names, so that each master port gets one link from the effect. Two sources
    // that both fed master.left each feed effect.left, and effect.left then feeds master.left
    // once.
    std::set<std::string> ports;
    for (const Patch::Link& link : incoming) {
        std::string id = nextFreeLinkID(patch, taken);
        patch.links.push_back({std::move(id), link.from, {effect, link.to.port}});
        ports.emplace(link.to.port);
    }
    for (const std::string& port : ports) {
        std::string id = nextFreeLinkID(patch, taken);
        patch.links.push_back({std::move(id), {effect, port}, {masterID, port}});
    }
}

// The id base of a copy of a module of your own: its name in lower case, letters and numbers only.
std::string idBaseFromName(const std::optional<std::string>& name) {
    // Example: "My Pad 2!" gives "mypad2". A missing name, or one with no letters or digits, gives
    // "module".
    if (!name) return "module";
    QString base;
    for (const QChar c : QString::fromStdString(*name).toLower())
        if (c.isLetterOrNumber()) base += c;
    return base.isEmpty() ? std::string("module") : base.toStdString();
}

} // namespace

// Every check runs before the patch is copied, so a refusal throws and leaves the given patch
// untouched. The result is the edited copy, the new id and the title of the edit.
PatchEdit addModuleEdit(const Patch& patch, std::string_view type, std::optional<std::string_view> wantedID,
                        const std::vector<std::pair<std::string, float>>& settings, bool wire) {
    const ModuleCatalog& catalog = ModuleCatalog::shared();
    const ModuleCatalog::Module* entry = catalog.module(type);
    if (entry == nullptr) throw unknownModuleTypeError(type, catalog);
    // Output and Track notes may each appear only once; a second one is refused.
    if (type == moduleTypes::output && hasType(patch, moduleTypes::output))
        throw PatchOperationError("The patch already has its one out@1 module.", "The patch already has its Output.");
    if (type == moduleTypes::trackNotes) {
        const auto notes = std::ranges::find(patch.nodes, moduleTypes::trackNotes, &Patch::Node::type);
        if (notes != patch.nodes.end())
            throw PatchOperationError("The patch already has its Track notes module (id “" + notes->id +
                                          "”): wire its notes output instead.",
                                      "The patch already has its Track notes.");
    }
    std::string id;
    // A wanted id is trimmed first. If it is absent or only spaces and tabs, a generated id is
    // used instead.
    const std::string_view given = wantedID ? trimSpacesAndTabs(*wantedID) : std::string_view();
    if (!given.empty()) {
        if (!isAllowedModuleID(given))
            throw PatchOperationError("Module ids may only use letters, digits, “_” and “-”.");
        if (topLevelNode(patch, given) != nullptr)
            throw PatchOperationError("A module called “" + std::string(given) + "” already exists. Pick another id.");
        id = std::string(given);
    } else {
        id = newModuleID(patch, type);
    }
    // Each setting must name a parameter of the new module's type and pass parameterValueError. A
    // single bad setting refuses the whole add.
    for (const auto& [name, value] : settings) {
        const ModuleCatalog::Param* param = entry->param(name);
        if (param == nullptr) throw missingParameterError(name, id, *entry);
        if (std::optional<PatchOperationError> refusal = parameterValueError(*param, id, value)) throw *refusal;
    }

    Patch edited = patch;
    const std::int64_t highest = highestOrder(edited);
    Patch::Node made;
    made.id = id;
    made.type = std::string(type);
    for (const auto& [name, value] : settings) made.params[name] = value;
    made.rack.order = highest + 1;
    // Keeps the output last in the order. The new module takes the output's old place, and the
    // output moves past every module. Example: orders 0, 1, 2 with the output at 2 give the new
    // module 2 and the output 3.
    const auto output = std::ranges::find(edited.nodes, moduleTypes::output, &Patch::Node::type);
    if (output != edited.nodes.end()) {
        made.rack.order = output->rack.order;
        output->rack.order = highest + 1;
    }
    edited.nodes.push_back(std::move(made));
    const bool effect = isEffect(*entry);
    // A global LFO always brings the chain back, and an effect does so only when wire is set. This
    // runs before wireBeforeMaster, which needs a master.
    if (type == Patch::globalLFOType || (wire && effect)) restoreEffectChain(edited);
    // Only an effect with left and right both in and out is spliced in before the master. Any
    // other effect is added unwired.
    if (wire && effect && hasPort(entry->inputs, "left") && hasPort(entry->inputs, "right") &&
        hasPort(entry->outputs, "left") && hasPort(entry->outputs, "right"))
        wireBeforeMaster(edited, id);
    return {std::move(edited), id, "Add " + entry->title};
}

// Track notes are never removed. Removing voices or master removes every voices and master node,
// and this is refused while any other global module of a known type remains.
PatchEdit removeModuleEdit(const Patch& patch, std::string_view id) {
    const ModuleCatalog& catalog = ModuleCatalog::shared();
    const Patch::Node* node = topLevelNode(patch, id);
    if (node == nullptr) throw missingModuleError(id, patch);
    const std::optional<ModuleCatalog::Module> entry = catalog.moduleForNode(*node);
    if (!entry) throw unknownModuleTypeError(node->type, catalog);
    const std::string type = node->type.str();
    if (type == moduleTypes::trackNotes)
        throw PatchOperationError("Track notes stay: remove the wire from its notes output to stop a module getting "
                                  "the track's notes.",
                                  "Track notes stay in the patch. To stop a module getting the track's notes, take "
                                  "out its wire.");
    std::set<std::string, std::less<>> removed{std::string(id)};
    if (isChainType(type)) {
        for (const Patch::Node& node : patch.nodes) {
            if (node.id == id || isChainType(node.type)) continue;
            const ModuleCatalog::Module* other = catalog.module(node.type);
            if (other != nullptr && other->section == Section::global)
                throw PatchOperationError(std::string(id) + " carries the sound through the effects: remove the "
                                                            "effects first.",
                                          entry->title + " carries the sound through the effects: remove the "
                                                               "effects first. Adding an effect brings Voices and "
                                                               "Master back.");
        }
        // When a chain module is removed, the removal set changes from the given id to every
        // voices and master node.
        removed.clear();
        for (const Patch::Node& node : patch.nodes)
            if (isChainType(node.type)) removed.insert(node.id.str());
    }

    Patch edited = patch;
    std::erase_if(edited.nodes, [&](const Patch::Node& node) { return removed.contains(node.id); });
    std::erase_if(edited.links, [&](const Patch::Link& link) {
        return removed.contains(link.from.node) || removed.contains(link.to.node);
    });
    // What came into the module is linked to what it fed, port pair by port pair.
    const std::string base = newLinkID(patch);
    static constexpr std::pair<std::string_view, std::string_view> bridges[] = {
        {"in", "out"}, {"left", "left"}, {"right", "right"}};
    for (const auto& [input, output] : bridges) {
        for (const Patch::Link& in : patch.links) {
            if (in.to.node != id || in.to.port != input || in.from.node == id) continue;
            for (const Patch::Link& out : patch.links) {
                if (out.from.node != id || out.from.port != output || out.to.node == id) continue;
                const bool linked = std::ranges::any_of(edited.links, [&](const Patch::Link& link) {
                    return link.from == in.from && link.to == out.to;
                });
                if (linked) continue;
                std::string bridge = base;
                while (std::ranges::find(edited.links, bridge, &Patch::Link::id) != edited.links.end()) bridge += "x";
                edited.links.push_back({std::move(bridge), in.from, out.to});
            }
        }
    }
    return {std::move(edited), {}, "Remove " + entry->title};
}

PatchEdit duplicateModuleEdit(const Patch& patch, std::string_view id) {
    const Patch::Node* node = topLevelNode(patch, id);
    if (node == nullptr) throw missingModuleError(id, patch);
    const std::optional<ModuleCatalog::Module> entry = ModuleCatalog::shared().moduleForNode(*node);
    if (!entry) throw unknownModuleTypeError(node->type, ModuleCatalog::shared());
    // Single-instance modules are never copied.
    if (isSingleInstanceType(node->type)) throw PatchOperationError("A patch has only one " + entry->title + ".");

    std::string copyID;
    // A module of your own gets a copy id based on its name, made unique against every top-level
    // id. Any other module gets the usual generated id.
    if (node->type == Patch::groupType) {
        std::set<std::string, std::less<>> taken;
        for (const Patch::Node& each : patch.nodes) taken.insert(each.id.str());
        copyID = uniqueID(idBaseFromName(node->name()), taken);
    } else {
        copyID = newModuleID(patch, node->type);
    }
    Patch::Node copy = *node;
    copy.id = copyID;
    // Places the copy just after the original and moves every later module down one. Example:
    // original at 2 and others at 3 and 4 give a copy at 3 and the others at 4 and 5.
    copy.rack.order = node->rack.order + 1;
    Patch edited = patch;
    for (Patch::Node& each : edited.nodes)
        if (each.rack.order > node->rack.order) ++each.rack.order;
    edited.nodes.push_back(std::move(copy));
    return {std::move(edited), std::move(copyID), "Duplicate " + entry->title};
}

PatchEdit replaceModuleEdit(const Patch& patch, std::string_view id, std::string_view type) {
    const ModuleCatalog& catalog = ModuleCatalog::shared();
    const Patch::Node* node = topLevelNode(patch, id);
    if (node == nullptr) throw missingModuleError(id, patch);
    const std::optional<ModuleCatalog::Module> old = catalog.moduleForNode(*node);
    if (!old) throw unknownModuleTypeError(node->type, catalog);
    const ModuleCatalog::Module* entry = catalog.module(type);
    if (entry == nullptr) throw unknownModuleTypeError(type, catalog);
    // Refused when either the old type or the new one is single-instance, and for modules of your
    // own.
    if (isSingleInstanceType(node->type) || isSingleInstanceType(type))
        throw PatchOperationError(old->title + " can't be swapped for another module.");
    if (node->type == Patch::groupType)
        throw PatchOperationError(old->title + " is a module of your own: open it to change what's inside.");

    Patch edited = patch;
    const auto swapped = std::ranges::find(edited.nodes, id, &Patch::Node::id);
    if (swapped == edited.nodes.end()) throw missingModuleError(id, patch);
    swapped->type = std::string(type);
    // Keeps only parameters whose names the new type also has, clamped to that type's range.
    // Example: 1.5 on a 0–1 parameter becomes 1. All other parameters are dropped.
    ParamMap kept;
    for (const auto& [name, value] : swapped->params) {
        const ModuleCatalog::Param* param = entry->param(name);
        if (param == nullptr) continue;
        float moved = value;
        if (moved < param->min) moved = param->min;
        if (moved > param->max) moved = param->max;
        kept.emplace(name, moved);
    }
    swapped->params = std::move(kept);
    // Removes links that reach input or output ports the new type lacks. Links on ports it shares
    // keep their names.
    std::erase_if(edited.links, [&](const Patch::Link& link) {
        return (link.to.node == id && !hasPort(entry->inputs, link.to.port)) ||
               (link.from.node == id && !hasPort(entry->outputs, link.from.port));
    });
    return {std::move(edited), {}, "Replace " + old->title + " with " + entry->title};
}

// Each model operation builds the edit from the open sound and then commits it. When the builder
// throws, commitEdit is never reached and the sound stays as it was.
std::string SynthModel::duplicateModule(std::string_view id) {
    return commitEdit(duplicateModuleEdit(*patch_, id));
}

void SynthModel::replaceModule(std::string_view id, std::string_view type) {
    commitEdit(replaceModuleEdit(*patch_, id, type));
}

std::string SynthModel::addModule(std::string_view type, std::optional<std::string_view> id,
                                  const std::vector<std::pair<std::string, float>>& settings, bool wire) {
    return commitEdit(addModuleEdit(*patch_, type, id, settings, wire));
}

void SynthModel::removeModule(std::string_view id) {
    commitEdit(removeModuleEdit(*patch_, id));
}

} // namespace vl
