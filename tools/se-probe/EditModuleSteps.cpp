// The steps of se-probe edit that wire the open sound, change its modules and settings, and make, set
// and delete its macros.
#include "Arguments.h"
#include "EditSteps.h"
#include "SynthEngine/catalog/ModuleCatalog.h"

#include <algorithm>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace probe {
namespace {

// "node.port" split at its first point.
std::pair<std::string_view, std::string_view> endpoint(std::string_view text) {
    const std::size_t point = text.find('.');
    if (point == std::string_view::npos)
        throw std::runtime_error("expected NODE.PORT, not “" + std::string(text) + "”");
    return {text.substr(0, point), text.substr(point + 1)};
}

float number(std::string_view text) {
    float value = 0;
    if (!parseNumber(text, value)) throw std::runtime_error("not a number: “" + std::string(text) + "”");
    return value;
}

// connect A.PORT B.PORT
std::optional<std::string> connect(vl::SynthModel& model, Args args) {
    const auto [fromNode, fromPort] = endpoint(args[0]);
    const auto [toNode, toPort] = endpoint(args[1]);
    model.connect(fromNode, fromPort, toNode, toPort);
    return std::nullopt;
}

std::optional<std::string> disconnect(vl::SynthModel& model, Args args) {
    model.disconnect(args[0]);
    return std::nullopt;
}

std::optional<std::string> insert(vl::SynthModel& model, Args args) {
    model.insertModule(args[0], args[1]);
    return std::nullopt;
}

// add TYPE [id=ID] [wire] [SETTING=V…]
std::optional<std::string> add(vl::SynthModel& model, Args args) {
    std::optional<std::string_view> id;
    bool wire = false;
    std::vector<std::pair<std::string, float>> settings;
    for (std::string_view word : args.subspan(1)) {
        if (word == "wire") {
            wire = true;
        } else if (word.starts_with("id=")) {
            id = word.substr(3);
        } else {
            const std::size_t equals = word.find('=');
            settings.emplace_back(std::string(word.substr(0, equals)), number(word.substr(equals + 1)));
        }
    }
    model.addModule(args[0], id, settings, wire);
    return std::nullopt;
}

bool addWord(std::string_view word) {
    return word == "wire" || word.find('=') != std::string_view::npos;
}

std::optional<std::string> remove(vl::SynthModel& model, Args args) {
    model.removeModule(args[0]);
    return std::nullopt;
}

std::optional<std::string> duplicate(vl::SynthModel& model, Args args) {
    model.duplicateModule(args[0]);
    return std::nullopt;
}

std::optional<std::string> replace(vl::SynthModel& model, Args args) {
    model.replaceModule(args[0], args[1]);
    return std::nullopt;
}

// drag NODE SETTING V1 V2…: one drag through the values, its undo step named as the rack names it.
std::optional<std::string> drag(vl::SynthModel& model, Args args) {
    const std::string node(args[0]), setting(args[1]);
    std::vector<float> values;
    for (std::string_view word : args.subspan(2)) values.push_back(number(word));
    if (values.empty()) throw std::runtime_error("drag needs at least one value");
    const vl::Patch::Node* found = model.patch().node(node);
    const std::optional<vl::ModuleCatalog::Module> entry =
        found == nullptr ? std::nullopt : vl::ModuleCatalog::shared().moduleForNode(*found);
    model.beginParamEdit(node, setting);
    for (float value : values) model.setParam(node, setting, value);
    model.endParamEdit(node, setting, (entry ? entry->title : node) + " " + setting);
    return std::nullopt;
}

bool isNumber(std::string_view word) {
    float value = 0;
    return parseNumber(word, value);
}

// set ID SETTING V: the setting set by name, checked.
std::optional<std::string> set(vl::SynthModel& model, Args args) {
    model.setParamChecked(args[0], args[1], number(args[2]));
    return std::nullopt;
}

// The macro named by its id, else by its name; none when there is none.
const vl::Patch::Macro* findMacro(const vl::SynthModel& model, std::string_view word) {
    const auto& macros = model.patch().macros;
    auto found = std::ranges::find(macros, word, &vl::Patch::Macro::id);
    if (found == macros.end()) found = std::ranges::find(macros, word, &vl::Patch::Macro::name);
    return found == macros.end() ? nullptr : &*found;
}

const vl::Patch::Macro& macroNamed(const vl::SynthModel& model, std::string_view word) {
    const vl::Patch::Macro* found = findMacro(model, word);
    if (found == nullptr) throw std::runtime_error("no macro “" + std::string(word) + "”");
    return *found;
}

// macro MACRO V: one drag of the macro (named by its id or its name) to the value.
std::optional<std::string> macro(vl::SynthModel& model, Args args) {
    const vl::Patch::Macro& found = macroNamed(model, args[0]);
    const std::string id = found.id, name = found.name;
    model.beginMacroEdit(id);
    model.moveMacro(id, number(args[1]));
    model.endMacroEdit(id, "Macro " + name);
    return std::nullopt;
}

// macro-add NODE SETTING [MACRO]: the setting joins the macro (by id or name), else a new one.
std::optional<std::string> macroAdd(vl::SynthModel& model, Args args) {
    if (args.size() > 3) throw std::runtime_error("macro-add takes one macro, not “" + std::string(args[3]) + "”");
    std::optional<std::string> id;
    if (args.size() > 2) id = macroNamed(model, args[2]).id;
    model.addToMacro(id, args[0], args[1]);
    return std::nullopt;
}

// Any word but the name of the next step.
bool macroAddWord(std::string_view word) {
    return std::ranges::find(editSteps(), word, &EditStep::name) == editSteps().end();
}

// macro-set NAME [V] [NODE.SETTING=FROM:TO…]: the assistant's macro.
std::optional<std::string> macroSet(vl::SynthModel& model, Args args) {
    std::optional<float> value;
    std::vector<vl::Patch::Macro::Target> targets;
    for (std::string_view word : args.subspan(1)) {
        const std::size_t equals = word.find('=');
        if (equals == std::string_view::npos) {
            value = number(word);
            continue;
        }
        const auto [node, setting] = endpoint(word.substr(0, equals));
        const std::string_view range = word.substr(equals + 1);
        const std::size_t colon = range.find(':');
        if (colon == std::string_view::npos)
            throw std::runtime_error("expected NODE.SETTING=FROM:TO, not “" + std::string(word) + "”");
        targets.push_back({std::string(node), std::string(setting), number(range.substr(0, colon)),
                           number(range.substr(colon + 1))});
    }
    model.setMacro(args[0], value, std::move(targets));
    return std::nullopt;
}

bool macroSetWord(std::string_view word) {
    return isNumber(word) || word.find('=') != std::string_view::npos;
}

// macro-delete MACRO (by id or name).
std::optional<std::string> macroDelete(vl::SynthModel& model, Args args) {
    model.deleteMacro(macroNamed(model, args[0]).id);
    return std::nullopt;
}

constexpr EditStep moduleSteps[] = {
    {"macro", 2, "macro MACRO V", macro},
    {"drag", 3, "drag NODE SETTING V1 [V2…]", drag, isNumber},
    {"set", 3, "set ID SETTING V", set},
    {"connect", 2, "connect A.PORT B.PORT", connect},
    {"disconnect", 1, "disconnect LINK", disconnect},
    {"insert", 2, "insert TYPE LINK", insert},
    {"add", 1, "add TYPE [id=ID] [wire] [SETTING=V…]", add, addWord},
    {"remove", 1, "remove ID", remove},
    {"duplicate", 1, "duplicate ID", duplicate},
    {"replace", 2, "replace ID TYPE", replace},
    {"macro-add", 2, "macro-add NODE SETTING [MACRO]", macroAdd, macroAddWord},
    {"macro-set", 1, "macro-set NAME [V] [NODE.SETTING=FROM:TO…]", macroSet, macroSetWord},
    {"macro-delete", 1, "macro-delete MACRO", macroDelete},
};

} // namespace

std::span<const EditStep> moduleEditSteps() {
    return moduleSteps;
}

} // namespace probe
