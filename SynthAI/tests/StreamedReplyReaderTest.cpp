/*
 * Tests StreamedReplyReader against a local scripted chat server over the Qt HTTP transport. The
 * reader sends one request, decodes the event stream into ChatCompletionsStreamOutput values, and
 * ends with either no error or a ProviderError. readScriptedReply runs one exchange and waits for
 * the end callback. The tests cover a normal stream, failed replies of each kind with the key
 * removed, the Retry-After reset moment, bounded reads of an oversized failed body or line, and a
 * connection dropped during a reply.
 */
#include "SynthAI/StreamedReplyReader.h"

#include "testsupport/StandInChatServer.h"
#include "testsupport/WaitFor.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vl {
namespace {

using vltest::StandInChatServer;

// One event with its data line and the blank line that ends it.
std::string replyEvent(const std::string& json) { return "data: " + json + "\n\n"; }

// The outputs in order, whether the end callback ran, and the error it got, nullopt for a reply
// that ended well.
struct ReplyRead {
    std::vector<ChatCompletionsStreamOutput> outputs;
    bool ended = false;
    std::optional<ProviderError> error;
};

// The server, the transport, the reader and read all live in this function, so it must not return
// before the end has been seen. The key is handed to the reader so that error texts come back with
// it removed.
ReplyRead readScriptedReply(const StandInChatServer::Reply& reply, std::optional<std::string> key = {}) {
    StandInChatServer server;
    server.script({reply});
    auto transport = makeQtHTTPTransport();
    ReplyRead read;
    HTTPRequest request;
    request.url = server.baseURL() + "/chat/completions";
    request.body = "{}";
    // Ten seconds is longer than the eight-second wait below, so every test that passes ended
    // through its own reply, never through this time-out.
    request.timeoutSeconds = 10;
    StreamedReplyReader reader(*transport, request, server.baseURL(), key,
                               {[&](const ChatCompletionsStreamOutput& output) { read.outputs.push_back(output); },
                                [&](const std::optional<ProviderError>& error) {
                                    read.error = error;
                                    read.ended = true;
                                }});
    // start only sends the request; outputs and the end arrive on the event loop that waitFor
    // runs.
    reader.start();
    EXPECT_TRUE(vltest::waitFor([&] { return read.ended; }, std::chrono::seconds(8)));
    return read;
}

// The keep-alive comment and the empty first content produce nothing but the Metadata taken from
// the first chunk. The second tool-call delta carries only arguments, yet its output repeats the
// id and name of index 0. Usage arrives in a chunk with no choices, and [DONE] ends the reply
// without an error.
TEST(StreamedReplyReader, ReadsAStreamAsRealServersSendIt) {
    const ReplyRead read = readScriptedReply(StandInChatServer::streamedReply({
        {0, replyEvent(R"({"id":"r","model":"m","choices":[{"index":0,"delta":{"role":"assistant","content":""}}]})")},
        {0, ": keep-alive\n\n"},
        {20, replyEvent(R"({"choices":[{"index":0,"delta":{"content":"Hi"}}]})")},
        {0, replyEvent(R"({"choices":[{"index":0,"delta":{"tool_calls":[{"index":0,"id":"c","type":"function","function":{"name":"f","arguments":""}}]}}]})")},
        {0, replyEvent(R"({"choices":[{"index":0,"delta":{"tool_calls":[{"index":0,"function":{"arguments":"{}"}}]},"finish_reason":"tool_calls"}]})")},
        {0, replyEvent(R"({"choices":[],"usage":{"prompt_tokens":5,"completion_tokens":2}})")},
        {0, replyEvent("[DONE]")},
    }));
    EXPECT_FALSE(read.error.has_value());
    const std::vector<ChatCompletionsStreamOutput> expected = {
        {ChatCompletionsStreamOutput::Metadata{"m", "r"}},
        {ChatCompletionsStreamOutput::Text{"Hi"}},
        {ChatCompletionsStreamOutput::ToolCallArguments{"c", "f", ""}},
        {ChatCompletionsStreamOutput::ToolCallArguments{"c", "f", "{}"}},
        {OpenAICompatibleUsage{5, 2, 0, 0}},
    };
    EXPECT_EQ(read.outputs, expected);
}

// A 200 HTML page becomes malformed, with the page's text in the message. An error object in a 200
// body becomes httpError 200. A 401 body has its key replaced. An empty 503 gives "no details". A
// stream that ends without [DONE] is incomplete. An error event ends the read while the server
// still holds the connection.
TEST(StreamedReplyReader, EndsEachFailedReplyWithItsError) {
    const std::string html = "<html><body><h1>Welcome</h1></body></html>";
    const struct {
        const char* name;
        StandInChatServer::Reply reply;
        ProviderError error;
    } cases[] = {
        {"an HTML page", StandInChatServer::plainReply(200, html, {}, "text/html"),
         OpenAICompatibleError::malformedResponse("Expected an event stream but got: Welcome")},
        {"a bare error object", StandInChatServer::plainReply(200, R"({"error":{"message":"model not loaded"}})"),
         OpenAICompatibleError::httpError(200, "model not loaded")},
        {"a refused key", StandInChatServer::plainReply(401, R"({"error":"bad key sk-test-12345678"})"),
         OpenAICompatibleError::unauthorized(401, "bad key [redacted]")},
        {"a server error", StandInChatServer::plainReply(503, "", {}, "text/plain"),
         OpenAICompatibleError::httpError(503, "no details")},
        {"a stream cut off", StandInChatServer::streamedReply({{0, replyEvent(R"({"choices":[{"delta":{"content":"t"}}]})")}}),
         OpenAICompatibleError::malformedResponse("The stream ended before the response was complete.")},
        {"an error inside the stream",
         StandInChatServer::streamedReply({{0, replyEvent(R"({"error":{"message":"overloaded"}})")}},
                                          StandInChatServer::Ending::hold),
         OpenAICompatibleError::httpError(200, "overloaded")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Every case gets the same key, though only the 401 body contains it.
        const ReplyRead read = readScriptedReply(c.reply, "sk-test-12345678");
        ASSERT_TRUE(read.error.has_value());
        EXPECT_EQ(*read.error, c.error);
    }
}

TEST(StreamedReplyReader, ReadsARateLimitWithItsResetMoment) {
    const auto before = std::chrono::system_clock::now();
    // The reset moment is counted from when the reply is read, so it can only be bounded between
    // before + 7s and now + 7s, not matched exactly.
    const ReplyRead read = readScriptedReply(StandInChatServer::plainReply(429, R"({"error":{"message":"slow"}})", {"Retry-After: 7"}));
    ASSERT_TRUE(read.error.has_value());
    const auto& limit = std::get<LanguageModelError>(*read.error);
    EXPECT_EQ(limit.kind, LanguageModelError::Kind::rateLimited);
    EXPECT_EQ(limit.debugDescription, "Rate limited (HTTP 429): slow");
    ASSERT_TRUE(limit.resetDate.has_value());
    EXPECT_GE(*limit.resetDate, before + std::chrono::seconds(7));
    EXPECT_LE(*limit.resetDate, std::chrono::system_clock::now() + std::chrono::seconds(7));
}

TEST(StreamedReplyReader, ReadsNoMoreOfAFailedReplyThanItsMessageNeeds) {
    // A 500 whose body goes past the limit and whose connection stays open: the error comes once the
    // limit is read, long before the request's time-out.
    StandInChatServer::Reply endless;
    // Content-Length promises a million bytes, but only failedBodyLimit + 100 are sent and the
    // connection is then held. The error can therefore come only from the reader stopping at its
    // limit.
    endless.steps = {{0, "HTTP/1.1 500 Internal Server Error\r\nContent-Type: text/plain\r\nContent-Length: 1000000\r\n\r\n"},
                     {0, std::string(StreamedReplyReader::failedBodyLimit + 100, 'e')}};
    endless.ending = StandInChatServer::Ending::hold;
    const auto started = std::chrono::steady_clock::now();
    const ReplyRead read = readScriptedReply(endless);
    ASSERT_TRUE(read.error.has_value());
    const auto& failure = std::get<OpenAICompatibleError>(*read.error);
    EXPECT_EQ(failure.kind, OpenAICompatibleError::Kind::httpError);
    EXPECT_EQ(failure.status, 500);
    // Five seconds is well under the ten-second request time-out, which proves that the reader
    // stopped early and did not time out.
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(5));
}

TEST(StreamedReplyReader, EndsAtALinePastTheSizeLimitWithoutWaitingForItsEnd) {
    // An event line that never ends, from a server that holds the connection: refused once it passes
    // the limit, not read until memory runs out.
    const std::string endlessLine = "data: " + std::string(ServerSentEventParser::defaultSizeLimit, 'x');
    const ReplyRead read = readScriptedReply(StandInChatServer::streamedReply(
        {{0, replyEvent(R"({"choices":[{"delta":{"content":"t"}}]})")}, {0, endlessLine}}, StandInChatServer::Ending::hold));
    ASSERT_TRUE(read.error.has_value());
    EXPECT_EQ(*read.error, ProviderError(OpenAICompatibleError::malformedResponse(
                               std::string(ChatCompletionsStreamDecoder::oversizedEventMessage))));
    // The text event sent before the oversized line still reaches outputs.
    EXPECT_EQ(read.outputs, std::vector<ChatCompletionsStreamOutput>{{ChatCompletionsStreamOutput::Text{"t"}}});
}

TEST(StreamedReplyReader, ReportsAConnectionDroppedMidReplyAsCutOffNotUnreachable) {
    // One text event is delivered before the connection ends mid-reply. The kind must be
    // connectionLost, not a failure to reach the server, and the output already read is kept.
    const ReplyRead read = readScriptedReply(StandInChatServer::streamedReply(
        {{0, replyEvent(R"({"choices":[{"delta":{"content":"t"}}]})")}, {50, "\x01drop"}}, StandInChatServer::Ending::hold));
    ASSERT_TRUE(read.error.has_value());
    // On a mismatch, the error's user-facing text is printed to show which kind came back.
    EXPECT_EQ(std::get<OpenAICompatibleError>(*read.error).kind, OpenAICompatibleError::Kind::connectionLost)
        << providerErrorText(*read.error);
    EXPECT_EQ(read.outputs.size(), 1u);
}

} // namespace
} // namespace vl
