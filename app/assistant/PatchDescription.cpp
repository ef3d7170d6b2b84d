/*
 * Builds the two views of a patch that the language model is shown, and the small text pieces the
 * catalogue text uses. document copies the nodes in rack order and fills each module's settings
 * from the node plus catalogue defaults; json writes that document. patchSummary writes lines
 * straight from the patch and folds away the standard track-notes wiring. Both views leave out the
 * defaults listed in one shared hidden-default table, built once. Numbers pass through numberText
 * or describedNumber, so whole values print as integers.
 */
#include "app/assistant/PatchDescription.h"

#include "SynthEngine/json/JsonDocument.h"
#include "app/model/RefusalMessages.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <set>

namespace vl::PatchDescription {

namespace {

// Maps a kind id to the settings whose default is withheld. std::less<> lets find take a
// string_view without building a string. The immediately invoked lambda builds the table once, on
// first use.
const std::map<std::string, std::set<std::string>, std::less<>>& hiddenDefaultTable() {
    static const auto table = [] {
        std::map<std::string, std::set<std::string>, std::less<>> rows{
            {"osc.basic@1", {"phase", "lock"}},
            {"env.adsr@1", {"decaySync", "releaseSync"}},
            {"env.hit@1", {"sync"}},
            {"fx.delay@1", {"sync", "mode", "wow", "flutter", "drive", "tone"}},
            {"fx.chorus@1", {"mode"}},
            {"filter.svf@1", {"keyTrack"}},
            {"filter.ladder@2", {"keyTrack"}},
        };
        // operator[] creates the mod.steps@1 row, then s1 through s16 are added to it.
        for (int step = 1; step <= 16; ++step) rows["mod.steps@1"].insert("s" + std::to_string(step));
        return rows;
    }();
    return table;
}

// A number of the document: whole values as integers ("2000", not "2000.0"), as the model writes
// them back; others as the shortest float text.
Json describedNumber(float value) {
    // Whole, finite values with magnitude below 16777216 become integers. For example, 2000.0f
    // gives 2000, and -0.0f gives 0 because its int64 is 0. Fractions such as 0.5f and non-finite
    // values stay floats. Bounding the magnitude keeps the int64 conversion in range.
    if (std::isfinite(value) && value == std::trunc(value) && std::fabs(value) < 16777216.0f)
        return Json(std::int64_t(value));
    return Json(value);
}

// A link end written as "node.port", the form both the document and the summary use.
std::string endText(const Patch::Link::Endpoint& end) {
    return end.node.str() + "." + end.port.str();
}

} // namespace

// Delegates entirely to formatNumber. Every number of the summary, the macros and the catalogue
// settings goes through here.
std::string numberText(float value) {
    return formatNumber(value);
}

bool isHiddenDefault(std::string_view type, std::string_view setting) {
    const auto& table = hiddenDefaultTable();
    const auto row = table.find(type);
    // The outer lookup uses the transparent comparator. The inner set is not transparent, so the
    // setting name is copied to a string for contains.
    return row != table.end() && row->second.contains(std::string(setting));
}

void sortByRackOrder(std::vector<Patch::Node>& nodes) {
    // stable_sort keeps nodes with equal rack order in their stored order, so the output is the
    // same each time for a given patch.
    std::stable_sort(nodes.begin(), nodes.end(),
                     [](const Patch::Node& a, const Patch::Node& b) { return a.rack.order < b.rack.order; });
}

// Stored settings come first and are never overwritten; the catalogue then adds the default of
// each setting the node lacks, except hidden ones. A kind unknown to the catalogue keeps only its
// stored settings. A module left with no settings gets no params at all, so json writes no
// "params" key for it.
Module moduleEntry(const Patch::Node& node, const ModuleCatalog& catalog) {
    std::map<std::string, float> settings;
    for (const auto& [name, value] : node.params) settings[name.str()] = float(value);
    if (const ModuleCatalog::Module* entry = catalog.module(node.type.view())) {
        for (const ModuleCatalog::Param& param : entry->params) {
            // A stored hidden setting, such as a delay's sync set to 6, was already copied above
            // and so still appears.
            if (settings.contains(param.name) || isHiddenDefault(entry->type, param.name)) continue;
            settings[param.name] = param.defaultValue;
        }
    }
    Module module{node.id.str(), node.type.str(), std::nullopt};
    if (!settings.empty()) module.params = std::move(settings);
    return module;
}

std::string summaryLine(const Patch::Node& node, const ModuleCatalog& catalog) {
    std::string items;
    if (const ModuleCatalog::Module* entry = catalog.module(node.type.view())) {
        // Unlike the document, the summary leaves out unstored voice@1 settings as well as hidden
        // defaults.
        const bool voice = entry->type == "voice@1";
        for (const ModuleCatalog::Param& param : entry->params) {
            const auto stored = node.params.find(param.name);
            const bool isStored = stored != node.params.end();
            // Take an osc.basic@1 node storing only wave=1: every catalogue setting except phase
            // and lock is written in catalogue order, wave as 1 and the rest at their defaults. A
            // kind unknown to the catalogue writes no items, even when the node stores settings.
            if (!isStored && (voice || isHiddenDefault(entry->type, param.name))) continue;
            if (!items.empty()) items += ' ';
            items += param.name + "=" + numberText(isStored ? float(stored->second) : param.defaultValue);
        }
    }
    std::string line = "- " + node.id.str() + " (" + node.type.str() + ")";
    if (!items.empty()) line += ": " + items;
    return line;
}

Document document(const Patch& patch, const ModuleCatalog& catalog) {
    // Sorts a copy, so the patch's own node order is untouched.
    std::vector<Patch::Node> nodes = patch.nodes;
    PatchDescription::sortByRackOrder(nodes);
    Document document{patch.name, {}, {}, std::nullopt};
    document.modules.reserve(nodes.size());
    for (const Patch::Node& node : nodes) document.modules.push_back(moduleEntry(node, catalog));
    for (const Patch::Link& link : patch.links)
        document.links.push_back({link.id.str(), endText(link.from), endText(link.to)});
    if (!patch.macros.empty()) {
        document.macros.emplace();
        for (const Patch::Macro& macro : patch.macros) {
            Macro entry{macro.name, float(macro.value), {}};
            for (const Patch::Macro::Target& target : macro.targets)
                entry.moves[target.node + "." + target.param] = {float(target.from), float(target.to)};
            document.macros->push_back(std::move(entry));
        }
    }
    return document;
}

std::string json(const Document& document) {
    // Any exception while building or dumping yields an empty string instead of propagating,
    // including one raised by the strict error handler on text it cannot write.
    try {
        Json modules = Json::array();
        for (const Module& module : document.modules) {
            Json entry{{"id", module.id}, {"type", module.type}};
            if (module.params) {
                Json params = Json::object();
                for (const auto& [name, value] : *module.params) params[name] = describedNumber(value);
                entry["params"] = std::move(params);
            }
            modules.push_back(std::move(entry));
        }
        Json links = Json::array();
        for (const Link& link : document.links)
            links.push_back(Json{{"id", link.id}, {"from", link.from}, {"to", link.to}});
        Json root{{"name", document.name}, {"modules", std::move(modules)}, {"links", std::move(links)}};
        if (document.macros) {
            Json macros = Json::array();
            for (const Macro& macro : *document.macros) {
                Json moves = Json::object();
                for (const auto& [key, pair] : macro.moves) {
                    Json values = Json::array();
                    for (float value : pair) values.push_back(describedNumber(value));
                    moves[key] = std::move(values);
                }
                macros.push_back(
                    Json{{"name", macro.name}, {"value", describedNumber(macro.value)}, {"moves", std::move(moves)}});
            }
            root["macros"] = std::move(macros);
        }
        return root.dump(-1, ' ', false, Json::error_handler_t::strict);
    } catch (const std::exception&) {
        return {};
    }
}

std::string json(const Patch& patch, const ModuleCatalog& catalog) {
    return json(document(patch, catalog));
}

std::string patchSummary(const Patch& patch, const ModuleCatalog& catalog) {
    std::set<std::string, std::less<>> trackNotes, voices;
    for (const Patch::Node& node : patch.nodes) {
        if (node.type == Patch::trackNotesType) trackNotes.insert(node.id.str());
        if (node.type == "voice@1") voices.insert(node.id.str());
    }
    bool standardWiring = !trackNotes.empty();
    for (const Patch::Link& link : patch.links)
        if (trackNotes.contains(link.from.node.view()) &&
            (link.to.port != "notes" || !voices.contains(link.to.node.view())))
            standardWiring = false;

    std::vector<Patch::Node> nodes;
    for (const Patch::Node& node : patch.nodes)
        if (!standardWiring || !trackNotes.contains(node.id.view())) nodes.push_back(node);
    PatchDescription::sortByRackOrder(nodes);

    std::string text = patch.name + "\nModules:";
    for (const Patch::Node& node : nodes) text += "\n" + summaryLine(node, catalog);
    text += "\nLinks:";
    for (const Patch::Link& link : patch.links) {
        if (standardWiring && trackNotes.contains(link.from.node.view())) continue;
        text += "\n- " + link.id.str() + ": " + endText(link.from) + " → " + endText(link.to);
    }
    if (!patch.macros.empty()) {
        text += "\nMacros:";
        for (const Patch::Macro& macro : patch.macros) {
            // Each macro line reads "- name at value: node.setting from→to, …", with targets in
            // stored order and repeats of a setting all written.
            text += "\n- " + macro.name + " at " + numberText(macro.value) + ": ";
            for (std::size_t i = 0; i < macro.targets.size(); ++i) {
                const Patch::Macro::Target& target = macro.targets[i];
                if (i > 0) text += ", ";
                text += target.node + "." + target.param + " " + numberText(target.from) + "→" +
                        numberText(target.to);
            }
        }
    }
    return text;
}

// Settings with options are written as numbered choices, min + i × step, where a step below 1
// counts as 1. For example, min 0, step 0 and options Low and High give "name (0=Low 1=High)". The
// numbers follow each kept choice's position in the kept list.
std::string paramText(const ModuleCatalog::Param& param, bool withDefault, bool dropNotch) {
    std::vector<std::string> choices;
    for (const std::string& option : param.options)
        if (!(dropNotch && option == "Notch")) choices.push_back(option);
    if (!choices.empty()) {
        const float step = std::max(param.step, 1.0f);
        std::string text = param.name + " (";
        for (std::size_t i = 0; i < choices.size(); ++i) {
            if (i > 0) text += ' ';
            text += numberText(param.min + float(i) * step) + "=" + choices[i];
        }
        if (withDefault) text += "; default " + numberText(param.defaultValue);
        return text + ")";
    }
    // A setting without choices shows its range, with "…" between min and max.
    std::string text = param.name + " " + numberText(param.min) + "…" + numberText(param.max);
    if (withDefault) text += " (default " + numberText(param.defaultValue) + ")";
    return text;
}

std::string portNames(const std::vector<ModuleCatalog::Port>& ports) {
    // An empty port list reads "none" rather than an empty string.
    if (ports.empty()) return "none";
    std::string text;
    for (const ModuleCatalog::Port& port : ports) {
        if (!text.empty()) text += ", ";
        text += port.name;
    }
    return text;
}

} // namespace vl::PatchDescription
