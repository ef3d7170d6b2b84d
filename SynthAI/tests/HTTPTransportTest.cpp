/*
 * Tests the Qt HTTP transport against a local scripted server and a port with nothing listening.
 * StreamedRead sends a streamed POST: status and headers arrive first, and body bytes go through
 * the server-sent-event parser into the stream decoder as they arrive. Text outputs are kept, and
 * the call is abandoned once the decoder reports [DONE]. Failures are turned into provider errors
 * by mapTransportError. BodyCollected drives collectBody, which reports a single outcome, either a
 * reply whose body is cut to a limit or a TransportFailure, and the BodyCollector test checks that
 * cutting rule directly.
 */
#include "SynthAI/ChatCompletionsStream.h"
#include "SynthAI/HTTPTransport.h"
#include "SynthAI/ServerSentEvents.h"

#include "testsupport/ClosedPort.h"
#include "testsupport/StandInChatServer.h"
#include "testsupport/WaitFor.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vl {
namespace {

using vltest::StandInChatServer;

// Frames JSON as one SSE event, a data line ended by a blank line. textChunk inserts the text into
// the JSON unescaped, so the text must hold no quotes or backslashes.
std::string chunkEvent(const std::string& json) { return "data: " + json + "\n\n"; }
std::string textChunk(const std::string& text) {
    return chunkEvent(R"({"choices":[{"index":0,"delta":{"content":")" + text + R"("}}]})");
}

// One streamed request read as a request reads it: events decoded as the bytes arrive, the read
// ended at "[DONE]", what happened kept for the test.
struct StreamedRead {
    // Members are destroyed in reverse order, so the call goes before the transport when the
    // struct ends, unless a test resets the transport earlier.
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
        // The three callbacks handle, in order, the status and headers, each piece of body bytes,
        // and completion with an optional failure.
        call = transport->send(request, {
            [this](int s, const HTTPHeaders& h) { status = s, headers = h; },
            [this](std::string_view bytes) {
                body.append(bytes);
                // A non-200 body is only kept raw and never decoded, so an error reply's JSON is
                // not read as stream events.
                if (status != 200) return;
                // The parser keeps a partial event between feeds. Events are appended to the
                // vector, decoded, then cleared, so none is handled twice.
                parser.feed(bytes, events);
                for (const ServerSentEvent& event : events)
                    for (const auto& output : decoder.handleEvent(event.data))
                        if (const auto* text = std::get_if<ChatCompletionsStreamOutput::Text>(&output.value))
                            texts.push_back(text->text);
                events.clear();
                // ended is set here directly, so a read stopped at [DONE] counts as ended whatever
                // the server then does with the connection.
                if (decoder.isDone()) {
                    call->abandon();
                    ended = true;
                }
            },
            [this, baseURL, timeoutSeconds](std::optional<TransportFailure> failure) {
                // baseURL and the timeout are captured by value for the message, e.g. "No response
                // from <url> within 2 s."
                if (failure) error = mapTransportError(*failure, baseURL, timeoutSeconds);
                ended = true;
            }});
    }
};

// The second chunk comes 3000 ms after the first, so seeing "first" within 2500 ms proves bytes
// are delivered while the reply is still open. The keep-alive comment event yields no text.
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
    // The request path starts with /v1 because baseURL already ends in it and "/chat/completions"
    // is appended.
    EXPECT_TRUE(server.requests()[0].head.starts_with("POST /v1/chat/completions HTTP/1.1"));
    EXPECT_EQ(server.requests()[0].body, "{}");
}

// With Ending::hold the server never closes, so the read can end only through the abandon that
// [DONE] triggers, and that ending carries no error.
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

// An error status arrives as an ordinary reply with its body rather than as a failure, and header
// names come back lower-cased ("Retry-After" is read as "retry-after").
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

// No bytes are ever sent, so a 2-second timeout must fire well within the 8-second wait.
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

