/*
 * Tests OpenAICompatibleLanguageModel end to end against a scripted local chat server reached
 * through the Qt HTTP transport. ChatFixture pairs one server with one transport and builds a
 * configuration aimed at it. Its generate scripts one reply, calls respond, and waits for the end
 * callback, collecting events, failure and elapsed time. entryEvents checks that each entry keeps
 * one id and that no two entries share one, then blanks the ids so expected events can be written
 * with the small builders. The tests cover streamed event mapping, error texts and key redaction,
 * authorization, the posted body, cancellation, time-outs and the /models list.
 */
#include "SynthAI/OpenAICompatibleLanguageModel.h"

#include "testsupport/StandInChatServer.h"
#include "testsupport/WaitFor.h"

#include <gtest/gtest.h>

#include <chrono>
#include <set>
#include <string>
#include <vector>

namespace vl {
namespace {

using vltest::StandInChatServer;
using Entry = GenerationEvent::Entry;

// Wraps a JSON payload as one server-sent event: the "data: " prefix and the blank line that ends
// the event. For example, chatEvent("[DONE]") yields "data: [DONE]\n\n".
std::string chatEvent(const std::string& json) { return "data: " + json + "\n\n"; }

// What one respond call produced: the events in arrival order, whether the end callback ran, the
// failure it carried (empty on success), and the time from the call until the wait ended.
struct ChatGeneration {
    std::vector<GenerationEvent> events;
    bool ended = false;
    // Set from the end callback's argument, so it stays empty when the generation succeeded or
    // never ended.
    std::optional<GenerationError> failure;
    // Measured from just before respond until the wait returns, so a reply that ends late is
    // caught even when its events are right.
    std::chrono::steady_clock::duration took{};
};

// Each test builds its own fixture, so scripts and recorded requests never carry over. Members are
// destroyed in reverse order, so the transport goes before the server.
struct ChatFixture {
    StandInChatServer server;
    std::unique_ptr<HTTPTransport> transport = makeQtHTTPTransport();

    // requestsStreamUsage is what puts stream_options.include_usage into the body checked in
    // PostsTheBodyItWasAsked. The timeout of 10 is well above the 3 s bound the streaming cases
    // check.
    OpenAICompatibleConfiguration configuration() const {
        OpenAICompatibleConfiguration configuration;
        configuration.baseURL = server.baseURL();
        configuration.modelID = "local-model";
        configuration.timeout = 10;
        configuration.requestsStreamUsage = true;
        return configuration;
    }

