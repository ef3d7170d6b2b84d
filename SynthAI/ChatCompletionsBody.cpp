#include "SynthAI/ChatCompletionsBody.h"

#include <algorithm>
#include <utility>

namespace vl {

namespace {

[[noreturn]] void refuseRequest(LanguageModelError::Kind kind, std::string text) {
    LanguageModelError error;
    error.kind = kind;
    error.debugDescription = std::move(text);
    throw ProviderFailure{error};
}

JSONValue bodyMessage(const char* role, JSONValue content) {
    return JSONValue::Object{{"role", role}, {"content", std::move(content)}};
}

// The schemas nested under a schema's keys, by how they nest.
constexpr const char* schemaMapKeys[] = {"properties", "$defs", "definitions"};
constexpr const char* schemaListKeys[] = {"anyOf", "oneOf", "allOf", "prefixItems"};
constexpr const char* schemaObjectKeys[] = {"items", "additionalProperties", "not"};

const char* reasoningEffort(const ContextOptions& options) {
    switch (*options.reasoningLevel) {
    case ContextOptions::ReasoningLevel::light: return "low";
    case ContextOptions::ReasoningLevel::moderate: return "medium";
    case ContextOptions::ReasoningLevel::deep: return "high";
    case ContextOptions::ReasoningLevel::custom: return nullptr;
    }
    return "medium";
}

} // namespace

std::string joinSegmentText(const TranscriptSegments& segments) {
    for (const TranscriptSegment& segment : segments)
        if (std::holds_alternative<AttachmentSegment>(segment))
            refuseRequest(LanguageModelError::Kind::unsupportedTranscriptContent,
                          "Image attachments are not supported by the OpenAI-compatible provider yet.");
    return segmentsText(segments);
}

JSONValue::Array encodeTranscriptMessages(const Transcript& transcript) {
    JSONValue::Array messages;
    messages.reserve(transcript.entries.size());
    std::vector<std::pair<std::string, std::string>> openCalls; // (id, tool name) in call order
    for (const Transcript::Entry& entry : transcript.entries) {
        if (const auto* instructions = std::get_if<Transcript::Instructions>(&entry)) {
            std::string text = joinSegmentText(instructions->segments);
            if (!text.empty()) messages.push_back(bodyMessage("system", std::move(text)));
        } else if (const auto* prompt = std::get_if<Transcript::Prompt>(&entry)) {
            messages.push_back(bodyMessage("user", joinSegmentText(prompt->segments)));
        } else if (const auto* response = std::get_if<Transcript::Response>(&entry)) {
            messages.push_back(bodyMessage("assistant", joinSegmentText(response->segments)));
        } else if (const auto* toolCalls = std::get_if<Transcript::ToolCalls>(&entry)) {
            JSONValue::Array calls;
            calls.reserve(toolCalls->calls.size());
            for (const Transcript::ToolCall& call : toolCalls->calls) {
                calls.push_back(JSONValue::Object{
                    {"id", call.id},
                    {"type", "function"},
                    {"function", JSONValue::Object{{"name", call.toolName}, {"arguments", call.arguments.jsonString}}}});
                openCalls.emplace_back(call.id, call.toolName);
            }
            JSONValue::Object message{{"role", "assistant"}, {"content", nullptr}, {"tool_calls", std::move(calls)}};
            messages.emplace_back(std::move(message));
        } else if (const auto* output = std::get_if<Transcript::ToolOutput>(&entry)) {
            auto match = std::find_if(openCalls.begin(), openCalls.end(),
                                      [&](const auto& call) { return call.first == output->id(); });
            if (match == openCalls.end())
                match = std::find_if(openCalls.begin(), openCalls.end(),
                                     [&](const auto& call) { return call.second == output->toolName(); });
            std::string callID(output->id());
            if (match != openCalls.end()) {
                callID = match->first;
                openCalls.erase(match);
            }
            JSONValue::Object message{
                {"role", "tool"}, {"tool_call_id", std::move(callID)}, {"content", joinSegmentText(output->segments)}};
            messages.emplace_back(std::move(message));
        }
        // Reasoning is not sent back.
    }
    return messages;
}

JSONValue cleanGenerationSchema(const JSONValue& schema) {
    const JSONValue::Object* object = schema.objectValue();
    if (object == nullptr) return schema;
    JSONValue::Object cleaned = *object;
    cleaned.erase("x-order");
    for (const char* key : schemaMapKeys) {
        auto found = cleaned.find(key);
        if (found == cleaned.end() || found->second.objectValue() == nullptr) continue;
        JSONValue::Object members;
        for (const auto& [name, value] : *found->second.objectValue()) members.emplace(name, cleanGenerationSchema(value));
        found->second = std::move(members);
    }
    for (const char* key : schemaListKeys) {
        auto found = cleaned.find(key);
        if (found == cleaned.end() || found->second.arrayValue() == nullptr) continue;
        JSONValue::Array elements;
        for (const JSONValue& element : *found->second.arrayValue()) elements.push_back(cleanGenerationSchema(element));
        found->second = std::move(elements);
    }
    for (const char* key : schemaObjectKeys) {
        auto found = cleaned.find(key);
        if (found != cleaned.end() && found->second.objectValue() != nullptr)
            found->second = cleanGenerationSchema(found->second);
    }
    return cleaned;
}

std::string responseFormatName(std::string_view schemaName) {
    std::string name;
    for (std::size_t at = 0; at < schemaName.size() && name.size() < 64;) {
        const unsigned char byte = static_cast<unsigned char>(schemaName[at]);
        const bool kept = (byte >= 'a' && byte <= 'z') || (byte >= 'A' && byte <= 'Z') || (byte >= '0' && byte <= '9') ||
                          byte == '_' || byte == '-';
        name += kept ? static_cast<char>(byte) : '_';
        // One "_" for a whole character of several bytes: skip its continuation bytes.
        ++at;
        if (byte >= 0x80)
            while (at < schemaName.size() && (static_cast<unsigned char>(schemaName[at]) & 0xC0) == 0x80) ++at;
    }
    return name.empty() ? std::string("response") : name;
}

JSONValue encodeToolDefinition(const ToolDefinition& definition) {
    return JSONValue::Object{{"type", "function"},
                             {"function", JSONValue::Object{{"name", definition.name},
                                                            {"description", definition.description},
                                                            {"parameters", cleanGenerationSchema(definition.parameters.document)}}}};
}

JSONValue buildChatCompletionsBody(const GenerationRequest& request, const OpenAICompatibleConfiguration& configuration,
                                   const LanguageModelCapabilities& capabilities) {
    JSONValue::Object body{{"model", configuration.modelID},
                           {"stream", true},
                           {"messages", encodeTranscriptMessages(request.transcript)}};
    if (configuration.requestsStreamUsage) body["stream_options"] = JSONValue::Object{{"include_usage", true}};
    const GenerationOptions& options = request.generationOptions;
    if (!request.enabledToolDefinitions.empty()) {
        if (!capabilities.toolCalling)
            refuseRequest(LanguageModelError::Kind::unsupportedCapability,
                          "This endpoint is configured without tool calling.");
        JSONValue::Array tools;
        for (const ToolDefinition& definition : request.enabledToolDefinitions)
            tools.push_back(encodeToolDefinition(definition));
        body["tools"] = std::move(tools);
        const char* choice = "auto";
        if (options.toolCallingMode == ToolCallingMode::required) choice = "required";
        else if (options.toolCallingMode == ToolCallingMode::disallowed) choice = "none";
        body["tool_choice"] = choice;
    }
    if (request.schema) {
        if (!capabilities.guidedGeneration)
            refuseRequest(LanguageModelError::Kind::unsupportedCapability,
                          "This endpoint is configured without structured output (response_format json_schema).");
        body["response_format"] = JSONValue::Object{
            {"type", "json_schema"},
            {"json_schema", JSONValue::Object{{"name", responseFormatName(request.schema->name)},
                                              {"schema", cleanGenerationSchema(request.schema->document)},
                                              {"strict", false}}}};
    }
    if (options.temperature) body["temperature"] = *options.temperature;
    if (options.maximumResponseTokens) body["max_tokens"] = *options.maximumResponseTokens;
    if (options.sampling) {
        const SamplingMode& sampling = *options.sampling;
        switch (sampling.kind) {
        case SamplingMode::Kind::greedy: body["temperature"] = 0; break;
        case SamplingMode::Kind::randomTopK: break; // k has no key of its own
        case SamplingMode::Kind::randomProbabilityThreshold: body["top_p"] = sampling.probability; break;
        }
        // A double: above 2^53 the nearest one.
        if (sampling.kind != SamplingMode::Kind::greedy && sampling.seed)
            body["seed"] = static_cast<double>(*sampling.seed);
    }
    if (capabilities.reasoning && request.contextOptions.reasoningLevel) {
        const char* effort = reasoningEffort(request.contextOptions);
        body["reasoning_effort"] = effort ? JSONValue(effort) : JSONValue(request.contextOptions.customReasoningLevel);
    }
    return body;
}

} // namespace vl
