// Which language models the sound assistant can be given, and how each is built: here, servers that
// speak the chat-completions protocol, each an endpoint with an address, a model id and an optional
// account of its API key in the secret store. The catalogue lists them with where their prompts go
// (this computer or network, or a third party's cloud) and checks a server's model list on request;
// listing never touches the network. Plain values, any thread; checkEndpoint on the main thread.
#pragma once

#include "SynthAI/HTTPTransport.h"
#include "SynthAI/JSONValue.h"
#include "SynthAI/OpenAICompatibleLanguageModel.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vl {

// One chat-completions server. Equality covers every field.
struct OpenAICompatibleEndpoint {
    std::string id;                             // identity of the endpoint and of its option (a UUID's text)
    std::string name;                           // shown to people
    std::string baseURL;                        // absolute; request paths are appended to it
    std::string modelID;                        // sent as the model
    std::optional<std::string> keychainAccount; // the API key's account in the secret store; none: no key
    double timeout = 120;                       // seconds

    // The address used before the user enters one: a server on this computer.
    static constexpr std::string_view defaultBaseURL = OpenAICompatibleConfiguration::defaultBaseURL;

    friend bool operator==(const OpenAICompatibleEndpoint&, const OpenAICompatibleEndpoint&) = default;
};

// The JSON form: "id", "name", "baseURL", "modelID", "keychainAccount" (left out when none) and
// "timeout" (seconds).
JSONValue endpointJSON(const OpenAICompatibleEndpoint& endpoint);
// Reads the JSON form; every member but "keychainAccount" is required (a missing or null account is
// none). Throws JSONValueError naming the member that is missing or of the wrong kind.
OpenAICompatibleEndpoint readEndpointJSON(const JSONValue& value);

// Where prompts are processed.
enum class ModelPrivacy { localNetwork, thirdPartyCloud };
// "Your computer / local network", "Third-party cloud".
std::string_view privacyLabel(ModelPrivacy privacy);
// "localNetwork", "thirdPartyCloud"; and back (nothing for any other text).
std::string_view privacyRawValue(ModelPrivacy privacy);
std::optional<ModelPrivacy> privacyFromRawValue(std::string_view text);

// Whether a model can run now; when not, the one sentence for people that says why.
struct ModelAvailability {
    std::optional<std::string> unavailableReason; // none: available

    static ModelAvailability available() { return {}; }
    static ModelAvailability unavailable(std::string reason) { return {std::move(reason)}; }
    bool isAvailable() const { return !unavailableReason.has_value(); }
    friend bool operator==(const ModelAvailability&, const ModelAvailability&) = default;
};

// One entry of the list the settings offer.
struct ModelOption {
    OpenAICompatibleEndpoint endpoint; // what choosing it selects; its identity
    std::string name;
    ModelPrivacy privacy = ModelPrivacy::localNetwork;
    ModelAvailability availability;

    bool isRemote() const { return privacy == ModelPrivacy::thirdPartyCloud; }
    friend bool operator==(const ModelOption&, const ModelOption&) = default;
};

// Whether the server lies on this computer or the local network: the host "localhost" or "::1" (in
// any letter case), a name ending in ".local", or an IPv4 address of four numeric labels in 10/8,
// 127/8, 172.16/12 or 192.168/16. A name with other labels between numbers ("10.x.example.0.0.1")
// is not an address and is not local; nor is an address without a host.
bool isLocalNetworkHost(std::string_view baseURL);
inline bool isLocalNetworkEndpoint(const OpenAICompatibleEndpoint& endpoint) {
    return isLocalNetworkHost(endpoint.baseURL);
}

// What a check of a server found: whether the endpoint's model can run there, and the server's
// model ids in its order (empty when the list could not be read).
struct EndpointCheck {
    ModelAvailability availability;
    std::vector<std::string> modelIDs;
};

// The configured servers, and how their models are built and checked.
struct ModelCatalog {
    std::vector<OpenAICompatibleEndpoint> endpoints;

    // One available option per endpoint, in order, named by the endpoint, private to this computer
    // or network, or a third party's cloud. No request is made.
    std::vector<ModelOption> options() const;

    // The endpoint's model: guided generation and stream usage on, reasoning off; the key (when the
    // endpoint names an account) from the provider, which must not block: read it beforehand.
    static std::unique_ptr<OpenAICompatibleLanguageModel>
    languageModel(const OpenAICompatibleEndpoint& endpoint, HTTPTransport& transport,
                  APIKeyProvider apiKey = {});

    // Asks the server for its model list: available when the list is empty or holds the endpoint's
    // model id exactly; else unavailable with "The server doesn't offer “ID”. It has: " and the
    // first five ids; a failed request is unavailable with the failure's sentence. Never fails;
    // `done` is called once, never after the returned call is destroyed (nothing is returned when
    // it was called at once).
    static std::unique_ptr<HTTPCall> checkEndpoint(const OpenAICompatibleEndpoint& endpoint,
                                                   HTTPTransport& transport, APIKeyProvider apiKey,
                                                   std::function<void(EndpointCheck)> done);
    // The same with the endpoint's model already built (its configuration's model id is checked).
    static std::unique_ptr<HTTPCall> checkEndpoint(const OpenAICompatibleLanguageModel& model,
                                                   std::function<void(EndpointCheck)> done);
    // The sentence for a model id the server does not list.
    static std::string missingModelText(std::string_view modelID, const std::vector<std::string>& offered);
};

} // namespace vl
