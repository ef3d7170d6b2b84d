/*
 * Tests how a generation request becomes a chat-completions body, through two writers that must
 * agree: buildChatCompletionsBody, whose built value encodes its keys in byte order, and
 * chatCompletionsBodyText, which writes the same keys but keeps each schema in its declared order.
 * withSchemasSorted bridges that one difference so the two outputs can be compared byte for byte.
 * The tests also cover option keys, tools and tool_choice, refusals of what the capabilities
 * exclude, response-format names, schema ordering and x-order removal, and the transcript value
 * types. Helpers build a one-prompt request and a one-property echo tool shared across tests.
 */
#include "SynthAI/ChatCompletionsBody.h"

#include <gtest/gtest.h>

#include <limits>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

namespace vl {
namespace {

// Wraps a string as a transcript of exactly one text segment.
TranscriptSegments bodyText(std::string text) { return {TextSegment{std::move(text)}}; }

Transcript::ToolOutput bodyToolOutput(std::string id, std::string tool, std::string text) {
    return {std::move(id), std::move(tool), bodyText(std::move(text))};
}

// Its single string property "value" has false as its last flag, so it is listed under "required".
// In the schema test, "notes" with true is left out of "required".
ToolDefinition bodyEchoTool() {
    return {"echo", "Repeats a value.",
            GenerationSchema::object("EchoArguments", "", {{"value", JSONValue::Object{{"type", "string"}}, "", false}})};
}

// Builds the messages as a JSON value and encodes it, so each message's keys come out in byte
// order: "content", then "role", then "tool_call_id" or "tool_calls".
std::string messagesText(const Transcript& transcript) {
    return JSONValue(encodeTranscriptMessages(transcript)).encodedData();
}

// Key cases. Reasoning entries send no message. A tool-call turn without text sends
// "content":null. Text followed by tool calls merges into one assistant message. An output whose
// id matches no call takes the earliest open call of its tool: x takes c1 and y takes c2. z finds
// none left and keeps "z". An output with a matching id claims that call first, so c2 goes to "a"
// and q then takes the still-open c1.
TEST(ChatCompletionsBody, EncodesEachTranscriptAsItsMessages) {
    const struct {
        const char* name;
        Transcript transcript;
        std::string messages;
    } cases[] = {
        {"empty instructions send nothing", {{Transcript::Instructions{bodyText("")}}}, "[]"},
        {"segments join with one line feed",
         {{Transcript::Instructions{{TextSegment{"a"}, TextSegment{"b"}}}}},
         R"([{"content":"a\nb","role":"system"}])"},
        {"a prompt without segments is an empty user message",
         {{Transcript::Prompt{}}},
         R"([{"content":"","role":"user"}])"},
        {"structured content travels as JSON text",
         {{Transcript::Response{{StructuredSegment{{R"({"a":1})"}}}, {}}}},
         R"([{"content":"{\"a\":1}","role":"assistant"}])"},
        {"reasoning sends no message and keeps the order",
         {{Transcript::Prompt{bodyText("q")}, Transcript::Reasoning{"hm"}, Transcript::Response{bodyText("r"), {}}}},
         R"([{"content":"q","role":"user"},{"content":"r","role":"assistant"}])"},
        {"outputs of unknown ids take the open calls of their tool in order, then their own id",
         {{Transcript::ToolCalls{{{"c1", "f", {"{}"}}, {"c2", "f", {"{\"x\":1}"}}}, {}},
           bodyToolOutput("x", "f", "1"), bodyToolOutput("y", "f", "2"), bodyToolOutput("z", "f", "3")}},
         R"([{"content":null,"role":"assistant","tool_calls":[)"
         R"({"function":{"arguments":"{}","name":"f"},"id":"c1","type":"function"},)"
         R"({"function":{"arguments":"{\"x\":1}","name":"f"},"id":"c2","type":"function"}]},)"
         R"({"content":"1","role":"tool","tool_call_id":"c1"},)"
         R"({"content":"2","role":"tool","tool_call_id":"c2"},)"
         R"({"content":"3","role":"tool","tool_call_id":"z"}])"},
        {"a turn of text and tool calls is one assistant message holding both",
         {{Transcript::Prompt{bodyText("q")}, Transcript::Reasoning{"hm"}, Transcript::Response{bodyText("Let me look."), {}},
           Transcript::ToolCalls{{{"c1", "f", {"{}"}}}, {}}, bodyToolOutput("c1", "f", "done"),
           Transcript::Response{bodyText("Done."), {}}}},
         R"([{"content":"q","role":"user"},)"
         R"({"content":"Let me look.","role":"assistant","tool_calls":[)"
         R"({"function":{"arguments":"{}","name":"f"},"id":"c1","type":"function"}]},)"
         R"({"content":"done","role":"tool","tool_call_id":"c1"},)"
         R"({"content":"Done.","role":"assistant"}])"},
        {"an output's own id wins over an earlier call of its tool",
         {{Transcript::ToolCalls{{{"c1", "f", {"{}"}}, {"c2", "f", {"{}"}}}, {}}, bodyToolOutput("c2", "f", "a"),
           bodyToolOutput("q", "f", "b")}},
         R"([{"content":null,"role":"assistant","tool_calls":[)"
         R"({"function":{"arguments":"{}","name":"f"},"id":"c1","type":"function"},)"
         R"({"function":{"arguments":"{}","name":"f"},"id":"c2","type":"function"}]},)"
         R"({"content":"a","role":"tool","tool_call_id":"c2"},)"
         R"({"content":"b","role":"tool","tool_call_id":"c1"}])"},
    };
    // Only the model id is set, so capabilities() gives no tool calling, guided generation or
    // reasoning. None of these cases needs them.
    OpenAICompatibleConfiguration configuration;
    configuration.modelID = "m";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(messagesText(c.transcript), c.messages);
        // The body written as text carries the same messages, byte for byte.
        GenerationRequest request;
        request.transcript = c.transcript;
        // With no schema the text writer's byte order matches the built value's. "stream":true
        // appears in every body, after "model" in byte order.
        EXPECT_EQ(chatCompletionsBodyText(request, configuration, configuration.capabilities()),
                  R"({"messages":)" + c.messages + R"(,"model":"m","stream":true})");
    }
}

