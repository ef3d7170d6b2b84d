// What a language model offers a session: its capabilities and one generation at a time, whose
// output arrives as events of the generation channel (text and reasoning pieces, tool-call argument
// fragments, metadata and token usage, each for one entry of the transcript) and whose end is
// reported once. The chat-completions model and the scripted model both serve through it.
// Main thread.
#pragma once

#include "SynthAI/ProviderError.h"
#include "SynthAI/Transcript.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <variant>

namespace vl {

struct GenerationEvent {
    enum class Entry : std::uint8_t { response, reasoning, toolCalls };
    struct AppendText {
        std::string text;
        friend bool operator==(const AppendText&, const AppendText&) = default;
    };
    struct UpdateMetadata {
        std::map<std::string, std::string> metadata;
        friend bool operator==(const UpdateMetadata&, const UpdateMetadata&) = default;
    };
    struct UpdateUsage {
        std::int64_t inputTokens = 0;
        std::int64_t cachedInputTokens = 0;
        std::int64_t outputTokens = 0;
        std::int64_t reasoningTokens = 0;
        friend bool operator==(const UpdateUsage&, const UpdateUsage&) = default;
    };
    // A piece of a tool call's argument text; the call is known by its id.
    struct AppendArguments {
        std::string callID;
        std::string name;
        std::string fragment;
        friend bool operator==(const AppendArguments&, const AppendArguments&) = default;
    };

    Entry entry = Entry::response;
    std::string entryID; // fixed per entry for the whole generation
    std::variant<AppendText, UpdateMetadata, UpdateUsage, AppendArguments> action;

    friend bool operator==(const GenerationEvent&, const GenerationEvent&) = default;
};

using GenerationChannel = std::function<void(const GenerationEvent&)>;

// A tool call a session could not run: a tool that was not offered, or arguments that do not
// match the tool's schema.
struct ToolCallError {
    std::string toolName;
    std::string reason;
    std::string description() const { return "The tool call " + toolName + " failed: " + reason; }
    friend bool operator==(const ToolCallError&, const ToolCallError&) = default;
};

// The scripted model was called once more than it has steps for.
struct ScriptExhausted {
    int callNumber = 0;
    std::string description() const {
        return "ScriptedLanguageModel has no step left for call " + std::to_string(callNumber) + ".";
    }
    friend bool operator==(const ScriptExhausted&, const ScriptExhausted&) = default;
};

// Every way a generation or a session's respond can fail.
using GenerationError = std::variant<LanguageModelError, OpenAICompatibleError, ToolCallError, ScriptExhausted>;

GenerationError toGenerationError(const ProviderError& error);
// The sentence shown for the failure.
std::string generationErrorText(const GenerationError& error);
bool isCancellation(const GenerationError& error);

// Thrown where a respond fails.
struct GenerationFailure {
    GenerationError error;
};

// One generation in flight. Destroying it abandons the generation: nothing more is reported.
class GenerationCall {
public:
    virtual ~GenerationCall() = default;
    // Ends the generation at once: its end is reported as the cancellation error, unless it had
    // already ended.
    virtual void cancel() = 0;
};

class LanguageModel {
public:
    using Done = std::function<void(std::optional<GenerationError> failure)>;

    virtual ~LanguageModel() = default;
    virtual LanguageModelCapabilities capabilities() const = 0;
    // Starts one generation: its events go into the channel as they come, then `done` is called
    // once, with nothing or why it failed; possibly before this returns.
    virtual std::unique_ptr<GenerationCall> respond(const GenerationRequest& request, GenerationChannel channel,
                                                    Done done) = 0;
};

} // namespace vl
