/*
 * Tests ScriptedLanguageModel, which answers each respond call with the next step of its script
 * through an event callback and an end callback. callScripted gathers one call's events and
 * failure and checks that the end callback ran exactly once before respond returned. The tests
 * cover running out of steps and refilling the script, and the event layout of a reply. They also
 * cover dynamic steps that see the request, the requests the model records, and the transcript
 * readers that dynamic steps use.
 */
#include "SynthAI/ScriptedLanguageModel.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vl {
namespace {

using Step = ScriptedLanguageModel::Step;

// One call's outcome: the events in order, the failure the end callback got (nullopt on success),
// and how many times the end callback ran.
struct ScriptedCall {
    std::vector<GenerationEvent> events;
    std::optional<GenerationError> failure;
    int ends = 0;
};

// Both lambdas capture call by reference, so they are usable only while this function runs. The
// check that ends is 1 confirms that the model finished inside respond.
ScriptedCall callScripted(ScriptedLanguageModel& model, const GenerationRequest& request = {}) {
    ScriptedCall call;
    model.respond(request, [&](const GenerationEvent& event) { call.events.push_back(event); },
                  [&](std::optional<GenerationError> failure) {
                      call.failure = std::move(failure);
                      ++call.ends;
                  });
    EXPECT_EQ(call.ends, 1); // ended before respond returned
    return call;
}

// Joins only AppendText events, so metadata and tool-call events add nothing, and a failed call
// gives an empty string.
std::string scriptedText(const ScriptedCall& call) {
    std::string text;
    for (const GenerationEvent& event : call.events)
        if (const auto* append = std::get_if<GenerationEvent::AppendText>(&event.action)) text += append->text;
    return text;
}

// Call numbers count every call: an empty script fails call 1, and after two steps are used up the
// third call gets ScriptExhausted{3}. A failed call is still recorded, so the four calls leave
// four requests after appendSteps refills the script.
TEST(ScriptedLanguageModel, TakesOneStepACallUntilNoneIsLeft) {
    ScriptedLanguageModel empty("m", {});
    const ScriptedCall first = callScripted(empty);
    ASSERT_TRUE(first.failure.has_value());
    EXPECT_EQ(generationErrorText(*first.failure), "ScriptedLanguageModel has no step left for call 1.");
    EXPECT_TRUE(first.events.empty());
    EXPECT_EQ(empty.recordedRequests().size(), 1u);

    ScriptedLanguageModel model("m", {Step::text("one"), Step::structured({R"({"a":1})"})});
    EXPECT_EQ(scriptedText(callScripted(model)), "one");
    // A structured step's JSON arrives as AppendText as well, which is why scriptedText can read
    // it.
    EXPECT_EQ(scriptedText(callScripted(model)), R"({"a":1})");
    EXPECT_EQ(callScripted(model).failure, GenerationError(ScriptExhausted{3}));
    model.appendSteps({Step::text("more")});
    EXPECT_EQ(model.remainingStepCount(), 1u);
    EXPECT_EQ(scriptedText(callScripted(model)), "more");
    EXPECT_EQ(model.recordedRequests().size(), 4u);
}

// Each reply starts with UpdateMetadata carrying the provider and the model name given to the
// constructor. A tool-call step then sends one AppendArguments per call, all under the toolCalls
// entry and one entry ID, while a text step uses the response entry.
TEST(ScriptedLanguageModel, RepliesWithMetadataFirstUnderOneEntry) {
    ScriptedLanguageModel model("scripted-1", {Step::toolCalls({{"c1", "f", "{}"}, {"c2", "g", R"({"x":2})"}}), Step::text("hi")});
    const std::map<std::string, std::string> metadata{{"provider", "scripted"}, {"model", "scripted-1"}};
    const ScriptedCall calls = callScripted(model);
    ASSERT_EQ(calls.events.size(), 3u);
    const std::string entryID = calls.events[0].entryID;
    EXPECT_FALSE(entryID.empty());
    EXPECT_EQ(calls.events,
              (std::vector<GenerationEvent>{
                  {GenerationEvent::Entry::toolCalls, entryID, GenerationEvent::UpdateMetadata{metadata}},
                  {GenerationEvent::Entry::toolCalls, entryID, GenerationEvent::AppendArguments{"c1", "f", "{}"}},
                  {GenerationEvent::Entry::toolCalls, entryID, GenerationEvent::AppendArguments{"c2", "g", R"({"x":2})"}}}));
    const ScriptedCall text = callScripted(model);
    ASSERT_EQ(text.events.size(), 2u);
    EXPECT_EQ(text.events[0], (GenerationEvent{GenerationEvent::Entry::response, text.events[0].entryID,
                                               GenerationEvent::UpdateMetadata{metadata}}));
    EXPECT_EQ(text.events[1], (GenerationEvent{GenerationEvent::Entry::response, text.events[0].entryID,
                                               GenerationEvent::AppendText{"hi"}}));
    EXPECT_NE(text.events[0].entryID, entryID); // a fresh entry each reply
}

// A dynamic step's function gets the request and may return another dynamic step, which is called
// again with the same request, so "question" is seen twice before "chosen" is sent. A thrown
// GenerationFailure ends the call with its error. All three calls consume a step and are recorded.
TEST(ScriptedLanguageModel, ChoosesDynamicStepsWithTheRequest) {
    std::vector<std::string> seen;
    ScriptedLanguageModel model("m", {Step::dynamic([&](const ScriptedLanguageModel::Request& request) {
                                          seen.push_back(*ScriptedLanguageModel::lastPromptText(request.transcript));
                                          return Step::dynamic([&](const ScriptedLanguageModel::Request& again) {
                                              seen.push_back(*ScriptedLanguageModel::lastPromptText(again.transcript));
                                              return Step::text("chosen");
                                          });
                                      }),
                                      Step::dynamic([](const ScriptedLanguageModel::Request&) -> Step {
                                          // The model passes this error to the end callback as it
                                          // stands, without wrapping it.
                                          throw GenerationFailure{ToolCallError{"t", "broken"}};
                                      }),
                                      Step::failure(OpenAICompatibleError::httpError(500, "down"))});
    GenerationRequest request;
    request.transcript.entries = {Transcript::Prompt{{TextSegment{"question"}}}};
    EXPECT_EQ(scriptedText(callScripted(model, request)), "chosen");
    EXPECT_EQ(seen, (std::vector<std::string>{"question", "question"}));
    // A failing function and a failure step each use their step up and send nothing.
    const ScriptedCall broken = callScripted(model, request);
    EXPECT_EQ(broken.failure, GenerationError(ToolCallError{"t", "broken"}));
    EXPECT_TRUE(broken.events.empty());
    EXPECT_EQ(callScripted(model, request).failure, GenerationError(OpenAICompatibleError::httpError(500, "down")));
    EXPECT_EQ(model.remainingStepCount(), 0u);
    EXPECT_EQ(model.recordedRequests().size(), 3u);
}

// Each recorded request holds what was asked at that call: the schema set after the first call
// shows up only in the second. Tool names keep the request's order, "second" before "first", and
// are not sorted.
TEST(ScriptedLanguageModel, RecordsWhatEachCallWasAsked) {
    ScriptedLanguageModel model("m", {Step::text("a"), Step::text("b")});
    GenerationRequest request;
    request.enabledToolDefinitions = {{"second", "", {}}, {"first", "", {}}};
    request.generationOptions.temperature = 0.2;
    callScripted(model, request);
    request.schema = GenerationSchema::object("Answer", "", {});
    callScripted(model, request);
    const auto recorded = model.recordedRequests();
    ASSERT_EQ(recorded.size(), 2u);
    EXPECT_EQ(recorded[0].toolNames, (std::vector<std::string>{"second", "first"}));
    EXPECT_EQ(recorded[0].toolDefinitions, request.enabledToolDefinitions);
    EXPECT_FALSE(recorded[0].schema.has_value());
    EXPECT_EQ(recorded[0].generationOptions.temperature, 0.2);
    EXPECT_EQ(recorded[1].schema, request.schema);
}

// lastPromptText joins the segments of the last prompt with a newline, a structured segment adding
// its JSON text, and gives nullopt for a transcript with no prompt. toolOutputsSinceLastPrompt
// returns only the outputs after the last prompt, so "old" is left out, and a trailing prompt with
// nothing after it gives none.
TEST(ScriptedLanguageModel, ReadsPromptsAndToolOutputsOfATranscript) {
    const Transcript::ToolOutput a{"1", "f", {TextSegment{"A"}}};
    const Transcript::ToolOutput b{"2", "f", {TextSegment{"B"}}};
    const Transcript::ToolOutput old{"0", "f", {TextSegment{"old"}}};
    Transcript transcript;
    transcript.entries = {Transcript::Prompt{{TextSegment{"first"}}},
                          old,
                          Transcript::Prompt{{TextSegment{"make a pad"}, StructuredSegment{{R"({"k":1})"}}}},
                          Transcript::ToolCalls{{{"1", "f", {"{}"}}, {"2", "f", {"{}"}}}, {}},
                          a,
                          b};
    EXPECT_EQ(ScriptedLanguageModel::lastPromptText(transcript), "make a pad\n{\"k\":1}");
    EXPECT_EQ(ScriptedLanguageModel::toolOutputsSinceLastPrompt(transcript), (std::vector<Transcript::ToolOutput>{a, b}));
    transcript.entries.push_back(Transcript::Prompt{});
    EXPECT_TRUE(ScriptedLanguageModel::toolOutputsSinceLastPrompt(transcript).empty());
    EXPECT_EQ(ScriptedLanguageModel::lastPromptText(Transcript{}), std::nullopt);
}

} // namespace
} // namespace vl
