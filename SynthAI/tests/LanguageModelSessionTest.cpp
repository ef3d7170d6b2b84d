/*
 * Tests the respond loop of LanguageModelSession. A prompt goes to a LanguageModel; any tool calls
 * it returns are checked against each Tool's schema, run, and their outputs sent back, until the
 * model answers with text or structured content. The model is either a ScriptedLanguageModel that
 * plays fixed or computed steps and records each request, or an OpenAICompatibleLanguageModel
 * reaching StandInChatServer over a Qt HTTP transport, whose recorded bodies show the messages
 * sent. finishRespond and awaitSessionInto turn a respond task into a SessionOutcome that holds a
 * response or a failure. In every case shown, a cancelled or failed turn leaves the transcript as
 * it was before the turn.
 */
#include "SynthAI/LanguageModelSession.h"

#include "SynthAI/OpenAICompatibleLanguageModel.h"
#include "SynthAI/ScriptedLanguageModel.h"
#include "SynthAI/tests/SessionTestSupport.h"
#include "testsupport/StandInChatServer.h"

#include <gtest/gtest.h>

#include <coroutine>
#include <string>
#include <vector>

namespace vl {
namespace {

using Step = ScriptedLanguageModel::Step;
using vltest::StandInChatServer;

// Frames one JSON chunk as a server-sent "data:" line, followed by the blank line that ends the
// event.
std::string sessionEvent(const std::string& json) { return "data: " + json + "\n\n"; }

// An echo tool that records the values it was called with.
Tool sessionEchoTool(std::vector<std::string>* calls) {
    // In the schema, "value" is required and "times" is optional, so the fourth field of a
    // property marks it optional.
    return {"echo", "Repeats a value.",
            GenerationSchema::object("EchoArguments", "",
                                     {{"value", JSONValue::Object{{"type", "string"}}, "", false},
                                      {"times", JSONValue::Object{{"type", "integer"}}, "", true}}),
            [calls](JSONValue arguments) -> QCoro::Task<std::string> {
                // No presence checks here: the session checks arguments against the schema before
                // any tool runs, so "value" exists and is a string.
                const std::string value = *arguments.member("value")->stringValue();
                calls->push_back(value);
                co_return "echo: " + value;
            }};
}

// The model "local" behind the stand-in server, over the transport.
std::shared_ptr<LanguageModel> serverModel(const StandInChatServer& server, HTTPTransport& transport) {
    OpenAICompatibleConfiguration configuration;
    configuration.baseURL = server.baseURL();
    configuration.modelID = "local";
    return std::make_shared<OpenAICompatibleLanguageModel>(configuration, transport);
}

TEST(LanguageModelSession, RunsToolsAgainstAServerUntilItAnswers) {
    StandInChatServer server;
    // The first reply streams a tool call whose arguments arrive in a second chunk under index 0,
    // so the model must join the fragments by index. The second reply is plain text.
    server.script({StandInChatServer::streamedReply({
                       {0, sessionEvent(R"({"id":"r1","model":"served","choices":[{"delta":{"tool_calls":[{"index":0,"id":"call_a","type":"function","function":{"name":"echo","arguments":""}}]}}]})")},
                       {0, sessionEvent(R"({"choices":[{"delta":{"tool_calls":[{"index":0,"function":{"arguments":"{\"value\":\"hi\"}"}}]},"finish_reason":"tool_calls"}]})")},
                       {0, sessionEvent("[DONE]")}}),
                   StandInChatServer::streamedReply({
                       {0, sessionEvent(R"({"id":"r2","model":"served","choices":[{"delta":{"content":"It said hi."},"finish_reason":"stop"}]})")},
                       {0, sessionEvent("[DONE]")}})});
    auto transport = makeQtHTTPTransport();
    std::vector<std::string> calls;
    LanguageModelSession session(serverModel(server, *transport), {sessionEchoTool(&calls)}, "Use the tools.");
    const SessionOutcome outcome = finishRespond(session.respond("Call echo with value hi"));
    // If there is no response, the message shows the failure text, or "no end" when the outcome
    // holds neither.
    ASSERT_TRUE(outcome.response.has_value()) << (outcome.failure ? generationErrorText(*outcome.failure) : "no end");
    EXPECT_EQ(outcome.response->text, "It said hi.");
    EXPECT_EQ(outcome.response->metadata.at("model"), "served");
    EXPECT_EQ(calls, (std::vector<std::string>{"hi"}));
    ASSERT_EQ(server.requests().size(), 2u);
    const JSONValue second = decodeJSONValue(server.requests()[1].body);
    // The second request carries the whole history: the system instructions, the user prompt, an
    // assistant message with null content and the call, and the tool output tied to it by
    // tool_call_id. Keys appear sorted because encodedData sorts them.
    EXPECT_EQ(second.member("messages")->encodedData(),
              R"([{"content":"Use the tools.","role":"system"},{"content":"Call echo with value hi","role":"user"},)"
              R"({"content":null,"role":"assistant","tool_calls":[{"function":{"arguments":"{\"value\":\"hi\"}","name":"echo"},)"
              R"("id":"call_a","type":"function"}]},{"content":"echo: hi","role":"tool","tool_call_id":"call_a"}])");
    // The transcript ends with the response, which keeps the server's model.
    const auto* response = std::get_if<Transcript::Response>(&session.transcript().entries.back());
    ASSERT_NE(response, nullptr);
    EXPECT_EQ(response->metadata.at("model"), "served");
    EXPECT_EQ(response->metadata.at("responseID"), "r2");
    // One entry each for the instructions, the prompt, the turn's tool calls, the single output
    // and the response.
    EXPECT_EQ(session.transcript().entries.size(), 5u); // instructions, prompt, tool calls, output, response
}

