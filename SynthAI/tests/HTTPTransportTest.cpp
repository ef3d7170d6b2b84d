#include "SynthAI/ChatCompletionsStream.h"
#include "SynthAI/HTTPTransport.h"
#include "SynthAI/ServerSentEvents.h"

#include "testsupport/StandInChatServer.h"
#include "testsupport/WaitFor.h"

#include <QTcpServer>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vl {
namespace {

using vltest::StandInChatServer;

std::string chunkEvent(const std::string& json) { return "data: " + json + "\n\n"; }
std::string textChunk(const std::string& text) {
    return chunkEvent(R"({"choices":[{"index":0,"delta":{"content":")" + text + R"("}}]})");
}

// One streamed request read as a request reads it: events decoded as the bytes arrive, the read
// ended at "[DONE]", what happened kept for the test.
struct StreamedRead {
    std::unique_ptr<HTTPTransport> transport = makeQtHTTPTransport();
    std::unique_ptr<HTTPCall> call;
    ServerSentEventParser parser;
    ChatCompletionsStreamDecoder decoder;
    std::vector<ServerSentEvent> events;
    int status = 0;
    HTTPHeaders headers;
    std::string body;
    std::vector<std::string> texts;
    bool ended = false;
    std::optional<ProviderError> error;

    void start(const std::string& baseURL, double timeoutSeconds = 10) {
        HTTPRequest request;
        request.url = baseURL + "/chat/completions";
        request.headers = {{"Content-Type", "application/json"}};
        request.body = "{}";
        request.timeoutSeconds = timeoutSeconds;
        call = transport->send(request, {
            [this](int s, const HTTPHeaders& h) { status = s, headers = h; },
            [this](std::string_view bytes) {
                body.append(bytes);
                if (status != 200) return;
                parser.feed(bytes, events);
                for (const ServerSentEvent& event : events)
                    for (const auto& output : decoder.handleEvent(event.data))
                        if (const auto* text = std::get_if<ChatCompletionsStreamOutput::Text>(&output.value))
                            texts.push_back(text->text);
                events.clear();
                if (decoder.isDone()) {
                    call->abandon();
                    ended = true;
                }
            },
            [this, baseURL, timeoutSeconds](std::optional<TransportFailure> failure) {
                if (failure) error = mapTransportError(*failure, baseURL, timeoutSeconds);
                ended = true;
            }});
    }
};

TEST(HTTPTransport, DeliversTheBodyWhileTheServerIsStillSending) {
    StandInChatServer server;
    server.script({StandInChatServer::streamedReply(
        {{0, textChunk("first")}, {0, ": keep-alive\n\n"}, {3000, textChunk("second")}, {0, chunkEvent("[DONE]")}})});
    StreamedRead read;
    read.start(server.baseURL());
    ASSERT_TRUE(vltest::waitFor([&] { return !read.texts.empty(); }, std::chrono::milliseconds(2500)));
    EXPECT_EQ(read.texts, std::vector<std::string>{"first"});
    EXPECT_FALSE(read.ended);
    ASSERT_TRUE(vltest::waitFor([&] { return read.ended; }));
    EXPECT_EQ(read.texts, (std::vector<std::string>{"first", "second"}));
    EXPECT_EQ(read.headers.at("content-type"), "text/event-stream");
    ASSERT_EQ(server.requests().size(), 1u);
    EXPECT_TRUE(server.requests()[0].head.starts_with("POST /v1/chat/completions HTTP/1.1"));
    EXPECT_EQ(server.requests()[0].body, "{}");
}

TEST(HTTPTransport, EndsTheReadAtDoneThoughTheServerHoldsTheConnection) {
    StandInChatServer server;
    server.script({StandInChatServer::streamedReply({{0, textChunk("all")}, {0, chunkEvent("[DONE]")}},
                                                    StandInChatServer::Ending::hold)});
    StreamedRead read;
    read.start(server.baseURL());
    ASSERT_TRUE(vltest::waitFor([&] { return read.ended; }, std::chrono::seconds(5)));
    EXPECT_FALSE(read.error.has_value());
    EXPECT_EQ(read.texts, std::vector<std::string>{"all"});
}

TEST(HTTPTransport, ReturnsErrorStatusesAsRepliesWithLowerCaseHeaders) {
    StandInChatServer server;
    server.script({StandInChatServer::plainReply(500, R"({"error":{"message":"boom"}})", {"Retry-After: 7"})});
    StreamedRead read;
    read.start(server.baseURL());
    ASSERT_TRUE(vltest::waitFor([&] { return read.ended; }));
    EXPECT_FALSE(read.error.has_value());
    EXPECT_EQ(read.status, 500);
    EXPECT_EQ(read.headers.at("retry-after"), "7");
    EXPECT_EQ(read.body, R"({"error":{"message":"boom"}})");
}

TEST(HTTPTransport, ReportsASilentServerAsATimeOut) {
    StandInChatServer server;
    server.script({StandInChatServer::streamedReply({}, StandInChatServer::Ending::hold)});
    StreamedRead read;
    read.start(server.baseURL(), 2);
    ASSERT_TRUE(vltest::waitFor([&] { return read.ended; }, std::chrono::seconds(8)));
    ASSERT_TRUE(read.error.has_value());
    const auto& timeout = std::get<LanguageModelError>(*read.error);
    EXPECT_EQ(timeout.kind, LanguageModelError::Kind::timeout);
    EXPECT_EQ(timeout.debugDescription, "No response from " + server.baseURL() + " within 2 s.");
    EXPECT_EQ(timeout.metadata.timeoutSeconds, 2.0);
}

TEST(HTTPTransport, ReportsAClosedPortAsUnreachable) {
    QTcpServer closed;
    ASSERT_TRUE(closed.listen(QHostAddress::LocalHost, 0));
    const std::string baseURL = "http://127.0.0.1:" + std::to_string(closed.serverPort()) + "/v1";
    closed.close();
    StreamedRead read;
    read.start(baseURL);
    ASSERT_TRUE(vltest::waitFor([&] { return read.ended; }));
    ASSERT_TRUE(read.error.has_value());
    const auto& failure = std::get<OpenAICompatibleError>(*read.error);
    EXPECT_EQ(failure.kind, OpenAICompatibleError::Kind::connectionFailed);
    EXPECT_TRUE(failure.description().starts_with("Could not reach " + baseURL + ": ")) << failure.description();
    EXPECT_TRUE(failure.description().ends_with(". Is the server running?"));
}

TEST(HTTPTransport, ReportsACancelledRequestAsCancelled) {
    StandInChatServer server;
    server.script({StandInChatServer::streamedReply({{0, textChunk("x")}}, StandInChatServer::Ending::hold)});
    StreamedRead read;
    read.start(server.baseURL());
    ASSERT_TRUE(vltest::waitFor([&] { return !read.texts.empty(); }));
    read.call->cancel();
    ASSERT_TRUE(vltest::waitFor([&] { return read.ended; }));
    ASSERT_TRUE(read.error.has_value());
    EXPECT_EQ(std::get<LanguageModelError>(*read.error), LanguageModelError::cancellation());
}

TEST(HTTPTransport, MapsEachTransportFailure) {
    const std::string url = "http://127.0.0.1:1234/v1";
    EXPECT_EQ(mapTransportError({TransportFailure::Kind::cancelled, "x"}, url, 120),
              ProviderError(LanguageModelError::cancellation()));
    const auto timeout = std::get<LanguageModelError>(mapTransportError({TransportFailure::Kind::timedOut, "x"}, url, 120.9));
    EXPECT_EQ(timeout.debugDescription, "No response from http://127.0.0.1:1234/v1 within 120 s.");
    for (const auto kind : {TransportFailure::Kind::connectionRefused, TransportFailure::Kind::hostNotFound,
                            TransportFailure::Kind::notHTTP, TransportFailure::Kind::other})
        EXPECT_EQ(mapTransportError({kind, "Connection refused"}, url, 120),
                  ProviderError(OpenAICompatibleError::connectionFailed(url, "Connection refused")));
}

} // namespace
} // namespace vl
