/*
 * Tests the chat-completions stream decoder. Each test hands it the data field of one server-sent
 * event at a time and compares what it returns (metadata, text, reasoning, tool-call argument
 * fragments and usage) with an expected list. Table cases each run on a fresh decoder through
 * decodeStreamEvents, which joins the outputs of each event in order. Other tests read the
 * decoder's state (refusal, finishReason, isDone), catch the ProviderFailure that handleEvent
 * throws for unreadable or error events, and check that finish() throws when the stream ended
 * incomplete.
 */
#include "SynthAI/ChatCompletionsStream.h"

#include "SynthAI/ProviderErrorRules.h"

#include <gtest/gtest.h>

#include <ostream>
#include <regex>
#include <string>
#include <vector>

namespace vl {

// Readable failures: each output as one line.
void PrintTo(const ChatCompletionsStreamOutput& output, std::ostream* out) {
    // The last else takes whatever alternative is left and prints it as usage, so a new
    // alternative without these token fields would stop this from compiling.
    std::visit(
        [&](const auto& value) {
            using T = std::decay_t<decltype(value)>;
            // decay_t strips the const reference from the generic lambda's parameter so is_same
            // can compare against the plain alternative types.
            if constexpr (std::is_same_v<T, ChatCompletionsStreamOutput::Metadata>)
                *out << "metadata " << value.model.value_or("-") << " " << value.responseID.value_or("-");
            else if constexpr (std::is_same_v<T, ChatCompletionsStreamOutput::Text>)
                *out << "text " << value.text;
            else if constexpr (std::is_same_v<T, ChatCompletionsStreamOutput::Reasoning>)
                *out << "reasoning " << value.text;
            else if constexpr (std::is_same_v<T, ChatCompletionsStreamOutput::ToolCallArguments>)
                *out << "tool " << value.callID << " " << value.name << " " << value.fragment;
            else
                *out << "usage " << value.promptTokens << " " << value.completionTokens << " "
                     << value.cachedPromptTokens << " " << value.reasoningTokens;
        },
        output.value);
}

namespace {

using Outputs = std::vector<ChatCompletionsStreamOutput>;

// Each helper wraps one variant alternative, so the tables can spell out expected sequences
// briefly.
ChatCompletionsStreamOutput streamText(std::string text) { return {ChatCompletionsStreamOutput::Text{std::move(text)}}; }
ChatCompletionsStreamOutput streamReasoning(std::string text) {
    return {ChatCompletionsStreamOutput::Reasoning{std::move(text)}};
}
ChatCompletionsStreamOutput streamTool(std::string id, std::string name, std::string fragment) {
    return {ChatCompletionsStreamOutput::ToolCallArguments{std::move(id), std::move(name), std::move(fragment)}};
}
ChatCompletionsStreamOutput streamMetadata(std::optional<std::string> model, std::optional<std::string> id) {
    return {ChatCompletionsStreamOutput::Metadata{std::move(model), std::move(id)}};
}
ChatCompletionsStreamOutput streamUsage(std::int64_t prompt, std::int64_t completion, std::int64_t cached,
                                        std::int64_t reasoning) {
    // The usage output is built straight from OpenAICompatibleUsage, with arguments in the order
    // prompt, completion, cached, reasoning, so streamUsage(10, 3, 4, 2) means 4 cached and 2
    // reasoning tokens.
    return {OpenAICompatibleUsage{prompt, completion, cached, reasoning}};
}

// One decoder is shared across all the events, so its state carries over: metadata goes out once,
// and tool calls are tracked by index and id. Any exception from handleEvent propagates to the
// caller.
Outputs decodeStreamEvents(ChatCompletionsStreamDecoder& decoder, const std::vector<std::string>& events) {
    Outputs outputs;
    for (const std::string& data : events) {
        Outputs more = decoder.handleEvent(data);
        outputs.insert(outputs.end(), more.begin(), more.end());
    }
    return outputs;
}

// The events are the bare data strings, without any "data:" framing. The outputs are the whole
// expected sequence for the case, not just its last event.
struct StreamCase {
    const char* name;
    std::vector<std::string> events;
    Outputs outputs;
};

// Traced example, "arguments before the name": the pieces {"x": then 1 then } arrive while call c2
// has no name, so nothing is emitted until the third chunk names f, and then one fragment {"x":1}
// comes out. In the first tool case, a later chunk repeating id c1 with name g keeps name f and
// starts no new call, and an empty arguments piece after the announcement emits nothing. Missing
// usage details count as 0.
const StreamCase streamCases[] = {
    {"DONE and blank data produce nothing", {" [DONE]\n", "   "}, {}},
    {"metadata once, from the first chunk",
     {R"({"id":"r1","model":"m1","choices":[]})", R"({"id":"r2","model":"m2","choices":[]})"},
     {streamMetadata("m1", "r1")}},
    {"metadata from a later chunk with the model only", {R"({"choices":[]})", R"({"model":"m"})"},
     {streamMetadata("m", std::nullopt)}},
    {"a role-only first chunk", {R"({"choices":[{"index":0,"delta":{"role":"assistant","content":""}}]})"}, {}},
    {"other choices contribute nothing",
     {R"({"choices":[{"index":1,"delta":{"content":"no"},"finish_reason":"stop"},{"delta":{"content":"yes"}}]})"},
     {streamText("yes")}},
    {"reasoning_content wins even when empty",
     {R"({"choices":[{"delta":{"reasoning_content":"","reasoning":"hidden"}}]})",
      R"({"choices":[{"delta":{"reasoning":"shown"}}]})"},
     {streamReasoning("shown")}},
    {"empty content is no text, a space is",
     {R"({"choices":[{"delta":{"content":""}}]})", R"({"choices":[{"delta":{"content":" "}}]})"},
     {streamText(" ")}},
    {"reasoning before text", {R"({"choices":[{"delta":{"content":"answer","reasoning_content":"think"}}]})"},
     {streamReasoning("think"), streamText("answer")}},
    {"camel-case keys are understood", {R"({"choices":[{"delta":{"reasoningContent":"r"},"finishReason":"stop"}]})"},
     {streamReasoning("r")}},
    {"a call announced with empty arguments, then its pieces",
     {R"({"choices":[{"delta":{"tool_calls":[{"index":0,"id":"c1","type":"function","function":{"name":"f","arguments":""}}]}}]})",
      R"({"choices":[{"delta":{"tool_calls":[{"index":0,"function":{"arguments":"{\"a\""}}]}}]})",
      R"({"choices":[{"delta":{"tool_calls":[{"index":0,"function":{"arguments":""}}]}}]})",
      R"({"choices":[{"delta":{"tool_calls":[{"index":0,"id":"c1","function":{"name":"g","arguments":":1}"}}]}}]})"},
     {streamTool("c1", "f", ""), streamTool("c1", "f", "{\"a\""), streamTool("c1", "f", ":1}")}},
    {"arguments before the name come out joined",
     {R"({"choices":[{"delta":{"tool_calls":[{"index":2,"id":"c2","function":{"arguments":"{\"x\":"}}]}}]})",
      R"({"choices":[{"delta":{"tool_calls":[{"index":2,"function":{"arguments":"1"}}]}}]})",
      R"({"choices":[{"delta":{"tool_calls":[{"index":2,"function":{"name":"f","arguments":"}"}}]}}]})"},
     {streamTool("c2", "f", "{\"x\":1}")}},
    {"calls without index take their positions",
     {R"({"choices":[{"delta":{"tool_calls":[{"id":"a","function":{"name":"f"}},{"id":"b","function":{"name":"g"}}]}}]})",
      R"({"choices":[{"delta":{"tool_calls":[{"function":{"arguments":"more"}}]}}]})"},
     {streamTool("a", "f", ""), streamTool("b", "g", ""), streamTool("a", "f", "more")}},
    {"arguments as an object are written compact with sorted keys",
     {R"({"choices":[{"delta":{"tool_calls":[{"id":"c","function":{"name":"f","arguments":{"z":1,"a":[true]}}}]}}]})"},
     {streamTool("c", "f", R"({"a":[true],"z":1})")}},
    {"arguments as a number give nothing",
     {R"({"choices":[{"delta":{"tool_calls":[{"id":"c","function":{"name":"f","arguments":5}}]}}]})"},
     {streamTool("c", "f", "")}},
    {"usage last, details optional",
     {R"({"choices":[{"delta":{"content":"t"}}],"usage":{"prompt_tokens":10,"completion_tokens":3}})",
      R"({"choices":[],"usage":{"prompt_tokens":10,"completion_tokens":3,"prompt_tokens_details":{"cached_tokens":4},"completion_tokens_details":{"reasoning_tokens":2}}})"},
     {streamText("t"), streamUsage(10, 3, 0, 0), streamUsage(10, 3, 4, 2)}},
    {"a null error is an ordinary chunk", {R"({"error":null,"choices":[{"delta":{"content":"ok"}}]})"},
     {streamText("ok")}},
    {"null members read as absent", {R"({"id":null,"choices":[{"index":null,"delta":{"content":null,"reasoning":"r"}}]})"},
     {streamReasoning("r")}},
};

