// One conversation with a language model: instructions, the tools it may call and the transcript.
// `respond` adds the prompt, asks the model for its turn, and while a turn ends in tool calls it
// checks each call's arguments against its tool's schema, runs the tools in order on the main
// thread, adds their outputs and asks again; a turn that ends in text ends the respond with that
// text (or, given a schema, with that structured answer). A failure throws GenerationFailure and
// leaves the transcript as it was before the respond. Main thread (QCoro tasks).
#pragma once

#include "SynthAI/LanguageModel.h"

#include <QCoro/QCoroTask>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace vl {

// A tool the model may call: its arguments arrive as a JSON object that matches `parameters`, and
// its answer is text.
struct Tool {
    std::string name;
    std::string description;
    GenerationSchema parameters;
    std::function<QCoro::Task<std::string>(JSONValue arguments)> call;

    ToolDefinition definition() const { return {name, description, parameters}; }
};

struct SessionResponse {
    std::string text;                         // the final text (a structured answer's JSON text)
    std::optional<GeneratedContent> content;  // the structured answer, when a schema was given
    std::map<std::string, std::string> metadata; // the reply's provider, model and response id
};

class LanguageModelSession {
public:
    // The most model turns one respond takes before it gives up on a model that keeps calling tools.
    static constexpr int maximumTurns = 16;

    LanguageModelSession(std::shared_ptr<LanguageModel> model, std::vector<Tool> tools = {},
                         std::string instructions = {});
    ~LanguageModelSession();
    LanguageModelSession(const LanguageModelSession&) = delete;
    LanguageModelSession& operator=(const LanguageModelSession&) = delete;

    // The session must outlive the task. One respond at a time.
    QCoro::Task<SessionResponse> respond(std::string prompt, GenerationOptions options = {});
    QCoro::Task<SessionResponse> respond(std::string prompt, GenerationSchema schema, GenerationOptions options = {});

    // Ends the respond under way with the cancellation error: a request in flight is stopped at once
    // (the respond has ended when this returns), a running tool is let finish and its answer dropped.
    void cancel();
    bool isResponding() const { return isResponding_; }

    const Transcript& transcript() const { return transcript_; }
    // Sees every channel event as it arrives (for a live display).
    void setEventObserver(GenerationChannel observer) { observer_ = std::move(observer); }

    // Checks a tool call's arguments against its schema: a JSON object with every required property,
    // each present property of its declared type. Throws GenerationFailure with a ToolCallError.
    static JSONValue checkedToolArguments(const Tool& tool, std::string_view argumentsText);

private:
    QCoro::Task<SessionResponse> run(std::string prompt, std::optional<GenerationSchema> schema, GenerationOptions options);

    std::shared_ptr<LanguageModel> model_;
    std::vector<Tool> tools_;
    Transcript transcript_;
    GenerationChannel observer_;
    GenerationCall* currentCall_ = nullptr;
    bool isResponding_ = false;
    bool isCancelled_ = false;
    friend class GenerationAwaiter;
};

} // namespace vl