    // The model and its call handle are local, so they live only while the wait runs. An empty key
    // provider means no key at all; AuthorizesOnlyWithAKey shows that no Authorization header is
    // sent then.
    ChatGeneration generate(const StandInChatServer::Reply& reply, APIKeyProvider key = {}) {
        server.script({reply});
        OpenAICompatibleLanguageModel model(configuration(), *transport, std::move(key));
        GenerationRequest request;
        // A single user prompt "hi". PostsTheBodyItWasAsked expects exactly this as the body's one
        // message.
        request.transcript.entries = {Transcript::Prompt{{TextSegment{"hi"}}}};
        ChatGeneration generation;
        const auto started = std::chrono::steady_clock::now();
        // Both callbacks capture generation by reference and copy each event in. The end callback
        // stores the failure before setting ended, so once the wait sees ended the failure is
        // already in place.
        auto call = model.respond(request, [&](const GenerationEvent& event) { generation.events.push_back(event); },
                                  [&](std::optional<GenerationError> failure) {
                                      generation.failure = std::move(failure);
                                      generation.ended = true;
                                  });
        // EXPECT rather than ASSERT: on an 8 s time-out the generation is still returned, with
        // ended false, and the caller's own checks report what arrived.
        EXPECT_TRUE(vltest::waitFor([&] { return generation.ended; }, std::chrono::seconds(8)));
        generation.took = std::chrono::steady_clock::now() - started;
        return generation;
    }
};

// The events with their entries named by role and their ids checked: one id per entry.
std::vector<std::pair<Entry, GenerationEvent>> entryEvents(const std::vector<GenerationEvent>& events) {
    // ids maps each entry to the first id it was seen with. seen holds every id already given to
    // some entry.
    std::map<Entry, std::string> ids;
    std::set<std::string> seen;
    std::vector<std::pair<Entry, GenerationEvent>> named;
    // The event is taken by value, so clearing its id below leaves the caller's vector untouched.
    for (GenerationEvent event : events) {
        // emplace never overwrites. For a known entry it returns the stored id, so a later event
        // with a different id for the same entry fails the next check.
        auto [at, fresh] = ids.emplace(event.entry, event.entryID);
        EXPECT_EQ(at->second, event.entryID) << "an entry changed its id";
        // fresh is true only the first time an entry appears. For example, response with "x"
        // followed by toolCalls with "x" fails the insert and reports a shared id.
        if (fresh) {
            EXPECT_TRUE(seen.insert(event.entryID).second) << "two entries share an id";
        }
        // The id is blanked so comparisons with the builders below, which all use "", do not
        // depend on generated id values.
        event.entryID.clear();
        named.emplace_back(event.entry, event);
    }
    return named;
}

// Each builder leaves the id empty to match entryEvents' output.
GenerationEvent chatMetadata(Entry entry, std::map<std::string, std::string> metadata) {
    return {entry, "", GenerationEvent::UpdateMetadata{std::move(metadata)}};
}
GenerationEvent chatText(Entry entry, std::string text) { return {entry, "", GenerationEvent::AppendText{std::move(text)}}; }
// Arguments are prompt, cached, completion and reasoning tokens. The shared usage event (9, 2, 4,
// 1) therefore becomes chatUsage(entry, 9, 2, 4, 1).
GenerationEvent chatUsage(Entry entry, std::int64_t in, std::int64_t cached, std::int64_t out, std::int64_t reasoning) {
    return {entry, "", GenerationEvent::UpdateUsage{in, cached, out, reasoning}};
}
// Tool-call argument fragments always belong to the toolCalls entry. Each fragment repeats the
// call's id and name, even when the chunk carried only arguments.
GenerationEvent chatArguments(std::string id, std::string name, std::string fragment) {
    return {Entry::toolCalls, "", GenerationEvent::AppendArguments{std::move(id), std::move(name), std::move(fragment)}};
}

TEST(OpenAICompatibleLanguageModel, SendsEachReplyToItsEntries) {
    // A usage-only chunk with an empty choices array, as sent after the last choice. Every case
    // expects it as an UpdateUsage on whichever entry carried the answer.
    const std::string usage = chatEvent(R"({"choices":[],"usage":{"prompt_tokens":9,"completion_tokens":4,)"
                                        R"("prompt_tokens_details":{"cached_tokens":2},"completion_tokens_details":{"reasoning_tokens":1}}})");
    // With id and model in the stream, the metadata reports the served model and a responseID.
    // Without them, it falls back to the configured "local-model" and has no responseID.
    const std::map<std::string, std::string> served{{"provider", "openai-compatible"}, {"model", "served-model"}, {"responseID", "r1"}};
    const std::map<std::string, std::string> configured{{"provider", "openai-compatible"}, {"model", "local-model"}};
    // Per case: reasoning goes to the reasoning entry before any response metadata, and a response
    // entry still appears with empty text. A stream held open after [DONE] must still end. A final
    // event lacking its blank line still counts once the connection closes. Usage follows the tool
    // calls when there was no text.
    const struct {
        const char* name;
        std::vector<StandInChatServer::Step> steps;
        StandInChatServer::Ending ending;
        std::vector<GenerationEvent> events;
    } cases[] = {
        {"text then usage",
         {{0, chatEvent(R"({"id":"r1","model":"served-model","choices":[{"delta":{"content":"Hel"}}]})")},
          {5, chatEvent(R"({"choices":[{"delta":{"content":"lo"},"finish_reason":"stop"}]})")},
          {0, usage},
          {0, chatEvent("[DONE]")}},
         StandInChatServer::Ending::close,
         {chatMetadata(Entry::response, served), chatText(Entry::response, "Hel"), chatText(Entry::response, "lo"),
          chatUsage(Entry::response, 9, 2, 4, 1)}},
        {"only tool calls",
         {{0, chatEvent(R"({"id":"r1","model":"served-model","choices":[{"delta":{"tool_calls":[{"index":0,"id":"c1","function":{"name":"echo","arguments":"{\"va"}}]}}]})")},
          {0, chatEvent(R"({"choices":[{"delta":{"tool_calls":[{"index":0,"function":{"arguments":"lue\":\"x\"}"}}]},"finish_reason":"tool_calls"}]})")},
          {0, usage},
          {0, chatEvent("[DONE]")}},
         StandInChatServer::Ending::close,
         {chatMetadata(Entry::toolCalls, served), chatArguments("c1", "echo", "{\"va"),
          chatArguments("c1", "echo", "lue\":\"x\"}"), chatUsage(Entry::toolCalls, 9, 2, 4, 1)}},
        {"reasoning only",
         {{0, chatEvent(R"({"choices":[{"delta":{"reasoning_content":"Let me think"},"finish_reason":"stop"}]})")},
          {0, usage}},
         StandInChatServer::Ending::close,
         {chatText(Entry::reasoning, "Let me think"), chatMetadata(Entry::response, configured),
          chatText(Entry::response, ""), chatUsage(Entry::response, 9, 2, 4, 1)}},
        {"an empty stream, held open after [DONE]",
         {{0, chatEvent(R"({"choices":[{"delta":{},"finish_reason":"stop"}]})")}, {0, chatEvent("[DONE]")}},
         StandInChatServer::Ending::hold,
         {chatMetadata(Entry::response, configured), chatText(Entry::response, "")}},
        {"a last event without its blank line",
         {{0, chatEvent(R"({"choices":[{"delta":{"content":"a"}}]})")},
          {0, R"(data: {"choices":[{"delta":{},"finish_reason":"stop"}]})"}},
         StandInChatServer::Ending::close,
         {chatMetadata(Entry::response, configured), chatText(Entry::response, "a")}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh fixture per case gives each its own server and request log.
        ChatFixture fixture;
        const ChatGeneration generation = fixture.generate(StandInChatServer::streamedReply(c.steps, c.ending));
        // gtest builds the message after << only when the check fails, that is, only when failure
        // holds a value, so the dereference is reached only then.
        EXPECT_FALSE(generation.failure.has_value()) << generationErrorText(*generation.failure);
        // In the held-open case the server never closes, so only ending at [DONE] or the finish
        // reason stays under 3 s; the configured 10 s time-out would not.
        EXPECT_LT(generation.took, std::chrono::seconds(3));
        std::vector<GenerationEvent> got;
        // entryEvents checks the ids; its pair's entry is dropped because each event already
        // carries its entry.
        for (const auto& [entry, event] : entryEvents(generation.events)) got.push_back(event);
        EXPECT_EQ(got, c.events);
    }
}

