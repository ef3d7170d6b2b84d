/*
 * Reads servers' failure replies into ProviderError values. parseErrorBody is the shared first
 * step: it decodes the body as JSON and picks a message, else falls back to an HTML page's
 * readable text or the raw body, redacting the key before the 2000-byte cut. mapHTTPFailure,
 * streamErrorFromBody and notAnEventStreamError then test the cases with a meaning (rate limit,
 * context size, time-out) before falling back to OpenAICompatibleError. Numbers in context
 * messages are found by code point with Qt's Unicode tables but kept only when written in ASCII
 * digits; Retry-After is read as seconds or as an HTTP date.
 */
#include "SynthAI/ProviderErrorRules.h"

#include "SynthAI/JSONValue.h"
#include "SynthAI/Utf8Repair.h"

#include <QChar>
#include <QList>
#include <QString>

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>

namespace vl {

namespace {

// Bytes of a non-JSON body kept as the message; a cut inside a character leaves ill-formed bytes
// that repairedUtf8 replaces.
constexpr std::size_t errorBodyExcerptBytes = 2000;
// Keys with fewer code points than this are left in the text by redactedAPIKey.
constexpr std::size_t redactedKeyMinimumCharacters = 8;

// Counts code points by counting bytes that are not UTF-8 continuation bytes (10xxxxxx); "é1" is
// three bytes and two characters.
std::size_t utf8CharacterCount(std::string_view text) {
    return std::size_t(std::count_if(text.begin(), text.end(),
                                     [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
}

// Goes through QString so that Unicode white space, not only ASCII, is trimmed.
std::string trimmedProviderText(std::string_view text) {
    return QString::fromUtf8(text.data(), qsizetype(text.size())).trimmed().toStdString();
}

// Whole ASCII digits that fit a signed 64-bit integer; anything else (digits of other scripts) is none.
std::optional<std::int64_t> decimalInteger(const std::u32string& run) {
    std::string ascii;
    for (const char32_t c : run) {
        if (c < U'0' || c > U'9') return std::nullopt;
        ascii.push_back(char(c));
    }
    std::int64_t value = 0;
    const auto [end, error] = std::from_chars(ascii.data(), ascii.data() + ascii.size(), value);
    // More than 19 digits makes from_chars report out of range, so "99999999999999999999" yields
    // nothing rather than a wrapped value.
    if (error != std::errc() || end != ascii.data() + ascii.size()) return std::nullopt;
    return value;
}

std::u32string providerCodePoints(const QString& text) {
    // UCS-4 holds one element per code point, so positions found by the scans below never fall
    // inside a surrogate pair.
    const QList<uint> points = text.toUcs4();
    return std::u32string(points.begin(), points.end());
}

// True for decimal digits and also for letter-like and other numerals such as superscripts, which
// decimalInteger then rejects.
bool isNumericCharacter(char32_t c) { return QChar::isNumber(c); }

// mapHTTPFailure records its status here and streamErrorFromBody records none; both record the
// chosen message.
ProviderErrorMetadata serverMetadata(std::optional<int> status, const std::string& message) {
    ProviderErrorMetadata metadata;
    metadata.httpStatus = status;
    metadata.serverMessage = message;
    return metadata;
}

// The reset is absent for an unreadable Retry-After and for a rate limit reported inside a stream.
LanguageModelError rateLimitError(std::optional<std::chrono::system_clock::time_point> reset, std::string description,
                                  ProviderErrorMetadata metadata) {
    LanguageModelError error;
    error.kind = LanguageModelError::Kind::rateLimited;
    error.resetDate = reset;
    error.debugDescription = std::move(description);
    error.metadata = std::move(metadata);
    return error;
}

// The text with A to Z turned into a to z; every other byte unchanged. The providers stand on Qt Core
// alone, so the text helpers the rest of the host side shares (platform/foundation) are not theirs.
std::string lowerASCII(std::string_view text) {
    std::string lower(text);
    for (char& c : lower)
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    return lower;
}

// Only this fixed form is accepted: a one- or two-digit day, otherwise fixed widths, single
// spaces, and a zone of GMT or UTC after lower-casing.
std::optional<std::chrono::system_clock::time_point> parseHTTPDate(std::string_view text) {
    // "EEE, dd MMM yyyy HH:mm:ss zzz" in English, at GMT.
    static constexpr std::array<std::string_view, 7> days{"mon", "tue", "wed", "thu", "fri", "sat", "sun"};
    static constexpr std::array<std::string_view, 12> months{"jan", "feb", "mar", "apr", "may", "jun",
                                                             "jul", "aug", "sep", "oct", "nov", "dec"};
    const std::string lower = lowerASCII(text);
    std::string_view rest = lower;
    // Each take lambda consumes from rest only on success; any failure returns at once, so a
    // partly consumed rest is never read again.
    const auto takeWord = [&](std::size_t length) -> std::optional<std::string_view> {
        if (rest.size() < length) return std::nullopt;
        const std::string_view word = rest.substr(0, length);
        rest.remove_prefix(length);
        return word;
    };
    const auto takeLiteral = [&](std::string_view literal) {
        if (!rest.starts_with(literal)) return false;
        rest.remove_prefix(literal.size());
        return true;
    };
    // The digit count is bounded by maxDigits, so from_chars cannot overflow int here.
    const auto takeNumber = [&](std::size_t minDigits, std::size_t maxDigits) -> std::optional<int> {
        std::size_t digits = 0;
        while (digits < rest.size() && digits < maxDigits && rest[digits] >= '0' && rest[digits] <= '9') ++digits;
        if (digits < minDigits) return std::nullopt;
        int value = 0;
        std::from_chars(rest.data(), rest.data() + digits, value);
        rest.remove_prefix(digits);
        return value;
    };
    const auto day = takeWord(3);
    // The weekday name must be one of the seven, but it is not checked against the date.
    if (!day || std::find(days.begin(), days.end(), *day) == days.end() || !takeLiteral(", ")) return std::nullopt;
    const auto dayOfMonth = takeNumber(1, 2);
    if (!dayOfMonth || !takeLiteral(" ")) return std::nullopt;
    const auto month = takeWord(3);
    // months.end() also marks a text too short for a month, so one test covers both failures.
    const auto monthAt = month ? std::find(months.begin(), months.end(), *month) : months.end();
    if (monthAt == months.end() || !takeLiteral(" ")) return std::nullopt;
    const auto year = takeNumber(4, 4);
    if (!year || !takeLiteral(" ")) return std::nullopt;
    const auto hour = takeNumber(2, 2);
    if (!hour || !takeLiteral(":")) return std::nullopt;
    const auto minute = takeNumber(2, 2);
    if (!minute || !takeLiteral(":")) return std::nullopt;
    const auto second = takeNumber(2, 2);
    if (!second || !takeLiteral(" ")) return std::nullopt;
    // The zone must end the text: any trailing character rejects the date.
    if (rest != "gmt" && rest != "utc") return std::nullopt;
    // The month's index plus one is its number: "oct" at index 9 becomes month 10.
    const std::chrono::year_month_day date{std::chrono::year(*year),
                                           std::chrono::month(unsigned(monthAt - months.begin()) + 1),
                                           std::chrono::day(unsigned(*dayOfMonth))};
    // date.ok() rejects days a month lacks, such as 31 April or 29 February outside a leap year; a
    // second of 60 is let through.
    if (!date.ok() || *hour > 23 || *minute > 59 || *second > 60) return std::nullopt;
    const std::chrono::sys_seconds moment = std::chrono::sys_days(date) + std::chrono::hours(*hour) +
                                            std::chrono::minutes(*minute) + std::chrono::seconds(*second);
    // The clock counts nanoseconds in 64 bits, from September 1677 to April 2262: a date outside is
    // no date (its count would overflow).
    using ClockDuration = std::chrono::system_clock::duration;
    // Both bounds are truncated toward zero to whole seconds, so they lie inside the clock's range
    // and the final cast cannot overflow.
    constexpr std::chrono::sys_seconds first{
        std::chrono::duration_cast<std::chrono::seconds>(ClockDuration::min())};
    constexpr std::chrono::sys_seconds last{
        std::chrono::duration_cast<std::chrono::seconds>(ClockDuration::max())};
    if (moment < first || moment > last) return std::nullopt;
    return std::chrono::time_point_cast<ClockDuration>(moment);
}

// Whether a body is an HTML page (a proxy's or web server's error page) rather than a message.
bool looksLikeMarkup(std::string_view body) {
    // Only a body whose first non-blank byte is '<' qualifies, and only its first 512 bytes are
    // searched for a tag sign.
    const std::size_t first = body.find_first_not_of(" \t\r\n");
    if (first == std::string_view::npos || body[first] != '<') return false;
    const std::string lower = lowerASCII(body.substr(first, 512));
    for (const std::string_view sign : {"<!doctype html", "<html", "<head", "<body", "<title", "<h1", "<p>", "<center"})
        if (lower.find(sign) != std::string::npos) return true;
    return false;
}

// The character an entity stands for, or nothing for one not known here (left as written).
std::optional<std::string> markupEntity(std::string_view name) {
    static constexpr std::pair<std::string_view, std::string_view> named[] = {
        {"amp", "&"}, {"lt", "<"}, {"gt", ">"}, {"quot", "\""}, {"apos", "'"}, {"nbsp", " "}};
    for (const auto& [entity, text] : named)
        if (name == entity) return std::string(text);
    // Numeric references: "#65" is decimal and "#x41" hexadecimal, both giving "A".
    if (name.size() < 2 || name[0] != '#') return std::nullopt;
    const bool hex = name[1] == 'x' || name[1] == 'X';
    const std::string_view digits = name.substr(hex ? 2 : 1);
    unsigned code = 0;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), code, hex ? 16 : 10);
    // Zero, values past U+10FFFF and UTF-16 surrogate values are not characters, so the reference
    // stays as written.
    if (error != std::errc() || end != digits.data() + digits.size() || code == 0 || code > 0x10FFFF ||
        (code >= 0xD800 && code <= 0xDFFF))
        return std::nullopt;
    return QString::fromUcs4(reinterpret_cast<const char32_t*>(&code), 1).toStdString();
}

// The text people read on an HTML page: scripts, styles and the head left out (the title stands in
// when nothing else is left), tags gone, entities read, white space runs made one space.
std::string markupText(std::string_view page) {
    // lowerASCII keeps the length byte for byte, so positions found in lower index page too, and
    // tag names are matched case-blind there.
    const std::string lower = lowerASCII(page);
    std::string text, title;
    // Jumps past the closing marker, or to the end when it is missing, so an unclosed comment or
    // script takes the rest of the page.
    const auto elementEnd = [&](std::size_t from, std::string_view closing) {
        const std::size_t at = lower.find(closing, from);
        return at == std::string::npos ? lower.size() : at + closing.size();
    };
    std::size_t at = 0;
    while (at < page.size()) {
        const char c = page[at];
        if (c == '<') {
            const std::string_view rest = std::string_view(lower).substr(at);
            if (rest.starts_with("<!--")) {
                at = elementEnd(at, "-->");
            } else if (rest.starts_with("<script")) {
                at = elementEnd(at, "</script>");
            } else if (rest.starts_with("<style")) {
                at = elementEnd(at, "</style>");
            } else if (rest.starts_with("<title")) {
                // The title's inner text is read by a recursive call and kept aside; it is
                // returned only when nothing else is left.
                const std::size_t open = lower.find('>', at);
                const std::size_t close = open == std::string::npos ? std::string::npos : lower.find("</title", open);
                if (close != std::string::npos) title = markupText(page.substr(open + 1, close - open - 1));
                at = elementEnd(at, "</title>");
            } else {
                const std::size_t close = page.find('>', at);
                at = close == std::string_view::npos ? page.size() : close + 1;
            }
            // Every tag becomes a space so words on either side, as in "a<br>b", stay apart; the
            // collapse below merges repeats.
            text.push_back(' ');
        } else if (c == '&') {
            const std::size_t semicolon = page.find(';', at);
            std::optional<std::string> entity;
            // An entity is looked for only when ';' lies within 10 bytes; "AT&T rates" keeps its
            // '&' as text.
            if (semicolon != std::string_view::npos && semicolon - at <= 10)
                entity = markupEntity(page.substr(at + 1, semicolon - at - 1));
            if (entity) {
                text += *entity;
                at = semicolon + 1;
            } else {
                text.push_back(c);
                ++at;
            }
        } else {
            text.push_back(c);
            ++at;
        }
    }
    // Runs of ASCII white space become one space with none leading or trailing: "  a \n\n b "
    // becomes "a b".
    std::string collapsed;
    for (const char c : text) {
        const bool blank = c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v';
        if (blank) {
            if (!collapsed.empty() && collapsed.back() != ' ') collapsed.push_back(' ');
        } else {
            collapsed.push_back(c);
        }
    }
    while (!collapsed.empty() && collapsed.back() == ' ') collapsed.pop_back();
    // A page holding only "<title>Bad Gateway</title>" collapses to nothing and so yields "Bad
    // Gateway".
    return collapsed.empty() ? title : collapsed;
}

} // namespace

// The key is matched byte for byte, but its length is judged in code points.
std::string redactedAPIKey(std::string_view text, std::optional<std::string_view> apiKey) {
    std::string result(text);
    if (!apiKey || utf8CharacterCount(*apiKey) < redactedKeyMinimumCharacters) return result;
    static constexpr std::string_view redacted = "[redacted]";
    // The search resumes just after the inserted marker, so the marker is never scanned again and
    // a later occurrence of the key is still found.
    for (std::size_t at = result.find(*apiKey); at != std::string::npos;
         at = result.find(*apiKey, at + redacted.size()))
        result.replace(at, apiKey->size(), redacted);
    return result;
}

ProviderError redactedProviderError(ProviderError error, std::optional<std::string_view> apiKey) {
    // Without a key there is nothing to hide, and the error is returned as it came.
    if (!apiKey) return error;
    if (auto* framework = std::get_if<LanguageModelError>(&error)) {
        framework->debugDescription = redactedAPIKey(framework->debugDescription, apiKey);
        if (framework->metadata.serverMessage)
            framework->metadata.serverMessage = redactedAPIKey(*framework->metadata.serverMessage, apiKey);
    } else {
        auto& provider = std::get<OpenAICompatibleError>(error);
        provider.text = redactedAPIKey(provider.text, apiKey);
        provider.url = redactedAPIKey(provider.url, apiKey);
    }
    return error;
}

// Counts lead bytes and stops at the lead byte of character count+1, so no character is split:
// firstCharacters("héllo", 2) returns "hé", three bytes.
std::string firstCharacters(std::string_view text, std::size_t count) {
    std::size_t at = 0, characters = 0;
    while (at < text.size()) {
        if ((static_cast<unsigned char>(text[at]) & 0xC0) != 0x80) {
            if (characters == count) break;
            ++characters;
        }
        ++at;
    }
    return std::string(text.substr(0, at));
}

ServerErrorDetails parseErrorBody(std::string_view body, std::optional<std::string_view> apiKey) {
    ServerErrorDetails details;
    std::optional<JSONValue> read;
    try {
        // A body that is not JSON leaves read empty and falls through to the text fallback.
        read = decodeJSONValue(body);
    } catch (const JSONValueError&) {
    }
    const JSONValue* error = read ? read->member("error") : nullptr;
    bool chosen = false;
    if (read) {
        // Preference order: "error" itself when a string, then "error"."message", then a top-level
        // "message"; the first holding a string wins, and numbers or objects are passed over.
        const JSONValue* candidates[] = {error, error ? error->member("message") : nullptr, read->member("message")};
        for (const JSONValue* candidate : candidates) {
            if (candidate != nullptr && candidate->stringValue() != nullptr) {
                details.message = redactedAPIKey(*candidate->stringValue(), apiKey);
                chosen = true;
                break;
            }
        }
    }
    if (!chosen) {
        // The key goes before the cut, so that no part of it is left at the edge; an error page is
        // shown by its text, not its markup.
        const std::string redacted = redactedAPIKey(looksLikeMarkup(body) ? markupText(body) : std::string(body), apiKey);
        details.message =
            trimmedProviderText(repairedUtf8(std::string_view(redacted).substr(0, errorBodyExcerptBytes)));
        // An empty or blank body, or a page with no text, ends up as "no details".
        if (details.message.empty()) details.message = "no details";
    }
    // type and code are read only when "error" is an object; a string "error" supplies the message
    // but neither of them.
    if (error != nullptr && error->objectValue() != nullptr) {
        if (const JSONValue* type = error->member("type"); type && type->stringValue())
            details.type = *type->stringValue();
        if (const JSONValue* code = error->member("code")) {
            // A numeric code is kept as its decimal text so callers compare strings: 400 becomes
            // "400".
            if (code->stringValue())
                details.code = *code->stringValue();
            else if (const auto integer = code->integerValue())
                details.code = std::to_string(*integer);
        }
    }
    return details;
}

std::optional<std::int64_t> numberAfter(const std::vector<std::string_view>& phrases, std::string_view text) {
    // Lower-cased by Qt's Unicode rules before splitting into code points, so the lower-case
    // phrases match any case in the message.
    const std::u32string lower =
        providerCodePoints(QString::fromUtf8(text.data(), qsizetype(text.size())).toLower());
    for (const std::string_view phrase : phrases) {
        const std::u32string wanted = providerCodePoints(QString::fromUtf8(phrase.data(), qsizetype(phrase.size())));
        // Only the phrase's first occurrence is tried; when no number follows it, the next phrase
        // is tried.
        std::size_t at = lower.find(wanted);
        if (at == std::u32string::npos) continue;
        at += wanted.size();
        while (at < lower.size() && !isNumericCharacter(lower[at])) ++at;
        std::size_t end = at;
        while (end < lower.size() && isNumericCharacter(lower[end])) ++end;
        if (end == at) continue;
        // A run that is not ASCII digits or overflows does not end the search; the next phrase is
        // tried.
        if (const auto number = decimalInteger(lower.substr(at, end - at))) return number;
    }
    return std::nullopt;
}

// Each maximal run of numeric characters is one candidate, and runs decimalInteger rejects are
// dropped: "8192 of 10000" yields {8192, 10000}.
std::vector<std::int64_t> integerRuns(std::string_view text) {
    const std::u32string points = providerCodePoints(QString::fromUtf8(text.data(), qsizetype(text.size())));
    std::vector<std::int64_t> integers;
    std::size_t at = 0;
    while (at < points.size()) {
        while (at < points.size() && !isNumericCharacter(points[at])) ++at;
        std::size_t end = at;
        while (end < points.size() && isNumericCharacter(points[end])) ++end;
        if (end > at)
            if (const auto number = decimalInteger(points.substr(at, end - at))) integers.push_back(*number);
        at = end;
    }
    return integers;
}

std::optional<LanguageModelError> contextSizeError(std::string_view message, std::optional<std::string_view> code,
                                                   const ProviderErrorMetadata& metadata) {
    // Substrings looked for in the lower-cased message; any one of them, or the code
    // context_length_exceeded, marks a context-size error.
    static constexpr std::string_view signs[] = {"context length", "context window",  "context_length",
                                                 "maximum context", "context size",   "too many tokens"};
    const std::string lower = QString::fromUtf8(message.data(), qsizetype(message.size())).toLower().toStdString();
    const bool recognised = (code && *code == "context_length_exceeded") ||
                            std::any_of(std::begin(signs), std::end(signs),
                                        [&](std::string_view sign) { return lower.find(sign) != std::string::npos; });
    if (!recognised) return std::nullopt;
    const std::vector<std::int64_t> integers = integerRuns(message);
    LanguageModelError error;
    error.kind = LanguageModelError::Kind::contextSizeExceeded;
    // The limit follows a known phrase, else it is the smallest integer, else 0: "maximum context
    // length is 4096 tokens, however you requested 5000 tokens" gives 4096 from the phrase.
    error.contextSize = numberAfter({"context length is", "context length of only", "context length of",
                                     "context window of", "context size of", "n_ctx"},
                                    message)
                            .value_or(integers.empty() ? 0 : *std::min_element(integers.begin(), integers.end()));
    // The asked count follows its own phrases, else it is the largest integer; in that example
    // "requested" gives 5000.
    error.tokenCount = numberAfter({"resulted in", "first", "requested", "prompt has", "you requested"}, message)
                           .value_or(integers.empty() ? 0 : *std::max_element(integers.begin(), integers.end()));
    error.debugDescription = "Context size exceeded: " + std::string(message);
    error.metadata = metadata;
    return error;
}

std::optional<std::chrono::system_clock::time_point> parseRetryAfter(std::optional<std::string_view> header,
                                                                     std::chrono::system_clock::time_point now) {
    if (!header) return std::nullopt;
    std::string_view text = *header;
    // Only spaces and tabs are trimmed, as HTTP's optional white space.
    const auto isBlank = [](char c) { return c == ' ' || c == '\t'; };
    while (!text.empty() && isBlank(text.front())) text.remove_prefix(1);
    while (!text.empty() && isBlank(text.back())) text.remove_suffix(1);
    if (text.empty()) return std::nullopt;
    double seconds = 0;
    // A number filling the whole text counts as seconds, fractions and negatives included: "120"
    // gives now plus two minutes.
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), seconds);
    if (error == std::errc() && end == text.data() + text.size()) {
        // Beyond a century a server is not saying anything useful, and the clock could not hold it.
        if (!std::isfinite(seconds) || std::fabs(seconds) > 3.2e9) return std::nullopt;
        return now + std::chrono::duration_cast<std::chrono::system_clock::duration>(
                         std::chrono::duration<double>(seconds));
    }
    // Anything else, including a number followed by other characters, is tried as an HTTP date.
    return parseHTTPDate(text);
}

