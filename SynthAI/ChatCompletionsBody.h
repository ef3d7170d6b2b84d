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

// The same body as JSON text, byte for byte buildChatCompletionsBody(...).encodedData(), written
// without building the messages as values: what a request sends, at a cost that grows only with the
// transcript's bytes.
std::string chatCompletionsBodyText(const GenerationRequest& request, const OpenAICompatibleConfiguration& configuration,
                                    const LanguageModelCapabilities& capabilities);

// The transcript's messages in order; an open tool call answers a tool output by its id, else by its
// tool's name (the first such call, which is then closed), else the output keeps its own id.
JSONValue::Array encodeTranscriptMessages(const Transcript& transcript);
// The segments' texts joined by line feeds; structured content as its JSON text. Throws for an
// attachment.
std::string joinSegmentText(const TranscriptSegments& segments);
JSONValue encodeToolDefinition(const ToolDefinition& definition);
// The schema without "x-order", at the top and inside the schemas it nests.
JSONValue cleanGenerationSchema(const JSONValue& schema);
// ASCII letters, digits, "_" and "-" kept, every other character one "_", at most 64; "response"
// when nothing is left.
std::string responseFormatName(std::string_view schemaName);

} // namespace vl