TEST(LanguageModelSession, ACancelEndsARequestInFlightAtOnce) {
    StandInChatServer server;
    // One chunk arrives, then the stream is held, with its end 8000 ms away. The test waits for
    // the first text event, cancels, and demands the outcome within 200 ms, so cancel must stop
    // the transfer rather than wait for the stream.
    server.script({StandInChatServer::streamedReply(
        {{0, sessionEvent(R"({"choices":[{"delta":{"content":"Thinking"}}]})")}, {8000, sessionEvent("[DONE]")}},
        StandInChatServer::Ending::hold)});
    auto transport = makeQtHTTPTransport();
    LanguageModelSession session(serverModel(server, *transport));
    int texts = 0;
    // Each AppendText event adds 1, because the bool converts to int.
    session.setEventObserver([&](const GenerationEvent& event) { texts += std::holds_alternative<GenerationEvent::AppendText>(event.action); });
    SessionOutcome outcome;
    // awaitSessionInto fills outcome when respond ends. The returned task is kept in scope while
    // the test waits.
    QCoro::Task<> waiting = awaitSessionInto(session.respond("hi"), &outcome);
    ASSERT_TRUE(vltest::waitFor([&] { return texts == 1; }, std::chrono::seconds(5)));
    const auto cancelled = std::chrono::steady_clock::now();
    session.cancel();
    ASSERT_TRUE(vltest::waitFor([&] { return outcome.ended; }, std::chrono::seconds(5)));
    EXPECT_LT(std::chrono::steady_clock::now() - cancelled, std::chrono::milliseconds(200));
    ASSERT_TRUE(outcome.failure.has_value());
    EXPECT_TRUE(isCancellation(*outcome.failure));
    // A cancelled turn adds no transcript entries and clears isResponding.
    EXPECT_TRUE(session.transcript().entries.empty());
    EXPECT_FALSE(session.isResponding());
}

