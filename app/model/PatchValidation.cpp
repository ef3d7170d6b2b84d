/*
 * Checks a patch before it becomes the sound. validatePatch runs the face-picture check and the
 * link limit on the patch as given, then the node, link, output and macro checks on its
 * flattening, and last a trial load, returning the first refusal. Entries caches catalogue entries
 * and link-drivable settings, and NodeIndex maps ids to top-level nodes, so checking many links
 * does not rescan the catalogue or the node list. Both keep pointers and string views into the
 * patch they were built over, so that patch must outlive them and stay unchanged. checkLink holds
 * the port rules that checkLinks and both checkLinkPorts share.
 */
#include "app/model/PatchValidation.h"

#include "SynthEngine/bridge/HostedInstrument.h"
#include "SynthEngine/bridge/SynthEngine.h"
#include "SynthEngine/faces/FacePictures.h"
#include "SynthEngine/patch/NodePathIndex.h"
#include "SynthEngine/patch/PatchError.h"
#include "app/model/RefusalMessages.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <set>
#include <string>
#include <unordered_map>
#include <unordered_set>

namespace vl {

namespace {

namespace text = refusalText;
using Module = ModuleCatalog::Module;

std::string endpoint(std::string_view node, std::string_view port) {
    return std::string(node) + "." + std::string(port);
}

// The catalogue entries of the nodes of one patch. A plain type is the catalogue's own entry; a
// module of your own and its port members get one made from their inside, once per node.
class Entries {
public:
    explicit Entries(const ModuleCatalog& catalog) : catalog_(catalog) {}

    // Plain types come straight from the catalogue. A module of your own or a port member needs an
    // entry built from the node, cached by the node's address so it is built once per Entries. A
    // failed build is cached as empty and keeps returning null, and the nodes must not move while
    // the cache lives.
    const Module* of(const Patch::Node& node) {
        if (node.type != Patch::groupType && node.type != Patch::groupInputType &&
            node.type != Patch::groupOutputType)
            return catalog_.module(node.type);
        auto [made, inserted] = made_.try_emplace(&node);
        if (inserted) made->second = catalog_.moduleForNode(node);
        return made->second ? &*made->second : nullptr;
    }

    // The first setting at this port of the node that a link may drive (ModuleCatalog::wireSettings),
    // or none, found in one step: a plug-in's knobs are read once per node and a type's settings once
    // per type, so that many links into a plug-in of many knobs cost no more each than into a few.
    const ModuleCatalog::Setting* wireSetting(const Patch::Node& node, std::string_view port) {
        const bool hosted = HostedInstrument::isHostedType(node.type);
        // A hosted plug-in's knobs belong to its own instance, so its settings are cached by node
        // id. Every other type shares one cache per type. The keys are views of the node's own
        // strings.
        const auto [made, inserted] = hosted ? wireByNode_.try_emplace(node.id) : wireByType_.try_emplace(node.type);
        WireSettings& settings = made->second;
        if (inserted) {
            settings.list = catalog_.wireSettings(node);
            // try_emplace keeps the first index when two settings share a port, which is what
            // makes the lookup give the first setting. list is not grown after this loop, so the
            // port views kept in byPort stay pointing into it.
            for (std::size_t i = 0; i < settings.list.size(); ++i) settings.byPort.try_emplace(settings.list[i].port, i);
        }
        const auto found = settings.byPort.find(port);
        return found == settings.byPort.end() ? nullptr : &settings.list[found->second];
    }

private:
    struct WireSettings {
        std::vector<ModuleCatalog::Setting> list;
        std::unordered_map<std::string_view, std::size_t> byPort; // the first of each port, into list
    };

