// A language model that answers from a prepared script instead of a real model: each generation
// takes the next step (a text, tool calls, a structured answer, a failure, or a function that
// chooses the step from the request) and every request is recorded, so that tests can drive
// sessions and read afterwards what was asked. Shared by everyone who holds it; the script and the
// record are behind a lock, so sessions on any thread may share one model.
#pragma once

#include "SynthAI/LanguageModel.h"

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace vl {

class ScriptedLanguageModel : public LanguageModel {
public:
    struct ToolCall {
        std::string id;
        std::string name;
        std::string arguments; // JSON text

        static ToolCall withContent(std::string id, std::string name, const GeneratedContent& arguments) {
            return {std::move(id), std::move(name), arguments.jsonString};
        }
        friend bool operator==(const ToolCall&, const ToolCall&) = default;
    };

    // The record of one call.
    struct Request {
        Transcript transcript;
        std::vector<std::string> toolNames;
        std::vector<ToolDefinition> toolDefinitions;
        std::optional<GenerationSchema> schema;
        GenerationOptions generationOptions;
    };

    struct Step;
    // Chooses the step when the call happens; may throw GenerationFailure. Called from any thread,
    // outside the model's lock.
    using StepFunction = std::function<Step(const Request&)>;
    struct Step {
        std::variant<std::string, std::vector<ToolCall>, GeneratedContent, GenerationError, StepFunction> value;

        static Step text(std::string text) { return {std::move(text)}; }
        static Step toolCalls(std::vector<ToolCall> calls) { return {std::move(calls)}; }
        static Step structured(GeneratedContent content) { return {std::move(content)}; }
        static Step failure(GenerationError error) { return {std::move(error)}; }
        static Step dynamic(StepFunction choose) { return {std::move(choose)}; }
    };

    ScriptedLanguageModel(std::string name, std::vector<Step> steps,
                          LanguageModelCapabilities capabilities = {true, true, false});

    void appendSteps(std::vector<Step> steps);
    std::vector<Request> recordedRequests() const;
    std::size_t remainingStepCount() const;

    LanguageModelCapabilities capabilities() const override { return capabilities_; }
    // Sends the whole reply, then reports the end, before it returns.
    std::unique_ptr<GenerationCall> respond(const GenerationRequest& request, GenerationChannel channel,
                                            Done done) override;

    // The text of the transcript's last prompt (text and structured segments joined by line feeds);
    // nothing without a prompt.
    static std::optional<std::string> lastPromptText(const Transcript& transcript);
    // The tool outputs after the last prompt, oldest first.
    static std::vector<Transcript::ToolOutput> toolOutputsSinceLastPrompt(const Transcript& transcript);

private:
    mutable std::mutex mutex_;
    std::vector<Step> steps_; // the first is used next
    std::vector<Request> requests_;
    LanguageModelCapabilities capabilities_;
    std::string name_;
};

} // namespace vl
