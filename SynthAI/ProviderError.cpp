/*
 * Builds the text users read for a failure: one sentence per OpenAICompatibleError kind, the
 * signed seconds between two clock moments, and the shown text of either ProviderError
 * alternative.
 */
#include "SynthAI/ProviderError.h"

namespace vl {

std::string OpenAICompatibleError::description() const {
    switch (kind) {
    case Kind::connectionFailed: return "Could not reach " + url + ": " + text + ". Is the server running?";
    case Kind::unauthorized:
        return "The server rejected the API key (HTTP " + std::to_string(status) + "): " + text;
    case Kind::httpError:
        // A 2xx status here means the error arrived inside a successful reply, which the stream
        // rules build with status 200, so no HTTP number is shown.
        if (status >= 200 && status <= 299) return "The server reported an error: " + text;
        return "The server returned HTTP " + std::to_string(status) + ": " + text;
    case Kind::malformedResponse: return "The server's response could not be read: " + text;
    case Kind::apiKeyUnavailable: return "The API key could not be loaded (" + text + ").";
    case Kind::connectionLost:
        return "The connection to " + url + " broke off while the server was answering: " + text + ".";
    }
    // Reached only for a kind value outside the enumerators; the raw text is shown.
    return text;
}

double secondsBetween(std::chrono::system_clock::time_point now, std::chrono::system_clock::time_point date) {
    using Seconds = std::chrono::duration<double>;
    // Each moment becomes double seconds before subtracting, so a gap of centuries never passes
    // through the 64-bit nanosecond count; a date 30 s ahead gives 30.0.
    return Seconds(date.time_since_epoch()).count() - Seconds(now.time_since_epoch()).count();
}

std::string providerErrorText(const ProviderError& error) {
    if (const auto* ours = std::get_if<OpenAICompatibleError>(&error)) return ours->description();
    const auto& framework = std::get<LanguageModelError>(error);
    // A default LanguageModelError, as cancellation() returns, has an empty description, so a
    // fixed word stands in.
    if (framework.kind == LanguageModelError::Kind::cancelled && framework.debugDescription.empty()) return "cancelled";
    return framework.debugDescription;
}

} // namespace vl