// The body's text with each schema written in byte order: what the text must be byte for byte.
std::string withSchemasSorted(std::string text, const GenerationRequest& request) {
    // Tool parameter schemas are gathered first and the response schema last. For each one, its
    // declared-order text is found in the body and swapped for the clean schema's byte-order
    // encoding, which turns the text into what the built value encodes.
    std::vector<const JSONValue*> schemas;
    for (const ToolDefinition& tool : request.enabledToolDefinitions) schemas.push_back(&tool.parameters.document);
    if (request.schema) schemas.push_back(&request.schema->document);
    for (const JSONValue* schema : schemas) {
        const std::string declared = generationSchemaText(*schema);
        const std::size_t at = text.find(declared);
        // This marker string can never equal an encoded body, so the comparison fails and prints
        // the schema that was not found.
        if (at == std::string::npos) return "(a schema not in declared order: " + declared + ")";
        text.replace(at, declared.size(), cleanGenerationSchema(*schema).encodedData());
    }
    return text;
}

// Covers escaping (quotes, tab, the control byte \x01, backslash), multi-byte UTF-8, several
// segments with structured content, an output whose id matches no call, an empty response text,
// and every option at once. The model id holds "messages":[] inside quotes, and the schema is
// named "messages", so text that a writer failed to escape would read differently.
TEST(ChatCompletionsBody, WritesTheSameTextWithoutBuildingValues) {
    // Texts that need escaping, several segments, structured content, and every option at once;
    // schemas whose declared order is not the byte order.
    GenerationRequest request;
    request.transcript.entries = {
        Transcript::Instructions{{TextSegment{"Say \"hi\"\n\tthen stop \x01"}, StructuredSegment{{R"({"a":"/"})"}}}},
        Transcript::Prompt{{TextSegment{"caf\xC3\xA9 \\ \xF0\x9F\x8E\xB9"}}},
        Transcript::ToolCalls{{{"c\"1", "f", {R"({"v":"x\ny"})"}}}, {}},
        Transcript::ToolOutput{"other", "f", {TextSegment{"a"}, TextSegment{"b"}}},
        Transcript::Reasoning{"hidden"},
        Transcript::Response{{TextSegment{""}}, {}},
    };
    const JSONValue string = JSONValue::Object{{"type", "string"}};
    request.enabledToolDefinitions = {
        bodyEchoTool(),
        {"pick", "Picks \"one\".",
         GenerationSchema::object("PickArguments", "", {{"zone", string, "Where", false}, {"among", string, "", true}})}};
    // Temperature 0.5, max tokens 100, top-p 0.9 with seed 3, and tool calling required. The
    // earlier option cases show the field order.
    request.generationOptions = {0.5, 100, SamplingMode::probabilityThreshold(0.9, 3), ToolCallingMode::required};
    request.schema = GenerationSchema::object("messages", "An answer",
                                              {{"title", string, "", false}, {"body", string, "The text", false}});
    request.contextOptions.reasoningLevel = ContextOptions::ReasoningLevel::light;
    OpenAICompatibleConfiguration configuration;
    configuration.modelID = "m \"messages\":[]";
    // All three flags are switched on, so capabilities() allows the response_format,
    // reasoning_effort and stream_options keys to appear.
    configuration.supportsGuidedGeneration = configuration.supportsReasoning = configuration.requestsStreamUsage = true;
    const std::string text = chatCompletionsBodyText(request, configuration, configuration.capabilities());
    const JSONValue built = buildChatCompletionsBody(request, configuration, configuration.capabilities());
    // After the schemas are sorted the two writings must match byte for byte. Decoding the text
    // must also give the built value, so key order is the only difference.
    EXPECT_EQ(withSchemasSorted(text, request), built.encodedData());
    EXPECT_EQ(decodeJSONValue(text), built);
}