// Holds a tool until the test lets it go on.
struct SessionToolGate {
    std::coroutine_handle<>* waiting; // the awaiter may be copied on its way to co_await
    // await_ready always returns false, so the tool always suspends. The handle is stored through
    // the pointer, so even a copied gate reports to the test's variable, and the test resumes it
    // by hand.
    bool await_ready() const { return false; }
    void await_suspend(std::coroutine_handle<> handle) { *waiting = handle; }
    void await_resume() {}
};

TEST(LanguageModelSession, ACancelWhileAToolRunsDropsItsAnswer) {
    std::coroutine_handle<> held;
    SessionToolGate gate{&held};
    auto model = std::make_shared<ScriptedLanguageModel>(
        "m", std::vector<Step>{Step::toolCalls({{"c", "slow", "{}"}}), Step::text("never asked")});
    LanguageModelSession session(model, {{"slow", "", GenerationSchema::object("Slow", "", {}),
                                          [&gate](JSONValue) -> QCoro::Task<std::string> {
                                              co_await gate;
                                              co_return "late";
                                          }}});
    SessionOutcome outcome;
    QCoro::Task<> waiting = awaitSessionInto(session.respond("go"), &outcome);
    // respond has already run up to the tool's co_await, so the handle is set without any waiting.
    ASSERT_TRUE(held);
    session.cancel();
    EXPECT_FALSE(outcome.ended); // the tool is let finish
    // Resuming lets the tool return "late". The session ends the turn as cancelled and drops that
    // output.
    held.resume();
    ASSERT_TRUE(outcome.ended);
    ASSERT_TRUE(outcome.failure.has_value());
    EXPECT_TRUE(isCancellation(*outcome.failure));
    // The "never asked" step stays unused because no request followed the dropped tool output.
    EXPECT_EQ(model->remainingStepCount(), 1u);
    EXPECT_TRUE(session.transcript().entries.empty());
}