    const ModuleCatalog& catalog_;
    std::map<const Patch::Node*, std::optional<Module>> made_;
    std::unordered_map<std::string_view, WireSettings> wireByNode_; // hosted nodes, by their id
    std::unordered_map<std::string_view, WireSettings> wireByType_;
};

// The first top-level node with an id, found in one step.
class NodeIndex {
public:
    explicit NodeIndex(const Patch& patch) {
        index_.reserve(patch.nodes.size());
        // A repeated id keeps its first node, matching topLevelNode. The repeat itself is refused
        // earlier by checkNodes.
        for (const Patch::Node& node : patch.nodes) index_.try_emplace(node.id, &node);
    }
    const Patch::Node* find(std::string_view id) const {
        const auto found = index_.find(id);
        return found == index_.end() ? nullptr : found->second;
    }

private:
    std::unordered_map<std::string_view, const Patch::Node*> index_;
};

// The word people read for what a port carries.
std::string_view kindWord(std::string_view portType) {
    // Any port type other than signal and value reads as notes, an unknown one included.
    if (portType == "signal") return "sound or control";
    if (portType == "value") return "values";
    return "notes";
}

std::optional<PatchOperationError> checkLink(std::string_view fromNode, std::string_view fromPort,
                                             std::string_view toNode, std::string_view toPort,
                                             const Patch::Node* from, const Patch::Node* to,
                                             const Patch& patch, const ModuleCatalog& catalog,
                                             Entries& entries) {
    // Refusals come in a fixed order: a missing sender, a missing receiver, an unknown sender
    // type, an unknown receiver type, then the port checks.
    if (from == nullptr) return missingModuleError(fromNode, patch);
    if (to == nullptr) return missingModuleError(toNode, patch);
    const Module* sender = entries.of(*from);
    if (sender == nullptr) return unknownModuleTypeError(from->type, catalog);
    const Module* receiver = entries.of(*to);
    if (receiver == nullptr) return unknownModuleTypeError(to->type, catalog);

    const auto output = std::find_if(sender->outputs.begin(), sender->outputs.end(),
                                     [&](const ModuleCatalog::Port& port) { return port.name == fromPort; });
    if (output == sender->outputs.end())
        return PatchOperationError(inQuotes(fromPort) + " is not an output of " + std::string(fromNode) +
                                   " (" + from->type + "). Outputs: " + portList(sender->outputs) + ".");

    // A port may be a drivable setting, an input, or both, and the link passes the name check if
    // either matches. With only a setting, the receiving type is taken as "signal", so only a
    // signal output can drive a setting.
    const ModuleCatalog::Setting* setting = entries.wireSetting(*to, toPort);
    const auto input = std::find_if(receiver->inputs.begin(), receiver->inputs.end(),
                                    [&](const ModuleCatalog::Port& port) { return port.name == toPort; });
    if (setting == nullptr && input == receiver->inputs.end())
        return PatchOperationError(inQuotes(toPort) + " is not an input of " + std::string(toNode) + " (" +
                                   to->type + "). Inputs: " + portList(receiver->inputs) + ".");
    const std::string receivingType = input != receiver->inputs.end() ? input->type : "signal";

    // Driving a setting needs a sender in the global section. A per-voice sender is refused, and
    // the second text names the setting by its catalogue title.
    if (setting != nullptr && sender->section != Module::Section::global)
        return PatchOperationError(
            endpoint(toNode, toPort) +
                " is a setting of a module played once per patch: only a once-per-patch source such as "
                "lfo.global@1 can turn it (" +
                std::string(fromNode) + " runs once per voice).",
            moduleDisplayName(toNode, patch, catalog) + "'s " + setting->title +
                " is turned by a Global LFO: an LFO in the voice runs once per note.");

    // Port types must be equal strings. A "value" output into a "signal" input is refused, with
    // the words "values" and "sound or control".
    if (output->type != receivingType)
        return PatchOperationError(
            "Can't link " + endpoint(fromNode, fromPort) + " (" + output->type + ") to " +
                endpoint(toNode, toPort) + " (" + receivingType + "): the port types differ.",
            moduleDisplayName(fromNode, patch, catalog) + " " + std::string(fromPort) + " carries " +
                std::string(kindWord(output->type)) + ", and " + moduleDisplayName(toNode, patch, catalog) +
                " " + std::string(toPort) + " takes " + std::string(kindWord(receivingType)) +
                ", so they can't be wired together.");

    // The track's notes may feed only a notes-typed input of a voice, a plug-in instrument or the
    // performer. A notes input on any other module is refused even though the types match.
    if (from->type == SynthEngine::trackNotesType) {
        const bool player = to->type == PatchRules::voiceType || to->type == PatchRules::instrumentType ||
                            to->type == PatchRules::performerType;
        if (receivingType != PatchRules::notesPortType || !player)
            return PatchOperationError(
                endpoint(fromNode, fromPort) +
                    " (the track's notes) can only go into voice@1.notes, a Plugin's notes "
                    "(au.instrument@1) or perform@1.in.",
                std::string(text::trackNotesForPeople));
    }
    return std::nullopt;
}

std::optional<PatchOperationError> checkNodes(const Patch& flat, const ModuleCatalog& catalog) {
    std::unordered_set<std::string_view> seen;
    seen.reserve(flat.nodes.size());
    for (const Patch::Node& node : flat.nodes) {
        // The first repeated id stops the check and is the one named.
        if (!seen.insert(node.id).second)
            return PatchOperationError(std::string(text::twoModulesShare) + node.id +
                                       std::string(text::closeQuote) + ".");
        const Module* entry = catalog.module(node.type);
        if (entry == nullptr) return unknownModuleTypeError(node.type, catalog);
        // A parameter name the type does not know is refused before any value is checked, and the
        // first bad value ends the check.
        for (const auto& [name, value] : node.params) {
            const ModuleCatalog::Param* param = entry->param(name);
            if (param == nullptr) return missingParameterError(name, node.id, *entry);
            if (auto refusal = parameterValueError(*param, node.id, value)) return refusal;
        }
    }
    return std::nullopt;
}

std::optional<PatchOperationError> checkLinks(const Patch& flat, const ModuleCatalog& catalog) {
    // One index and one cache serve every link, so each id is hashed once and each built entry is
    // made once for the whole patch.
    const NodeIndex nodes(flat);
    Entries entries(catalog);
    std::unordered_set<std::string_view> seen;
    seen.reserve(flat.links.size());
    for (const Patch::Link& link : flat.links) {
        // Link ids are checked for repeats before the link's own ports, so a repeated id is
        // reported even when the link is also faulty.
        if (!seen.insert(link.id).second)
            return PatchOperationError(std::string(text::twoLinksShare) + link.id +
                                       std::string(text::closeQuote) + ".");
        if (auto refusal =
                checkLink(link.from.node, link.from.port, link.to.node, link.to.port,
                          nodes.find(link.from.node), nodes.find(link.to.node), flat, catalog, entries))
            return refusal;
    }
    return std::nullopt;
}

std::optional<PatchOperationError> checkOutput(const Patch& flat) {
    std::vector<const Patch::Node*> outputs;
    for (const Patch::Node& node : flat.nodes)
        if (node.type == PatchRules::outputType) outputs.push_back(&node);
    // No out@1 and several are refused with different texts. Two give "(it has 2)".
    if (outputs.empty()) return PatchOperationError(std::string(text::noOutput));
    if (outputs.size() > 1)
        return PatchOperationError("The patch must have exactly one out@1 module (it has " +
                                   std::to_string(outputs.size()) + ").");
    const bool instrument = std::any_of(flat.nodes.begin(), flat.nodes.end(), [](const Patch::Node& node) {
        return node.type == PatchRules::instrumentType;
    });
    // When a plug-in instrument is present, out@1 need not be fed. Otherwise some link must end at
    // out@1's "in" port.
    if (instrument) return std::nullopt;
    const std::string_view out = outputs.front()->id;
    const bool fed = std::any_of(flat.links.begin(), flat.links.end(), [&](const Patch::Link& link) {
        return link.to.node == out && link.to.port == PatchRules::outputPort;
    });
    if (fed) return std::nullopt;
    const std::string input = endpoint(out, PatchRules::outputPort);
    return PatchOperationError("That would leave the patch silent: nothing would be linked into " + input +
                                   ". Connect another module to " + input + " first.",
                               std::string(text::silentForPeople));
}

std::optional<PatchOperationError> trial(const Patch& flat, const TrialLoad& load) {
    // Every std::exception from the load becomes a refusal: an engine PatchError gets the engine's
    // own wording, any other its what() text. Exceptions not derived from std::exception are not
    // caught here.
    try {
        load(flat);
    } catch (const PatchError& error) {
        return PatchOperationError(engineRefusalMessage(error));
    } catch (const std::exception& error) {
        return PatchOperationError(std::string(text::engineRefused) + error.what() + ".");
    }
    return std::nullopt;
}

} // namespace

void scratchEngineLoad(const Patch& flattened) {
    // The engine is local to the call, so it is destroyed when the call returns, whether the load
    // succeeds or throws.
    SynthEngine engine(PatchRules::trialFrames, PatchRules::trialSampleRate);
    engine.load(flattened);
}

std::optional<PatchOperationError> validatePatch(const Patch& patch, const ModuleCatalog& catalog,
                                                 const TrialLoad& trialLoad) {
    // Face pictures are checked on the top-level nodes as given, before any flattening.
    if (auto refusal = firstFacePictureProblem(patch.nodes)) return refusal;
    // Paths through modules that multiply past the most links a sound may join are counted before
    // any is made, and refused as the trial load would refuse them: flattening would stop at the
    // limit and leave links to port members that are gone, which the checks below would blame.
    // A patch without modules of your own is its own flattening: no copy is made of it, and the
    // trial load plays the flattening as it is. One with them is flattened once.
    const auto tooManyLinks = [] { return PatchOperationError(engineRefusalMessage(PatchError::tooManyLinks())); };
    std::optional<Patch> flattened;
    // flattenedUnderLinkLimit gives none when the joined links would pass the limit. A patch
    // without modules of your own compares its own link count instead, refusing at exactly
    // Patch::maxFlatLinks links as well as above.
    if (patch.usesGroups()) {
        flattened = patch.flattenedUnderLinkLimit();
        if (!flattened) return tooManyLinks();
    } else if (patch.links.size() >= Patch::maxFlatLinks) {
        return tooManyLinks();
    }
    // flat refers either to the local copy or to the caller's patch, and the local copy lives
    // until this function returns.
    const Patch& flat = flattened ? *flattened : patch;

    // Nodes are checked before links, so a repeated id or an unknown type is reported before any
    // link that touches it. The trial load runs only on a patch that every earlier check has
    // passed.
    if (auto refusal = checkNodes(flat, catalog)) return refusal;
    if (auto refusal = checkLinks(flat, catalog)) return refusal;
    if (auto refusal = checkOutput(flat)) return refusal;
    if (auto refusal = checkMacros(flat, catalog)) return refusal;
    return trial(flat, trialLoad);
}

std::optional<PatchOperationError> checkLinkPorts(std::string_view fromNode, std::string_view fromPort,
                                                  std::string_view toNode, std::string_view toPort,
                                                  const Patch& patch, const ModuleCatalog& catalog) {
    // A linear first-match search over the top level only, so an end given as a path into a module
    // of your own gets the missing-module refusal.
    const auto topLevel = [&](std::string_view id) -> const Patch::Node* {
        const auto found = std::find_if(patch.nodes.begin(), patch.nodes.end(),
                                        [&](const Patch::Node& node) { return node.id == id; });
        return found == patch.nodes.end() ? nullptr : &*found;
    };
    return checkLinkPorts(fromNode, fromPort, toNode, toPort, topLevel(fromNode), topLevel(toNode), patch, catalog);
}

std::optional<PatchOperationError> checkLinkPorts(std::string_view fromNode, std::string_view fromPort,
                                                  std::string_view toNode, std::string_view toPort,
                                                  const Patch::Node* from, const Patch::Node* to,
                                                  const Patch& patch, const ModuleCatalog& catalog) {
    // A fresh cache for each call, so entries built here are not shared between calls.
    Entries entries(catalog);
    return checkLink(fromNode, fromPort, toNode, toPort, from, to, patch, catalog, entries);
}

std::optional<PatchOperationError> checkMacros(const Patch& patch, const ModuleCatalog& catalog) {
    // The count is refused before any single macro is looked at.
    if (patch.macros.size() > PatchRules::maxMacros)
        return PatchOperationError(std::string(text::tooManyMacros));
    const NodeIndex nodes(patch);
    std::optional<NodePathIndex> paths; // for targets inside modules of your own, made when first needed
    Entries entries(catalog);
    for (const Patch::Macro& macro : patch.macros) {
        const float value = macro.value;
        // The negated test also fails NaN. 0 and 1 themselves pass.
        if (!(std::isfinite(value) && value >= 0 && value <= 1))
            return PatchOperationError("Macro " + inQuotes(macro.name) + " must stand between 0 and 1.");
        for (const Patch::Macro::Target& target : macro.targets) {
            const Patch::Node* node = nodes.find(target.node);
            if (node == nullptr) {
                // Most targets are top-level. The path index over nested modules is built only at
                // the first miss and reused for every later target.
                if (!paths) paths.emplace(patch);
                node = paths->node(target.node);
            }
            if (node == nullptr) return missingModuleError(target.node, patch);
            const Module* entry = entries.of(*node);
            if (entry == nullptr) return unknownModuleTypeError(node->type, catalog);
            // A plug-in knob target is checked against the knob's range and skips the parameter
            // lookup. Each end is tested on its own, so from may lie above to. With a knob from
            // -12 to 12, a target from 0 to 15 is refused.
            if (const Patch::Plugin::Knob* knob = node->plugin() ? node->plugin()->knob(target.param) : nullptr) {
                const auto [low, high] = knob->range();
                const auto inside = [&](float x) { return low <= x && x <= high; };
                if (!inside(target.from) || !inside(target.to))
                    return PatchOperationError(endpoint(target.node, knob->name) + " moves between " +
                                               formatKnobBound(knob->min) + " and " +
                                               formatKnobBound(knob->max) + ".");
                continue;
            }
            // Any other target needs a parameter of the entry, and both of its ends pass the same
            // value rules as a node's settings.
            const ModuleCatalog::Param* param = entry->param(target.param);
            if (param == nullptr) return missingParameterError(target.param, target.node, *entry);
            if (auto refusal = parameterValueError(*param, target.node, target.from)) return refusal;
            if (auto refusal = parameterValueError(*param, target.node, target.to)) return refusal;
        }
    }
    return std::nullopt;
}

} // namespace vl
