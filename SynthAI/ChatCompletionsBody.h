// The JSON body of one streamed chat-completions request: the transcript as chat messages, the
// offered tools as function tools, a structured answer's schema as the response format, and the
// sampling options. Pure functions; a request the server cannot be asked throws ProviderFailure
// (a LanguageModelError of kind unsupportedCapability or unsupportedTranscriptContent) and yields
// no body. Any thread.
#pragma once

#include "SynthAI/JSONValue.h"
#include "SynthAI/ProviderError.h"
#include "SynthAI/Transcript.h"

#include <string>
#include <string_view>

namespace vl {

// Where and how to reach an OpenAI-compatible server.
struct OpenAICompatibleConfiguration {
    static constexpr std::string_view defaultBaseURL = "http://localhost:1234/v1";

    std::string baseURL{defaultBaseURL}; // "chat/completions" and "models" are appended
    std::string modelID;
    double timeout = 120; // seconds of silence a generation waits (the model list waits at most 10)
    bool supportsGuidedGeneration = false;
    bool supportsReasoning = false;
    bool requestsStreamUsage = false;

    // toolCalling always, guidedGeneration and reasoning as configured.
    LanguageModelCapabilities capabilities() const { return {true, supportsGuidedGeneration, supportsReasoning}; }

    friend bool operator==(const OpenAICompatibleConfiguration&, const OpenAICompatibleConfiguration&) = default;
};

JSONValue buildChatCompletionsBody(const GenerationRequest& request, const OpenAICompatibleConfiguration& configuration,
                                   const LanguageModelCapabilities& capabilities);

// The same body as JSON text, what a request sends: byte for byte buildChatCompletionsBody(...).
// encodedData() but for the schemas (each tool's parameters, the response format's schema), which
// are written by generationSchemaText in their declared order, as a model fills a structured answer
// in the order its schema gives. The messages are written without being built as values, at a cost
// that grows only with the transcript's bytes.
std::string chatCompletionsBodyText(const GenerationRequest& request, const OpenAICompatibleConfiguration& configuration,
                                    const LanguageModelCapabilities& capabilities);

// The transcript's messages in order; an open tool call answers a tool output by its id, else by its
// tool's name (the first such call, which is then closed), else the output keeps its own id.
JSONValue::Array encodeTranscriptMessages(const Transcript& transcript);
// The segments' texts joined by line feeds; structured content as its JSON text. Throws for an
// attachment.
std::string joinSegmentText(const TranscriptSegments& segments);
JSONValue encodeToolDefinition(const ToolDefinition& definition);
// The same tool as the request's text carries it: its parameters in their declared order.
std::string toolDefinitionText(const ToolDefinition& definition);
// The schema without "x-order", at the top and inside the schemas it nests.
JSONValue cleanGenerationSchema(const JSONValue& schema);
// The schema as compact JSON text in its declared order, equal as a value to cleanGenerationSchema.
// In every schema, at the top and nested: the keywords "$ref", "type", "description", "enum",
// "properties", "required", "additionalProperties", "items", "minItems", "maxItems", "minimum" and
// "maximum" in this order, any others in byte order, "$defs" and "definitions" last; the properties
// in the order of "x-order", any it does not name after them in byte order; named definitions in the
// order the schema first refers to them ("$ref" "#/$defs/NAME"), any never referred to last in byte
// order. Values that are not schemas (the "enum" choices, "required", numbers) are written as
// encodedData() writes them. Throws JSONValueError for a number that is not finite.
std::string generationSchemaText(const JSONValue& schema);
// ASCII letters, digits, "_" and "-" kept, every other character one "_", at most 64; "response"
// when nothing is left.
std::string responseFormatName(std::string_view schemaName);

} // namespace vl