// One user prompt "hi", with default context options unless a test overrides them.
GenerationRequest bodyRequest(GenerationOptions options = {}, std::vector<ToolDefinition> tools = {}) {
    GenerationRequest request;
    request.transcript.entries = {Transcript::Prompt{bodyText("hi")}};
    request.generationOptions = options;
    request.enabledToolDefinitions = std::move(tools);
    return request;
}

// head is the body up to "model". Keys that sort before "messages", such as max_tokens, need their
// own full body. In the seed case, 9007199254740993 (2^53 + 1) cannot be held by a double, so it
// is written as 9007199254740992 (2^53). Greedy forces temperature 0 over a set 0.7. Top-k sends
// no key of its own, only its seed. Deep reasoning maps to "high", and a custom level is sent
// verbatim.
TEST(ChatCompletionsBody, SendsTheOptionsAsTheirKeys) {
    const std::string head = R"({"messages":[{"content":"hi","role":"user"}],"model":"m",)";
    ContextOptions custom;
    custom.reasoningLevel = ContextOptions::ReasoningLevel::custom;
    custom.customReasoningLevel = "maximal";
    ContextOptions deep;
    deep.reasoningLevel = ContextOptions::ReasoningLevel::deep;
    const struct {
        const char* name;
        GenerationOptions options;
        ContextOptions context;
        bool reasoning;
        std::string body;
    } cases[] = {
        {"greedy overrides a set temperature", {0.7, {}, SamplingMode::greedy(), {}}, {}, false,
         head + R"("stream":true,"temperature":0})"},
        {"top-k without a seed adds nothing", {{}, {}, SamplingMode::topKSampling(40), {}}, {}, false,
         head + R"("stream":true})"},
        {"top-k with a seed adds the seed only", {{}, {}, SamplingMode::topKSampling(40, 7), {}}, {}, false,
         head + R"("seed":7,"stream":true})"},
        {"a seed above 2^53 is the nearest double",
         {{}, {}, SamplingMode::probabilityThreshold(0.9, 9007199254740993ull), {}}, {}, false,
         head + R"("seed":9007199254740992,"stream":true,"top_p":0.9})"},
        {"max tokens is a number", {{}, 512, {}, {}}, {}, false,
         R"({"max_tokens":512,"messages":[{"content":"hi","role":"user"}],"model":"m","stream":true})"},
        {"a custom reasoning level is sent as it is", {}, custom, true,
         head + R"("reasoning_effort":"maximal","stream":true})"},
        {"deep reasoning is high", {}, deep, true, head + R"("reasoning_effort":"high","stream":true})"},
        {"without the reasoning capability no effort", {}, deep, false, head + R"("stream":true})"},
        {"a tool-calling mode without tools sends no tool keys", {{}, {}, {}, ToolCallingMode::required}, {}, false,
         head + R"("stream":true})"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        GenerationRequest request = bodyRequest(c.options);
        request.contextOptions = c.context;
        OpenAICompatibleConfiguration configuration;
        configuration.modelID = "m";
        configuration.supportsReasoning = c.reasoning;
        // No schema is involved, so the built value and the text must give the same bytes for
        // every case.
        EXPECT_EQ(buildChatCompletionsBody(request, configuration, configuration.capabilities()).encodedData(), c.body);
        EXPECT_EQ(chatCompletionsBodyText(request, configuration, configuration.capabilities()), c.body);
    }
}

// requestsStreamUsage adds stream_options.include_usage. Tools with no mode set send tool_choice
// "auto". The tool schema's keys are byte-ordered in the built value but declared-order (type,
// properties, required, additionalProperties) in the text.
TEST(ChatCompletionsBody, SendsToolsWithTheirChoice) {
    OpenAICompatibleConfiguration configuration;
    configuration.modelID = "m";
    configuration.requestsStreamUsage = true;
    // Instructions, a prompt, one tool, no options: exactly these keys.
    GenerationRequest request = bodyRequest({}, {bodyEchoTool()});
    request.transcript.entries.insert(request.transcript.entries.begin(), Transcript::Instructions{bodyText("Be brief.")});
    const JSONValue body = buildChatCompletionsBody(request, configuration, configuration.capabilities());
    EXPECT_EQ(body.encodedData(),
              R"({"messages":[{"content":"Be brief.","role":"system"},{"content":"hi","role":"user"}],"model":"m",)"
              R"("stream":true,"stream_options":{"include_usage":true},"tool_choice":"auto","tools":[{"function":{)"
              R"("description":"Repeats a value.","name":"echo","parameters":{"additionalProperties":false,)"
              R"("properties":{"value":{"type":"string"}},"required":["value"],"type":"object"}},"type":"function"}]})");
    // The text carries the tool's parameters in their declared order.
    EXPECT_EQ(chatCompletionsBodyText(request, configuration, configuration.capabilities()),
              R"({"messages":[{"content":"Be brief.","role":"system"},{"content":"hi","role":"user"}],"model":"m",)"
              R"("stream":true,"stream_options":{"include_usage":true},"tool_choice":"auto","tools":[{"function":{)"
              R"("description":"Repeats a value.","name":"echo","parameters":{"type":"object",)"
              R"("properties":{"value":{"type":"string"}},"required":["value"],"additionalProperties":false}},)"
              R"("type":"function"}]})");

    // Disallowing tool calls still sends the tools, with tool_choice "none".
    request.generationOptions.toolCallingMode = ToolCallingMode::disallowed;
    const JSONValue disallowed = buildChatCompletionsBody(request, configuration, configuration.capabilities());
    ASSERT_NE(disallowed.member("tools"), nullptr);
    EXPECT_EQ(*disallowed.member("tool_choice"), JSONValue("none"));
}

// The image case has tools and a schema under empty capabilities, so either capability check could
// refuse it. Its expected kind shows that the transcript content check runs first. Both writers
// must throw a ProviderFailure holding a LanguageModelError with the same kind and text.
TEST(ChatCompletionsBody, RefusesWhatTheEndpointCannotTake) {
    OpenAICompatibleConfiguration configuration;
    configuration.modelID = "m";
    GenerationRequest withSchema = bodyRequest();
    withSchema.schema = GenerationSchema::object("Answer", "", {});
    GenerationRequest withToolsAndImage = bodyRequest({}, {bodyEchoTool()});
    withToolsAndImage.schema = withSchema.schema;
    withToolsAndImage.transcript.entries.push_back(Transcript::Prompt{{AttachmentSegment{"image/png"}}});
    const struct {
        const char* name;
        GenerationRequest request;
        LanguageModelCapabilities capabilities;
        LanguageModelError::Kind kind;
        std::string text;
    } cases[] = {
        {"tools without tool calling", bodyRequest({}, {bodyEchoTool()}), {}, LanguageModelError::Kind::unsupportedCapability,
         "This endpoint is configured without tool calling."},
        {"a schema without guided generation", withSchema, {true, false, false},
         LanguageModelError::Kind::unsupportedCapability,
         "This endpoint is configured without structured output (response_format json_schema)."},
        {"an image before the capability checks", withToolsAndImage, {}, LanguageModelError::Kind::unsupportedTranscriptContent,
         "Image attachments are not supported by the OpenAI-compatible provider yet."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case runs through both writers, so they must refuse alike.
        for (const bool asText : {false, true}) {
            try {
                if (asText)
                    chatCompletionsBodyText(c.request, configuration, c.capabilities);
                else
                    buildChatCompletionsBody(c.request, configuration, c.capabilities);
                // Reached only when the writer returned instead of throwing.
                ADD_FAILURE() << "a body was built";
            } catch (const ProviderFailure& failure) {
                // If the failure held some other error alternative, std::get would throw
                // std::bad_variant_access. That exception escapes the catch and fails the test.
                const auto& error = std::get<LanguageModelError>(failure.error);
                EXPECT_EQ(error.kind, c.kind);
                EXPECT_EQ(error.debugDescription, c.text);
            }
        }
    }
}

// Names keep letters, digits, '-' and '_', turn any other character into one '_', and are cut to
// 64 characters. An empty name becomes "response". "\xC3\xA9" gives a single '_', so the
// replacement is per character, not per byte.
TEST(ChatCompletionsBody, NamesTheResponseFormat) {
    const struct {
        std::string schemaName;
        std::string name;
    } cases[] = {
        {"Patch plan!", "Patch_plan_"},
        {std::string(100, 'a'), std::string(64, 'a')},
        {"", "response"},
        {"\xC3\xA9", "_"}, // one letter of two bytes
        {"a-b_c9", "a-b_c9"},
    };
    for (const auto& c : cases) EXPECT_EQ(responseFormatName(c.schemaName), c.name) << c.schemaName;

    OpenAICompatibleConfiguration configuration;
    configuration.modelID = "m";
    configuration.supportsGuidedGeneration = true;
    GenerationRequest request = bodyRequest();
    request.schema = GenerationSchema::object("Sound plan", "",
                                              {{"title", JSONValue::Object{{"type", "string"}}, "", false},
                                               {"notes", JSONValue::Object{{"type", "string"}}, "", true}});
    // "strict" is false, and "required" holds only "title", because "notes" is flagged optional.
    const JSONValue body = buildChatCompletionsBody(request, configuration, configuration.capabilities());
    EXPECT_EQ(body.member("response_format")->encodedData(),
              R"({"json_schema":{"name":"Sound_plan","schema":{"additionalProperties":false,"properties":{)"
              R"("notes":{"type":"string"},"title":{"type":"string"}},"required":["title"],"type":"object"},)"
              R"("strict":false},"type":"json_schema"})");
    // What is sent: the schema in its declared order, "title" before "notes".
    EXPECT_EQ(chatCompletionsBodyText(request, configuration, configuration.capabilities()),
              R"({"messages":[{"content":"hi","role":"user"}],"model":"m","response_format":{"json_schema":{)"
              R"("name":"Sound_plan","schema":{"type":"object","properties":{"title":{"type":"string"},)"
              R"("notes":{"type":"string"}},"required":["title"],"additionalProperties":false},"strict":false},)"
              R"("type":"json_schema"},"stream":true})");
}

// The text writes type, description, properties, required and additionalProperties first. A
// property's own description follows its type or $ref and comes before other keywords such as
// minimum. Definitions come in first-reference order: Kind and Fill from the properties, Colour
// through Fill, and Unused last.
TEST(ChatCompletionsBody, WritesSchemasInTheirDeclaredOrder) {
    const JSONValue number = JSONValue::Object{{"type", "number"}, {"minimum", 0}, {"maximum", 1}};
    const GenerationSchema point =
        GenerationSchema::object("Point", "A point", {{"y", number, "Up", false}, {"x", number, "", false}});
    JSONValue::Object nested = *GenerationSchema::object(
                                    "Shape", "A shape",
                                    {{"name", JSONValue::Object{{"type", "string"}}, "", false},
                                     {"kind", JSONValue::Object{{"$ref", "#/$defs/Kind"}}, "What it is", false},
                                     {"points", JSONValue::Object{{"type", "array"}, {"items", point.document}, {"minItems", 1}},
                                      "", true},
                                     {"fill", JSONValue::Object{{"$ref", "#/$defs/Fill"}}, "", true}})
                                    .document.objectValue();
    // Definitions in the order the schema first refers to them: Kind and Fill from the properties,
    // Colour from Fill; Unused, never referred to, last.
    nested["$defs"] = JSONValue::Object{
        {"Unused", JSONValue::Object{{"type", "null"}}},
        {"Colour", JSONValue::Object{{"type", "string"}, {"enum", JSONValue::Array{"red", "blue"}}}},
        {"Fill", *GenerationSchema::object("Fill", "A fill", {{"colour", JSONValue::Object{{"$ref", "#/$defs/Colour"}}, "", false}})
                      .document.objectValue()},
        {"Kind", JSONValue::Object{{"type", "string"}, {"enum", JSONValue::Array{"square", "blob"}}}}};
    // Keywords the order does not name go after those it does, in byte order; named definitions last.
    nested["title"] = "Shape";
    nested["$comment"] = "drawn";
    EXPECT_EQ(generationSchemaText(nested),
              R"({"type":"object","description":"A shape","properties":{"name":{"type":"string"},)"
              R"("kind":{"$ref":"#/$defs/Kind","description":"What it is"},"points":{"type":"array","items":)"
              R"({"type":"object","description":"A point","properties":{"y":{"type":"number","description":"Up",)"
              R"("minimum":0,"maximum":1},"x":{"type":"number","minimum":0,"maximum":1}},"required":["y","x"],)"
              R"("additionalProperties":false},"minItems":1},"fill":{"$ref":"#/$defs/Fill"}},)"
              R"("required":["name","kind"],"additionalProperties":false,"$comment":"drawn","title":"Shape",)"
              R"("$defs":{"Kind":{"type":"string","enum":["square","blob"]},"Fill":{"type":"object",)"
              R"("description":"A fill","properties":{"colour":{"$ref":"#/$defs/Colour"}},"required":["colour"],)"
              R"("additionalProperties":false},"Colour":{"type":"string","enum":["red","blue"]},)"
              R"("Unused":{"type":"null"}}})");
    // The text decodes to the clean schema, so the ordering moves keys without dropping or
    // changing any.
    EXPECT_EQ(decodeJSONValue(generationSchemaText(nested)), cleanGenerationSchema(nested));

    // Properties "x-order" leaves out follow in byte order; names it repeats or that are no
    // property are passed over.
    const JSONValue partly = decodeJSONValue(
        R"({"x-order":["c","gone","c",7],"properties":{"a":{},"c":{},"b":{"x-order":[]}}})");
    // Of ["c","gone","c",7], only the first "c" is used: "gone" is no property, the second "c"
    // repeats it, and 7 is not a name. Then "a" and "b" follow in byte order. x-order itself is
    // removed at both levels.
    EXPECT_EQ(generationSchemaText(partly), R"({"properties":{"c":{},"a":{},"b":{}}})");
    // Every way a schema nests another, and the values that are not schemas, as the clean schema.
    for (const char* text : {R"({"x-order":["a"],"properties":{"a":{"x-order":[],"type":"object"}},
                                 "anyOf":[{"x-order":[],"type":"string"}],"items":{"x-order":[],"type":"number"},
                                 "prefixItems":[{"x-order":[]}, true],"$defs":{"d":{"x-order":[],"not":{"x-order":[]}}},
                                 "definitions":{"e":{"additionalProperties":{"x-order":[]}}},
                                 "enum":[{"x-order":1}],"oneOf":{"x-order":2},"const":{"b":1,"a":2}})",
                             R"({"items":[{"x-order":[]}],"properties":3,"$defs":[]})", R"("x")", "true"}) {
        SCOPED_TRACE(text);
        const JSONValue schema = decodeJSONValue(text);
        EXPECT_EQ(decodeJSONValue(generationSchemaText(schema)), cleanGenerationSchema(schema));
    }
    // Infinity has no JSON form, so writing the schema text throws JSONValueError.
    EXPECT_THROW(generationSchemaText(JSONValue::Object{{"maximum", std::numeric_limits<double>::infinity()}}),
                 JSONValueError);
}