// How servers send several tool calls in one reply: each call must come out on its own, however
// its pieces are keyed.
const StreamCase parallelCallCases[] = {
    {"indexed calls, their pieces interleaved",
     {R"({"choices":[{"delta":{"tool_calls":[{"index":0,"id":"a","function":{"name":"f","arguments":"{\"x\""}}]}}]})",
      R"({"choices":[{"delta":{"tool_calls":[{"index":1,"id":"b","function":{"name":"g","arguments":"{"}}]}}]})",
      R"({"choices":[{"delta":{"tool_calls":[{"index":0,"function":{"arguments":":1}"}}]}}]})",
      R"({"choices":[{"delta":{"tool_calls":[{"index":1,"function":{"arguments":"}"}}]}}]})"},
     {streamTool("a", "f", "{\"x\""), streamTool("b", "g", "{"), streamTool("a", "f", ":1}"), streamTool("b", "g", "}")}},
    {"whole calls in separate chunks without index",
     {R"({"choices":[{"delta":{"tool_calls":[{"id":"a","type":"function","function":{"name":"f","arguments":"{\"x\":1}"}}]}}]})",
      R"({"choices":[{"delta":{"tool_calls":[{"id":"b","type":"function","function":{"name":"g","arguments":"{}"}}]}}]})"},
     {streamTool("a", "f", "{\"x\":1}"), streamTool("b", "g", "{}")}},
    {"whole calls all under index 0 with their own ids",
     {R"({"choices":[{"delta":{"tool_calls":[{"index":0,"id":"a","function":{"name":"f","arguments":"{\"x\":1}"}}]}}]})",
      R"({"choices":[{"delta":{"tool_calls":[{"index":0,"id":"b","function":{"name":"f","arguments":"{\"x\":2}"}}]}}]})",
      R"({"choices":[{"delta":{"tool_calls":[{"index":0,"id":"c","function":{"name":"g","arguments":"{}"}}]}}]})"},
     {streamTool("a", "f", "{\"x\":1}"), streamTool("b", "f", "{\"x\":2}"), streamTool("c", "g", "{}")}},
    {"two calls under index 0 in one chunk",
     {R"({"choices":[{"delta":{"tool_calls":[{"index":0,"id":"a","function":{"name":"f","arguments":"{}"}},{"index":0,"id":"b","function":{"name":"g","arguments":"{}"}}]}}]})"},
     {streamTool("a", "f", "{}"), streamTool("b", "g", "{}")}},
    {"calls under index 0 streamed in pieces, a new id starting the next",
     {R"({"choices":[{"delta":{"tool_calls":[{"index":0,"id":"a","function":{"name":"f","arguments":""}}]}}]})",
      R"({"choices":[{"delta":{"tool_calls":[{"index":0,"function":{"arguments":"{\"x\":1}"}}]}}]})",
      R"({"choices":[{"delta":{"tool_calls":[{"index":0,"id":"b","function":{"name":"g","arguments":""}}]}}]})",
      R"({"choices":[{"delta":{"tool_calls":[{"index":0,"function":{"arguments":"{}"}}]}}]})"},
     {streamTool("a", "f", ""), streamTool("a", "f", "{\"x\":1}"), streamTool("b", "g", ""), streamTool("b", "g", "{}")}},
    {"every piece repeating its call's id",
     {R"({"choices":[{"delta":{"tool_calls":[{"index":0,"id":"a","function":{"name":"f","arguments":"{\"x\""}}]}}]})",
      R"({"choices":[{"delta":{"tool_calls":[{"index":0,"id":"a","function":{"name":"f","arguments":":1}"}}]}}]})"},
     {streamTool("a", "f", "{\"x\""), streamTool("a", "f", ":1}")}},
};