ProviderError mapHTTPFailure(int status, const HTTPHeaders& headers, std::string_view body,
                             std::optional<std::string_view> apiKey, std::chrono::system_clock::time_point now) {
    // The body is read first because every branch below carries its message.
    const ServerErrorDetails details = parseErrorBody(body, apiKey);
    const ProviderErrorMetadata metadata = serverMetadata(status, details.message);
    // The rate limit is tested before the context test, so a 429 whose message mentions the
    // context is still a rate limit.
    if (status == 429) {
        const auto header = headers.find("retry-after");
        return rateLimitError(parseRetryAfter(header == headers.end() ? std::nullopt
                                                                       : std::optional<std::string_view>(header->second),
                                              now),
                              "Rate limited (HTTP 429): " + details.message, metadata);
    }
    // The context test applies to any other status, so a 400 carrying context_length_exceeded
    // becomes contextSizeExceeded rather than an HTTP error, and so does a 408 or 504 that names
    // the context.
    if (auto context = contextSizeError(details.message, details.code, metadata)) return *context;
    if (status == 408 || status == 504) {
        LanguageModelError timeout;
        timeout.kind = LanguageModelError::Kind::timeout;
        timeout.debugDescription = "The server timed out (HTTP " + std::to_string(status) + "): " + details.message;
        timeout.metadata = metadata;
        return timeout;
    }
    // 401 and 403 are reported as a rejected key; every other status, 5xx included, is a plain
    // HTTP error.
    if (status == 401 || status == 403) return OpenAICompatibleError::unauthorized(status, details.message);
    return OpenAICompatibleError::httpError(status, details.message);
}

