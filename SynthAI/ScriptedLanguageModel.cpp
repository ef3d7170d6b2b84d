/*
 * Replays a prepared script as a language model. Each respond call records the request under the
 * lock and takes the front step, then resolves step functions outside the lock. It sends the whole
 * reply through the channel and calls done before returning, so the call object it returns has
 * nothing left to stop. The static helpers read a transcript backwards, for step functions that
 * answer from the latest prompt or tool outputs.
 */
#include "SynthAI/ScriptedLanguageModel.h"

#include <QUuid>

namespace vl {

namespace {

class ScriptedGeneration final : public GenerationCall {
public:
    void cancel() override {} // a scripted call has ended by the time it is returned
};

} // namespace

ScriptedLanguageModel::ScriptedLanguageModel(std::string name, std::vector<Step> steps,
                                             LanguageModelCapabilities capabilities)
    : steps_(std::move(steps)), capabilities_(capabilities), name_(std::move(name)) {}

// New steps go behind those still waiting, so a test can extend the script between calls.
void ScriptedLanguageModel::appendSteps(std::vector<Step> steps) {
    std::lock_guard lock(mutex_);
    for (Step& step : steps) steps_.push_back(std::move(step));
}

std::vector<ScriptedLanguageModel::Request> ScriptedLanguageModel::recordedRequests() const {
    std::lock_guard lock(mutex_);
    return requests_;
}

std::size_t ScriptedLanguageModel::remainingStepCount() const {
    std::lock_guard lock(mutex_);
    return steps_.size();
}

std::unique_ptr<GenerationCall> ScriptedLanguageModel::respond(const GenerationRequest& generation,
                                                               GenerationChannel channel, Done done) {
    // The record keeps the tool names beside the full definitions, so a test can compare just the
    // names.
    Request request;
    request.transcript = generation.transcript;
    for (const ToolDefinition& definition : generation.enabledToolDefinitions) request.toolNames.push_back(definition.name);
    request.toolDefinitions = generation.enabledToolDefinitions;
    request.schema = generation.schema;
    request.generationOptions = generation.generationOptions;

    std::optional<Step> step;
    int callNumber = 0;
    {
        std::lock_guard lock(mutex_);
        requests_.push_back(request);
        if (!steps_.empty()) {
            step = std::move(steps_.front());
            steps_.erase(steps_.begin());
        }
        callNumber = static_cast<int>(requests_.size());
    }
    const auto end = [&](std::optional<GenerationError> failure) {
        if (done) done(std::move(failure));
        return std::make_unique<ScriptedGeneration>();
    };
    if (!step) return end(ScriptExhausted{callNumber});
    try {
        // A step function may return another step function, and the loop keeps calling until a
        // concrete step comes back. It runs outside the lock, so a function may call
        // recordedRequests or appendSteps.
        while (auto* choose = std::get_if<StepFunction>(&step->value)) {
            Step chosen = (*choose)(request);
            step = std::move(chosen);
        }
    } catch (const GenerationFailure& failure) {
        return end(failure.error);
    }
    // A failure step reports its error through done and sends no events.
    if (auto* failure = std::get_if<GenerationError>(&step->value)) return end(*failure);

    const std::map<std::string, std::string> metadata{{"provider", "scripted"}, {"model", name_}};
    const std::string entryID = QUuid::createUuid().toString(QUuid::WithoutBraces).toStdString();
    const auto send = [&](GenerationEvent::Entry entry, auto action) {
        if (channel) channel(GenerationEvent{entry, entryID, std::move(action)});
    };
    // Tool calls go out as one metadata event, then one AppendArguments event per call with its
    // full arguments. An empty list sends only the metadata, and every event shares the one entry
    // id.
    if (const auto* calls = std::get_if<std::vector<ToolCall>>(&step->value)) {
        send(GenerationEvent::Entry::toolCalls, GenerationEvent::UpdateMetadata{metadata});
        for (const ToolCall& call : *calls)
            send(GenerationEvent::Entry::toolCalls, GenerationEvent::AppendArguments{call.id, call.name, call.arguments});
    } else {
        // Only text or structured content can remain here, so std::get meets no other kind.
        // Structured content is sent as its JSON text in a single AppendText event.
        const auto* text = std::get_if<std::string>(&step->value);
        send(GenerationEvent::Entry::response, GenerationEvent::UpdateMetadata{metadata});
        send(GenerationEvent::Entry::response,
             GenerationEvent::AppendText{text ? *text : std::get<GeneratedContent>(step->value).jsonString});
    }
    return end(std::nullopt);
}

std::optional<std::string> ScriptedLanguageModel::lastPromptText(const Transcript& transcript) {
    for (auto entry = transcript.entries.rbegin(); entry != transcript.entries.rend(); ++entry)
        if (const auto* prompt = std::get_if<Transcript::Prompt>(&*entry)) return segmentsText(prompt->segments);
    return std::nullopt;
}

std::vector<Transcript::ToolOutput> ScriptedLanguageModel::toolOutputsSinceLastPrompt(const Transcript& transcript) {
    std::vector<Transcript::ToolOutput> outputs;
    // Stops at the first prompt met from the end, and inserting at the front restores oldest-first
    // order: [Prompt, output a, Response, output b] gives [a, b]. Without any prompt, every tool
    // output is returned.
    for (auto entry = transcript.entries.rbegin(); entry != transcript.entries.rend(); ++entry) {
        if (std::holds_alternative<Transcript::Prompt>(*entry)) break;
        if (const auto* output = std::get_if<Transcript::ToolOutput>(&*entry)) outputs.insert(outputs.begin(), *output);
    }
    return outputs;
}

} // namespace vl