// Each parallel case also ends with [DONE], and finish() must not throw, so every call must have
// received a name. Under index 0, a new id starts the next call, while a repeated id continues the
// same one.
TEST(ChatCompletionsStreamDecoder, KeepsParallelToolCallsApartWhateverTheirKeys) {
    for (const StreamCase& c : parallelCallCases) {
        SCOPED_TRACE(c.name);
        ChatCompletionsStreamDecoder decoder;
        EXPECT_EQ(decodeStreamEvents(decoder, c.events), c.outputs);
        decoder.handleEvent("[DONE]");
        EXPECT_NO_THROW(decoder.finish());
    }
}

// These cases do not call finish(), because most of them never send [DONE] or a finish reason.
TEST(ChatCompletionsStreamDecoder, DecodesChunksIntoOutputsInOrder) {
    for (const StreamCase& c : streamCases) {
        SCOPED_TRACE(c.name);
        ChatCompletionsStreamDecoder decoder;
        EXPECT_EQ(decodeStreamEvents(decoder, c.events), c.outputs);
    }
}

TEST(ChatCompletionsStreamDecoder, KeepsTheFinishReasonAndRefusalOfTheFirstChoice) {
    ChatCompletionsStreamDecoder decoder;
    decodeStreamEvents(decoder, {R"({"choices":[{"delta":{"refusal":"I can"},"finish_reason":"length"}]})",
                                 R"({"choices":[{"delta":{"refusal":"not."}},{"index":1,"finish_reason":"other"}]})",
                                 R"({"choices":[{"finish_reason":"content_filter"}]})"});
    EXPECT_EQ(decoder.refusal(), "I cannot.");
    EXPECT_EQ(decoder.finishReason(), "content_filter");
    EXPECT_FALSE(decoder.isDone());
    decoder.handleEvent("[DONE]");
    EXPECT_TRUE(decoder.isDone());
}

