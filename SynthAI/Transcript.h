// The values of a conversation with a language model: the transcript (instructions, prompts, tool
// calls and their outputs, responses, reasoning), the options of one generation, JSON Schema
// documents for tool arguments and structured answers, and one generation request as a model's
// executor receives it. Plain values, any thread.
#pragma once

#include "SynthAI/JSONValue.h"

#include <cstdint>
#include <deque>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace vl {

// Generated content as JSON text: a tool call's arguments, a structured answer.
struct GeneratedContent {
    std::string jsonString;
    friend bool operator==(const GeneratedContent&, const GeneratedContent&) = default;
};

// A JSON Schema document with a name. Property order is carried in "x-order" (and in "required"), as
// a JSONValue keeps its keys sorted; generationSchemaText (ChatCompletionsBody.h) writes the schema
// in that order, which is the order a model fills the answer in.
struct GenerationSchema {
    std::string name;
    JSONValue document;

    struct Property {
        std::string name;
        JSONValue schema;        // e.g. {"type": "string"}
        std::string description; // added to the schema when not empty
        bool isOptional = false;
    };
    // An object schema of the properties in declaration order: "required" lists the required ones in
    // that order and "x-order" all of them; no other property is allowed.
    static GenerationSchema object(std::string name, std::string description, const std::vector<Property>& properties);

    friend bool operator==(const GenerationSchema&, const GenerationSchema&) = default;
};

// The metadata of a reply (its provider, model and response id): a few short texts by name. Every
// response entry holds one, so the pairs are kept in one block, "name\0value\0" in name order; a
// NUL inside a name or value ends it.
class TranscriptMetadata {
public:
    TranscriptMetadata() = default;
    TranscriptMetadata(const std::map<std::string, std::string>& values);

    std::optional<std::string_view> find(std::string_view name) const;
    // The value under the name; throws std::out_of_range when there is none.
    std::string_view at(std::string_view name) const;
    std::map<std::string, std::string> values() const;
    bool empty() const { return packed_.empty(); }

    friend bool operator==(const TranscriptMetadata&, const TranscriptMetadata&) = default;

private:
    std::string packed_;
};

struct TextSegment {
    std::string content;
    friend bool operator==(const TextSegment&, const TextSegment&) = default;
};
struct StructuredSegment {
    GeneratedContent content;
    friend bool operator==(const StructuredSegment&, const StructuredSegment&) = default;
};
// An image; no provider sends one yet.
struct AttachmentSegment {
    std::string mimeType;
    friend bool operator==(const AttachmentSegment&, const AttachmentSegment&) = default;
};
using TranscriptSegment = std::variant<TextSegment, StructuredSegment, AttachmentSegment>;
using TranscriptSegments = std::vector<TranscriptSegment>;

struct Transcript {
    struct Instructions {
        TranscriptSegments segments;
        friend bool operator==(const Instructions&, const Instructions&) = default;
    };
    struct Prompt {
        TranscriptSegments segments;
        friend bool operator==(const Prompt&, const Prompt&) = default;
    };
    struct ToolCall {
        std::string id;
        std::string toolName;
        GeneratedContent arguments;
        friend bool operator==(const ToolCall&, const ToolCall&) = default;
    };
    struct ToolCalls {
        std::vector<ToolCall> calls;
        TranscriptMetadata metadata; // the reply's provider, model and response id
        friend bool operator==(const ToolCalls&, const ToolCalls&) = default;
    };
    // A tool's answer to one call. The call's id and the tool's name share one block (a long
    // conversation holds many outputs).
    struct ToolOutput {
        ToolOutput() = default;
        ToolOutput(std::string_view id, std::string_view toolName, TranscriptSegments segments);
        std::string_view id() const { return std::string_view(names_).substr(0, idLength_); }
        std::string_view toolName() const { return std::string_view(names_).substr(idLength_); }

        TranscriptSegments segments;

        friend bool operator==(const ToolOutput&, const ToolOutput&) = default;

    private:
        std::string names_; // the id, then the tool's name
        std::uint32_t idLength_ = 0;
    };
    struct Response {
        TranscriptSegments segments;
        TranscriptMetadata metadata; // the reply's provider, model and response id
        friend bool operator==(const Response&, const Response&) = default;
    };
    struct Reasoning {
        std::string text;
        friend bool operator==(const Reasoning&, const Reasoning&) = default;
    };
    using Entry = std::variant<Instructions, Prompt, ToolCalls, ToolOutput, Response, Reasoning>;

    // A deque: a long conversation grows without a vector's spare capacity or its copies.
    std::deque<Entry> entries;

    friend bool operator==(const Transcript&, const Transcript&) = default;
};

// One tool as the model is told of it.
struct ToolDefinition {
    std::string name;
    std::string description;
    GenerationSchema parameters;
    friend bool operator==(const ToolDefinition&, const ToolDefinition&) = default;
};

struct SamplingMode {
    enum class Kind { greedy, randomTopK, randomProbabilityThreshold };
    Kind kind = Kind::greedy;
    int topK = 0;              // randomTopK
    double probability = 0;    // randomProbabilityThreshold
    std::optional<std::uint64_t> seed;

    static SamplingMode greedy() { return {}; }
    static SamplingMode topKSampling(int k, std::optional<std::uint64_t> seed = {}) {
        return {Kind::randomTopK, k, 0, seed};
    }
    static SamplingMode probabilityThreshold(double p, std::optional<std::uint64_t> seed = {}) {
        return {Kind::randomProbabilityThreshold, 0, p, seed};
    }
    friend bool operator==(const SamplingMode&, const SamplingMode&) = default;
};

enum class ToolCallingMode { allowed, required, disallowed };

struct GenerationOptions {
    std::optional<double> temperature;
    std::optional<std::int64_t> maximumResponseTokens;
    std::optional<SamplingMode> sampling;
    std::optional<ToolCallingMode> toolCallingMode;
    friend bool operator==(const GenerationOptions&, const GenerationOptions&) = default;
};

struct ContextOptions {
    enum class ReasoningLevel { light, moderate, deep, custom };
    std::optional<ReasoningLevel> reasoningLevel;
    std::string customReasoningLevel; // the text sent for `custom`
    friend bool operator==(const ContextOptions&, const ContextOptions&) = default;
};

struct LanguageModelCapabilities {
    bool toolCalling = false;
    bool guidedGeneration = false;
    bool reasoning = false;
    friend bool operator==(const LanguageModelCapabilities&, const LanguageModelCapabilities&) = default;
};

// One turn of the model, as a session asks it of the model's executor.
struct GenerationRequest {
    Transcript transcript;
    std::vector<ToolDefinition> enabledToolDefinitions;
    GenerationOptions generationOptions;
    std::optional<GenerationSchema> schema;
    ContextOptions contextOptions;
};

// The text of segments: text as it is, structured content as its JSON text, joined by line feeds;
// attachments are left out.
std::string segmentsText(const TranscriptSegments& segments);

} // namespace vl