TEST(LanguageModelSession, EndsWithAToolCallErrorForACallItCannotRun) {
    // Each case pairs a valid call with one bad call in the same turn. The whole turn fails with
    // ToolCallError, with text naming the tool and the reason.
    const struct {
        const char* name;
        ScriptedLanguageModel::ToolCall call;
        std::string description;
    } cases[] = {
        {"a missing required property", {"c", "echo", R"({"times":2})"},
         R"(The tool call echo failed: the required argument "value" is missing.)"},
        {"a wrong type", {"c", "echo", R"({"value":3})"}, R"(The tool call echo failed: the argument "value" is not of type "string".)"},
        {"a fraction for an integer", {"c", "echo", R"({"value":"a","times":1.5})"},
         R"(The tool call echo failed: the argument "times" is not of type "integer".)"},
        {"a tool not offered", {"c", "delete_all", "{}"}, "The tool call delete_all failed: no tool of that name was offered."},
        {"arguments that are no JSON object", {"c", "echo", "[1]"}, "The tool call echo failed: its arguments are not a JSON object."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> calls;
        auto model = std::make_shared<ScriptedLanguageModel>(
            "m", std::vector<Step>{Step::toolCalls({{"ok", "echo", R"({"value":"first"})"}, c.call}), Step::text("never")});
        LanguageModelSession session(model, {sessionEchoTool(&calls)});
        const SessionOutcome outcome = finishRespond(session.respond("go"));
        ASSERT_TRUE(outcome.failure.has_value());
        ASSERT_TRUE(std::holds_alternative<ToolCallError>(*outcome.failure));
        EXPECT_EQ(generationErrorText(*outcome.failure), c.description);
        EXPECT_TRUE(calls.empty()); // no tool of the turn ran
        EXPECT_TRUE(session.transcript().entries.empty());
        EXPECT_EQ(model->remainingStepCount(), 1u);
    }
}

TEST(LanguageModelSession, DrivesTheScriptedModelThroughTwoToolRounds) {
    std::vector<std::string> calls;
    auto model = std::make_shared<ScriptedLanguageModel>(
        "script", std::vector<Step>{Step::toolCalls({{"c1", "echo", R"({"value":"a"})"}, {"c2", "echo", R"({"value":"b"})"}}),
                                    Step::dynamic([](const ScriptedLanguageModel::Request& request) {
                                        // Joins the outputs of the first round, each followed by
                                        // ";", giving "echo: a;echo: b;", which becomes the third
                                        // echo value.
                                        std::string seen;
                                        for (const auto& output : ScriptedLanguageModel::toolOutputsSinceLastPrompt(request.transcript))
                                            seen += segmentsText(output.segments) + ";";
                                        return Step::toolCalls({{"c3", "echo", R"({"value":")" + seen + R"("})"}});
                                    }),
                                    Step::text("finished")});
    LanguageModelSession session(model, {sessionEchoTool(&calls)});
    const SessionOutcome outcome = finishRespond(session.respond("go"));
    ASSERT_TRUE(outcome.response.has_value()) << generationErrorText(*outcome.failure);
    EXPECT_EQ(outcome.response->text, "finished");
    EXPECT_EQ(calls, (std::vector<std::string>{"a", "b", "echo: a;echo: b;"}));
    const auto requests = model->recordedRequests();
    ASSERT_EQ(requests.size(), 3u);
    EXPECT_EQ(requests[0].toolNames, (std::vector<std::string>{"echo"}));
    // The third request sees three tool outputs since the prompt, so outputs from both rounds
    // accumulate.
    EXPECT_EQ(ScriptedLanguageModel::toolOutputsSinceLastPrompt(requests[2].transcript).size(), 3u);
    EXPECT_EQ(std::get<Transcript::Response>(session.transcript().entries.back()).metadata.at("model"), "script");

    // The next respond continues the same transcript.
    model->appendSteps({Step::text("again")});
    const SessionOutcome next = finishRespond(session.respond("once more"));
    ASSERT_TRUE(next.response.has_value());
    EXPECT_EQ(ScriptedLanguageModel::lastPromptText(model->recordedRequests()[3].transcript), "once more");
    // Seven entries from the first turn (prompt, tool calls, two outputs, tool calls, output,
    // response), plus the new prompt, make eight.
    EXPECT_EQ(model->recordedRequests()[3].transcript.entries.size(), 8u);
}

TEST(LanguageModelSession, ReturnsAStructuredAnswerForASchema) {
    // The structured step supplies JSON for the schema turn. The second step returns plain text,
    // which cannot satisfy the schema.
    auto model = std::make_shared<ScriptedLanguageModel>(
        "m", std::vector<Step>{Step::structured({R"({"title":"Pad"})"}), Step::text("not json")});
    LanguageModelSession session(model);
    const GenerationSchema schema =
        GenerationSchema::object("Plan", "", {{"title", JSONValue::Object{{"type", "string"}}, "", false}});
    const SessionOutcome outcome = finishRespond(session.respond("plan", schema));
    ASSERT_TRUE(outcome.response.has_value());
    ASSERT_TRUE(outcome.response->content.has_value());
    EXPECT_EQ(outcome.response->content->jsonString, R"({"title":"Pad"})");
    // The schema reaches the model unchanged, and the response stores its content as a
    // StructuredSegment.
    EXPECT_EQ(model->recordedRequests()[0].schema, schema);
    EXPECT_TRUE(std::holds_alternative<StructuredSegment>(
        std::get<Transcript::Response>(session.transcript().entries.back()).segments.at(0)));

    const SessionOutcome bad = finishRespond(session.respond("again", schema));
    ASSERT_TRUE(bad.failure.has_value());
    // Only the first turn's prompt and response remain, because the failed turn added nothing.
    EXPECT_EQ(session.transcript().entries.size(), 2u);
}

TEST(LanguageModelSession, ThinkingInTheContentIsReasoningAndAFencedAnswerIsItsJSON) {
    auto model = std::make_shared<ScriptedLanguageModel>(
        "m", std::vector<Step>{Step::text("<think>\nThey want it short.\n</think>\n\nDone."),
                               Step::text("<think>A pad.</think>\nHere it is:\n```json\n{\"title\":\"Pad\"}\n```")});
    LanguageModelSession session(model);
    const SessionOutcome answer = finishRespond(session.respond("go"));
    ASSERT_TRUE(answer.response.has_value());
    EXPECT_EQ(answer.response->text, "Done.");
    const auto& entries = session.transcript().entries;
    ASSERT_EQ(entries.size(), 3u); // prompt, reasoning, response
    EXPECT_EQ(std::get<Transcript::Reasoning>(entries[1]).text, "They want it short.");
    EXPECT_EQ(segmentsText(std::get<Transcript::Response>(entries[2]).segments), "Done.");

    const GenerationSchema schema =
        GenerationSchema::object("Plan", "", {{"title", JSONValue::Object{{"type", "string"}}, "", false}});
    // Under a schema, the json-fenced block in plain text is taken as the structured content, and
    // it also serves as the response text.
    const SessionOutcome structured = finishRespond(session.respond("plan", schema));
    ASSERT_TRUE(structured.response.has_value()) << generationErrorText(*structured.failure);
    ASSERT_TRUE(structured.response->content.has_value());
    EXPECT_EQ(structured.response->content->jsonString, R"({"title":"Pad"})");
    EXPECT_EQ(structured.response->text, R"({"title":"Pad"})");
}

TEST(LanguageModelSession, ChecksRequiredPropertiesAllTheWayDown) {
    // Like setMacro and addModule: a list of objects whose properties are required.
    const JSONValue number = JSONValue::Object{{"type", "number"}};
    const JSONValue string = JSONValue::Object{{"type", "string"}};
    // Array items and nested objects are checked by their own schemas, and errors give paths such
    // as targets[1].from or range.to. params and range are optional, so an empty targets list
    // alone passes.
    const GenerationSchema target = GenerationSchema::object(
        "Target", "", {{"module", string, "", false}, {"from", number, "", false}, {"to", number, "", false}});
    const GenerationSchema setting = GenerationSchema::object("Setting", "", {{"name", string, "", false}, {"value", number, "", false}});
    std::vector<std::string> ran;
    const Tool tool{"shape", "Shapes a sound.",
                    GenerationSchema::object("ShapeArguments", "",
                                             {{"targets", JSONValue::Object{{"type", "array"}, {"items", target.document}}, "", false},
                                              {"params", JSONValue::Object{{"type", "array"}, {"items", setting.document}}, "", true},
                                              {"range", target.document, "", true}}),
                    [&ran](JSONValue arguments) -> QCoro::Task<std::string> {
                        ran.push_back(arguments.jsonText());
                        co_return "ok";
                    }};
    const struct {
        const char* name;
        std::string arguments;
        std::optional<std::string> failure;
    } cases[] = {
        {"everything given", R"({"targets":[{"module":"f","from":0,"to":1}],"params":[{"name":"cutoff","value":800}]})", std::nullopt},
        {"an empty list", R"({"targets":[]})", std::nullopt},
        {"a target without from", R"({"targets":[{"module":"f","from":0,"to":1},{"module":"f","to":1}]})",
         R"(the required argument "targets[1].from" is missing.)"},
        {"a setting without its value", R"({"targets":[],"params":[{"name":"cutoff"}]})",
         R"(the required argument "params[0].value" is missing.)"},
        {"a nested value of the wrong type", R"({"targets":[{"module":"f","from":0,"to":"high"}]})",
         R"(the argument "targets[0].to" is not of type "number".)"},
        {"an element that is no object", R"({"targets":[3]})", R"(the argument "targets[0]" is not of type "object".)"},
        {"a nested object without a required property", R"({"targets":[],"range":{"module":"f","from":0}})",
         R"(the required argument "range.to" is missing.)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.failure) {
            // A call that should fail must throw GenerationFailure. If it returns instead,
            // ADD_FAILURE records the case as accepted.
            try {
                LanguageModelSession::checkedToolArguments(tool, c.arguments);
                ADD_FAILURE() << "accepted";
            } catch (const GenerationFailure& failure) {
                // The expected text is the tool-specific prefix followed by the case's reason.
                EXPECT_EQ(generationErrorText(failure.error), "The tool call shape failed: " + *c.failure);
            }
        } else {
            EXPECT_NO_THROW(LanguageModelSession::checkedToolArguments(tool, c.arguments));
        }
    }
    // In a session the call is refused before the tool runs.
    auto model = std::make_shared<ScriptedLanguageModel>(
        "m", std::vector<Step>{Step::toolCalls({{"c", "shape", R"({"targets":[{"module":"f","to":1}]})"}})});
    LanguageModelSession session(model, {tool});
    const SessionOutcome outcome = finishRespond(session.respond("go"));
    ASSERT_TRUE(outcome.failure.has_value());
    EXPECT_TRUE(std::holds_alternative<ToolCallError>(*outcome.failure));
    EXPECT_TRUE(ran.empty());
}

TEST(LanguageModelSession, SendsATurnOfTextAndToolCallsBackAsOneAssistantMessage) {
    // The first reply holds both text and a tool call in one turn.
    StandInChatServer server;
    server.script({StandInChatServer::streamedReply({
                       {0, sessionEvent(R"({"choices":[{"delta":{"content":"Let me echo that."}}]})")},
                       {0, sessionEvent(R"({"choices":[{"delta":{"tool_calls":[{"index":0,"id":"call_a","type":"function","function":{"name":"echo","arguments":"{\"value\":\"hi\"}"}}]},"finish_reason":"tool_calls"}]})")},
                       {0, sessionEvent("[DONE]")}}),
                   StandInChatServer::streamedReply({
                       {0, sessionEvent(R"({"choices":[{"delta":{"content":"Done."},"finish_reason":"stop"}]})")},
                       {0, sessionEvent("[DONE]")}})});
    auto transport = makeQtHTTPTransport();
    std::vector<std::string> calls;
    LanguageModelSession session(serverModel(server, *transport), {sessionEchoTool(&calls)});
    const SessionOutcome outcome = finishRespond(session.respond("echo hi"));
    ASSERT_TRUE(outcome.response.has_value()) << (outcome.failure ? generationErrorText(*outcome.failure) : "no end");
    ASSERT_EQ(server.requests().size(), 2u);
    // The turn goes back as one assistant message holding both content and tool_calls. No system
    // message appears because the session has no instructions.
    EXPECT_EQ(decodeJSONValue(server.requests()[1].body).member("messages")->encodedData(),
              R"([{"content":"echo hi","role":"user"},)"
              R"({"content":"Let me echo that.","role":"assistant","tool_calls":[{"function":{"arguments":"{\"value\":\"hi\"}","name":"echo"},)"
              R"("id":"call_a","type":"function"}]},{"content":"echo: hi","role":"tool","tool_call_id":"call_a"}])");
}

TEST(LanguageModelSession, FailsWithTheModelsErrorAndKeepsTheTranscript) {
    // The script has one step, so the second respond runs out of steps.
    auto model = std::make_shared<ScriptedLanguageModel>("m", std::vector<Step>{Step::text("first")});
    LanguageModelSession session(model, {}, "Be brief.");
    ASSERT_TRUE(finishRespond(session.respond("one")).response.has_value());
    const Transcript before = session.transcript();
    const SessionOutcome outcome = finishRespond(session.respond("two"));
    // The failure is the model's own error value, passed through unchanged, and the transcript
    // still equals its state after the first turn.
    EXPECT_EQ(outcome.failure, GenerationError(ScriptExhausted{2}));
    EXPECT_EQ(session.transcript(), before);
}

} // namespace
} // namespace vl