// A call with no id gets one made up as "call_", its index, "_", then eight uppercase hex digits,
// and later pieces at the same index reuse it.
TEST(ChatCompletionsStreamDecoder, MakesUpIdsForCallsThatCarryNone) {
    ChatCompletionsStreamDecoder decoder;
    const Outputs outputs =
        decodeStreamEvents(decoder, {R"({"choices":[{"delta":{"tool_calls":[{"index":2,"function":{"name":"f"}}]}}]})",
                                     R"({"choices":[{"delta":{"tool_calls":[{"index":2,"function":{"arguments":"x"}}]}}]})"});
    ASSERT_EQ(outputs.size(), 2u);
    const auto& first = std::get<ChatCompletionsStreamOutput::ToolCallArguments>(outputs[0].value);
    const auto& second = std::get<ChatCompletionsStreamOutput::ToolCallArguments>(outputs[1].value);
    // Only the shape is matched, since the hex part is not fixed by the inputs.
    EXPECT_TRUE(std::regex_match(first.callID, std::regex("call_2_[0-9A-F]{8}"))) << first.callID;
    EXPECT_EQ(second.callID, first.callID);
    EXPECT_EQ(second.fragment, "x");
    // An id that comes after the call was announced under a made-up one joins it: no second call.
    const Outputs late = decodeStreamEvents(
        decoder, {R"({"choices":[{"delta":{"tool_calls":[{"index":2,"id":"late","function":{"arguments":"y"}}]}}]})"});
    // Exactly one output means the late id neither re-announced the call nor split it.
    ASSERT_EQ(late.size(), 1u);
    EXPECT_EQ(std::get<ChatCompletionsStreamOutput::ToolCallArguments>(late[0].value).callID, first.callID);
}

