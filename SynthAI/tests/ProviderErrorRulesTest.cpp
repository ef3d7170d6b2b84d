/*
 * Tests the rules that turn a provider's failure into a ProviderError. They cover reading an error
 * body (JSON, HTML or plain text) into a message, type and code, mapping an HTTP status and its
 * Retry-After header to a LanguageModelError or an OpenAICompatibleError, and mapping errors found
 * inside an event stream or in a 2xx reply that is not a stream. They also cover removing an API
 * key from every text a failure carries. The helpers build the expected values, so each table row
 * names only the status, message and numbers it checks. Every case that depends on time passes
 * errorRulesNow, so a Retry-After given in seconds gives one exact expected moment.
 */
#include "SynthAI/ProviderErrorRules.h"

#include <gtest/gtest.h>

#include <string>

namespace vl {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::system_clock;

// A fixed "now" for mapHTTPFailure and parseRetryAfter, so a header of "30" must give exactly
// errorRulesNow + 30s and not a moment that depends on when the test runs.
const Clock::time_point errorRulesNow = Clock::time_point(std::chrono::sys_days(std::chrono::year(2026) / 12 / 16));

// Metadata as the mapping builds it from a reply: the HTTP status (nullopt for errors read inside
// a stream) and the server's own message, with the third field empty in every expectation here.
ProviderErrorMetadata replyMetadata(std::optional<int> status, std::string message) {
    return {status, std::move(message), std::nullopt};
}

// Expected context-size error: size is the model's limit and count is the tokens the request
// needed, as the 8192-limit, 9100-input case shows. The description puts a prefix before the raw
// message, and the metadata repeats the raw message with the status, which is 400 unless the row
// passes another.
LanguageModelError contextError(std::int64_t size, std::int64_t count, const std::string& message,
                                std::optional<int> status = 400) {
    return {LanguageModelError::Kind::contextSizeExceeded, std::nullopt, size, count,
            "Context size exceeded: " + message, replyMetadata(status, message)};
}

// Expected rate-limit error: reset is the moment read from Retry-After, if any, and the two zeros
// fill the size and count fields, which this kind leaves unused. The description and the message
// are passed apart because the description carries "(HTTP 429)" only when a status is known.
LanguageModelError rateLimit(std::optional<Clock::time_point> reset, std::string description, std::string message,
                             std::optional<int> status = 429) {
    return {LanguageModelError::Kind::rateLimited, reset, 0, 0, std::move(description),
            replyMetadata(status, std::move(message))};
}

// The key must vanish from the debug description and from the server message alike, and for a
// connection error from both the URL and the reason, each time replaced by "[redacted]".
TEST(ProviderErrors, RedactTheKeyInEveryTextAFailureCarries) {
    const std::string key = "sk-redact-12345";
    LanguageModelError limited = rateLimit(std::nullopt, "Rate limited (HTTP 429): for " + key, "for " + key);
    const ProviderError redacted = redactedProviderError(limited, key);
    EXPECT_EQ(std::get<LanguageModelError>(redacted).debugDescription, "Rate limited (HTTP 429): for [redacted]");
    EXPECT_EQ(std::get<LanguageModelError>(redacted).metadata.serverMessage, "for [redacted]");
    // The key appears twice here, in the URL's query and in the reason, so both places are checked
    // through the user-facing sentence.
    const ProviderError lost =
        redactedProviderError(OpenAICompatibleError::connectionLost("http://h/v1?k=" + key, "reset " + key), key);
    EXPECT_EQ(providerErrorText(lost), "The connection to http://h/v1?k=[redacted] broke off while the server was answering: reset [redacted].");
    // With no key, the error comes back equal to what went in.
    EXPECT_EQ(redactedProviderError(limited, std::nullopt), ProviderError(limited));
}

TEST(ProviderErrors, DescribeEachCaseInOneSentence) {
    const struct {
        OpenAICompatibleError error;
        const char* description;
    } cases[] = {
        {OpenAICompatibleError::connectionFailed("http://127.0.0.1:1234/v1", "Connection refused"),
         "Could not reach http://127.0.0.1:1234/v1: Connection refused. Is the server running?"},
        {OpenAICompatibleError::unauthorized(401, "key refused"), "The server rejected the API key (HTTP 401): key refused"},
        {OpenAICompatibleError::httpError(500, "no details"), "The server returned HTTP 500: no details"},
        {OpenAICompatibleError::malformedResponse("x"), "The server's response could not be read: x"},
        {OpenAICompatibleError::apiKeyUnavailable("locked"), "The API key could not be loaded (locked)."},
        // An error the server put inside a successful reply (in its stream, or as its whole body).
        {OpenAICompatibleError::httpError(200, "model not loaded"), "The server reported an error: model not loaded"},
        {OpenAICompatibleError::connectionLost("http://127.0.0.1:1234/v1", "Remote host closed"),
         "The connection to http://127.0.0.1:1234/v1 broke off while the server was answering: Remote host closed."},
    };
    // description() picks its sentence by kind, and for httpError also by status: 500 gives
    // "returned HTTP 500", while 200 gives "reported an error" with no status shown.
    // connectionFailed adds a question about the server, and connectionLost and apiKeyUnavailable
    // end with a period.
    for (const auto& [error, description] : cases) EXPECT_EQ(error.description(), description);
}

// The rows fix the message lookup order: error.message if it is a string, else error itself if it
// is a string, else the top-level message, else the whole body. Type and code are kept only as
// strings or integers, and code 429 becomes "429" while 4.5 is dropped. A blank body gives "no
// details". HTML loses tags, script, style and comments, decodes named and numeric entities, and
// collapses whitespace; the title is used only when the page body has no text. A seven-character
// key is left in place, while the longer keys in these rows are replaced.
TEST(ProviderErrors, ReadTheMessageOfAnErrorBody) {
    // 5000 plain bytes, which must come back cut to the first 2000.
    const std::string plain5000(5000, 'p');
    const struct {
        std::string body;
        std::optional<std::string_view> key;
        // Compared as message, type and code, in the order the rows give them.
        ServerErrorDetails details;
    } cases[] = {
        {R"({"error":{"message":"key refused","type":"auth","code":"bad_key"}})", {}, {"key refused", "auth", "bad_key"}},
        {R"({"error":"overloaded"})", {}, {"overloaded", std::nullopt, std::nullopt}},
        {R"({"message":"m"})", {}, {"m", std::nullopt, std::nullopt}},
        {R"({"error":{"message":5},"message":"top"})", {}, {"top", std::nullopt, std::nullopt}},
        {R"({"error":{"message":"m","code":429}})", {}, {"m", std::nullopt, "429"}},
        {R"({"error":{"message":"m","code":4.5,"type":7}})", {}, {"m", std::nullopt, std::nullopt}},
        {R"({"error":{"code":"c"}})", {}, {R"({"error":{"code":"c"}})", std::nullopt, "c"}},
        {"", {}, {"no details", std::nullopt, std::nullopt}},
        {" \n\t ", {}, {"no details", std::nullopt, std::nullopt}},
        {"  <html>Bad Gateway</html>\n", {}, {"Bad Gateway", std::nullopt, std::nullopt}},
        {"<!DOCTYPE html><html><head><title>Error</title><style>p{color:red}</style></head><body>"
         "<script>var x = 1;</script><h1>Not&nbsp;found</h1>\n\n<p>Model &quot;a&amp;b&quot; &lt;gone&gt; &#8212; try &#x41;.</p>"
         "<!-- build 7 --></body></html>",
         {}, {"Not found Model \"a&b\" <gone> \xE2\x80\x94 try A.", std::nullopt, std::nullopt}},
        {"<html><head><title>Too Many Requests</title></head><body></body></html>", {},
         {"Too Many Requests", std::nullopt, std::nullopt}},
        {"<p>key sk-abcdefgh12 refused</p>", "sk-abcdefgh12", {"key [redacted] refused", std::nullopt, std::nullopt}},
        {"<3 is not markup", {}, {"<3 is not markup", std::nullopt, std::nullopt}},
        {"bad \xFF bytes", {}, {"bad \xEF\xBF\xBD bytes", std::nullopt, std::nullopt}},
        {plain5000, {}, {std::string(2000, 'p'), std::nullopt, std::nullopt}},
        {R"({"error":"sk-12345678 is not valid; sk-12345678"})", "sk-12345678",
         {"[redacted] is not valid; [redacted]", std::nullopt, std::nullopt}},
        {R"({"error":"abcdefg is not valid"})", "abcdefg", {"abcdefg is not valid", std::nullopt, std::nullopt}},
        // A key that straddles the 2000th byte leaves no part of itself behind.
        {std::string(1995, 'x') + "secret-key-123", "secret-key-123",
         {std::string(1995, 'x') + "[reda", std::nullopt, std::nullopt}},
    };
    for (const auto& c : cases) {
        // The first 60 bytes are enough to tell the rows apart in a failure report without
        // printing the 5000-byte body.
        SCOPED_TRACE(c.body.substr(0, 60));
        EXPECT_EQ(parseErrorBody(c.body, c.key), c.details);
    }
}

// Status decides first: 401 and 403 mean a refused key, 429 a rate limit even when the body speaks
// of the context, and 504 a timeout. A 400, 408 or 413 whose message speaks of the context becomes
// contextSizeExceeded. Other statuses, 302 included, stay a plain httpError with the parsed
// message.
TEST(ProviderErrors, MapHTTPFailuresToTheirMeaning) {
    // Names both the limit and the input, so the phrase rules read 8192 as the size and 9100 as
    // the count.
    const std::string contextMessage = "The maximum context length is 8192 tokens, but the input resulted in 9100 tokens.";
    const struct {
        const char* name;
        int status;
        HTTPHeaders headers;
        std::string body;
        ProviderError error;
    } cases[] = {
        {"401", 401, {}, R"({"error":{"message":"key refused","type":"auth","code":"bad_key"}})",
         OpenAICompatibleError::unauthorized(401, "key refused")},
        {"403", 403, {}, "forbidden", OpenAICompatibleError::unauthorized(403, "forbidden")},
        {"500 empty", 500, {}, "", OpenAICompatibleError::httpError(500, "no details")},
        {"502 html", 502, {}, "<html><body>Bad Gateway</body></html>", OpenAICompatibleError::httpError(502, "Bad Gateway")},
        {"context phrases", 400, {}, R"({"error":{"message":")" + contextMessage + R"("}})",
         contextError(8192, 9100, contextMessage)},
        {"context code without digits", 400, {}, R"({"error":{"message":"too long","code":"context_length_exceeded"}})",
         contextError(0, 0, "too long")},
        {"context from the smallest and largest integers", 413, {}, "5000 tokens do not fit the context size (4096 tokens)",
         contextError(4096, 5000, "5000 tokens do not fit the context size (4096 tokens)", 413)},
        {"429 with seconds", 429, {{"retry-after", " 30 "}}, "slow down",
         rateLimit(errorRulesNow + 30s, "Rate limited (HTTP 429): slow down", "slow down")},
        {"429 with a date", 429, {{"retry-after", "Wed, 21 Oct 2026 07:28:00 GMT"}}, "slow down",
         rateLimit(std::chrono::sys_days(std::chrono::year(2026) / 10 / 21) + 7h + 28min,
                   "Rate limited (HTTP 429): slow down", "slow down")},
        {"429 with an unreadable header", 429, {{"retry-after", "soon"}}, "slow down",
         rateLimit(std::nullopt, "Rate limited (HTTP 429): slow down", "slow down")},
        {"429 speaking of the context", 429, {}, "context length exceeded",
         rateLimit(std::nullopt, "Rate limited (HTTP 429): context length exceeded", "context length exceeded")},
        {"504", 504, {}, "upstream", LanguageModelError{LanguageModelError::Kind::timeout, std::nullopt, 0, 0,
                                                        "The server timed out (HTTP 504): upstream",
                                                        replyMetadata(504, "upstream")}},
        {"408 speaking of the context", 408, {}, "context window of 100 exceeded by 150",
         contextError(100, 150, "context window of 100 exceeded by 150", 408)},
        {"302", 302, {}, "moved", OpenAICompatibleError::httpError(302, "moved")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // No key is given, so no row redacts, and the fixed now makes the Retry-After rows exact.
        EXPECT_EQ(mapHTTPFailure(c.status, c.headers, c.body, std::nullopt, errorRulesNow), c.error);
    }
}

TEST(ProviderErrors, ReadRetryAfterAsSecondsOrAnHTTPDate) {
    const struct {
        std::optional<std::string_view> header;
        std::optional<Clock::time_point> moment;
    } cases[] = {
        {std::nullopt, std::nullopt},
        {"", std::nullopt},
        {"  ", std::nullopt},
        {"30", errorRulesNow + 30s},
        {"\t1.5 ", errorRulesNow + 1500ms},
        {"soon", std::nullopt},
        {"30s", std::nullopt},
        {"Wed, 21 Oct 2026 07:28:00 GMT", std::chrono::sys_days(std::chrono::year(2026) / 10 / 21) + 7h + 28min},
        {"Thu, 01 Jan 1970 00:00:01 GMT", Clock::time_point(1s)},
        {"Wed, 31 Feb 2026 07:28:00 GMT", std::nullopt},
        // The clock holds nanoseconds from 1677-09-21 00:12:43.1 to 2262-04-11 23:47:16.9: its first and
        // last whole seconds are dates, the seconds beyond them and dates far beyond either end are not.
        {"Tue, 21 Sep 1677 00:12:44 GMT", Clock::time_point(-9'223'372'036s)},
        {"Tue, 21 Sep 1677 00:12:43 GMT", std::nullopt},
        {"Wed, 21 Oct 0581 07:28:00 GMT", std::nullopt},
        {"Fri, 11 Apr 2262 23:47:16 GMT", Clock::time_point(9'223'372'036s)},
        {"Fri, 11 Apr 2262 23:47:17 GMT", std::nullopt},
        {"Fri, 31 Dec 9999 23:59:59 GMT", std::nullopt},
        {"Wed, 21 Oct 2026 25:28:00 GMT", std::nullopt},
        {"Wed, 21 Oct 2026 07:28:00", std::nullopt},
        {"21 Oct 2026 07:28:00 GMT", std::nullopt},
        {"nan", std::nullopt},
        {"inf", std::nullopt},
    };
    for (const auto& [header, moment] : cases) {
        SCOPED_TRACE(header.value_or("(absent)"));
        EXPECT_EQ(parseRetryAfter(header, errorRulesNow), moment);
    }
}

// numberAfter matches phrases without regard to case and tries them in order, skipping an absent
// one. A run of digits too large for 64 bits counts as no number, never as a wrapped value.
TEST(ProviderErrors, FindNumbersAfterPhrasesAndInRuns) {
    EXPECT_EQ(numberAfter({"context length is"}, "The Maximum Context Length Is 8192 tokens"), 8192);
    EXPECT_EQ(numberAfter({"absent", "n_ctx"}, "n_ctx: 4096, prompt 5000"), 4096);
    EXPECT_EQ(numberAfter({"first"}, "first no digits"), std::nullopt);
    EXPECT_EQ(numberAfter({"first", "then"}, "first \xD9\xA3\xD9\xA4 then 7"), 7); // Arabic-Indic digits read as none
    EXPECT_EQ(numberAfter({"x"}, "x 99999999999999999999 y"), std::nullopt);  // past 64 bits
    // integerRuns keeps ASCII digit runs in order. The 4 that touches an Arabic-Indic digit is
    // dropped along with it, and so is the run past 64 bits, which leaves 1, 22, 333 and 5.
    EXPECT_EQ(integerRuns("a1b22 333, 4\xD9\xA3 x 99999999999999999999 5"), (std::vector<std::int64_t>{1, 22, 333, 5}));
    EXPECT_TRUE(integerRuns("none").empty());
}

// Inside a stream there is no status: rate_limit_exceeded, as either code or type, gives a rate
// limit whose description lacks "(HTTP 429)". Context wording gives a context error, with 10 > 5
// read as count 10 and limit 5. Anything else becomes httpError 200.
TEST(ProviderErrors, MapErrorsInsideTheStream) {
    const struct {
        std::string data;
        ProviderError error;
    } cases[] = {
        {R"({"error":{"message":"busy","code":"rate_limit_exceeded"}})",
         rateLimit(std::nullopt, "Rate limited: busy", "busy", std::nullopt)},
        {R"({"error":{"message":"busy","type":"rate_limit_exceeded"}})",
         rateLimit(std::nullopt, "Rate limited: busy", "busy", std::nullopt)},
        {R"({"error":{"message":"went wrong"}})", OpenAICompatibleError::httpError(200, "went wrong")},
        {R"({"error":{"message":"too many tokens: 10 > 5"}})", contextError(5, 10, "too many tokens: 10 > 5", std::nullopt)},
    };
    for (const auto& [data, error] : cases) {
        SCOPED_TRACE(data);
        EXPECT_EQ(streamErrorFromBody(data), error);
    }
    // A key passed as the second argument is replaced in the message as it is in parseErrorBody.
    EXPECT_EQ(streamErrorFromBody(R"({"error":{"message":"bad key sk-abcdefgh"}})", "sk-abcdefgh"),
              ProviderError(OpenAICompatibleError::httpError(200, "bad key [redacted]")));
}

// An error field holding an object or a string means the server refused inside a 2xx reply and
// gives httpError 200. A null error falls back to the top-level message, but then the reply counts
// as malformed. The text after the fixed prefix keeps at most 200 characters, so the 500-character
// page gives 200 h's once its tags are gone.
TEST(ProviderErrors, ExplainA2xxReplyThatIsNoEventStream) {
    const std::string longPage = "<html>" + std::string(500, 'h') + "</html>";
    const struct {
        std::string head;
        ProviderError error;
    } cases[] = {
        {R"({"error":{"message":"model not loaded"}})", OpenAICompatibleError::httpError(200, "model not loaded")},
        {R"({"error":"x"})", OpenAICompatibleError::httpError(200, "x")},
        {R"({"error":null,"message":"m"})", OpenAICompatibleError::malformedResponse("Expected an event stream but got: m")},
        {longPage, OpenAICompatibleError::malformedResponse("Expected an event stream but got: " + std::string(200, 'h'))},
        {"", OpenAICompatibleError::malformedResponse("Expected an event stream but got: no details")},
    };
    for (const auto& [head, error] : cases) {
        SCOPED_TRACE(head.substr(0, 40));
        EXPECT_EQ(notAnEventStreamError(head), error);
    }
}

// firstCharacters counts UTF-8 characters, not bytes: two characters of "hé…" take three bytes, a
// four-byte sequence stays whole as one character, and a limit past the end returns the text
// unchanged.
TEST(ProviderErrors, CutTextAtCharactersNotBytes) {
    EXPECT_EQ(firstCharacters("h\xC3\xA9llo", 2), "h\xC3\xA9");
    EXPECT_EQ(firstCharacters("ab", 5), "ab");
    EXPECT_EQ(firstCharacters("\xF0\x9F\x8E\xB9x", 1), "\xF0\x9F\x8E\xB9");
}

} // namespace
} // namespace vl
