// The patch tools as a server receives them (golden JSON with and without the macro tool, every
// schema in its declared order), every tool offered declaring the order of its arguments, the
// records their arguments become, and which requests are offered the macro tool.
#include "AssistantFixtures.h"
#include "ModelFixtures.h"
#include "SynthAI/ChatCompletionsBody.h"
#include "app/assistant/AssistantSkills.h"
#include "app/assistant/ClipTools.h"
#include "app/assistant/PatchTools.h"

#include <QCoro/QCoroTask>
#include <gtest/gtest.h>

#include <set>

namespace vl {
namespace {

namespace Call = PatchToolCall;

// The tools as the request's text carries them: each schema in its declared order.
std::string toolsJSON(const std::vector<Tool>& tools) {
    std::string array = "[";
    // A comma goes before every definition but the first, because while the text is only "[" its
    // size is 1; three tools give "[a,b,c]", and an empty list gives "[]".
    for (const Tool& tool : tools) array.append(array.size() > 1 ? "," : "").append(toolDefinitionText(tool.definition()));
    return array + "]";
}

// Left without its closing bracket so the test can end it with either "]" or ",setMacro]". The
// seven definitions come in the order describePatch, setParam, nudgeParam, addModule,
// removeModule, connect, disconnect. The outer keys appear in byte order ("function" before
// "type", "description" before "name"). Each parameter schema keeps its declared key order (type,
// properties, required, additionalProperties), and nudgeParam keeps module, param, direction,
// amount rather than the alphabetical amount first.
const char* const patchToolsGolden =
    R"g([{"function":{"description":"Returns the current patch: modules with parameter values, and links.","name":"describePatch","parameters":{"type":"object","properties":{},"required":[],"additionalProperties":false}},"type":"function"},)g"
    R"g({"function":{"description":"Sets one parameter of one module to a value inside its range, e.g. the filter's cutoff in Hz.","name":"setParam","parameters":{"type":"object","properties":{"module":{"type":"string","description":"Module id from the patch, e.g. filter or vca"},"param":{"type":"string","description":"Parameter name, e.g. cutoff, release, level"},"value":{"type":"number","description":"New value in the parameter's own unit (Hz, seconds, 0-1…)"}},"required":["module","param","value"],"additionalProperties":false}},"type":"function"},)g"
    R"g({"function":{"description":"Turns one parameter down or up; the app works out the value.","name":"nudgeParam","parameters":{"type":"object","properties":{"module":{"type":"string","description":"Module id from the patch, e.g. filter or vca"},"param":{"type":"string","description":"Parameter name, e.g. cutoff, release, level"},"direction":{"type":"string","description":"down or up","enum":["down","up"]},"amount":{"type":"string","description":"How far","enum":["a little","some","a lot"]}},"required":["module","param","direction","amount"],"additionalProperties":false}},"type":"function"},)g"
    R"g({"function":{"description":"Adds a module of a catalogue type. It starts unconnected; link it with connect. Returns its id.","name":"addModule","parameters":{"type":"object","properties":{"type":{"type":"string","description":"Module type from the catalogue, e.g. filter.svf@1"},"id":{"type":"string","description":"Optional short id, e.g. filter. Leave empty for an automatic one"},"params":{"type":"array","description":"Optional starting parameter values","items":{"type":"object","properties":{"name":{"type":"string","description":"Parameter name"},"value":{"type":"number","description":"Value inside the parameter's range"}},"required":["name","value"],"additionalProperties":false}}},"required":["type"],"additionalProperties":false}},"type":"function"},)g"
    R"g({"function":{"description":"Removes a module and all of its links. Refused if it would leave the patch silent.","name":"removeModule","parameters":{"type":"object","properties":{"module":{"type":"string","description":"Id of the module to remove"}},"required":["module"],"additionalProperties":false}},"type":"function"},)g"
    R"g({"function":{"description":"Links an output port of one module to an input port of another. Several links into one input are added.","name":"connect","parameters":{"type":"object","properties":{"fromModule":{"type":"string","description":"Id of the module sending the signal"},"fromPort":{"type":"string","description":"Output port name on that module, e.g. out"},"toModule":{"type":"string","description":"Id of the module receiving the signal"},"toPort":{"type":"string","description":"Input port name on that module, e.g. in"}},"required":["fromModule","fromPort","toModule","toPort"],"additionalProperties":false}},"type":"function"},)g"
    R"g({"function":{"description":"Removes one link by its id (see the links in the patch). Refused if it would leave the patch silent.","name":"disconnect","parameters":{"type":"object","properties":{"link":{"type":"string","description":"Link id, e.g. l3"}},"required":["link"],"additionalProperties":false}},"type":"function"})g";

// One object with no bracket or leading comma, spliced after the patch tools with a comma, so the
// macro tool is always the last tool sent.
const char* const setMacroGolden =
    R"g({"function":{"description":"Creates or replaces a macro: one big knob (0-1) that moves several parameters at once, each from one value (knob at 0) to another (knob at 1). Use it when the user asks for a macro or one knob that does several things, e.g. Brightness: filter cutoff 300→6000 and resonance 0.2→0.5. At most 8 per patch; give no targets to delete one.","name":"setMacro","parameters":{"type":"object","properties":{"name":{"type":"string","description":"Short name for the knob, e.g. Brightness, Space, Grit"},"targets":{"type":"array","description":"The parameters it moves","items":{"type":"object","properties":{"module":{"type":"string","description":"Module id from the patch, e.g. filter"},"param":{"type":"string","description":"Parameter name, e.g. cutoff"},"from":{"type":"number","description":"Value with the macro at 0, in the parameter's unit"},"to":{"type":"number","description":"Value with the macro at 1, in the parameter's unit"}},"required":["module","param","from","to"],"additionalProperties":false}},"value":{"type":"number","description":"Optional: where to turn the knob, 0-1"}},"required":["name","targets"],"additionalProperties":false}},"type":"function"})g";

// Only for makeModel, which builds the model the tools are made from.
class PatchToolSchema : public vltest::ModelTest {};

// describePatch is built apart from patchTools and put first, so both goldens begin with it; the
// flag given to patchTools decides whether setMacro follows disconnect.
TEST_F(PatchToolSchema, ToolsAsAServerReceivesThem) {
    SynthModel& made = makeModel();
    std::vector<Tool> withoutMacro{describePatchTool(made)};
    // The tools are moved out of the temporary vector that patchTools returns, one by one.
    for (Tool& tool : patchTools(made, false)) withoutMacro.push_back(std::move(tool));
    EXPECT_EQ(toolsJSON(withoutMacro), std::string(patchToolsGolden) + "]");

    std::vector<Tool> withMacro{describePatchTool(made)};
    for (Tool& tool : patchTools(made, true)) withMacro.push_back(std::move(tool));
    const std::string json = toolsJSON(withMacro);
    EXPECT_EQ(json, std::string(patchToolsGolden) + "," + setMacroGolden + "]");
    // Every schema declares its order under "x-order", as the next test checks, but that key must
    // not reach the server: the text only carries the order as the sequence of its keys.
    EXPECT_EQ(json.find("x-order"), std::string::npos);
}

// An object schema whose properties' order is not declared would go out in byte order.
void expectDeclaredOrder(const JSONValue& schema, const std::string& path) {
    // Only an object schema with an object "properties" has to declare an order; a string or
    // number property passes straight through. Array items are still visited below even when the
    // array itself has no properties.
    if (const JSONValue* properties = schema.member("properties"); properties && properties->objectValue()) {
        const JSONValue* order = schema.member("x-order");
        ASSERT_TRUE(order && order->arrayValue()) << path << " declares no order";
        std::set<std::string> named;
        // The names are compared as sets, so this proves that each property is listed and that
        // nothing else is, but a name listed twice would count once.
        for (const JSONValue& name : *order->arrayValue()) named.insert(*name.stringValue());
        std::set<std::string> names;
        for (const auto& [name, property] : *properties->objectValue()) {
            names.insert(name);
            // The path grows with each level, e.g. "addModule.params", so a failure names the
            // exact property whose schema lacks an order.
            expectDeclaredOrder(property, path + "." + name);
        }
        EXPECT_EQ(named, names) << path;
    }
    // Array items carry "[]" in the path, e.g. "setMacro.targets[]", which is where the object
    // with module, param, from and to sits.
    if (const JSONValue* items = schema.member("items")) expectDeclaredOrder(*items, path + "[]");
}

// Checks every tool of a full request, plus the pattern tool, which is built separately.
TEST_F(PatchToolSchema, EveryToolOfferedDeclaresTheOrderOfItsArguments) {
    SynthModel& made = makeModel();
    // The full set of a server's request, and the compact pattern request's own tool.
    std::vector<Tool> tools = assistantSetup(made, "make a macro", AISkill::sound, false, {}).tools;
    tools.push_back(writePatternTool(made));
    // A floor on the count, so that a setup returning few or no tools cannot let the loop below
    // pass without checking anything.
    EXPECT_GE(tools.size(), 13u);
    for (const Tool& tool : tools) {
        SCOPED_TRACE(tool.name);
        // The schema is read from the parameters document, before any text is made from it.
        expectDeclaredOrder(tool.parameters.document, tool.name);
        // The text form, decoded again, must equal the value form of the same definition, so the
        // two ways of sending a tool cannot drift apart.
        EXPECT_EQ(decodeJSONValue(toolDefinitionText(tool.definition())), encodeToolDefinition(tool.definition()));
    }
}

TEST_F(PatchToolSchema, ADescribeCallWithNoArgumentsAnswersTheCurrentPatch) {
    SynthModel& made = makeModel();
    // waitFor runs the call's coroutine to its end. An empty object is the whole argument list,
    // since describePatch declares no properties.
    const std::string answer = QCoro::waitFor(describePatchTool(made).call(JSONValue(JSONValue::Object{})));
    EXPECT_TRUE(answer.starts_with("Current patch: {\"links\":[")) << answer;
    // The model counts each tool call it answers; one describe gives one.
    EXPECT_EQ(made.requestToolCalls, 1);
}

TEST(PatchToolArguments, RecordsOfCalls) {
    const struct {
        const char* tool;
        const char* arguments;
        // Each tool name plus decoded arguments should give exactly this record; the records
        // compare by value, field by field.
        PatchToolCallValue record;
    } cases[] = {
        {"describePatch", "{}", Call::Describe{}},
        {"nudgeParam", R"({"module":"f","param":"cutoff","direction":"down","amount":"a lot"})", Call::NudgeParam{"f", "cutoff", -0.3}},
        {"nudgeParam", R"({"module":"f","param":"cutoff","direction":"up","amount":"a little"})", Call::NudgeParam{"f", "cutoff", 0.08}},
        {"nudgeParam", R"({"module":"f","param":"cutoff","direction":"Down","amount":"A lot"})", Call::NudgeParam{"f", "cutoff", 0.15}},
        {"nudgeParam", R"({"module":"f","param":"cutoff","direction":"down","amount":"some"})", Call::NudgeParam{"f", "cutoff", -0.15}},
        {"addModule", R"({"type":"filter.svf@1"})", Call::AddModule{"filter.svf@1", std::nullopt, {}}},
        {"addModule", R"({"type":"t","id":"","params":[{"name":"cutoff","value":800},{"name":"cutoff","value":1200},{"name":"q","value":0.1}]})",
         Call::AddModule{"t", std::string(), {{"cutoff", 1200.0f}, {"q", 0.1f}}}},
        {"removeModule", R"({"module":" filter "})", Call::RemoveModule{" filter "}},
        {"connect", R"({"fromModule":"a","fromPort":"out","toModule":"b","toPort":"in"})", Call::Connect{"a", "out", "b", "in"}},
        {"disconnect", R"({"link":"l3"})", Call::Disconnect{"l3"}},
        {"setMacro", R"({"name":"M","targets":[]})", Call::SetMacro{"M", {}, std::nullopt}},
        {"setMacro", R"({"name":"M","targets":[{"module":"f","param":"cutoff","from":300,"to":4000}],"value":0})",
         Call::SetMacro{"M", {{"f", "cutoff", 300, 4000}}, 0.0}},
        {"setParam", R"({"module":"f","param":"cutoff","value":800})", Call::SetParam{"f", "cutoff", 800}},
    };
    // The nudge rows trace the amounts: "a little" is 0.08, "some" 0.15, "a lot" 0.3, and "down"
    // makes them negative. "Down"/"A lot" gives +0.15, so neither word matches in another case:
    // the sign stays up and the amount falls back to the "some" step. A missing id becomes nullopt
    // but an empty one stays an empty string. A repeated parameter keeps its first place with the
    // last value (cutoff 1200 before q). Module texts such as " filter " pass through untrimmed.
    for (const auto& c : cases)
        EXPECT_EQ(patchToolCallFromArguments(c.tool, decodeJSONValue(c.arguments)), c.record) << c.tool << " " << c.arguments;
    // A macro call without a value and one with value 0 must stay different records, so leaving
    // the knob where it is never becomes turning it to 0.
    EXPECT_NE(PatchToolCallValue(Call::SetMacro{"M", {}, std::nullopt}), PatchToolCallValue(Call::SetMacro{"M", {}, 0.0}));
    // A tool that is not a patch tool gives no record at all, rather than an empty one.
    EXPECT_EQ(patchToolCallFromArguments("writeClip", decodeJSONValue("{}")), std::nullopt);
}

// The macro tool is offered on "macro" in any case and inside longer words ("macrobiotic"), and on
// knob phrases such as "one knob" or "performance knob". A knob alone ("turn the knob") and empty
// text do not qualify.
TEST(PatchToolArguments, MacroToolIsOfferedForMacroWords) {
    const struct {
        const char* request;
        bool wanted;
    } cases[] = {{"add a Macro", true}, {"MACROS please", true}, {"a macrobiotic pad", true},
                 {"give me one knob for it", true}, {"a performance knob", true}, {"turn the knob", false}, {"", false}};
    for (const auto& c : cases) EXPECT_EQ(wantsMacroTool(c.request), c.wanted) << c.request;
}

} // namespace
} // namespace vl
