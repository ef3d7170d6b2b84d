// A language model behind any server that speaks the OpenAI-compatible chat-completions protocol: a
// model server on the user's machine, one on the local network or a hosted one with a key. Each
// generation is one streamed POST to {base}/chat/completions whose reply becomes channel events as
// it arrives; the model list is a GET of {base}/models. Main thread.
#pragma once

#include "SynthAI/ChatCompletionsBody.h"
#include "SynthAI/HTTPTransport.h"
#include "SynthAI/LanguageModel.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace vl {

// Thrown by an API-key provider that cannot load the key; the error names the failure's type.
struct APIKeyLoadFailure {
    std::string typeName; // e.g. "KeychainError"
};

// Yields the API key, or nothing for a server without one; may throw APIKeyLoadFailure.
using APIKeyProvider = std::function<std::optional<std::string>()>;

class OpenAICompatibleLanguageModel : public LanguageModel {
public:
    // The most of a model list that is read.
    static constexpr std::size_t modelListLimit = std::size_t(4) << 20;
    // The longest a model list is waited for, whatever the configured time-out.
    static constexpr double modelListTimeoutSeconds = 10;

    // The transport must outlive the model and its calls.
    OpenAICompatibleLanguageModel(OpenAICompatibleConfiguration configuration, HTTPTransport& transport,
                                  APIKeyProvider apiKeyProvider = {});

    const OpenAICompatibleConfiguration& configuration() const { return configuration_; }

    LanguageModelCapabilities capabilities() const override { return configuration_.capabilities(); }
    std::unique_ptr<GenerationCall> respond(const GenerationRequest& request, GenerationChannel channel,
                                            Done done) override;

    using ModelIDsResult = std::variant<std::vector<std::string>, ProviderError>;
    // The model identifiers the server offers, in its order, or why not: `done` is called once (at
    // once when the key cannot be loaded, and then nothing is returned), never after the returned
    // call is destroyed.
    std::unique_ptr<HTTPCall> fetchModelIDs(std::function<void(ModelIDsResult)> done) const;

    // The base address with the path appended after one "/".
    static std::string endpointURL(std::string_view baseURL, std::string_view path);
    // The identifiers of a model list's body; throws ProviderFailure when it has no "data" array.
    static std::vector<std::string> readModelIDs(std::string_view body);

private:
    // Adds "Authorization: Bearer KEY" for a non-empty key and returns the key; throws
    // ProviderFailure (apiKeyUnavailable) when the provider fails.
    std::optional<std::string> authorize(HTTPRequest& request) const;

    OpenAICompatibleConfiguration configuration_;
    HTTPTransport* transport_;
    APIKeyProvider apiKeyProvider_;
};

} // namespace vl