TEST(ChatCompletionsBody, RemovesTheOrderKeyWhereSchemasNest) {
    const JSONValue schema = decodeJSONValue(R"({
        "x-order": ["a"],
        "properties": {"a": {"x-order": [], "type": "object"}},
        "anyOf": [{"x-order": [], "type": "string"}],
        "items": {"x-order": [], "type": "number"},
        "prefixItems": [{"x-order": []}],
        "$defs": {"d": {"x-order": [], "not": {"x-order": []}}},
        "enum": [{"x-order": 1}],
        "oneOf": {"x-order": 2}
    })");
    const JSONValue arrayItems = decodeJSONValue(R"({"items": [{"x-order": []}]})");
    // x-order is removed only where a schema sits. Entries of enum and a oneOf given as an object
    // keep theirs, as does an items array (checked below).
    EXPECT_EQ(cleanGenerationSchema(schema), decodeJSONValue(R"({
        "properties": {"a": {"type": "object"}},
        "anyOf": [{"type": "string"}],
        "items": {"type": "number"},
        "prefixItems": [{}],
        "$defs": {"d": {"not": {}}},
        "enum": [{"x-order": 1}],
        "oneOf": {"x-order": 2}
    })"));
    EXPECT_EQ(cleanGenerationSchema(arrayItems), arrayItems);
    EXPECT_EQ(cleanGenerationSchema(JSONValue("x")), JSONValue("x"));
}