// Returns the error carried by the thrown ProviderFailure. If nothing is thrown, it records a
// non-fatal failure and returns a default ProviderError, so the comparison that follows fails too.
// The message is cut to 80 characters to keep it short.
ProviderError streamFailureOf(ChatCompletionsStreamDecoder& decoder, const std::string& data) {
    try {
        decoder.handleEvent(data);
    } catch (const ProviderFailure& failure) {
        return failure.error;
    }
    ADD_FAILURE() << "no failure for " << data.substr(0, 80);
    return {};
}

// Unreadable events become malformedResponse with unreadableEventPrefix plus an excerpt, which is
// the data trimmed of surrounding whitespace ("  {not json}\n" gives "{not json}") and cut to 200
// characters. Valid JSON of the wrong shape is unreadable too: a top-level array, choices as an
// object, index as a string or fraction, numeric content, and a string token count. An error
// object maps to httpError(200, message). With a code present, it maps to whatever
// streamErrorFromBody makes of the whole body, even when choices are present.
TEST(ChatCompletionsStreamDecoder, RefusesUnreadableEventsAndReportsErrorsInTheStream) {
    // At 500 characters, the garbage is longer than the 200-character excerpt, so the cut shows.
    const std::string garbage(500, 'g');
    const std::string unreadable = std::string(ChatCompletionsStreamDecoder::unreadableEventPrefix);
    const struct {
        std::string data;
        ProviderError error;
    } cases[] = {
        {garbage, OpenAICompatibleError::malformedResponse(unreadable + garbage.substr(0, 200))},
        {"  {not json}\n", OpenAICompatibleError::malformedResponse(unreadable + "{not json}")},
        {"[1]", OpenAICompatibleError::malformedResponse(unreadable + "[1]")},
        {R"({"choices":{}})", OpenAICompatibleError::malformedResponse(unreadable + R"({"choices":{}})")},
        {R"({"choices":[{"index":"0"}]})", OpenAICompatibleError::malformedResponse(unreadable + R"({"choices":[{"index":"0"}]})")},
        {R"({"choices":[{"index":0.5}]})", OpenAICompatibleError::malformedResponse(unreadable + R"({"choices":[{"index":0.5}]})")},
        {R"({"choices":[{"delta":{"content":5}}]})",
         OpenAICompatibleError::malformedResponse(unreadable + R"({"choices":[{"delta":{"content":5}}]})")},
        {R"({"usage":{"prompt_tokens":"9"}})", OpenAICompatibleError::malformedResponse(unreadable + R"({"usage":{"prompt_tokens":"9"}})")},
        {R"({"error":{"message":"went wrong"}})", OpenAICompatibleError::httpError(200, "went wrong")},
        {R"({"error":{"message":"busy","code":"rate_limit_exceeded"},"choices":[{"delta":{"content":"x"}}]})",
         streamErrorFromBody(R"({"error":{"message":"busy","code":"rate_limit_exceeded"},"choices":[{"delta":{"content":"x"}}]})")},
    };
    for (const auto& [data, error] : cases) {
        SCOPED_TRACE(data.substr(0, 60));
        ChatCompletionsStreamDecoder decoder;
        EXPECT_EQ(streamFailureOf(decoder, data), error);
    }
}