// A stream event has no status, so the metadata carries none and the fallback uses 200, which
// description() shows as an error the server reported.
ProviderError streamErrorFromBody(std::string_view data, std::optional<std::string_view> apiKey) {
    const ServerErrorDetails details = parseErrorBody(data, apiKey);
    const ProviderErrorMetadata metadata = serverMetadata(std::nullopt, details.message);
    if (auto context = contextSizeError(details.message, details.code, metadata)) return *context;
    // Either field may carry the rate-limit name; a missing field compares unequal, and no reset
    // time is known inside a stream.
    if (details.code == "rate_limit_exceeded" || details.type == "rate_limit_exceeded")
        return rateLimitError(std::nullopt, "Rate limited: " + details.message, metadata);
    return OpenAICompatibleError::httpError(200, details.message);
}

ProviderError notAnEventStreamError(std::string_view head, std::optional<std::string_view> apiKey) {
    // The head is decoded a second time only to learn whether it holds a non-null "error" member.
    const ServerErrorDetails details = parseErrorBody(head, apiKey);
    bool carriesError = false;
    try {
        const JSONValue read = decodeJSONValue(head);
        const JSONValue* error = read.member("error");
        carriesError = error != nullptr && !error->isNull();
    } catch (const JSONValueError&) {
    }
    // A JSON head carrying an error object means the server answered with an error instead of a
    // stream; anything else is unreadable, its message cut to 200 code points.
    if (carriesError) return OpenAICompatibleError::httpError(200, details.message);
    return OpenAICompatibleError::malformedResponse("Expected an event stream but got: " +
                                                    firstCharacters(details.message, 200));
}

} // namespace vl
