// What the language model is shown of the open sound: the patch as a JSON document (modules with
// their effective settings, links, macros) or as a short summary of lines, and the pieces of the
// module catalogue text that write one setting and a list of ports. Pure functions of their
// arguments; any thread.
#pragma once

#include "SynthEngine/catalog/ModuleCatalog.h"
#include "SynthEngine/patch/Patch.h"

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vl::PatchDescription {

// One module of the document: its settings are those the node stores, filled up with catalogue
// defaults (none when empty).
struct Module {
    std::string id;
    std::string type;
    std::optional<std::map<std::string, float>> params;
    bool operator==(const Module&) const = default;
};
// One link of the document, its ends written "node.port".
struct Link {
    std::string id;
    std::string from;
    std::string to;
    bool operator==(const Link&) const = default;
};
// One macro of the document: "node.setting" to [value at 0, value at 1], a later target of the same
// setting winning.
struct Macro {
    std::string name;
    float value = 0;
    std::map<std::string, std::vector<float>> moves;
    bool operator==(const Macro&) const = default;
};
struct Document {
    std::string name;
    std::vector<Module> modules; // in rack order
    std::vector<Link> links;     // as stored
    std::optional<std::vector<Macro>> macros; // none when the patch has no macro
    bool operator==(const Document&) const = default;
};

// A number as the model reads it: a whole number under 10,000,000 in magnitude as an integer ("3",
// "0" for -0), anything else as the shortest text that reads back as the same float.
std::string numberText(float value);
// The settings of a kind whose catalogue default neither view writes unless the node stores them
// (the tempo choices, plug-in-like extras and step levels that most sounds leave alone).
bool isHiddenDefault(std::string_view type, std::string_view setting);
// Sorts nodes by rack order, ascending; equal orders keep their order.
void sortByRackOrder(std::vector<Patch::Node>& nodes);

// A node as a document module.
Module moduleEntry(const Patch::Node& node, const ModuleCatalog& catalog);
// A node as one summary line: "- id (type): name=value ...".
std::string summaryLine(const Patch::Node& node, const ModuleCatalog& catalog);

// The document of a patch, and its compact JSON text (keys sorted, "/" unescaped; empty when it
// cannot be written).
Document document(const Patch& patch, const ModuleCatalog& catalog);
std::string json(const Patch& patch, const ModuleCatalog& catalog);
std::string json(const Document& document);
// The summary: name, "Modules:" lines, "Links:" lines and "Macros:" lines when there are macros,
// without the standard wiring of the track's notes into the voices.
std::string patchSummary(const Patch& patch, const ModuleCatalog& catalog);

// One setting of the catalogue text: "name 20…20000 (default 1000)" or "name (0=A 1=B; default 0)".
std::string paramText(const ModuleCatalog::Param& param, bool withDefault, bool dropNotch);
// Port names joined by ", ", or "none".
std::string portNames(const std::vector<ModuleCatalog::Port>& ports);

} // namespace vl::PatchDescription
