// How replies, error bodies and errors inside a stream become ProviderError values. Each rule always
// yields a value. Texts taken from a server are UTF-8 with ill-formed bytes replaced, and an API key
// that was sent (8 characters or more) is replaced by "[redacted]" before anything is cut off.
// Any thread.
#pragma once

#include "SynthAI/ProviderError.h"

#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vl {

// The reading of a server's error body.
struct ServerErrorDetails {
    std::string message;
    std::optional<std::string> type;
    std::optional<std::string> code;

    friend bool operator==(const ServerErrorDetails&, const ServerErrorDetails&) = default;
};

// Response headers by lower-case name.
using HTTPHeaders = std::map<std::string, std::string, std::less<>>;

// The message, type and code of an error body: "error" when a text, else "error"."message", else
// "message"; otherwise the body's first 2000 bytes, trimmed, or "no details" when nothing is left.
ServerErrorDetails parseErrorBody(std::string_view body, std::optional<std::string_view> apiKey = {});

// The error of a reply whose status is outside 200 to 299.
ProviderError mapHTTPFailure(int status, const HTTPHeaders& headers, std::string_view body,
                             std::optional<std::string_view> apiKey = {},
                             std::chrono::system_clock::time_point now = std::chrono::system_clock::now());

// The moment a Retry-After header names: seconds from now, or an HTTP date
// ("Wed, 21 Oct 2026 07:28:00 GMT"). Nothing for an absent, blank or unreadable header.
std::optional<std::chrono::system_clock::time_point> parseRetryAfter(std::optional<std::string_view> header,
                                                                     std::chrono::system_clock::time_point now);

// The context-size error when the code or the message says the context was too long; nothing else.
std::optional<LanguageModelError> contextSizeError(std::string_view message, std::optional<std::string_view> code,
                                                   const ProviderErrorMetadata& metadata);

// The first integer written after the first of the phrases that occurs (the text lower-cased) and is
// followed by one.
std::optional<std::int64_t> numberAfter(const std::vector<std::string_view>& phrases, std::string_view text);

// The integers written in the text, in order.
std::vector<std::int64_t> integerRuns(std::string_view text);

// The error of a stream event whose chunk carried an error object.
ProviderError streamErrorFromBody(std::string_view data, std::optional<std::string_view> apiKey = {});

// The error of a 2xx reply whose kept head (at most 2048 bytes) held no event.
ProviderError notAnEventStreamError(std::string_view head, std::optional<std::string_view> apiKey = {});

// The text with every occurrence of the key replaced by "[redacted]", when the key has at least 8
// characters; shorter keys are not searched for.
std::string redactedAPIKey(std::string_view text, std::optional<std::string_view> apiKey);

// The error with every text it carries (description, server message, reason, address) passed through
// redactedAPIKey: what each failure of a request or a model list goes through before anyone reads it.
ProviderError redactedProviderError(ProviderError error, std::optional<std::string_view> apiKey);

// At most the first `count` characters (code points) of UTF-8 text.
std::string firstCharacters(std::string_view text, std::size_t count);

} // namespace vl
