// The two kinds of failure of a language-model request. LanguageModelError holds the cases that the
// assistant knows by meaning (rate limit, time-out, context too long, refusal, guardrail,
// cancellation) and turns into its own sentences; OpenAICompatibleError holds the rest, each with a
// description that users read as it is. Plain values, any thread.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <variant>

namespace vl {

// What a failure carries for diagnosis: the reply's status and message, or the configured time-out.
struct ProviderErrorMetadata {
    std::optional<int> httpStatus;
    std::optional<std::string> serverMessage;
    std::optional<double> timeoutSeconds;

    friend bool operator==(const ProviderErrorMetadata&, const ProviderErrorMetadata&) = default;
};

struct LanguageModelError {
    // The last two are requests the model cannot be asked: a capability it lacks (tools, a
    // structured answer) or transcript content it cannot take (an image).
    enum class Kind {
        rateLimited,
        timeout,
        contextSizeExceeded,
        refusal,
        guardrailViolation,
        cancelled,
        unsupportedCapability,
        unsupportedTranscriptContent
    };

    Kind kind = Kind::cancelled;
    std::optional<std::chrono::system_clock::time_point> resetDate; // rateLimited: when to try again
    std::int64_t contextSize = 0;                                   // contextSizeExceeded: the limit
    std::int64_t tokenCount = 0;                                    // contextSizeExceeded: what was asked
    std::string debugDescription;
    ProviderErrorMetadata metadata;

    static LanguageModelError cancellation() { return {}; }

    friend bool operator==(const LanguageModelError&, const LanguageModelError&) = default;
};

// Seconds from `now` to `date`, negative once it has passed. Any two dates the clock holds: their
// difference in the clock's own count (nanoseconds) can overflow it, centuries apart.
double secondsBetween(std::chrono::system_clock::time_point now, std::chrono::system_clock::time_point date);

struct OpenAICompatibleError {
    // connectionLost: the server answered, then the connection broke before the reply was whole.
    enum class Kind { connectionFailed, unauthorized, httpError, malformedResponse, apiKeyUnavailable, connectionLost };

    Kind kind = Kind::httpError;
    int status = 0;      // unauthorized, httpError
    std::string url;     // connectionFailed, connectionLost: the server's base address
    std::string text;    // the reason, the server's message, or what could not be read or loaded

    static OpenAICompatibleError connectionFailed(std::string url, std::string reason) {
        return {Kind::connectionFailed, 0, std::move(url), std::move(reason)};
    }
    static OpenAICompatibleError unauthorized(int status, std::string message) {
        return {Kind::unauthorized, status, {}, std::move(message)};
    }
    static OpenAICompatibleError httpError(int status, std::string message) {
        return {Kind::httpError, status, {}, std::move(message)};
    }
    static OpenAICompatibleError malformedResponse(std::string text) {
        return {Kind::malformedResponse, 0, {}, std::move(text)};
    }
    static OpenAICompatibleError apiKeyUnavailable(std::string text) {
        return {Kind::apiKeyUnavailable, 0, {}, std::move(text)};
    }
    static OpenAICompatibleError connectionLost(std::string url, std::string reason) {
        return {Kind::connectionLost, 0, std::move(url), std::move(reason)};
    }

    // The sentence users read, e.g. "The server returned HTTP 500: no details". An error the server
    // reported inside a successful reply (status 200) reads "The server reported an error: …".
    std::string description() const;

    friend bool operator==(const OpenAICompatibleError&, const OpenAICompatibleError&) = default;
};

// Any failure of a request, as the provider reports it.
using ProviderError = std::variant<LanguageModelError, OpenAICompatibleError>;

// The text shown for a failure: an OpenAICompatibleError's description, a LanguageModelError's
// debugDescription ("cancelled" for a cancellation).
std::string providerErrorText(const ProviderError& error);

// Thrown where a request fails, carrying the failure.
struct ProviderFailure {
    ProviderError error;
};

} // namespace vl