// at throws std::out_of_range for a missing key. find returns an optional view, so a present empty
// value ("responseID") differs from an absent key. values() round-trips to an equal metadata.
TEST(TranscriptValues, KeepMetadataAndToolOutputNamesApart) {
    const TranscriptMetadata metadata(
        std::map<std::string, std::string>{{"provider", "openai-compatible"}, {"model", "m"}, {"responseID", ""}});
    EXPECT_EQ(metadata.at("model"), "m");
    EXPECT_EQ(metadata.find("responseID"), std::string_view(""));
    EXPECT_EQ(metadata.find("mode"), std::nullopt);
    EXPECT_THROW(metadata.at("provide"), std::out_of_range);
    EXPECT_EQ(metadata.values().size(), 3u);
    EXPECT_EQ(TranscriptMetadata(metadata.values()), metadata);
    EXPECT_TRUE(TranscriptMetadata().empty());

    const Transcript::ToolOutput output("call_1", "echo", {});
    EXPECT_EQ(output.id(), "call_1");
    EXPECT_EQ(output.toolName(), "echo");
    // Id and tool name are compared as separate fields, so "call_1"+"echo" differs from
    // "call_1e"+"cho" even though their concatenations match.
    EXPECT_NE(output, Transcript::ToolOutput("call_1e", "cho", {})); // the same bytes, split elsewhere
    EXPECT_EQ(Transcript::ToolOutput("", "echo", {}).id(), "");
}

} // namespace
} // namespace vl