// The key "sk-live-0123456789" is 18 characters, so the data is 190 + 18 + 4 = 208 long. Cutting
// to 200 first would leave the key's first 10 characters in the excerpt. Redacting first gives 190
// x's plus "[redacted]", exactly 200, and "tail" falls off.
TEST(ChatCompletionsStreamDecoder, RedactsTheKeyBeforeCuttingAnExcerpt) {
    const std::string key = "sk-live-0123456789";
    ChatCompletionsStreamDecoder decoder(key);
    const std::string data = std::string(190, 'x') + key + "tail";
    EXPECT_EQ(streamFailureOf(decoder, data),
              ProviderError(OpenAICompatibleError::malformedResponse(
                  std::string(ChatCompletionsStreamDecoder::unreadableEventPrefix) + std::string(190, 'x') + "[redacted]")));
    // The message of an in-stream error is redacted too, inside the httpError description.
    EXPECT_EQ(streamFailureOf(decoder, R"({"error":{"message":"bad key )" + key + R"("}})"),
              ProviderError(OpenAICompatibleError::httpError(200, "bad key [redacted]")));
}

TEST(ChatCompletionsStreamDecoder, RefusesToolCallArgumentsPastTheLimitWithoutChangingAnything) {
    // The second argument is the cap on a call's accumulated argument bytes: 10 here, with 10
    // itself still allowed.
    ChatCompletionsStreamDecoder decoder(std::nullopt, 10);
    const auto piece = [](const char* arguments) {
        return std::string(R"({"choices":[{"delta":{"content":"t","tool_calls":[{"index":0,"function":{"arguments":")") +
               arguments + R"("}}]}}]})";
    };
    decodeStreamEvents(decoder, {piece("12345")});
    // The first 5 bytes plus 6 more would make 11, over the cap of 10. The whole event is refused,
    // its text "t" included, with oversizedEventMessage and no excerpt.
    EXPECT_EQ(streamFailureOf(decoder, piece("123456")),
              ProviderError(OpenAICompatibleError::malformedResponse(
                  std::string(ChatCompletionsStreamDecoder::oversizedEventMessage))));
    // The refused piece left nothing behind: the call takes the rest of its allowance and is named.
    EXPECT_EQ(decoder.handleEvent(piece("67890")), Outputs{streamText("t")});
    // The name arrives only after all 10 bytes, so the held arguments come out as one fragment
    // once the call is named.
    EXPECT_EQ(decoder.handleEvent(R"({"choices":[{"delta":{"tool_calls":[{"index":0,"id":"c","function":{"name":"f"}}]}}]})"),
              Outputs{streamTool("c", "f", "1234567890")});
}

// finish() accepts either [DONE] or a finish reason without [DONE]. It fails with
// incompleteStreamMessage after text alone or after no events at all. When a call never got a
// name, it fails with a message naming that call's index, even after [DONE].
TEST(ChatCompletionsStreamDecoder, ChecksThatTheStreamWasComplete) {
    const struct {
        const char* name;
        std::vector<std::string> events;
        std::optional<std::string> failure;
    } cases[] = {
        {"DONE", {R"({"choices":[{"delta":{"content":"t"}}]})", "[DONE]"}, std::nullopt},
        {"a finish reason without DONE", {R"({"choices":[{"delta":{"content":"t"},"finish_reason":"stop"}]})"}, std::nullopt},
        {"text alone", {R"({"choices":[{"delta":{"content":"t"}}]})"},
         std::string(ChatCompletionsStreamDecoder::incompleteStreamMessage)},
        {"nothing at all", {}, std::string(ChatCompletionsStreamDecoder::incompleteStreamMessage)},
        {"a call that never got a name",
         {R"({"choices":[{"delta":{"tool_calls":[{"index":3,"function":{"arguments":"{}"}}]}}]})", "[DONE]"},
         "Tool call at index 3 never received a function name."},
    };
    // Each case gets a fresh decoder. An exception other than ProviderFailure escapes the loop and
    // fails the test.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ChatCompletionsStreamDecoder decoder;
        decodeStreamEvents(decoder, c.events);
        if (!c.failure) {
            EXPECT_NO_THROW(decoder.finish());
            continue;
        }
        try {
            decoder.finish();
            ADD_FAILURE() << "finished";
        } catch (const ProviderFailure& failure) {
            EXPECT_EQ(failure.error, ProviderError(OpenAICompatibleError::malformedResponse(*c.failure)));
        }
    }
}

} // namespace
} // namespace vl
