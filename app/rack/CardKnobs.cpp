/*
 * Maps a node's type to what its rack card carries: which insert and with which numbers, whether
 * it has a scope or a context menu, its title, which knobs it has and in what grid, and how each
 * knob looks. The look is read from the model's current and opened copies of the node. Type checks
 * compare fixed type strings first and otherwise fall back to the module catalog.
 */
#include "app/rack/CardKnobs.h"

#include "SynthEngine/bridge/HostedInstrument.h"
#include "SynthEngine/bridge/SynthEngine.h"
#include "app/model/PatchEditing.h"
#include "app/model/SynthModel.h"
#include "app/rack/ModuleTint.h"
#include "app/values/ReadableName.h"

namespace vl {

std::string_view insertName(InsertKind kind) {
    switch (kind) {
    case InsertKind::pluginBody: return "The plug-in’s controls";
    case InsertKind::trackNotesBody: return "The track-notes view";
    case InsertKind::analyzer: return "The analyzer";
    case InsertKind::xyPlot: return "The XY plot";
    case InsertKind::euclidRing: return "The Euclid ring";
    case InsertKind::stepBars: return "The step bars";
    case InsertKind::scope: return "The scope";
    case InsertKind::macrosCard: return "The macros card";
    case InsertKind::synthPanel: return "The synth panel";
    case InsertKind::moduleOfYourOwn: return "This module of your own";
    case InsertKind::moduleLevel: return "The inside of this module";
    case InsertKind::breadcrumb: return "The breadcrumb";
    }
    // Reached only for a value outside the listed kinds, since every case above returns.
    return "This view";
}

std::optional<InsertPlacement> cardInsert(std::string_view type, std::string_view nodeID) {
    const std::string id(nodeID);
    // Hosted plug-ins and track notes get an insert with no numbers and no identifier. The four
    // types below each carry one number and an identifier made of a prefix and the node id; for
    // example, node "n3" of analyzer@1 gives "analyzer.n3".
    if (HostedInstrument::isHostedType(type)) return InsertPlacement{InsertKind::pluginBody, {}, {}, {}};
    if (type == SynthEngine::trackNotesType) return InsertPlacement{InsertKind::trackNotesBody, {}, {}, {}};
    if (type == "analyzer@1") return InsertPlacement{InsertKind::analyzer, 190, {}, "analyzer." + id};
    if (type == "xyplot@1") return InsertPlacement{InsertKind::xyPlot, {}, 240, "xyplot." + id};
    if (type == "euclid@1") return InsertPlacement{InsertKind::euclidRing, 150, {}, "ring." + id};
    if (type == "mod.steps@1") return InsertPlacement{InsertKind::stepBars, 72, {}, "steps." + id};
    // Any other type has no insert.
    return std::nullopt;
}

bool cardHasScope(std::string_view type) {
    const ModuleCatalog::Module* module = ModuleCatalog::shared().module(type);
    const bool noteModule = module != nullptr && module->section == ModuleCatalog::Module::Section::notes;
    // The analyzer, the screen and every catalog module in the notes section go without a scope. A
    // type the catalog does not know does get one.
    return type != "analyzer@1" && type != "screen@1" && !noteModule;
}

bool cardHasContextMenu(std::string_view type) {
    // Single-instance types get no context menu.
    return !isSingleInstanceType(type);
}

std::string cardTitle(const Patch::Node& node, const ModuleCatalog::Module& module) {
    // A node hosting a plug-in is titled with the plug-in's name; any other node takes the catalog
    // title.
    return node.plugin() ? node.plugin()->name : module.title;
}

std::vector<std::string> rackKnobNames(std::string_view type) {
    // These two types show a fixed set of knobs in this order. Any other type shows all of its
    // catalog params in catalog order, and a type the catalog does not know shows none.
    if (type == "euclid@1") return {"steps", "hits", "rotate"};
    if (type == "mod.steps@1") return {"steps", "rate", "length", "attack", "release", "depth"};
    std::vector<std::string> names;
    if (const ModuleCatalog::Module* module = ModuleCatalog::shared().module(type))
        for (const auto& param : module->params) names.push_back(param.name);
    return names;
}

std::vector<const ModuleCatalog::Param*> knobParams(const ModuleCatalog::Module& module) {
    std::vector<const ModuleCatalog::Param*> params;
    for (const std::string& name : rackKnobNames(module.type))
        if (const ModuleCatalog::Param* param = module.param(name)) params.push_back(param);
    return params;
}

KnobGrid knobGrid(std::size_t count) {
    KnobGrid rows;
    // Rows hold up to four indices in order; for example, six knobs give {0,1,2,3} and {4,5}.
    for (std::size_t first = 0; first < count; first += 4) {
        auto& row = rows.emplace_back();
        for (std::size_t i = first; i < std::min(count, first + 4); ++i) row.push_back(i);
    }
    // With two or more rows, every row is resized to four, so a short last row is padded with
    // default-constructed entries. A single row keeps its own length, so three knobs give one row
    // of three.
    if (rows.size() >= 2)
        for (auto& row : rows) row.resize(4);
    return rows;
}

std::string knobActionName(const ModuleCatalog::Module& module, std::string_view param) {
    return module.title + " " + std::string(param);
}

bool knobSpotlit(const std::optional<Spotlight>& spotlight, std::string_view node, std::string_view param) {
    // Lit only when the spotlight names this node and this param and has no port.
    return spotlight && spotlight->node == node && spotlight->param == param && !spotlight->port;
}

std::string knobIdentifier(std::string_view node, std::string_view param) {
    // For example, node "n3" and param "cutoff" give "knob.n3.cutoff".
    return "knob." + std::string(node) + "." + std::string(param);
}

KnobLook cardKnobLook(const SynthModel& model, const Patch::Node& node, const ModuleCatalog::Param& param) {
    KnobLook look;
    look.title = readableName(param.name);
    look.scale = KnobScale::forSetting(param, node.type);
    // The value is read from the model's current copy of the node, not from the node passed in. A
    // node missing from the model, or one without the param, reads as 0.
    const Patch::Node* current = model.node(node.id);
    look.value = (current ? Patch::paramValueOf(*current, param.name) : std::nullopt).value_or(0.0f);
    look.tint = moduleTint(node.type);
    look.spotlit = knobSpotlit(model.spotlight(), node.id, param.name);
    look.idle = model.settingNote(node.id, param.name);
    std::optional<float> opened;
    if (const Patch::Node* before = model.openedNode(node.id)) opened = Patch::paramValueOf(*before, param.name);
    // The default is the param's value in the model's opened copy of the node. If there is no
    // opened copy, or that copy lacks the param, the catalog default is used.
    look.defaultValue = opened ? *opened : param.defaultValue;
    return look;
}

} // namespace vl
