#include "SynthAI/ChatCompletionsBody.h"

#include <gtest/gtest.h>

#include <map>
#include <stdexcept>
#include <string>
#include <vector>

namespace vl {
namespace {

TranscriptSegments bodyText(std::string text) { return {TextSegment{std::move(text)}}; }

Transcript::ToolOutput bodyToolOutput(std::string id, std::string tool, std::string text) {
    return {std::move(id), std::move(tool), bodyText(std::move(text))};
}

ToolDefinition bodyEchoTool() {
    return {"echo", "Repeats a value.",
            GenerationSchema::object("EchoArguments", "", {{"value", JSONValue::Object{{"type", "string"}}, "", false}})};
}

std::string messagesText(const Transcript& transcript) {
    return JSONValue(encodeTranscriptMessages(transcript)).encodedData();
}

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
    OpenAICompatibleConfiguration configuration;
    configuration.modelID = "m";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(messagesText(c.transcript), c.messages);
        // The body written as text carries the same messages, byte for byte.
        GenerationRequest request;
        request.transcript = c.transcript;
        EXPECT_EQ(chatCompletionsBodyText(request, configuration, configuration.capabilities()),
                  R"({"messages":)" + c.messages + R"(,"model":"m","stream":true})");
    }
}

TEST(ChatCompletionsBody, WritesTheSameTextWithoutBuildingValues) {
    // Texts that need escaping, several segments, structured content, and every option at once.
    GenerationRequest request;
    request.transcript.entries = {
        Transcript::Instructions{{TextSegment{"Say \"hi\"\n\tthen stop \x01"}, StructuredSegment{{R"({"a":"/"})"}}}},
        Transcript::Prompt{{TextSegment{"caf\xC3\xA9 \\ \xF0\x9F\x8E\xB9"}}},
        Transcript::ToolCalls{{{"c\"1", "f", {R"({"v":"x\ny"})"}}}, {}},
        Transcript::ToolOutput{"other", "f", {TextSegment{"a"}, TextSegment{"b"}}},
        Transcript::Reasoning{"hidden"},
        Transcript::Response{{TextSegment{""}}, {}},
    };
    request.enabledToolDefinitions = {bodyEchoTool()};
    request.generationOptions = {0.5, 100, SamplingMode::probabilityThreshold(0.9, 3), ToolCallingMode::required};
    request.schema = GenerationSchema::object("messages", "", {});
    request.contextOptions.reasoningLevel = ContextOptions::ReasoningLevel::light;
    OpenAICompatibleConfiguration configuration;
    configuration.modelID = "m \"messages\":[]";
    configuration.supportsGuidedGeneration = configuration.supportsReasoning = configuration.requestsStreamUsage = true;
    EXPECT_EQ(chatCompletionsBodyText(request, configuration, configuration.capabilities()),
              buildChatCompletionsBody(request, configuration, configuration.capabilities()).encodedData());
}

GenerationRequest bodyRequest(GenerationOptions options = {}, std::vector<ToolDefinition> tools = {}) {
    GenerationRequest request;
    request.transcript.entries = {Transcript::Prompt{bodyText("hi")}};
    request.generationOptions = options;
    request.enabledToolDefinitions = std::move(tools);
    return request;
}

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
        EXPECT_EQ(buildChatCompletionsBody(request, configuration, configuration.capabilities()).encodedData(), c.body);
        EXPECT_EQ(chatCompletionsBodyText(request, configuration, configuration.capabilities()), c.body);
    }
}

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

    request.generationOptions.toolCallingMode = ToolCallingMode::disallowed;
    const JSONValue disallowed = buildChatCompletionsBody(request, configuration, configuration.capabilities());
    ASSERT_NE(disallowed.member("tools"), nullptr);
    EXPECT_EQ(*disallowed.member("tool_choice"), JSONValue("none"));
}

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
        for (const bool asText : {false, true}) {
            try {
                if (asText)
                    chatCompletionsBodyText(c.request, configuration, c.capabilities);
                else
                    buildChatCompletionsBody(c.request, configuration, c.capabilities);
                ADD_FAILURE() << "a body was built";
            } catch (const ProviderFailure& failure) {
                const auto& error = std::get<LanguageModelError>(failure.error);
                EXPECT_EQ(error.kind, c.kind);
                EXPECT_EQ(error.debugDescription, c.text);
            }
        }
    }
}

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
    const JSONValue body = buildChatCompletionsBody(request, configuration, configuration.capabilities());
    EXPECT_EQ(body.member("response_format")->encodedData(),
              R"({"json_schema":{"name":"Sound_plan","schema":{"additionalProperties":false,"properties":{)"
              R"("notes":{"type":"string"},"title":{"type":"string"}},"required":["title"],"type":"object"},)"
              R"("strict":false},"type":"json_schema"})");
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
    EXPECT_NE(output, Transcript::ToolOutput("call_1e", "cho", {})); // the same bytes, split elsewhere
    EXPECT_EQ(Transcript::ToolOutput("", "echo", {}).id(), "");
}

} // namespace
} // namespace vl
