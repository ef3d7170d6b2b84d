// The catalogue's records, their JSON form, the one-time decoding of the engine's text and the
// lookups by name.
#include "SynthEngine/catalog/ModuleCatalog.h"

#include "SynthEngine/json/JsonDocument.h"
#include "synthengine.h"

#include <QLoggingCategory>
#include <algorithm>
#include <array>
#include <utility>

// Both warnings of this file go to this category: text that cannot be decoded and an engine that
// gives no text.
Q_LOGGING_CATEGORY(catalogLog, "catalog")

namespace vl {

namespace {

using Section = ModuleCatalog::Module::Section;

// One table serves both directions, so rawValue and sectionFromRawValue stay each other's inverse;
// a new section needs one pair here.
constexpr std::array<std::pair<Section, std::string_view>, 4> sectionNames{{
    {Section::voice, "voice"},
    {Section::global, "global"},
    {Section::notes, "notes"},
    {Section::any, "any"},
}};

// The engine writes a few tens of kilobytes; these only keep a broken text from running away.
constexpr JsonLimits catalogLimits{std::size_t(16) << 20, 64, 1'000'000};

// Encodes each item through its own toJson in order; an empty vector gives an empty JSON array.
template <class T>
Json jsonList(const std::vector<T>& items) {
    Json out = Json::array();
    for (const T& item : items) out.push_back(item.toJson());
    return out;
}

} // namespace

std::string_view ModuleCatalog::Module::rawValue(Section section) {
    for (const auto& [value, name] : sectionNames)
        if (value == section) return name;
    // Reached only by a Section value missing from the table; toJson would then write an empty
    // section name.
    return {};
}

std::optional<ModuleCatalog::Module::Section>
ModuleCatalog::Module::sectionFromRawValue(std::string_view rawValue) {
    for (const auto& [value, name] : sectionNames)
        if (name == rawValue) return value;
    // Matching is exact and case-sensitive: "Voice" gives no section, which Module::fromJson turns
    // into a failure.
    return std::nullopt;
}

ModuleCatalog::Port ModuleCatalog::Port::fromJson(const JsonField& field) {
    Port port;
    port.name = field.required("name").string();
    port.type = field.required("type").string();
    port.role = field.required("role").string();
    port.defaultValue = field.required("default").float32();
    return port;
}

Json ModuleCatalog::Port::toJson() const {
    return Json::object({{"name", name}, {"type", type}, {"role", role}, {"default", defaultValue}});
}

ModuleCatalog::Param ModuleCatalog::Param::fromJson(const JsonField& field) {
    Param param;
    param.name = field.required("name").string();
    param.defaultValue = field.required("default").float32();
    param.min = field.required("min").float32();
    param.max = field.required("max").float32();
    param.step = field.required("step").float32();
    param.options = field.required("options").list([](const JsonField& option) { return option.string(); });
    // wire is the only optional key: when absent it stays unset and toJson writes no key, so a
    // round trip keeps the absence.
    if (const auto wire = field.optional("wire")) param.wire = wire->boolean();
    return param;
}

Json ModuleCatalog::Param::toJson() const {
    Json out = Json::object({{"name", name},
                             {"default", defaultValue},
                             {"min", min},
                             {"max", max},
                             {"step", step},
                             {"options", Json(options)}});
    if (wire) out["wire"] = *wire;
    return out;
}

ModuleCatalog::Module ModuleCatalog::Module::fromJson(const JsonField& field) {
    Module module;
    module.type = field.required("type").string();
    module.title = field.required("title").string();
    // The field is kept so that the failure below is raised on the section field itself rather
    // than on the module.
    const JsonField sectionField = field.required("section");
    const auto section = sectionFromRawValue(sectionField.string());
    if (!section) sectionField.fail(quotedJson(sectionField.string()) + " is not a section.");
    // The dereference is reached with an empty optional only if fail returns.
    module.section = *section;
    module.inputs = field.required("inputs").list(Port::fromJson);
    module.outputs = field.required("outputs").list(Port::fromJson);
    module.params = field.required("params").list(Param::fromJson);
    return module;
}

Json ModuleCatalog::Module::toJson() const {
    return Json::object({{"type", type},
                         {"title", title},
                         {"section", std::string(rawValue(section))},
                         {"inputs", jsonList(inputs)},
                         {"outputs", jsonList(outputs)},
                         {"params", jsonList(params)}});
}

// A linear search; with duplicate names the first wins, and the pointer is valid only while params
// is not resized or destroyed.
const ModuleCatalog::Param* ModuleCatalog::Module::param(std::string_view name) const {
    const auto found =
        std::find_if(params.begin(), params.end(), [&](const Param& param) { return param.name == name; });
    return found == params.end() ? nullptr : &*found;
}

// The same first-match linear search over modules; an empty catalogue answers nullptr for every
// type.
const ModuleCatalog::Module* ModuleCatalog::module(std::string_view type) const {
    const auto found = std::find_if(modules.begin(), modules.end(),
                                    [&](const Module& module) { return module.type == type; });
    return found == modules.end() ? nullptr : &*found;
}

ModuleCatalog ModuleCatalog::decode(std::string_view text) {
    try {
        const Json document = parseJson(text, catalogLimits);
        // The top-level value must be a list; a read error in any entry leaves through list into
        // the catch, so the result has either every module or none.
        return ModuleCatalog{JsonField(document).list(Module::fromJson)};
    } catch (const JsonReadError& error) {
        // One faulty entry makes the whole text suspect: no module kind is offered rather than a
        // partial list, and the log says why every lookup will come back empty.
        qCWarning(catalogLog, "Module catalogue unreadable, no module kinds available: %s", error.what());
        // An empty catalogue rather than a partial list, so every module lookup then returns
        // nullptr.
        return {};
    }
}

const ModuleCatalog& ModuleCatalog::shared() {
    // The thread-safe initialisation of a local static: the first caller decodes, others wait.
    static const ModuleCatalog catalog = [] {
        // The engine's text is read once; a null pointer gives an empty catalogue with a warning
        // instead of reaching decode.
        const char* text = se_catalog_json();
        if (text == nullptr) {
            qCWarning(catalogLog,
                      "Module catalogue unreadable, no module kinds available: the engine gave no text");
            return ModuleCatalog{};
        }
        // decode catches JsonReadError itself, so malformed text sets the static to an empty
        // catalogue instead of making the initialisation throw and run again on the next call.
        return decode(text);
    }();
    return catalog;
}

} // namespace vl
