/*
 * Implements the endpoint catalogue: the endpoint's JSON form in both directions, the privacy
 * names, the local-network test on a base URL, and the building and checking of chat-completions
 * models. options() classifies each endpoint by isLocalNetworkHost alone and never makes a
 * request. checkEndpoint builds a model from an endpoint, or takes one already built, asks it for
 * the server's model list and turns the answer or the failure into an EndpointCheck.
 */
#include "SynthAI/ModelCatalog.h"

#include <QString>
#include <QUrl>
#include <algorithm>
#include <charconv>

namespace vl {

JSONValue endpointJSON(const OpenAICompatibleEndpoint& endpoint) {
    // Every member but the account is always written; an absent account is left out rather than
    // written as null, and readEndpointJSON reads both as none.
    JSONValue::Object object{
        {"id", endpoint.id},           {"name", endpoint.name},       {"baseURL", endpoint.baseURL},
        {"modelID", endpoint.modelID}, {"timeout", endpoint.timeout},
    };
    if (endpoint.keychainAccount) object.emplace("keychainAccount", *endpoint.keychainAccount);
    return JSONValue(std::move(object));
}

OpenAICompatibleEndpoint readEndpointJSON(const JSONValue& value) {
    if (value.objectValue() == nullptr) throw JSONValueError("An endpoint must be a JSON object.");
    // Reads a required text member; a missing member and a non-text one throw different messages,
    // each naming the key.
    const auto text = [&](const char* key) -> std::string {
        const JSONValue* member = value.member(key);
        if (member == nullptr) throw JSONValueError(std::string("The endpoint has no \"") + key + "\".");
        if (member->stringValue() == nullptr)
            throw JSONValueError(std::string("The endpoint's \"") + key + "\" is not a text.");
        return *member->stringValue();
    };
    OpenAICompatibleEndpoint endpoint;
    endpoint.id = text("id");
    endpoint.name = text("name");
    endpoint.baseURL = text("baseURL");
    endpoint.modelID = text("modelID");
    // A null account is read as none, the same as an absent one; any other non-text value throws.
    if (const JSONValue* account = value.member("keychainAccount");
        account != nullptr && !account->isNull()) {
        if (account->stringValue() == nullptr)
            throw JSONValueError("The endpoint's \"keychainAccount\" is not a text.");
        endpoint.keychainAccount = *account->stringValue();
    }
    // The timeout has no fallback here: a missing or non-number timeout throws, even though the
    // struct's default is 120.
    const JSONValue* timeout = value.member("timeout");
    if (timeout == nullptr) throw JSONValueError("The endpoint has no \"timeout\".");
    if (!timeout->numberValue()) throw JSONValueError("The endpoint's \"timeout\" is not a number.");
    endpoint.timeout = *timeout->numberValue();
    return endpoint;
}

std::string_view privacyLabel(ModelPrivacy privacy) {
    return privacy == ModelPrivacy::localNetwork ? "Your computer / local network" : "Third-party cloud";
}

std::string_view privacyRawValue(ModelPrivacy privacy) {
    return privacy == ModelPrivacy::localNetwork ? "localNetwork" : "thirdPartyCloud";
}

std::optional<ModelPrivacy> privacyFromRawValue(std::string_view text) {
    if (text == "localNetwork") return ModelPrivacy::localNetwork;
    if (text == "thirdPartyCloud") return ModelPrivacy::thirdPartyCloud;
    return std::nullopt;
}

namespace {

// A label of an IPv4 address: an optional sign, then decimal digits only, within 64 bits.
std::optional<std::int64_t> ipv4LabelNumber(std::string_view label) {
    // std::from_chars refuses a leading '+', so one is taken off here; a '-' right after it is
    // refused, so "+-1" is no number while "-1" parses as -1. Digits past 64 bits give
    // result_out_of_range and no number.
    if (!label.empty() && label.front() == '+') {
        label.remove_prefix(1);
        if (!label.empty() && label.front() == '-') return std::nullopt;
    }
    if (label.empty()) return std::nullopt;
    std::int64_t number = 0;
    const auto [end, error] = std::from_chars(label.data(), label.data() + label.size(), number);
    // The whole label must be digits: "12a" stops at 'a' and is refused.
    if (error != std::errc() || end != label.data() + label.size()) return std::nullopt;
    return number;
}

} // namespace

bool isLocalNetworkHost(std::string_view baseURL) {
    const QUrl url(QString::fromUtf8(baseURL.data(), qsizetype(baseURL.size())));
    const std::string host = url.host(QUrl::FullyEncoded).toLower().toStdString();
    if (host.empty()) return false;
    if (host == "localhost" || host == "::1" || host.ends_with(".local")) return true;
    // A private IPv4 address: exactly four labels, every one a number.
    std::vector<std::int64_t> numbers;
    std::size_t start = 0;
    // Splits on dots; the last label runs to the end because find's npos is clamped to the size.
    // Empty labels, as from a trailing dot, are skipped, so "10.0.0.1." still gives four numbers.
    // Any label that is not a number ends the test with false, e.g. "10.x.0.1".
    while (start <= host.size()) {
        const std::size_t dot = std::min(host.find('.', start), host.size());
        const std::string_view label(host.data() + start, dot - start);
        if (!label.empty()) {
            const std::optional<std::int64_t> number = ipv4LabelNumber(label);
            if (!number) return false;
            numbers.push_back(*number);
        }
        start = dot + 1;
    }
    if (numbers.size() != 4) return false;
    return numbers[0] == 10 || numbers[0] == 127 ||
           (numbers[0] == 172 && numbers[1] >= 16 && numbers[1] <= 31) ||
           (numbers[0] == 192 && numbers[1] == 168);
}

std::vector<ModelOption> ModelCatalog::options() const {
    std::vector<ModelOption> options;
    options.reserve(endpoints.size());
    // Privacy comes from the base URL alone and every option is marked available; real
    // availability is only learned from checkEndpoint.
    for (const OpenAICompatibleEndpoint& endpoint : endpoints)
        options.push_back(
            {endpoint, endpoint.name,
             isLocalNetworkEndpoint(endpoint) ? ModelPrivacy::localNetwork : ModelPrivacy::thirdPartyCloud,
             ModelAvailability::available()});
    return options;
}

std::unique_ptr<OpenAICompatibleLanguageModel>
ModelCatalog::languageModel(const OpenAICompatibleEndpoint& endpoint, HTTPTransport& transport,
                            APIKeyProvider apiKey) {
    OpenAICompatibleConfiguration configuration;
    configuration.baseURL = endpoint.baseURL;
    configuration.modelID = endpoint.modelID;
    configuration.timeout = endpoint.timeout;
    configuration.supportsGuidedGeneration = true;
    configuration.supportsReasoning = false;
    configuration.requestsStreamUsage = true;
    // Without an account the provider is dropped, so authorize adds no Authorization header even
    // when a provider was passed.
    if (!endpoint.keychainAccount) apiKey = {};
    return std::make_unique<OpenAICompatibleLanguageModel>(std::move(configuration), transport,
                                                           std::move(apiKey));
}

std::string ModelCatalog::missingModelText(std::string_view modelID,
                                           const std::vector<std::string>& offered) {
    std::string text = "The server doesn't offer “" + std::string(modelID) + "”. It has: ";
    // At most the first five ids, joined by ", ": with {"a", "b"} and id "x" the text ends "It
    // has: a, b."
    for (std::size_t i = 0; i < offered.size() && i < 5; ++i) {
        if (i > 0) text += ", ";
        text += offered[i];
    }
    return text + ".";
}

std::unique_ptr<HTTPCall> ModelCatalog::checkEndpoint(const OpenAICompatibleEndpoint& endpoint,
                                                      HTTPTransport& transport, APIKeyProvider apiKey,
                                                      std::function<void(EndpointCheck)> done) {
    // The built model lives only for this statement; the other overload's callback captures its
    // own copy of the model id, and fetchModelIDs' callback copies the base URL, timeout and key.
    return checkEndpoint(*languageModel(endpoint, transport, std::move(apiKey)), std::move(done));
}

std::unique_ptr<HTTPCall> ModelCatalog::checkEndpoint(const OpenAICompatibleLanguageModel& model,
                                                      std::function<void(EndpointCheck)> done) {
    return model.fetchModelIDs([done = std::move(done), modelID = model.configuration().modelID](
                                   OpenAICompatibleLanguageModel::ModelIDsResult result) {
        // A failed request gives an unavailable check with no model ids.
        if (const auto* error = std::get_if<ProviderError>(&result)) {
            done({ModelAvailability::unavailable(providerErrorText(*error)), {}});
            return;
        }
        auto ids = std::get<std::vector<std::string>>(std::move(result));
        // An empty list counts as offering the model; otherwise the id must match one entry
        // exactly, letter case included.
        const bool offered = ids.empty() || std::find(ids.begin(), ids.end(), modelID) != ids.end();
        EndpointCheck check{offered ? ModelAvailability::available()
                                    : ModelAvailability::unavailable(missingModelText(modelID, ids)),
                            std::move(ids)};
        done(std::move(check));
    });
}

} // namespace vl
