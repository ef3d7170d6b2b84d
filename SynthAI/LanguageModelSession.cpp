/*
 * Runs one respond of a session as a coroutine loop of model turns. Each turn sends the transcript
 * so far through a GenerationAwaiter and gathers the channel events into a SessionTurn. The turn
 * then either ends with the answer or checks every tool call against its schema, runs the tools in
 * order and starts the next turn, up to maximumTurns. isResponding_, isCancelled_ and currentCall_
 * link respond to cancel, and any exception removes the transcript entries this respond added.
 */
#include "SynthAI/LanguageModelSession.h"

#include "SynthAI/AnswerText.h"

#include <QCoreApplication>
#include <QMetaObject>

#include <algorithm>
#include <coroutine>
#include <stdexcept>

namespace vl {

namespace {

// What one turn of the model produced, put together from its channel events.
struct SessionTurn {
    std::string text;
    std::string reasoning;
    std::map<std::string, std::string> metadata;
    std::vector<Transcript::ToolCall> calls; // in the order they were announced

    // Text of the reasoning entry goes to reasoning and all other text to text. Metadata updates
    // merge key by key, with the later value winning. Argument fragments join by callID, and a
    // call's first fragment fixes its name and place in calls. Usage updates are not taken.
    void take(const GenerationEvent& event) {
        if (const auto* text = std::get_if<GenerationEvent::AppendText>(&event.action)) {
            (event.entry == GenerationEvent::Entry::reasoning ? reasoning : this->text) += text->text;
        } else if (const auto* update = std::get_if<GenerationEvent::UpdateMetadata>(&event.action)) {
            for (const auto& [key, value] : update->metadata) metadata[key] = value;
        } else if (const auto* fragment = std::get_if<GenerationEvent::AppendArguments>(&event.action)) {
            auto call = std::find_if(calls.begin(), calls.end(),
                                     [&](const Transcript::ToolCall& known) { return known.id == fragment->callID; });
            if (call == calls.end()) {
                calls.push_back({fragment->callID, fragment->name, {}});
                call = calls.end() - 1;
            }
            call->arguments.jsonString += fragment->fragment;
        }
    }
};

// Maps the value's kind to a JSON Schema type name; "number" accepts any number.
bool sessionValueHasType(const JSONValue& value, std::string_view type) {
    switch (value.kind()) {
    case JSONValue::Kind::null: return type == "null";
    case JSONValue::Kind::boolean: return type == "boolean";
    case JSONValue::Kind::number:
        // "integer" accepts a number that stays unchanged after a round trip through long long:
        // 3.0 passes, 3.5 does not.
        return type == "number" || (type == "integer" && *value.numberValue() == static_cast<double>(static_cast<long long>(*value.numberValue())));
    case JSONValue::Kind::string: return type == "string";
    case JSONValue::Kind::array: return type == "array";
    case JSONValue::Kind::object: return type == "object";
    }
    return false;
}

[[noreturn]] void failToolCall(const std::string& tool, std::string reason) {
    // Ends the respond by throwing; run's catch then rolls the transcript back.
    throw GenerationFailure{ToolCallError{tool, std::move(reason)}};
}

// A string type names one type and an array of strings accepts any of them; a type of any other
// shape accepts every value.
bool sessionValueMatchesType(const JSONValue& value, const JSONValue& type) {
    if (type.stringValue()) return sessionValueHasType(value, *type.stringValue());
    if (!type.arrayValue()) return true;
    for (const JSONValue& one : *type.arrayValue())
        if (one.stringValue() && sessionValueHasType(value, *one.stringValue())) return true;
    return false;
}

// Checks a value against its schema, all the way down: its type; for an object, every required
// property present and each known property checked in turn; for an array, each element against
// "items". `path` names the value in the failure ("targets[0].from"); the top level is "".
void checkSchemaValue(const std::string& tool, const JSONValue& value, const JSONValue& schema, const std::string& path) {
    // Builds member paths such as "targets[0].from"; at the top level it is just the bare name.
    const auto named = [&](const std::string& inner) { return path.empty() ? inner : path + "." + inner; };
    if (const JSONValue* type = schema.member("type"); type && !sessionValueMatchesType(value, *type))
        failToolCall(tool, "the argument \"" + path + "\" is not of type " + type->jsonText() + ".");
    if (const JSONValue::Object* object = value.objectValue()) {
        // Entries of required that are not strings are skipped; the first missing name throws.
        if (const JSONValue* required = schema.member("required"); required && required->arrayValue())
            for (const JSONValue& name : *required->arrayValue())
                if (name.stringValue() && value.member(*name.stringValue()) == nullptr)
                    failToolCall(tool, "the required argument \"" + named(*name.stringValue()) + "\" is missing.");
        const JSONValue* properties = schema.member("properties");
        if (properties == nullptr || properties->objectValue() == nullptr) return;
        // Members with no property schema, or with a schema that is not an object, pass unchecked.
        for (const auto& [name, member] : *object)
            if (const JSONValue* property = properties->member(name); property && property->objectValue())
                checkSchemaValue(tool, member, *property, named(name));
    } else if (const JSONValue::Array* array = value.arrayValue()) {
        // Only a single object schema under items is used, and it is applied to every element.
        const JSONValue* items = schema.member("items");
        if (items == nullptr || items->objectValue() == nullptr) return;
        for (std::size_t index = 0; index < array->size(); ++index)
            checkSchemaValue(tool, (*array)[index], *items, path + "[" + std::to_string(index) + "]");
    }
}

} // namespace

// Awaits one generation of the model. The session goes on the moment the model reports the end,
// inside the report (a tool runs as soon as the last byte of its call has been read); so the call
// that reported it is still on the stack then, and is destroyed later, from the event loop. The call
// is abandoned when the awaiting task is destroyed.
class GenerationAwaiter {
public:
    // request is held by reference; in run it lives in the coroutine frame across the await.
    GenerationAwaiter(LanguageModelSession& session, const GenerationRequest& request, GenerationChannel channel)
        : session_(session), request_(request), channel_(std::move(channel)), state_(std::make_shared<State>()) {}
    // A moved-from awaiter has a null state_ and no call_, so its destructor does nothing.
    GenerationAwaiter(GenerationAwaiter&&) noexcept = default; // before it is awaited
    // Clearing waiting stops a late end report from resuming a coroutine that is gone, while the
    // State lives on in the callback's copy. call_ is destroyed after this body, which abandons
    // the generation, so currentCall_ is cleared first and cancel cannot reach it.
    ~GenerationAwaiter() {
        if (state_) state_->waiting = {};
        if (call_ && session_.currentCall_ == call_.get()) session_.currentCall_ = nullptr;
    }