TEST(OpenAICompatibleLanguageModel, EndsFailedRepliesWithTheirErrors) {
    // Leading spaces and a trailing newline around markup. The expected message keeps only the
    // trimmed text, "Not here".
    const std::string html = "  <html><body>Not here</body></html>\n";
    // A 200 carrying a JSON error object is mapped as an HTTP error with status 200. A refusal
    // delta gives the refusal kind. A content_filter finish gives guardrailViolation, even after
    // content arrived. A 401 that echoes the key has it replaced by [redacted].
    const struct {
        const char* name;
        StandInChatServer::Reply reply;
        GenerationError error;
    } cases[] = {
        {"an HTML page", StandInChatServer::plainReply(200, html, {}, "text/html"),
         OpenAICompatibleError::malformedResponse("Expected an event stream but got: Not here")},
        {"a bare error object", StandInChatServer::plainReply(200, R"({"error":{"message":"bad model"}})"),
         OpenAICompatibleError::httpError(200, "bad model")},
        {"a refusal",
         StandInChatServer::streamedReply({{0, chatEvent(R"({"choices":[{"delta":{"refusal":"No."},"finish_reason":"stop"}]})")}}),
         LanguageModelError{LanguageModelError::Kind::refusal, {}, 0, 0, "The model refused: No.", {}}},
        {"the content filter",
         StandInChatServer::streamedReply({{0, chatEvent(R"({"choices":[{"delta":{"content":"x"},"finish_reason":"content_filter"}]})")}}),
         LanguageModelError{LanguageModelError::Kind::guardrailViolation, {}, 0, 0,
                            "The server's content filter stopped the response.", {}}},
        {"a 401 that repeats the key", StandInChatServer::plainReply(401, R"({"error":"Invalid key sk-secret-123456"})"),
         OpenAICompatibleError::unauthorized(401, "Invalid key [redacted]")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ChatFixture fixture;
        // Every case sends the same key, so the 401 case can show it redacted from the server's
        // text.
        const ChatGeneration generation = fixture.generate(c.reply, [] { return std::optional<std::string>("sk-secret-123456"); });
        ASSERT_TRUE(generation.failure.has_value());
        EXPECT_EQ(*generation.failure, c.error) << generationErrorText(*generation.failure);
    }
}

// A reply that carries a status is the server's answer, whatever Qt makes of the status: each is
// mapped by the provider-error rules with the server's own message, on the chat path and on the model
// list alike, and the key (sent with both) never shows.
TEST(OpenAICompatibleLanguageModel, RepliesWithAFailedStatusEndWithTheServersMessage) {
    // The key is deliberately repeated inside several response bodies, so redaction is checked on
    // real server text.
    const std::string key = "sk-secret-123456";
    // An HTML error page with CRLF line ends. The expected text keeps the heading once, then the
    // footer, joined by single spaces.
    const std::string nginx = "<html>\r\n<head><title>500 Internal Server Error</title></head>\r\n<body>\r\n"
                              "<center><h1>500 Internal Server Error</h1></center>\r\n<hr><center>nginx</center>\r\n"
                              "</body>\r\n</html>\r\n";
    // Per status: a context_length_exceeded code gets the "Context size exceeded" wording; 401 and
    // 429 get their own wording; everything else is "The server returned HTTP n". A message is
    // taken from error.message, a string error or a top-level message. The 422 body has none of
    // these and is quoted whole.
    const struct {
        int status;
        std::string body;
        std::vector<std::string> headers;
        std::string text; // what people read, for both paths
    } cases[] = {
        {400, R"({"error":{"message":"This model's maximum context length is 8192 tokens. However, your messages resulted in 9100 tokens.","type":"invalid_request_error","code":"context_length_exceeded"}})",
         {}, "Context size exceeded: This model's maximum context length is 8192 tokens. However, your messages resulted in 9100 tokens."},
        {400, R"({"error":{"message":"registry.example/gemma:2b does not support tools","type":"api_error"}})", {},
         "The server returned HTTP 400: registry.example/gemma:2b does not support tools"},
        {401, R"({"error":{"message":"Incorrect API key provided: sk-secret-123456.","code":"invalid_api_key"}})", {},
         "The server rejected the API key (HTTP 401): Incorrect API key provided: [redacted]."},
        {404, R"({"error":"model 'llama9' not found, try pulling it first"})", {},
         "The server returned HTTP 404: model 'llama9' not found, try pulling it first"},
        {407, "Proxy authentication required", {"Proxy-Authenticate: Basic realm=\"proxy\""},
         "The server returned HTTP 407: Proxy authentication required"},
        {418, R"({"message":"I'm a teapot; your key sk-secret-123456 is fine"})", {},
         "The server returned HTTP 418: I'm a teapot; your key [redacted] is fine"},
        {422, R"({"detail":[{"loc":["body","messages"],"msg":"field required"}]})", {},
         R"(The server returned HTTP 422: {"detail":[{"loc":["body","messages"],"msg":"field required"}]})"},
        {429, R"({"error":{"message":"Rate limit reached for sk-secret-123456"}})", {"Retry-After: 20"},
         "Rate limited (HTTP 429): Rate limit reached for [redacted]"},
        {500, nginx, {}, "The server returned HTTP 500: 500 Internal Server Error nginx"},
        {503, R"({"error":{"message":"Service unavailable (key sk-secret-123456): overloaded"}})", {},
         "The server returned HTTP 503: Service unavailable (key [redacted]): overloaded"},
    };
    // The provider captures the key by value, so it stays valid after the loop's iterations.
    const APIKeyProvider keyProvider = [key] { return std::optional<std::string>(key); };
    // Checks both the displayed text and, for LanguageModelError, the server message kept in its
    // metadata, so a key in either place fails the test.
    const auto keyFree = [&](const ProviderError& error) {
        const auto* framework = std::get_if<LanguageModelError>(&error);
        const std::string message = framework && framework->metadata.serverMessage ? *framework->metadata.serverMessage : "";
        return providerErrorText(error).find(key) == std::string::npos && message.find(key) == std::string::npos;
    };
    for (const auto& c : cases) {
        // Labels the trace with the status and at most 40 characters of the body.
        SCOPED_TRACE(std::to_string(c.status) + " " + c.body.substr(0, 40));
        // Bodies starting with "<" are served as text/html and all others as application/json,
        // including the 407's plain-text body.
        const StandInChatServer::Reply reply = StandInChatServer::plainReply(c.status, c.body, c.headers,
                                                                             c.body.starts_with("<") ? "text/html" : "application/json");
        ChatFixture chat;
        const ChatGeneration generation = chat.generate(reply, keyProvider);
        ASSERT_TRUE(generation.failure.has_value());
        EXPECT_EQ(generationErrorText(*generation.failure), c.text);

        // The same reply goes through fetchModelIDs on a second fixture; the list must report the
        // very same text.
        ChatFixture list;
        list.server.script({reply});
        OpenAICompatibleLanguageModel model(list.configuration(), *list.transport, keyProvider);
        std::optional<OpenAICompatibleLanguageModel::ModelIDsResult> result;
        auto call = model.fetchModelIDs([&](OpenAICompatibleLanguageModel::ModelIDsResult got) { result = std::move(got); });
        ASSERT_TRUE(vltest::waitFor([&] { return result.has_value(); }, std::chrono::seconds(8)));
        ASSERT_TRUE(std::holds_alternative<ProviderError>(*result));
        const ProviderError& listed = std::get<ProviderError>(*result);
        EXPECT_EQ(providerErrorText(listed), c.text);
        EXPECT_TRUE(keyFree(listed));
        // Exactly one request, and it carries the bearer key, so the list's error also came from
        // an authorized request.
        ASSERT_EQ(list.server.requests().size(), 1u);
        EXPECT_NE(list.server.requests()[0].head.find("Bearer " + key), std::string::npos) << "the list sends the key";

        // The chat path's error is the same value, its status and message kept for diagnosis.
        const GenerationError& failed = *generation.failure;
        // The chat error is either a LanguageModelError, with its status in metadata, or an
        // OpenAICompatibleError, with a status field. Both are checked for status and for the key.
        if (const auto* framework = std::get_if<LanguageModelError>(&failed)) {
            EXPECT_TRUE(keyFree(*framework));
            EXPECT_EQ(framework->metadata.httpStatus, c.status);
            // Only the 429 case sends Retry-After, and it must produce a reset date.
            if (c.status == 429) {
                EXPECT_TRUE(framework->resetDate.has_value());
            }
        } else {
            const auto& server = std::get<OpenAICompatibleError>(failed);
            EXPECT_EQ(server.status, c.status);
            EXPECT_TRUE(keyFree(server));
        }
    }
}

TEST(OpenAICompatibleLanguageModel, AConnectionCutAfterTheServerAnsweredSaysSo) {
    ChatFixture fixture;
    // After one text chunk the scripted connection is cut while the server keeps it open, so the
    // end can't come from a clean close.
    const ChatGeneration cut = fixture.generate(StandInChatServer::streamedReply(
        {{0, chatEvent(R"({"choices":[{"delta":{"content":"Half"}}]})")}, {5, "\x01drop"}}, StandInChatServer::Ending::hold));
    ASSERT_TRUE(cut.failure.has_value());
    const auto* lost = std::get_if<OpenAICompatibleError>(&*cut.failure);
    ASSERT_NE(lost, nullptr) << generationErrorText(*cut.failure);
    // connectionLost, not a time-out or a plain malformed reply, is what tells the user the server
    // had already begun answering.
    EXPECT_EQ(lost->kind, OpenAICompatibleError::Kind::connectionLost);
    // Only the prefix, with the base URL, is fixed; the text after the colon is left free.
    EXPECT_TRUE(lost->description().starts_with("The connection to " + fixture.server.baseURL() +
                                                " broke off while the server was answering: "))
        << lost->description();

    // A failed reply cut inside its body is still read for what came of its message.
    StandInChatServer::Reply halfError{{{0, "HTTP/1.1 400 Bad Request\r\nContent-Type: application/json\r\n"
                                            "Content-Length: 400\r\n\r\nmodel does not support tools"},
                                        {5, "\x01drop"}},
                                       StandInChatServer::Ending::hold};
    // The header promises a 400-byte body but far fewer bytes arrive before the cut. The partial
    // body is still used as the message.
    ChatFixture second;
    const ChatGeneration refused = second.generate(halfError);
    ASSERT_TRUE(refused.failure.has_value());
    EXPECT_EQ(generationErrorText(*refused.failure), "The server returned HTTP 400: model does not support tools");
}

TEST(OpenAICompatibleLanguageModel, KeepAliveCommentsDoNotHoldARequestOpen) {
    // Data, then nothing but keep-alive comments for far longer than the time-out: the request ends
    // by the time-out, counted from the last data.
    std::vector<StandInChatServer::Step> steps{{0, chatEvent(R"({"choices":[{"delta":{"content":"a"}}]})")}};
    // Two hundred keep-alive comments, each 100 apart; no data follows the first chunk.
    for (int i = 0; i < 200; ++i) steps.push_back({100, ": keep-alive\n\n"});
    ChatFixture fixture;
    fixture.server.script({StandInChatServer::streamedReply(steps, StandInChatServer::Ending::hold)});
    OpenAICompatibleConfiguration configuration = fixture.configuration();
    // Lowered to 1 so the time-out fires long before the comments stop; the expected text quotes
    // it as "1 s".
    configuration.timeout = 1;
    OpenAICompatibleLanguageModel model(configuration, *fixture.transport);
    GenerationRequest request;
    request.transcript.entries = {Transcript::Prompt{{TextSegment{"hi"}}}};
    std::optional<GenerationError> failure;
    bool ended = false;
    // No event handler is passed, since only the ending matters here.
    auto call = model.respond(request, {}, [&](std::optional<GenerationError> error) {
        failure = std::move(error);
        ended = true;
    });
    // The 15 s bound lets a time-out counted from the last data show up; a request the comments
    // kept open would outlast it.
    ASSERT_TRUE(vltest::waitFor([&] { return ended; }, std::chrono::seconds(15)));
    ASSERT_TRUE(failure.has_value());
    EXPECT_EQ(generationErrorText(*failure), "No response from " + fixture.server.baseURL() + " within 1 s.");
}

TEST(OpenAICompatibleLanguageModel, AuthorizesOnlyWithAKey) {
    // A minimal successful stream; every case must succeed whether or not a header is sent.
    const auto done = StandInChatServer::streamedReply({{0, chatEvent(R"({"choices":[{"delta":{},"finish_reason":"stop"}]})")}});
    // Only a non-empty key gives an Authorization header. No provider, an empty string and nullopt
    // all send none.
    const struct {
        const char* name;
        APIKeyProvider key;
        std::optional<std::string> header; // nothing: no Authorization header
    } cases[] = {
        {"no provider", {}, std::nullopt},
        {"an empty key", [] { return std::optional<std::string>(""); }, std::nullopt},
        {"no key", [] { return std::optional<std::string>(); }, std::nullopt},
        {"a key", [] { return std::optional<std::string>("sk-abc"); }, "authorization: Bearer sk-abc"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ChatFixture fixture;
        const ChatGeneration generation = fixture.generate(done, c.key);
        EXPECT_FALSE(generation.failure.has_value());
        ASSERT_EQ(fixture.server.requests().size(), 1u);
        const std::string head = fixture.server.requests()[0].head;
        // Searched without regard to case, so the check does not depend on how the header name is
        // written.
        const bool hasHeader = QString::fromStdString(head).contains("authorization:", Qt::CaseInsensitive);
        EXPECT_EQ(hasHeader, c.header.has_value()) << head;
        if (c.header) {
            // The trailing CRLF shows that nothing follows the key on that header line.
            EXPECT_NE(head.find("Bearer sk-abc\r\n"), std::string::npos) << head;
        }
        // The chat path is the configured base URL plus chat/completions.
        EXPECT_NE(head.find("POST /v1/chat/completions"), std::string::npos) << head;
    }

    // A provider that throws APIKeyLoadFailure ends the call with a load error quoting its text in
    // parentheses. No request reaches the server, so the key is read before sending.
    ChatFixture fixture;
    const ChatGeneration failed = fixture.generate(done, []() -> std::optional<std::string> {
        throw APIKeyLoadFailure{"KeychainError"};
    });
    ASSERT_TRUE(failed.failure.has_value());
    EXPECT_EQ(generationErrorText(*failed.failure), "The API key could not be loaded (KeychainError).");
    EXPECT_TRUE(fixture.server.requests().empty());
}

TEST(OpenAICompatibleLanguageModel, PostsTheBodyItWasAsked) {
    ChatFixture fixture;
    fixture.generate(StandInChatServer::streamedReply({{0, chatEvent(R"({"choices":[{"delta":{},"finish_reason":"stop"}]})")}}));
    ASSERT_EQ(fixture.server.requests().size(), 1u);
    // The exact body: the one user prompt, the configured model, stream true, and include_usage
    // because requestsStreamUsage is set.
    EXPECT_EQ(fixture.server.requests()[0].body,
              R"({"messages":[{"content":"hi","role":"user"}],"model":"local-model","stream":true,"stream_options":{"include_usage":true}})");
    const QString head = QString::fromStdString(fixture.server.requests()[0].head);
    // The request declares a JSON body and asks for an event stream.
    EXPECT_TRUE(head.contains("content-type: application/json", Qt::CaseInsensitive)) << head.toStdString();
    EXPECT_TRUE(head.contains("accept: text/event-stream", Qt::CaseInsensitive)) << head.toStdString();
}

TEST(OpenAICompatibleLanguageModel, ACancelMidStreamEndsAtOnce) {
    ChatFixture fixture;
    // [DONE] is scripted 5000 after the first chunk and the connection is held, so the stream is
    // still open when cancel runs.
    fixture.server.script({StandInChatServer::streamedReply(
        {{0, chatEvent(R"({"choices":[{"delta":{"content":"a"}}]})")}, {5000, chatEvent("[DONE]")}},
        StandInChatServer::Ending::hold)});
    OpenAICompatibleLanguageModel model(fixture.configuration(), *fixture.transport);
    GenerationRequest request;
    request.transcript.entries = {Transcript::Prompt{{TextSegment{"hi"}}}};
    int texts = 0;
    int ends = 0;
    std::optional<GenerationError> failure;
    auto call = model.respond(
        request, [&](const GenerationEvent& event) { texts += std::holds_alternative<GenerationEvent::AppendText>(event.action); },
        [&](std::optional<GenerationError> error) {
            failure = std::move(error);
            ++ends;
        });
    // Cancel only once the first text has arrived, so it lands mid-stream.
    ASSERT_TRUE(vltest::waitFor([&] { return texts == 1; }, std::chrono::seconds(5)));
    call->cancel();
    // The end callback must have run synchronously, inside cancel itself.
    EXPECT_EQ(ends, 1); // before cancel returns
    ASSERT_TRUE(failure.has_value());
    EXPECT_TRUE(isCancellation(*failure));
    // The predicate never holds; the call only lets 50 ms pass and its result is ignored.
    vltest::waitFor([] { return false; }, std::chrono::milliseconds(50));
    // Still one: no second end arrives after the cancel.
    EXPECT_EQ(ends, 1);
}

// Records what it is asked to send and answers nothing.
class ChatRecordingTransport : public HTTPTransport {
public:
    std::unique_ptr<HTTPCall> send(const HTTPRequest& request, HTTPReplyHandlers) override {
        requests.push_back(request);
        return std::make_unique<SilentCall>();
    }
    std::vector<HTTPRequest> requests;

private:
    // Both cancel and abandon are no-ops, since nothing was started.
    struct SilentCall : HTTPCall {
        void cancel() override {}
        void abandon() override {}
    };
};

TEST(OpenAICompatibleLanguageModel, ListsModelsWithinTenSeconds) {
    // The list's time-out is the configured one capped at 10: 120 gives 10, and 5 stays 5.
    for (const auto& [configured, used] : std::vector<std::pair<double, double>>{{120, 10}, {5, 5}}) {
        ChatRecordingTransport transport;
        OpenAICompatibleConfiguration configuration;
        // The base URL ends with a slash, yet the expected URL has a single slash before models.
        configuration.baseURL = "http://example.test/v1/";
        configuration.timeout = configured;
        OpenAICompatibleLanguageModel model(configuration, transport);
        // The callback is never called, since the recording transport never answers; only the
        // request is checked.
        auto call = model.fetchModelIDs([](OpenAICompatibleLanguageModel::ModelIDsResult) {});
        ASSERT_EQ(transport.requests.size(), 1u);
        EXPECT_EQ(transport.requests[0].timeoutSeconds, used);
        EXPECT_EQ(transport.requests[0].method, "GET");
        EXPECT_EQ(transport.requests[0].url, "http://example.test/v1/models");
    }
}

TEST(OpenAICompatibleLanguageModel, ReadsTheModelList) {
    // result holds the expected ids, or the expected failure text. The variant's alternative
    // decides which branch the check takes.
    const struct {
        const char* name;
        StandInChatServer::Reply reply;
        std::variant<std::vector<std::string>, std::string> result; // the ids, or the failure's text
    } cases[] = {
        {"ids among other elements", StandInChatServer::plainReply(200, R"({"data":[{"id":"a"},{"name":"b"},{"id":7},{"id":"c"}]})"),
         std::vector<std::string>{"a", "c"}},
        {"no data", StandInChatServer::plainReply(200, R"({"models":[]})"),
         "The server's response could not be read: Expected {\"data\": [...]} from /models."},
        {"not JSON", StandInChatServer::plainReply(200, "<html></html>", {}, "text/html"),
         "The server's response could not be read: Expected {\"data\": [...]} from /models."},
        {"a failed status", StandInChatServer::plainReply(500, R"({"error":"down"})"), "The server returned HTTP 500: down"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ChatFixture fixture;
        fixture.server.script({c.reply});
        OpenAICompatibleLanguageModel model(fixture.configuration(), *fixture.transport);
        std::optional<OpenAICompatibleLanguageModel::ModelIDsResult> result;
        auto call = model.fetchModelIDs([&](OpenAICompatibleLanguageModel::ModelIDsResult got) { result = std::move(got); });
        ASSERT_TRUE(vltest::waitFor([&] { return result.has_value(); }, std::chrono::seconds(5)));
        if (const auto* ids = std::get_if<std::vector<std::string>>(&c.result)) {
            // The message is built only on failure, when result holds a ProviderError, so std::get
            // cannot throw there.
            ASSERT_TRUE(std::holds_alternative<std::vector<std::string>>(*result)) << providerErrorText(std::get<ProviderError>(*result));
            EXPECT_EQ(std::get<std::vector<std::string>>(*result), *ids);
        } else {
            ASSERT_TRUE(std::holds_alternative<ProviderError>(*result));
            EXPECT_EQ(providerErrorText(std::get<ProviderError>(*result)), std::get<std::string>(c.result));
        }
    }

    // A server that never answers: the list's own time-out, reported as one.
    ChatFixture silent;
    // No steps and a held connection: the server accepts the request but never sends a byte.
    silent.server.script({{{}, StandInChatServer::Ending::hold}});
    OpenAICompatibleConfiguration quick = silent.configuration();
    // A 0.3 s time-out ends the wait long before its 5 s bound.
    quick.timeout = 0.3;
    OpenAICompatibleLanguageModel model(quick, *silent.transport);
    std::optional<OpenAICompatibleLanguageModel::ModelIDsResult> result;
    auto call = model.fetchModelIDs([&](OpenAICompatibleLanguageModel::ModelIDsResult got) { result = std::move(got); });
    ASSERT_TRUE(vltest::waitFor([&] { return result.has_value(); }, std::chrono::seconds(5)));
    ASSERT_TRUE(std::holds_alternative<ProviderError>(*result));
    const auto* timeout = std::get_if<LanguageModelError>(&std::get<ProviderError>(*result));
    ASSERT_NE(timeout, nullptr);
    // Reported as the timeout kind rather than as a lost connection.
    EXPECT_EQ(timeout->kind, LanguageModelError::Kind::timeout);
}

} // namespace
} // namespace vl

namespace vl {
namespace {

TEST(OpenAICompatibleLanguageModel, KeepsAnsweringWhenServersHoldTheirConnectionsAfterDone) {
    // More turns than Qt opens connections to one server (6), each ended by "[DONE]" on a connection
    // the server keeps open: every one is answered at once.
    ChatFixture fixture;
    fixture.server.script({StandInChatServer::streamedReply(
        {{0, chatEvent(R"({"choices":[{"delta":{"content":"a"},"finish_reason":"stop"}]})")}, {0, chatEvent("[DONE]")}},
        StandInChatServer::Ending::hold)});
    // One model, and so one transport, serves every turn, so connections left open by earlier
    // turns would pile up on the same server.
    OpenAICompatibleLanguageModel model(fixture.configuration(), *fixture.transport);
    GenerationRequest request;
    request.transcript.entries = {Transcript::Prompt{{TextSegment{"hi"}}}};
    // Nine turns, three more than the six connections named above. Each must end within 3 s and
    // without failure.
    for (int turn = 0; turn < 9; ++turn) {
        SCOPED_TRACE(turn);
        bool ended = false;
        std::optional<GenerationError> failure;
        // Each turn's call handle is replaced by the next turn's and is destroyed at the end of
        // the loop body.
        auto call = model.respond(request, {}, [&](std::optional<GenerationError> error) {
            failure = std::move(error);
            ended = true;
        });
        ASSERT_TRUE(vltest::waitFor([&] { return ended; }, std::chrono::seconds(3)));
        EXPECT_FALSE(failure.has_value());
    }
}

} // namespace
} // namespace vl