// Port 0 would mean no port was obtained, and the rest of the test would be meaningless.
TEST(HTTPTransport, ReportsAClosedPortAsUnreachable) {
    const vltest::ClosedPort closed;
    ASSERT_NE(closed.port(), 0);
    const std::string baseURL = closed.url() + "/v1";
    StreamedRead read;
    read.start(baseURL);
    ASSERT_TRUE(vltest::waitFor([&] { return read.ended; }));
    ASSERT_TRUE(read.error.has_value());
    const auto& failure = std::get<OpenAICompatibleError>(*read.error);
    EXPECT_EQ(failure.kind, OpenAICompatibleError::Kind::connectionFailed);
    EXPECT_TRUE(failure.description().starts_with("Could not reach " + baseURL + ": ")) << failure.description();
    EXPECT_TRUE(failure.description().ends_with(". Is the server running?"));
}

// Cancelling after the first text arrives must end the read through the completion callback with a
// cancellation error.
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

// Dropping the transport ends its in-flight call at once: ended and the error are already set when
// reset returns, with no waiting.
TEST(HTTPTransport, EndsItsRequestsWhenItGoesAway) {
    StandInChatServer server;
    server.script({StandInChatServer::streamedReply({{0, textChunk("x")}}, StandInChatServer::Ending::hold)});
    StreamedRead read;
    read.start(server.baseURL());
    ASSERT_TRUE(vltest::waitFor([&] { return !read.texts.empty(); }));
    read.transport.reset();
    EXPECT_TRUE(read.ended);
    ASSERT_TRUE(read.error.has_value());
    EXPECT_EQ(std::get<LanguageModelError>(*read.error), LanguageModelError::cancellation());
    // The call outlives its transport: stopping and dropping it touches nothing that is gone.
    read.call->cancel();
    read.call->abandon();
    read.call.reset();
}

// The timeout is written in whole seconds with the fraction dropped, so 120.9 gives "120". Every
// kind other than cancelled and timedOut maps to connectionFailed, carrying the URL and the
// failure's description.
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