    bool await_ready() const noexcept { return false; }
    // respond may report the end before it returns; the callback then finds no waiting handle and
    // only records the result.
    bool await_suspend(std::coroutine_handle<> waiting) {
        call_ = session_.model_->respond(request_, channel_, [state = state_](std::optional<GenerationError> failure) {
            state->failure = std::move(failure);
            state->ended = true;
            if (auto waiting = std::exchange(state->waiting, {})) waiting.resume();
        });
        if (state_->ended) return false; // ended before respond returned: go on at once
        // Set only once the generation is known to be in flight, so that cancel can reach it.
        session_.currentCall_ = call_.get();
        state_->waiting = waiting;
        suspended_ = true;
        return true;
    }
    std::optional<GenerationError> await_resume() {
        // The generation has ended either way, so cancel must no longer reach it.
        session_.currentCall_ = nullptr;
        // After an end reported during respond, respond has already returned, so call_ can simply
        // be destroyed with the awaiter.
        if (suspended_ && call_) {
            // Resumed from inside the call's own report: it may only go once that has returned.
            QMetaObject::invokeMethod(
                QCoreApplication::instance(), [call = std::shared_ptr<GenerationCall>(std::move(call_))] {},
                Qt::QueuedConnection);
        }
        return std::move(state_->failure);
    }

private:
    // Shared by the awaiter and the done callback, so the callback can still run after the awaiter
    // is gone.
    struct State {
        std::coroutine_handle<> waiting;
        bool ended = false;
        std::optional<GenerationError> failure;
    };
    LanguageModelSession& session_;
    const GenerationRequest& request_;
    GenerationChannel channel_;
    std::shared_ptr<State> state_;
    std::unique_ptr<GenerationCall> call_;
    // True only when await_suspend suspended, which means resumption happens inside the call's own
    // end report.
    bool suspended_ = false;
};

LanguageModelSession::LanguageModelSession(std::shared_ptr<LanguageModel> model, std::vector<Tool> tools,
                                           std::string instructions)
    : model_(std::move(model)), tools_(std::move(tools)) {
    // Empty instructions add no Instructions entry.
    if (!instructions.empty()) transcript_.entries.push_back(Transcript::Instructions{{TextSegment{std::move(instructions)}}});
}

LanguageModelSession::~LanguageModelSession() = default;

void LanguageModelSession::cancel() {
    // Does nothing between responds. While a tool runs there is no current call, and the flag is
    // checked once the tool returns.
    if (!isResponding_) return;
    isCancelled_ = true;
    if (currentCall_ != nullptr) currentCall_->cancel();
}

QCoro::Task<SessionResponse> LanguageModelSession::respond(std::string prompt, GenerationOptions options) {
    return run(std::move(prompt), std::nullopt, options);
}

QCoro::Task<SessionResponse> LanguageModelSession::respond(std::string prompt, GenerationSchema schema,
                                                           GenerationOptions options) {
    return run(std::move(prompt), std::move(schema), options);
}

// Empty argument text counts as an empty object, so a tool without parameters accepts it. Text
// that is not a JSON object, or that does not match tool.parameters, ends the respond with a
// ToolCallError.
JSONValue LanguageModelSession::checkedToolArguments(const Tool& tool, std::string_view argumentsText) {
    JSONValue arguments;
    try {
        arguments = decodeJSONValue(argumentsText.empty() ? std::string_view("{}") : argumentsText);
    } catch (const JSONValueError& error) {
        failToolCall(tool.name, std::string("its arguments are not JSON (") + error.what() + ").");
    }
    if (arguments.objectValue() == nullptr) failToolCall(tool.name, "its arguments are not a JSON object.");
    checkSchemaValue(tool.name, arguments, tool.parameters.document, "");
    return arguments;
}

QCoro::Task<SessionResponse> LanguageModelSession::run(std::string prompt, std::optional<GenerationSchema> schema,
                                                       GenerationOptions options) {
    // Thrown before the try, so the running respond's flag and transcript entries stay untouched.
    if (isResponding_) throw std::logic_error("LanguageModelSession: one respond at a time");
    isResponding_ = true;
    isCancelled_ = false;
    // The rollback point: the catch erases every entry from here on, the prompt included.
    const std::size_t entriesBefore = transcript_.entries.size();
    const auto cancelled = [] { return GenerationFailure{LanguageModelError::cancellation()}; };
    try {
        transcript_.entries.push_back(Transcript::Prompt{{TextSegment{std::move(prompt)}}});
        GenerationRequest request;
        request.generationOptions = options;
        request.schema = std::move(schema);
        // Options, schema and tool definitions stay the same for every turn; only the transcript
        // is refreshed.
        for (const Tool& tool : tools_) request.enabledToolDefinitions.push_back(tool.definition());
        for (int turnNumber = 1;; ++turnNumber) {
            // If maximumTurns turns in a row all call tools, the respond fails with a
            // ToolCallError that names no tool.
            if (turnNumber > maximumTurns)
                throw GenerationFailure{ToolCallError{"", "the model kept calling tools for " +
                                                              std::to_string(maximumTurns) + " turns."}};
            // Each turn sends the whole transcript, including the tool calls and outputs of
            // earlier turns.
            request.transcript = transcript_;
            SessionTurn turn;
            // turn lives in the coroutine frame, so the channel's reference to it stays valid for
            // the whole await; each event also goes to observer_ when one is set.
            std::optional<GenerationError> failure =
                co_await GenerationAwaiter(*this, request, [this, &turn](const GenerationEvent& event) {
                    turn.take(event);
                    if (observer_) observer_(event);
                });
            // A failure the model reports, including its own cancellation error, is thrown before
            // the isCancelled_ check.
            if (failure) throw GenerationFailure{std::move(*failure)};
            if (isCancelled_) throw cancelled();
            // Thinking written into the content is reasoning, neither the answer nor sent back as it.
            if (SplitAnswer split = splitThinking(turn.text); !split.thinking.empty()) {
                turn.text = std::move(split.answer);
                // For example, reasoning "a" and thinking "b" give "a\nb".
                turn.reasoning += (turn.reasoning.empty() ? "" : "\n") + split.thinking;
            }
            // Reasoning is recorded before the answer or tool calls of the same turn.
            if (!turn.reasoning.empty()) transcript_.entries.push_back(Transcript::Reasoning{std::move(turn.reasoning)});
            if (turn.calls.empty()) {
                SessionResponse response;
                response.text = turn.text;
                response.metadata = turn.metadata;
                TranscriptSegment segment = TextSegment{turn.text};
                if (request.schema) {
                    // The structured answer without a fence around it or words before it.
                    response.text = jsonAnswerText(turn.text);
                    turn.text = response.text;
                    // The parse only checks validity; a failure quotes at most the first 200 bytes
                    // of the answer.
                    try {
                        decodeJSONValue(turn.text);
                    } catch (const JSONValueError&) {
                        throw GenerationFailure{OpenAICompatibleError::malformedResponse(
                            "The structured answer is not JSON: " + turn.text.substr(0, 200))};
                    }
                    response.content = GeneratedContent{turn.text};
                    segment = StructuredSegment{*response.content};
                }
                transcript_.entries.push_back(Transcript::Response{{std::move(segment)}, std::move(turn.metadata)});
                // Reset here because a normal co_return never reaches the catch below.
                isResponding_ = false;
                co_return response;
            }
            // Every call is checked before any tool runs.
            std::vector<std::pair<const Tool*, JSONValue>> runs;
            // An unknown tool name or bad arguments fails the whole respond before any tool runs;
            // the catch then also removes this turn's reasoning.
            for (const Transcript::ToolCall& call : turn.calls) {
                auto tool = std::find_if(tools_.begin(), tools_.end(), [&](const Tool& t) { return t.name == call.toolName; });
                if (tool == tools_.end()) failToolCall(call.toolName, "no tool of that name was offered.");
                runs.emplace_back(&*tool, checkedToolArguments(*tool, call.arguments.jsonString));
            }
            // Text sent along with tool calls becomes its own Response entry ahead of the
            // ToolCalls entry; it gets a copy of the metadata, which the ToolCalls entry then
            // takes over.
            if (!turn.text.empty())
                transcript_.entries.push_back(Transcript::Response{{TextSegment{std::move(turn.text)}}, turn.metadata});
            transcript_.entries.push_back(Transcript::ToolCalls{turn.calls, std::move(turn.metadata)});
            // Tools run one at a time in the order they were announced; runs[index] matches
            // turn.calls[index], which gives each output its call's id and name.
            for (std::size_t index = 0; index < runs.size(); ++index) {
                std::string answer = co_await runs[index].first->call(std::move(runs[index].second));
                // A running tool is not interrupted; cancellation is seen only after it returns.
                if (isCancelled_) throw cancelled();
                transcript_.entries.push_back(Transcript::ToolOutput{turn.calls[index].id, turn.calls[index].toolName,
                                                                     {TextSegment{std::move(answer)}}});
            }
        }
    } catch (...) {
        // Restores the transcript to its state before this respond, then passes the error on to
        // the awaiting caller.
        transcript_.entries.erase(transcript_.entries.begin() + std::ptrdiff_t(entriesBefore), transcript_.entries.end());
        isResponding_ = false;
        throw;
    }
}

} // namespace vl
