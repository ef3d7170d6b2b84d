/*
 * Builds the patch-editing tools offered to a language model. Each tool pairs a name, a
 * description and a JSON argument schema with a coroutine that turns the call's arguments into a
 * PatchToolCallValue and applies it to the editing model. The same name string picks the schema in
 * patchTools and the record in patchToolCallFromArguments, so the two must stay in step. Argument
 * readers give empty text, zero or no list for a missing or mistyped member instead of failing.
 * setMacro is added only when the caller asks, for example after wantsMacroTool finds a macro
 * phrase in the request.
 */
#include "app/assistant/PatchTools.h"

#include "platform/foundation/TextUtilities.h"

#include <algorithm>

namespace vl {

namespace {

using Property = GenerationSchema::Property;

// Small schema builders; each call returns a fresh JSON Schema object.
JSONValue toolStringSchema() { return JSONValue::Object{{"type", "string"}}; }
JSONValue toolNumberSchema() { return JSONValue::Object{{"type", "number"}}; }
// A string limited to the given words through "enum"; {"down", "up"} gives {"type": "string",
// "enum": ["down", "up"]}.
JSONValue toolChoiceSchema(std::initializer_list<const char*> words) {
    JSONValue::Array values;
    for (const char* word : words) values.emplace_back(word);
    return JSONValue::Object{{"type", "string"}, {"enum", std::move(values)}};
}
// An array whose items follow the given schema's document; used for addModule's params and
// setMacro's targets.
JSONValue toolListSchema(const GenerationSchema& items) {
    return JSONValue::Object{{"type", "array"}, {"items", items.document}};
}

// Shared by setParam and nudgeParam so both describe the module and parameter the same way.
const Property toolModuleProperty{"module", toolStringSchema(), "Module id from the patch, e.g. filter or vca"};
const Property toolParamProperty{"param", toolStringSchema(), "Parameter name, e.g. cutoff, release, level"};

// Empty text when the key is missing or not a string, so callers cannot tell a missing member from
// an empty one.
std::string toolText(const JSONValue& arguments, std::string_view key) {
    const JSONValue* member = arguments.member(key);
    const std::string* text = member ? member->stringValue() : nullptr;
    return text ? *text : std::string();
}
// 0.0 when the key is missing or not a number, so a setParam without "value" asks for 0.
double toolNumber(const JSONValue& arguments, std::string_view key) {
    const JSONValue* member = arguments.member(key);
    return member ? member->numberValue().value_or(0.0) : 0.0;
}
// Null when the key is missing or not an array; callers then skip their loop.
const JSONValue::Array* toolList(const JSONValue& arguments, std::string_view key) {
    const JSONValue* member = arguments.member(key);
    return member ? member->arrayValue() : nullptr;
}

// The closure keeps a raw pointer to the model, so the model must outlive every Tool returned
// here.
Tool toolOver(SynthModel& model, std::string name, std::string description, GenerationSchema parameters) {
    SynthModel* target = &model;
    // Copied because `name` is moved into the Tool below while the closure still needs the text.
    std::string toolName = name;
    return Tool{std::move(name), std::move(description), std::move(parameters),
                [target, toolName](JSONValue arguments) -> QCoro::Task<std::string> {
                    const std::optional<PatchToolCallValue> call = patchToolCallFromArguments(toolName, arguments);
                    // A name with no patch record gives an empty answer rather than an error.
                    co_return call ? applyPatchToolCall(*call, *target) : std::string();
                }};
}

} // namespace

// Worked cases: ("down", "a lot") gives -0.3; ("up", "huge") gives 0.15. The match is exact and
// case-sensitive, so "Down" counts as up.
double nudgeAmount(std::string_view direction, std::string_view amount) {
    const double size = amount == "a little" ? 0.08 : amount == "a lot" ? 0.3 : 0.15;
    return direction == "down" ? -size : size;
}

std::optional<PatchToolCallValue> patchToolCallFromArguments(std::string_view toolName, const JSONValue& arguments) {
    // describePatch reads no arguments.
    if (toolName == "describePatch") return PatchToolCall::Describe{};
    if (toolName == "setParam")
        return PatchToolCall::SetParam{toolText(arguments, "module"), toolText(arguments, "param"),
                                       toolNumber(arguments, "value")};
    // The words are turned into a signed share here, so the record carries a number and not the
    // model's wording.
    if (toolName == "nudgeParam")
        return PatchToolCall::NudgeParam{toolText(arguments, "module"), toolText(arguments, "param"),
                                         nudgeAmount(toolText(arguments, "direction"), toolText(arguments, "amount"))};
    if (toolName == "addModule") {
        // The id stays unset unless a string is present; an empty string is stored as given, which
        // differs from a missing one.
        PatchToolCall::AddModule add{toolText(arguments, "type"), std::nullopt, {}};
        if (const JSONValue* id = arguments.member("id"); id && id->stringValue()) add.id = *id->stringValue();
        if (const JSONValue::Array* params = toolList(arguments, "params"))
            for (const JSONValue& param : *params) add.params[toolText(param, "name")] = float(toolNumber(param, "value"));
        return add;
    }
    if (toolName == "removeModule") return PatchToolCall::RemoveModule{toolText(arguments, "module")};
    if (toolName == "connect")
        return PatchToolCall::Connect{toolText(arguments, "fromModule"), toolText(arguments, "fromPort"),
                                      toolText(arguments, "toModule"), toolText(arguments, "toPort")};
    if (toolName == "disconnect") return PatchToolCall::Disconnect{toolText(arguments, "link")};
    if (toolName == "setMacro") {
        // Targets stay empty when "targets" is missing or not an array.
        PatchToolCall::SetMacro macro{toolText(arguments, "name"), {}, std::nullopt};
        if (const JSONValue::Array* targets = toolList(arguments, "targets"))
            for (const JSONValue& target : *targets)
                macro.targets.push_back({toolText(target, "module"), toolText(target, "param"),
                                         toolNumber(target, "from"), toolNumber(target, "to")});
        // Set only when "value" is a number; a 0 is still stored because the optional holds it.
        if (const JSONValue* value = arguments.member("value"); value && value->numberValue())
            macro.value = *value->numberValue();
        return macro;
    }
    // Unknown tool names, including "writeShader" or a misspelling, give no record.
    return std::nullopt;
}

// Tools are pushed in a fixed order, with setMacro last and only when includeMacro is true.
std::vector<Tool> patchTools(SynthModel& model, bool includeMacro) {
    std::vector<Tool> tools;
    tools.push_back(toolOver(
        model, "setParam", "Sets one parameter of one module to a value inside its range, e.g. the filter's cutoff in Hz.",
        GenerationSchema::object("SetParamArguments", "",
                                 {toolModuleProperty, toolParamProperty,
                                  {"value", toolNumberSchema(), "New value in the parameter's own unit (Hz, seconds, 0-1…)"}})));
    tools.push_back(toolOver(model, "nudgeParam", "Turns one parameter down or up; the app works out the value.",
                             GenerationSchema::object("NudgeParamArguments", "",
                                                      {toolModuleProperty, toolParamProperty,
                                                       {"direction", toolChoiceSchema({"down", "up"}), "down or up"},
                                                       {"amount", toolChoiceSchema({"a little", "some", "a lot"}), "How far"}})));
    // Built once and used as the item schema of addModule's params list.
    const GenerationSchema paramValue = GenerationSchema::object(
        "ParamValue", "", {{"name", toolStringSchema(), "Parameter name"},
                           {"value", toolNumberSchema(), "Value inside the parameter's range"}});
    tools.push_back(toolOver(
        model, "addModule", "Adds a module of a catalogue type. It starts unconnected; link it with connect. Returns its id.",
        GenerationSchema::object(
            "AddModuleArguments", "",
            {{"type", toolStringSchema(), "Module type from the catalogue, e.g. filter.svf@1"},
             {"id", toolStringSchema(), "Optional short id, e.g. filter. Leave empty for an automatic one", true},
             {"params", toolListSchema(paramValue), "Optional starting parameter values", true}})));
    tools.push_back(toolOver(model, "removeModule",
                             "Removes a module and all of its links. Refused if it would leave the patch silent.",
                             GenerationSchema::object("RemoveModuleArguments", "",
                                                      {{"module", toolStringSchema(), "Id of the module to remove"}})));
    tools.push_back(toolOver(
        model, "connect",
        "Links an output port of one module to an input port of another. Several links into one input are added.",
        GenerationSchema::object("ConnectArguments", "",
                                 {{"fromModule", toolStringSchema(), "Id of the module sending the signal"},
                                  {"fromPort", toolStringSchema(), "Output port name on that module, e.g. out"},
                                  {"toModule", toolStringSchema(), "Id of the module receiving the signal"},
                                  {"toPort", toolStringSchema(), "Input port name on that module, e.g. in"}})));
    tools.push_back(toolOver(
        model, "disconnect",
        "Removes one link by its id (see the links in the patch). Refused if it would leave the patch silent.",
        GenerationSchema::object("DisconnectArguments", "", {{"link", toolStringSchema(), "Link id, e.g. l3"}})));
    if (includeMacro) {
        const GenerationSchema target = GenerationSchema::object(
            "Target", "",
            {{"module", toolStringSchema(), "Module id from the patch, e.g. filter"},
             {"param", toolStringSchema(), "Parameter name, e.g. cutoff"},
             {"from", toolNumberSchema(), "Value with the macro at 0, in the parameter's unit"},
             {"to", toolNumberSchema(), "Value with the macro at 1, in the parameter's unit"}});
        tools.push_back(toolOver(
            model, "setMacro",
            "Creates or replaces a macro: one big knob (0-1) that moves several parameters at once, each from one value "
            "(knob at 0) to another (knob at 1). Use it when the user asks for a macro or one knob that does several "
            "things, e.g. Brightness: filter cutoff 300→6000 and resonance 0.2→0.5. At most 8 per patch; give no "
            "targets to delete one.",
            GenerationSchema::object("SetMacroArguments", "",
                                     {{"name", toolStringSchema(), "Short name for the knob, e.g. Brightness, Space, Grit"},
                                      {"targets", toolListSchema(target), "The parameters it moves"},
                                      {"value", toolNumberSchema(), "Optional: where to turn the knob, 0-1", true}})));
    }
    return tools;
}

// Kept apart from patchTools so it can be offered on its own; its argument schema has no
// properties.
Tool describePatchTool(SynthModel& model) {
    return toolOver(model, "describePatch", "Returns the current patch: modules with parameter values, and links.",
                    GenerationSchema::object("DescribePatchArguments", "", {}));
}

// ASCII lowercasing then plain substring search, so "Add a MACRO" and "macros" both match, and so
// does any word containing "macro".
bool wantsMacroTool(std::string_view request) {
    const std::string lower = toLowerAscii(request);
    return lower.find("macro") != std::string::npos || lower.find("performance knob") != std::string::npos ||
           lower.find("one knob") != std::string::npos;
}

} // namespace vl