// take returns true once the collector is full, and no piece may be offered after that. A limit of
// 0 is full on the first piece, and with no pieces nothing is ever reported.
TEST(BodyCollector, KeepsTheFirstBytesUpToItsLimit) {
    const struct {
        const char* name;
        std::size_t limit;
        std::vector<std::string> pieces;
        std::string kept;
        bool full;
    } cases[] = {
        {"a longer body is cut", 4, {"0123456789"}, "0123", true},
        {"a shorter body is kept whole", 4, {"abc"}, "abc", false},
        {"pieces are joined and the one across the limit cut", 4, {"ab", "c", "def"}, "abcd", true},
        {"a body exactly the limit fills it", 3, {"ab", "c"}, "abc", true},
        {"no body", 4, {}, "", false},
        {"a limit of nothing is full at once", 0, {"x"}, "", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        BodyCollector collector(c.limit);
        bool reportedFull = false;
        for (const std::string& piece : c.pieces) {
            EXPECT_FALSE(reportedFull) << "a piece offered after the collector said it was full";
            reportedFull = collector.take(piece);
        }
        EXPECT_EQ(collector.bytes(), c.kept);
        EXPECT_EQ(collector.full(), c.full);
        // reportedFull can only be true if take was called at least once, hence the check on empty
        // pieces.
        EXPECT_EQ(reportedFull, c.full && !c.pieces.empty());
    }
}

// One request collected through the Qt transport; what it ended with, once it has.
struct BodyCollected {
    std::unique_ptr<HTTPTransport> transport = makeQtHTTPTransport();
    std::unique_ptr<HTTPCall> call;
    std::optional<std::variant<CollectedReply, TransportFailure>> outcome;
    // Counts outcome callbacks, so a test can check that exactly one outcome is reported.
    int reports = 0;

    void start(const std::string& baseURL, std::size_t limit) {
        HTTPRequest request;
        request.method = "GET";
        request.url = baseURL + "/models";
        request.timeoutSeconds = 30; // longer than the test waits: a held connection must not be waited for
        call = collectBody(*transport, request, limit, [this](std::variant<CollectedReply, TransportFailure> result) {
            outcome = std::move(result);
            ++reports;
        });
    }
};

// heldOpen declares 100000 bytes, sends 5000 and then holds the connection, so an outcome within 5
// s shows collectBody stops at the 4096-byte limit instead of waiting for the rest. A failed reply
// is cut to the limit as well (10 bytes to "0123").
TEST(HTTPTransport, CollectsABodyUpToTheLimitWithoutWaitingForTheRest) {
    const std::string tenBytes = "0123456789";
    StandInChatServer::Reply heldOpen;
    heldOpen.steps = {{0, "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: 100000\r\n\r\n"},
                      {0, std::string(5000, 'x')}};
    heldOpen.ending = StandInChatServer::Ending::hold;
    const struct {
        const char* name;
        StandInChatServer::Reply reply;
        std::size_t limit;
        int status;
        std::string body;
    } cases[] = {
        {"a failed reply longer than the limit", StandInChatServer::plainReply(500, tenBytes, {"Retry-After: 7"}), 4, 500, "0123"},
        {"a reply shorter than the limit", StandInChatServer::plainReply(200, "abc"), 4, 200, "abc"},
        {"an empty reply", StandInChatServer::plainReply(404, ""), 4, 404, ""},
        {"a reply held open past the limit", heldOpen, 4096, 200, std::string(4096, 'x')},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        StandInChatServer server;
        server.script({c.reply});
        BodyCollected collected;
        collected.start(server.baseURL(), c.limit);
        ASSERT_TRUE(vltest::waitFor([&] { return collected.outcome.has_value(); }, std::chrono::seconds(5)));
        const auto* reply = std::get_if<CollectedReply>(&*collected.outcome);
        ASSERT_NE(reply, nullptr) << std::get<TransportFailure>(*collected.outcome).description;
        EXPECT_EQ(reply->status, c.status);
        EXPECT_EQ(reply->body, c.body);
        if (c.status == 500) {
            EXPECT_EQ(reply->headers.at("retry-after"), "7");
        }
        ASSERT_EQ(server.requests().size(), 1u);
        EXPECT_TRUE(server.requests()[0].head.starts_with("GET /v1/models HTTP/1.1"));
        // Nothing more is reported once the outcome is known, even while the server goes on.
        vltest::waitFor([] { return false; }, std::chrono::milliseconds(100));
        EXPECT_EQ(collected.reports, 1);
    }
}

// Qt reads a reply without an HTTP status line as a connection closed before any reply, which the
// provider reports as it reports a server it cannot reach.
TEST(HTTPTransport, FailsAReplyThatIsNotHTTP) {
    // Each reply is a non-HTTP greeting followed by a close, and it must come back as a transport
    // failure that is neither cancelled nor timed out.
    for (const std::string reply : {"SSH-2.0-OpenSSH_9.6\r\n", "220 mail.example ESMTP ready\r\n\r\n"}) {
        SCOPED_TRACE(reply);
        StandInChatServer server;
        server.script({StandInChatServer::Reply{{{0, reply}}, StandInChatServer::Ending::close}});
        BodyCollected collected;
        collected.start(server.baseURL(), 4096);
        ASSERT_TRUE(vltest::waitFor([&] { return collected.outcome.has_value(); }, std::chrono::seconds(5)));
        const auto* failure = std::get_if<TransportFailure>(&*collected.outcome);
        ASSERT_NE(failure, nullptr) << "status " << std::get<CollectedReply>(*collected.outcome).status;
        EXPECT_NE(failure->kind, TransportFailure::Kind::cancelled);
        EXPECT_NE(failure->kind, TransportFailure::Kind::timedOut);
        const auto error = std::get<OpenAICompatibleError>(mapTransportError(*failure, server.baseURL(), 30));
        EXPECT_EQ(error.kind, OpenAICompatibleError::Kind::connectionFailed) << error.description();
    }
}

// With nothing listening on the port, collectBody reports the failure kind itself,
// connectionRefused, before any mapping.
TEST(HTTPTransport, CollectsTheFailureOfAnUnreachableServer) {
    const vltest::ClosedPort closed;
    ASSERT_NE(closed.port(), 0);
    const std::string baseURL = closed.url() + "/v1";
    BodyCollected collected;
    collected.start(baseURL, 4096);
    ASSERT_TRUE(vltest::waitFor([&] { return collected.outcome.has_value(); }));
    const auto* failure = std::get_if<TransportFailure>(&*collected.outcome);
    ASSERT_NE(failure, nullptr);
    EXPECT_EQ(failure->kind, TransportFailure::Kind::connectionRefused);
}

} // namespace
} // namespace vl
