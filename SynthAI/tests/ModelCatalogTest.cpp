// The model catalogue: which hosts are this computer or network, the options it lists (without a
// request), the endpoint's JSON form, the model built for an endpoint, and the check of a server's
// model list against the stand-in server on 127.0.0.1.
#include "SynthAI/ModelCatalog.h"

#include "testsupport/StandInChatServer.h"
#include "testsupport/WaitFor.h"

#include <gtest/gtest.h>

namespace vl {
namespace {

using vltest::StandInChatServer;

// isLocalNetworkHost takes a whole URL. The host matches without regard to case, as LOCALHOST
// shows. Loopback, .local names and the 10, 172.16 to 172.31 and 192.168 ranges count as local.
// Neighbours just outside those ranges, link-local IPv6, five-part numbers, names with numeric
// labels, and URLs with no host do not.
TEST(ModelCatalog, LocalHostsAreThisComputerOrTheLocalNetwork) {
    const struct {
        const char* url;
        bool local;
    } cases[] = {
        {"http://LOCALHOST:1234/v1", true},
        {"http://[::1]:8080/v1", true},
        {"http://studio.local/v1", true},
        {"http://10.0.0.7/v1", true},
        {"http://127.0.0.1:1234/v1", true},
        {"http://172.16.0.1/v1", true},
        {"http://172.31.255.255/v1", true},
        {"https://192.168.1.20/v1", true},
        {"http://172.15.0.1/v1", false},
        {"http://172.32.0.1/v1", false},
        {"http://192.169.0.1/v1", false},
        {"http://local/v1", false},
        {"http://[fe80::1]/v1", false},
        {"https://203.0.113.5/v1", false},
        {"http://10.0.0.1.5/v1", false},
        // Names whose numeric labels alone would read as a private address are names, not addresses.
        {"http://10.x.example.0.0.1/v1", false},
        {"http://10.0.0.1.example/v1", false},
        {"http://192.168.models/v1", false},
        {"https://api.openai.com/v1", false},
        {"file:///v1", false},
        {"/v1", false},
        {"", false},
    };
    // Printing the URL names the failing case.
    for (const auto& c : cases) EXPECT_EQ(isLocalNetworkHost(c.url), c.local) << c.url;
}

// Fields in order: id, name, base URL, model ID, no keychain account, and a timeout of 120. The
// default URL is loopback, so the endpoint counts as local.
OpenAICompatibleEndpoint sampleEndpoint(std::string baseURL = "http://127.0.0.1:1234/v1",
                                        std::string modelID = "m") {
    return {"5D3C9C1E-7A0B-4E0F-9B8D-2F51A6E3C001",
            "127.0.0.1",
            std::move(baseURL),
            std::move(modelID),
            std::nullopt,
            120};
}

TEST(ModelCatalog, ListsEachEndpointAvailableWithWhereItsPromptsGo) {
    // An empty catalogue lists no options.
    EXPECT_TRUE(ModelCatalog{}.options().empty());
    OpenAICompatibleEndpoint hosted = sampleEndpoint("https://api.example.com/v1");
    hosted.name = "api.example.com";
    // Options keep the endpoints' order. Privacy follows the host: the loopback endpoint is
    // localNetwork and the hosted one is thirdPartyCloud, with isRemote matching. Both are
    // available without any request being made.
    const auto options = ModelCatalog{{sampleEndpoint(), hosted}}.options();
    ASSERT_EQ(options.size(), 2u);
    EXPECT_EQ(options[0].name, "127.0.0.1");
    EXPECT_EQ(options[0].privacy, ModelPrivacy::localNetwork);
    EXPECT_FALSE(options[0].isRemote());
    EXPECT_EQ(options[1].endpoint, hosted);
    EXPECT_EQ(options[1].privacy, ModelPrivacy::thirdPartyCloud);
    EXPECT_TRUE(options[1].isRemote());
    EXPECT_TRUE(options[1].availability.isAvailable());
    EXPECT_EQ(privacyLabel(ModelPrivacy::localNetwork), "Your computer / local network");
    EXPECT_EQ(privacyLabel(ModelPrivacy::thirdPartyCloud), "Third-party cloud");
    // Raw values round-trip, and reading is case-sensitive, so "LocalNetwork" and unknown values
    // give nullopt.
    for (const auto privacy : {ModelPrivacy::localNetwork, ModelPrivacy::thirdPartyCloud})
        EXPECT_EQ(privacyFromRawValue(privacyRawValue(privacy)), privacy);
    EXPECT_EQ(privacyFromRawValue("LocalNetwork"), std::nullopt);
    EXPECT_EQ(privacyFromRawValue("onDevice"), std::nullopt);
}

TEST(ModelCatalog, EndpointJSONLeavesOutAMissingAccountAndNamesWhatIsMissing) {
    OpenAICompatibleEndpoint endpoint = sampleEndpoint();
    EXPECT_EQ(
        endpointJSON(endpoint).encodedData(),
        R"({"baseURL":"http://127.0.0.1:1234/v1","id":"5D3C9C1E-7A0B-4E0F-9B8D-2F51A6E3C001","modelID":"m","name":"127.0.0.1","timeout":120})");
    EXPECT_EQ(readEndpointJSON(endpointJSON(endpoint)), endpoint);
    endpoint.keychainAccount = "endpoint.default";
    // readEndpointJSON reverses endpointJSON both with and without an account.
    EXPECT_EQ(readEndpointJSON(endpointJSON(endpoint)), endpoint);

    const struct {
        const char* json;
        // A null keychainAccount reads the same as a missing one. Each error names the missing
        // member or the one of the wrong type.
        const char* error; // empty: reads, with no account
    } cases[] = {
        {R"({"id":"i","name":"n","baseURL":"b","modelID":"m","timeout":5,"keychainAccount":null})", ""},
        {R"({"id":"i","name":"n","baseURL":"b","modelID":"m","timeout":5})", ""},
        {R"({"id":"i","name":"n","baseURL":"b","timeout":5})", "The endpoint has no \"modelID\"."},
        {R"({"id":"i","name":"n","baseURL":"b","modelID":"m"})", "The endpoint has no \"timeout\"."},
        {R"({"id":1,"name":"n","baseURL":"b","modelID":"m","timeout":5})",
         "The endpoint's \"id\" is not a text."},
        {R"({"id":"i","name":"n","baseURL":"b","modelID":"m","timeout":"5"})",
         "The endpoint's \"timeout\" is not a number."},
        {R"({"id":"i","name":"n","baseURL":"b","modelID":"m","timeout":5,"keychainAccount":3})",
         "The endpoint's \"keychainAccount\" is not a text."},
        {"[]", "An endpoint must be a JSON object."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.json);
        // An empty error text marks a case that must read successfully.
        if (*c.error == '\0') {
            EXPECT_EQ(readEndpointJSON(decodeJSONValue(c.json)).keychainAccount, std::nullopt);
            continue;
        }
        try {
            readEndpointJSON(decodeJSONValue(c.json));
            ADD_FAILURE();
        } catch (const JSONValueError& error) {
            EXPECT_STREQ(error.what(), c.error);
        }
    }
}

TEST(ModelCatalog, TheEndpointsModelAsksForStreamUsageAndSendsTheKeyOnlyWithAnAccount) {
    auto transport = makeQtHTTPTransport();
    OpenAICompatibleEndpoint endpoint = sampleEndpoint("http://127.0.0.1:9/v1", "qwen");
    endpoint.timeout = 30;
    // languageModel copies the base URL, model ID and timeout. It turns on guided generation and
    // stream usage and turns off reasoning.
    const auto model = ModelCatalog::languageModel(endpoint, *transport);
    EXPECT_EQ(model->configuration().baseURL, "http://127.0.0.1:9/v1");
    EXPECT_EQ(model->configuration().modelID, "qwen");
    EXPECT_EQ(model->configuration().timeout, 30);
    EXPECT_TRUE(model->configuration().supportsGuidedGeneration);
    EXPECT_FALSE(model->configuration().supportsReasoning);
    EXPECT_TRUE(model->configuration().requestsStreamUsage);

    // Against the stand-in server: the bearer header only when the endpoint names an account.
    for (const bool account : {false, true}) {
        StandInChatServer server;
        server.script({StandInChatServer::plainReply(200, R"({"data":[{"id":"m"}]})")});
        OpenAICompatibleEndpoint keyed = sampleEndpoint(server.baseURL());
        if (account) keyed.keychainAccount = "endpoint.default";
        std::optional<EndpointCheck> check;
        // checkEndpoint takes a key supplier and a callback that receives the result. The returned
        // call is held in scope while the test waits for the callback.
        auto call = ModelCatalog::checkEndpoint(
            keyed, *transport, [] { return std::optional<std::string>("sk-test"); },
            [&](EndpointCheck got) { check = std::move(got); });
        ASSERT_TRUE(vltest::waitFor([&] { return check.has_value(); }, std::chrono::seconds(5)));
        ASSERT_EQ(server.requests().size(), 1u);
        // The bearer header appears only when the endpoint names a keychain account.
        EXPECT_EQ(server.requests()[0].head.find("Bearer sk-test") != std::string::npos, account)
            << server.requests()[0].head;
        // rfind at position 0 is a prefix test: the check is a GET on the base URL's path plus
        // /models.
        EXPECT_EQ(server.requests()[0].head.rfind("GET /v1/models ", 0), 0u) << server.requests()[0].head;
    }
}

TEST(ModelCatalog, CheckingAServerComparesItsModelListWithTheModelID) {
    auto transport = makeQtHTTPTransport();
    const std::string seven =
        R"({"data":[{"id":"a"},{"id":"b"},{"id":"c"},{"id":"d"},{"id":"e"},{"id":"f"},{"id":"g"}]})";
    // At most the first five IDs are named in the reason. Matching is case-sensitive. An empty
    // list counts as available, and an error reply gives a reason with the status and the server's
    // message and lists no IDs.
    const struct {
        const char* name;
        StandInChatServer::Reply reply;
        std::string modelID;
        std::optional<std::string> reason;
        std::vector<std::string> ids;
    } cases[] = {
        {"seven others: only the first five named",
         StandInChatServer::plainReply(200, seven),
         "m",
         "The server doesn't offer “m”. It has: a, b, c, d, e.",
         {"a", "b", "c", "d", "e", "f", "g"}},
        {"two others",
         StandInChatServer::plainReply(200, R"({"data":[{"id":"x"},{"id":"y"}]})"),
         "m",
         "The server doesn't offer “m”. It has: x, y.",
         {"x", "y"}},
        {"listed",
         StandInChatServer::plainReply(200, seven),
         "g",
         std::nullopt,
         {"a", "b", "c", "d", "e", "f", "g"}},
        {"listed in another letter case is not listed",
         StandInChatServer::plainReply(200, R"({"data":[{"id":"M"}]})"),
         "m",
         "The server doesn't offer “m”. It has: M.",
         {"M"}},
        {"no models at all counts as offering it",
         StandInChatServer::plainReply(200, R"({"data":[]})"),
         "m",
         std::nullopt,
         {}},
        {"an error reply",
         StandInChatServer::plainReply(401, R"({"error":{"message":"Invalid API key"}})"),
         "m",
         "The server rejected the API key (HTTP 401): Invalid API key",
         {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        StandInChatServer server;
        server.script({c.reply});
        std::optional<EndpointCheck> check;
        auto call = ModelCatalog::checkEndpoint(sampleEndpoint(server.baseURL(), c.modelID), *transport, {},
                                                [&](EndpointCheck got) { check = std::move(got); });
        ASSERT_TRUE(vltest::waitFor([&] { return check.has_value(); }, std::chrono::seconds(5)));
        EXPECT_EQ(check->availability.unavailableReason, c.reason);
        EXPECT_EQ(check->modelIDs, c.ids);
    }

    // Nothing listens: the request's failure, as the provider words it.
    quint16 closedPort = 0;
    {
        // The server's port is taken and the server destroyed, so nothing listens there.
        StandInChatServer gone;
        closedPort = gone.port();
    }
    std::optional<EndpointCheck> check;
    auto call =
        ModelCatalog::checkEndpoint(sampleEndpoint("http://127.0.0.1:" + std::to_string(closedPort) + "/v1"),
                                    *transport, {}, [&](EndpointCheck got) { check = std::move(got); });
    ASSERT_TRUE(vltest::waitFor([&] { return check.has_value(); }, std::chrono::seconds(5)));
    ASSERT_TRUE(check->availability.unavailableReason.has_value());
    // The reason must mention the host it failed to reach.
    EXPECT_NE(check->availability.unavailableReason->find("127.0.0.1"), std::string::npos)
        << *check->availability.unavailableReason;
}

} // namespace
} // namespace vl
