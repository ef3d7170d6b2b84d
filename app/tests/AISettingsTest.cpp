// The assistant's model settings without a window: what is read from the settings and the secret
// store, the endpoint each address gives, the problem sentences in their order and the readiness that
// follows them, the API key through the store (off the main thread), agreement to a server, and the
// server's model list from the stand-in server on 127.0.0.1.
#include "app/assistant/AISettings.h"

#include "SynthAI/HTTPTransport.h"
#include "SynthAI/OpenAICompatibleLanguageModel.h"
#include "platform/foundation/MemorySettings.h"
#include "platform/foundation/SettingsKeys.h"
#include "platform/secrets/SecretStore.h"
#include "testsupport/StandInChatServer.h"
#include "testsupport/WaitFor.h"

#include <QSignalSpy>
#include <gtest/gtest.h>

namespace {

using vl::AISettings;
namespace Key = vl::SettingsKey;

// A store whose every call fails, as a locked or broken keyring does.
class FailingSecretStore final : public vl::SecretStore {
public:
    // Each of the three store calls throws a KeyringError built from the operation and the reason.
    // The failing-store test expects that pair back as "Keyring read failed: locked" or "Keyring
    // write failed: locked".
    std::optional<std::string> readSecret(const std::string&) override {
        throw vl::KeyringError("read", "locked");
    }
    void writeSecret(const std::string&, const std::string&) override {
        throw vl::KeyringError("write", "locked");
    }
    void deleteSecret(const std::string&) override { throw vl::KeyringError("delete", "locked"); }
    // The location is reported as the keyring even though nothing can ever be stored there.
    vl::SecretLocation location() override { return vl::SecretLocation::keyring; }
};

// Owns the settings, the secret store and the HTTP transport that each AISettings from make()
// borrows. The transport goes in as a raw pointer, so the fixture has to outlive every AISettings
// it makes.
struct AISettingsFixture {
    // A store passed in takes precedence. Otherwise an in-memory store is seeded from the
    // account-to-secret map, for example {"endpoint.default", "sk-1"}.
    explicit AISettingsFixture(std::map<std::string, std::string> secrets = {},
                               std::shared_ptr<vl::SecretStore> store = nullptr)
        : secrets(store ? std::move(store) : std::make_shared<vl::InMemorySecretStore>(std::move(secrets))) {}

    // Settings made over what is stored, once their first key read is done.
    std::unique_ptr<AISettings> make() {
        // Constructing AISettings starts the first key read away from the main thread. Waiting
        // until keyBusy clears means each test sees the stored key's state rather than racing it.
        // The check is EXPECT rather than ASSERT because this function returns a value.
        auto made = std::make_unique<AISettings>(settings, secrets, transport.get());
        EXPECT_TRUE(vltest::waitFor([&] { return !made->keyBusy(); }));
        return made;
    }

    // Starts empty, so every setting reads its default until a test sets it.
    vl::MemorySettings settings;
    std::shared_ptr<vl::SecretStore> secrets;
    // A real Qt transport, which the model-list tests use to reach the scripted server on
    // 127.0.0.1.
    std::unique_ptr<vl::HTTPTransport> transport = vl::makeQtHTTPTransport();
};

TEST(AISettings, WithNothingStoredItAsksForTheModelIdOfTheServerOnThisComputer) {
    AISettingsFixture fixture;
    const auto ai = fixture.make();
    EXPECT_EQ(ai->kind(), AISettings::Kind::endpoint);
    // The default address is valid, so the only problem reported is the missing model id.
    EXPECT_EQ(ai->endpointURL(), "http://localhost:1234/v1");
    EXPECT_EQ(ai->endpointModel(), "");
    EXPECT_FALSE(ai->hasAPIKey());
    EXPECT_EQ(ai->problem(), "Enter the server's model id in Settings.");
    EXPECT_EQ(ai->readiness().unavailableReason, "Enter the server's model id in Settings.");
    EXPECT_EQ(ai->privacy(), vl::ModelPrivacy::localNetwork);
    // Reading the defaults must not write them back into the settings.
    EXPECT_FALSE(fixture.settings.contains(Key::aiEndpointURL)) << "reading writes nothing";
}

// Every stored text reads as the endpoint kind, including other kinds, other casings and unknown
// words. The stored text stays untouched until setKind writes "endpoint" over it.
TEST(AISettings, EveryStoredKindReadsAsTheServerAndSettingItWritesItsText) {
    for (const char* stored : {"onDevice", "privateCloudCompute", "Endpoint", "endpoint", "nonsense"}) {
        AISettingsFixture fixture;
        fixture.settings.set(Key::aiModelKind, stored);
        const auto ai = fixture.make();
        EXPECT_EQ(ai->kind(), AISettings::Kind::endpoint) << stored;
        EXPECT_EQ(fixture.settings.string(Key::aiModelKind), stored) << "kept until the kind is set";
        ai->setKind(AISettings::Kind::endpoint);
        EXPECT_EQ(fixture.settings.string(Key::aiModelKind), "endpoint");
    }
}

TEST(AISettings, EachAddressGivesItsEndpointOrTheProblem) {
    const struct {
        const char* address;
        std::optional<std::string> name; // none: no endpoint
        std::string baseURL;
        // Empty whenever the address gives no endpoint, because privacy comes from the endpoint's
        // host.
        std::optional<vl::ModelPrivacy> privacy;
    } cases[] = {
        {"http://localhost:1234/v1", "localhost", "http://localhost:1234/v1", vl::ModelPrivacy::localNetwork},
        {"  \thttp://127.0.0.1:8080/v1\n", "127.0.0.1", "http://127.0.0.1:8080/v1",
         vl::ModelPrivacy::localNetwork},
        {"HTTP://Studio.local:1234/api/", "studio.local", "HTTP://Studio.local:1234/api/",
         vl::ModelPrivacy::localNetwork},
        {"https://api.example.com/v1", "api.example.com", "https://api.example.com/v1",
         vl::ModelPrivacy::thirdPartyCloud},
        {"https://10.x.example.0.0.1/v1", "10.x.example.0.0.1", "https://10.x.example.0.0.1/v1",
         vl::ModelPrivacy::thirdPartyCloud},
        {"localhost:1234/v1", std::nullopt, "", std::nullopt},
        {"ftp://example.com/v1", std::nullopt, "", std::nullopt},
        {"http:///v1", std::nullopt, "", std::nullopt},
        {"http://", std::nullopt, "", std::nullopt},
        {"http://exa mple.com/v1", std::nullopt, "", std::nullopt},
        {"", std::nullopt, "", std::nullopt},
        {"   ", std::nullopt, "", std::nullopt},
    };
    // One AISettings serves every case, so each setEndpointURL replaces the address left by the
    // case before it.
    AISettingsFixture fixture;
    const auto ai = fixture.make();
    // Surrounding blanks are trimmed: "  qwen2.5-7b \n" reaches the endpoint as "qwen2.5-7b".
    ai->setEndpointModel("  qwen2.5-7b \n");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.address);
        ai->setEndpointURL(c.address);
        const auto endpoint = ai->endpoint();
        // ASSERT ends the case here so that a missing endpoint is never dereferenced below.
        ASSERT_EQ(endpoint.has_value(), c.name.has_value());
        EXPECT_EQ(ai->privacy(), c.privacy);
        if (!endpoint) {
            // Every invalid address gives this same sentence. With a model id already set, the
            // address is the only problem left.
            EXPECT_EQ(ai->problem(), "Enter a valid server address (http://…) in Settings.");
            EXPECT_FALSE(ai->readiness().isReady());
            EXPECT_EQ(ai->selectedOption(), std::nullopt);
            continue;
        }
        EXPECT_EQ(endpoint->name, *c.name);
        EXPECT_EQ(endpoint->baseURL, c.baseURL);
        // The endpoint id is the same fixed value whatever the address.
        EXPECT_EQ(endpoint->id, "5D3C9C1E-7A0B-4E0F-9B8D-2F51A6E3C001");
        EXPECT_EQ(endpoint->modelID, "qwen2.5-7b");
        // The store holds no key, so the endpoint names no key account.
        EXPECT_EQ(endpoint->keychainAccount, std::nullopt);
        EXPECT_EQ(endpoint->timeout, 120);
        EXPECT_EQ(ai->problem(), std::nullopt);
        EXPECT_TRUE(ai->readiness().isReady());
        ASSERT_TRUE(ai->selectedOption().has_value());
        EXPECT_EQ(ai->selectedOption()->privacy, *c.privacy);
        // storeNow writes pending text at once instead of after the typing pause. The address is
        // stored exactly as typed, so the case with a tab and newline keeps them.
        ai->storeNow();
        EXPECT_EQ(fixture.settings.string(Key::aiEndpointURL), c.address) << "stored as typed";
    }
    ai->setEndpointURL("http://localhost:1234/v1");
    // A valid address with a blank model id falls back to the model-id problem.
    ai->setEndpointModel(" \t\n ");
    EXPECT_EQ(ai->problem(), "Enter the server's model id in Settings.") << "blanks are no model id";
}

TEST(AISettings, AKeyOnlyTravelsEncryptedBeyondThisComputerAndNetwork) {
    const struct {
        const char* address;
        bool key;
        std::optional<QString> problem;
    } cases[] = {
        {"http://api.example.com/v1", true, QString(vl::AIText::unencryptedKey)},
        {"HTTP://203.0.113.5:8000/v1", true, QString(vl::AIText::unencryptedKey)},
        {"https://api.example.com/v1", true, std::nullopt},
        {"http://192.168.1.20:1234/v1", true, std::nullopt},
        {"http://studio.local/v1", true, std::nullopt},
        {"http://api.example.com/v1", false, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.address);
        // The key is seeded under the account "endpoint.default", which AISettings reads for the
        // endpoint.
        AISettingsFixture fixture(c.key ? std::map<std::string, std::string>{{"endpoint.default", "sk-1"}}
                                        : std::map<std::string, std::string>{});
        fixture.settings.set(Key::aiEndpointURL, c.address);
        fixture.settings.set(Key::aiEndpointModel, "m");
        const auto ai = fixture.make();
        EXPECT_EQ(ai->hasAPIKey(), c.key);
        // Every address here is valid and the model id is "m", so endpoint() always has a value to
        // dereference.
        EXPECT_EQ(ai->endpoint()->keychainAccount,
                  c.key ? std::optional<std::string>("endpoint.default") : std::nullopt);
        EXPECT_EQ(ai->problem(), c.problem);
        // The reason matches the problem straight after make(). So readiness was recomputed once
        // the first key read finished, not only when the object was constructed.
        EXPECT_EQ(ai->readiness().unavailableReason, c.problem)
            << "the readiness follows the key's first read";
    }
}

TEST(AISettings, TypingIsStoredOnceItPausesAndWhenTheSettingsGo) {
    AISettingsFixture fixture;
    auto ai = fixture.make();
    // Counts every write to the settings made while typing and after the pause.
    QSignalSpy stored(&fixture.settings, &vl::Settings::changed);
    // Each keystroke replaces the address, and only the last text should ever reach the settings.
    for (const char* typed : {"h", "ht", "http://studio.local/v1"}) ai->setEndpointURL(typed);
    ai->setEndpointModel("q");
    EXPECT_EQ(ai->endpoint()->name, "studio.local") << "read back at once";
    EXPECT_TRUE(ai->readiness().isReady()) << "and the readiness with it";
    EXPECT_EQ(stored.count(), 0) << "nothing written while typing";
    // Waits up to two seconds for the pause timer to write what was typed.
    ASSERT_TRUE(vltest::waitFor([&] { return !ai->hasUnstoredText(); }, std::chrono::seconds(2)));
    // Two writes in all: one per field, not one per keystroke.
    EXPECT_EQ(stored.count(), 2) << "the address and the model, once each";
    EXPECT_EQ(fixture.settings.string(Key::aiEndpointURL), "http://studio.local/v1");
    EXPECT_EQ(fixture.settings.string(Key::aiEndpointModel), "q");
    ai->setEndpointModel("qwen");
    // Destroying the settings object writes the model id that was still pending.
    ai.reset();
    EXPECT_EQ(fixture.settings.string(Key::aiEndpointModel), "qwen") << "written when the settings go";
    // A fresh AISettings over the same settings reads the written value back.
    EXPECT_EQ(fixture.make()->endpointModel(), "qwen");
}

TEST(AISettings, ReadinessTellsOnlyWhenItChanges) {
    AISettingsFixture fixture;
    const auto ai = fixture.make();
    QSignalSpy readiness(ai.get(), &AISettings::readinessChanged);
    QSignalSpy address(ai.get(), &AISettings::endpointURLChanged);
    ai->setEndpointURL(ai->endpointURL());
    EXPECT_EQ(address.count(), 0) << "an equal address tells nothing";
    ai->storeNow();
    EXPECT_EQ(fixture.settings.string(Key::aiEndpointURL), "http://localhost:1234/v1") << "but is stored";
    // "/v" is still a valid address and the model id is still missing, so the sentence is
    // unchanged and no readiness signal is sent.
    ai->setEndpointURL("http://localhost:1234/v");
    EXPECT_EQ(readiness.count(), 0) << "the same problem, another address";
    // With a model id added the settings become ready, which is the first change.
    ai->setEndpointModel("m");
    EXPECT_EQ(readiness.count(), 1);
    EXPECT_TRUE(ai->readiness().isReady());
    ai->setEndpointURL("nonsense");
    EXPECT_EQ(readiness.count(), 2);
    // Recomputing with nothing changed emits nothing.
    ai->refreshReadiness();
    EXPECT_EQ(readiness.count(), 2);
    // With both the address and the model id wrong, the address sentence wins, so readiness is
    // unchanged.
    ai->setEndpointModel("");
    EXPECT_EQ(readiness.count(), 2) << "a model id missing too: the address is still the problem";
    // The address is now fixed but the model id is missing. One problem sentence giving way to
    // another counts as a change.
    ai->setEndpointURL("http://localhost:1234/v1");
    EXPECT_EQ(readiness.count(), 3) << "from one problem to another is a change";
    EXPECT_EQ(ai->readiness().unavailableReason, "Enter the server's model id in Settings.");
}

TEST(AISettings, TheKeyGoesThroughTheStoreAndSaysWhereItLies) {
    auto store = std::make_shared<vl::InMemorySecretStore>();
    AISettingsFixture fixture({}, store);
    fixture.settings.set(Key::aiEndpointURL, "http://api.example.com/v1");
    fixture.settings.set(Key::aiEndpointModel, "m");
    const auto ai = fixture.make();
    QSignalSpy changed(ai.get(), &AISettings::keyChanged);
    // With no key stored, the status text is empty.
    EXPECT_EQ(ai->keyStatusText(), "");
    // Saving is asynchronous: keyBusy is true as soon as the call returns. The key is trimmed to
    // "sk-new" before it is stored.
    ai->saveAPIKey("  sk-new \n");
    EXPECT_TRUE(ai->keyBusy());
    ASSERT_TRUE(vltest::waitFor([&] { return !ai->keyBusy(); }));
    EXPECT_EQ(store->readSecret("endpoint.default"), "sk-new");
    EXPECT_TRUE(ai->hasAPIKey());
    EXPECT_EQ(changed.count(), 1);
    // A key together with plain http to a public host raises the unencrypted-key problem as soon
    // as the save finishes.
    EXPECT_EQ(ai->problem(), vl::AIText::unencryptedKey) << "the new key is checked against the address";
    // A blank key starts no store work, so keyBusy stays false.
    ai->saveAPIKey("   ");
    EXPECT_FALSE(ai->keyBusy()) << "a blank key is no key";
    // Removing the key deletes the account. Without a key, the http address is no longer a
    // problem, so the settings are ready again.
    ai->removeAPIKey();
    ASSERT_TRUE(vltest::waitFor([&] { return !ai->keyBusy(); }));
    EXPECT_EQ(store->readSecret("endpoint.default"), std::nullopt);
    EXPECT_FALSE(ai->hasAPIKey());
    EXPECT_TRUE(ai->readiness().isReady());
    EXPECT_EQ(ai->keyError(), "");

    // Where the secret lies, as the section says it.
    const struct {
        vl::SecretLocation location;
        const char* text;
    } places[] = {{vl::SecretLocation::keyring, "Stored in the keyring"},
                  {vl::SecretLocation::file, "Stored in a private file"}};
    for (const auto& place : places) {
        // Delegates every call to an in-memory store and changes only the location it reports.
        class PlacedStore final : public vl::SecretStore {
        public:
            explicit PlacedStore(vl::SecretLocation at) : at_(at) {}
            std::optional<std::string> readSecret(const std::string& a) override {
                return memory_.readSecret(a);
            }
            // The arguments are the secret and then the account, the same order the model test
            // uses when it writes "sk-changed".
            void writeSecret(const std::string& s, const std::string& a) override {
                memory_.writeSecret(s, a);
            }
            void deleteSecret(const std::string& a) override { memory_.deleteSecret(a); }
            vl::SecretLocation location() override { return at_; }

        private:
            vl::SecretLocation at_;
            vl::InMemorySecretStore memory_;
        };
        // No address is set here, so saving the key runs against the default local address.
        AISettingsFixture placed({}, std::make_shared<PlacedStore>(place.location));
        const auto settings = placed.make();
        settings->saveAPIKey("sk");
        ASSERT_TRUE(vltest::waitFor([&] { return !settings->keyBusy(); }));
        // The status text follows only the location the store reports.
        EXPECT_EQ(settings->keyStatusText(), place.text);
    }
}

TEST(AISettings, AFailingStoreLeavesNoKeyAndSaysWhy) {
    AISettingsFixture fixture({}, std::make_shared<FailingSecretStore>());
    const auto ai = fixture.make();
    // A read that throws leaves the key state as none rather than unknown.
    EXPECT_EQ(ai->keyState(), AISettings::KeyState::none) << "a key that cannot be read counts as none";
    EXPECT_EQ(ai->keyError(), "Keyring read failed: locked");
    ai->saveAPIKey("sk");
    ASSERT_TRUE(vltest::waitFor([&] { return !ai->keyBusy(); }));
    EXPECT_FALSE(ai->hasAPIKey());
    // The write failure's text replaces the read failure's.
    EXPECT_EQ(ai->keyError(), "Keyring write failed: locked");
    // With no key held, the endpoint names no key account.
    EXPECT_EQ(ai->endpoint()->keychainAccount, std::nullopt);
}

TEST(AISettings, TheServersModelCarriesTheKeyReadBeforehand) {
    vltest::StandInChatServer server;
    server.script({vltest::StandInChatServer::plainReply(200, R"({"data":[{"id":"m"}]})")});
    // languageModel answers through a callback. This waits for the call and returns whatever it
    // was handed, which may be null.
    const auto fetch = [&](AISettings& ai) {
        std::unique_ptr<vl::OpenAICompatibleLanguageModel> model;
        bool called = false;
        ai.languageModel([&](std::unique_ptr<vl::OpenAICompatibleLanguageModel> made) {
            model = std::move(made);
            called = true;
        });
        EXPECT_TRUE(vltest::waitFor([&] { return called; }));
        return model;
    };
    // Lists the server's models through the given model and returns the provider error's text, or
    // "listed" on success.
    const auto modelList = [&](vl::OpenAICompatibleLanguageModel& model) {
        std::optional<vl::OpenAICompatibleLanguageModel::ModelIDsResult> result;
        auto call = model.fetchModelIDs(
            [&](vl::OpenAICompatibleLanguageModel::ModelIDsResult got) { result = std::move(got); });
        EXPECT_TRUE(vltest::waitFor([&] { return result.has_value(); }));
        return std::holds_alternative<vl::ProviderError>(*result)
                   ? vl::providerErrorText(std::get<vl::ProviderError>(*result))
                   : std::string("listed");
    };
    {
        AISettingsFixture fixture(std::map<std::string, std::string>{{"endpoint.default", "sk-read"}});
        fixture.settings.set(Key::aiEndpointURL, QString::fromStdString(server.baseURL()));
        fixture.settings.set(Key::aiEndpointModel, "m");
        const auto ai = fixture.make();
        const auto model = fetch(*ai);
        ASSERT_NE(model, nullptr);
        EXPECT_EQ(model->configuration().modelID, "m");
        EXPECT_EQ(modelList(*model), "listed");
        // The store changes only after the model was made.
        fixture.secrets->writeSecret("sk-changed", "endpoint.default");
        EXPECT_EQ(modelList(*model), "listed");
        // The second request still carries "sk-read", so the model keeps the key read when it was
        // made and does not read the store again.
        ASSERT_EQ(server.requests().size(), 2u);
        EXPECT_NE(server.requests()[1].head.find("Bearer sk-read"), std::string::npos)
            << "the key read beforehand";
        // An invalid address makes languageModel hand back null.
        ai->setEndpointURL("not an address");
        EXPECT_EQ(fetch(*ai), nullptr);
    }
    // A store that fails after the first read: the model's own key-unavailable error.
    class FailingAfterFirstRead final : public vl::SecretStore {
    public:
        // The first read, made while make() waits, returns "sk". Every read after it throws.
        std::optional<std::string> readSecret(const std::string&) override {
            if (reads_++ > 0) throw vl::KeyringError("read", "locked");
            return "sk";
        }
        void writeSecret(const std::string&, const std::string&) override {}
        void deleteSecret(const std::string&) override {}
        vl::SecretLocation location() override { return vl::SecretLocation::keyring; }

    private:
        int reads_ = 0;
    };
    AISettingsFixture fixture({}, std::make_shared<FailingAfterFirstRead>());
    fixture.settings.set(Key::aiEndpointURL, QString::fromStdString(server.baseURL()));
    fixture.settings.set(Key::aiEndpointModel, "m");
    const auto ai = fixture.make();
    ASSERT_TRUE(ai->hasAPIKey());
    const auto model = fetch(*ai);
    // Making the model reads the key again, and that read fails. The model still exists, but its
    // request reports the key as unavailable.
    EXPECT_EQ(modelList(*model), "The API key could not be loaded (KeyringError).");
    // Checking the endpoint goes through the same key read and reports the same sentence.
    ai->checkEndpoint();
    ASSERT_TRUE(vltest::waitFor([&] { return !ai->isChecking(); }));
    EXPECT_EQ(ai->checkText(), "The API key could not be loaded (KeyringError).");
    // The two requests are from the first block. Neither failing call reached the server.
    EXPECT_EQ(server.requests().size(), 2u) << "nothing is sent without the key";
}

TEST(AISettings, AgreementIsToTheExactAddress) {
    AISettingsFixture fixture;
    fixture.settings.set(Key::aiEndpointURL, "http://localhost:1234/v1");
    fixture.settings.set(Key::aiEndpointModel, "m");
    const auto ai = fixture.make();
    const struct {
        QVariant stored;
        bool awaiting;
    } cases[] = {
        {QVariant(), true},
        {QStringList{"http://localhost:1234/v1/"}, true},
        {QStringList{"HTTP://localhost:1234/v1"}, true},
        {QString("http://localhost:1234/v1"), false}, // a list of one, as the settings file keeps it
        {QVariantList{QVariant(3), QVariant("http://localhost:1234/v1")}, true},
        {QStringList{"https://other/v1", "http://localhost:1234/v1"}, false},
    };
    for (const auto& c : cases) {
        fixture.settings.set(Key::aiEndpointDisclosed, c.stored);
        EXPECT_EQ(ai->endpointAwaitingDisclosure().has_value(), c.awaiting)
            << c.stored.toString().toStdString();
    }
    fixture.settings.set(Key::aiEndpointDisclosed, QStringList{"https://other/v1"});
    const auto awaiting = ai->endpointAwaitingDisclosure();
    ASSERT_TRUE(awaiting.has_value());
    // The consent text names the exact address and its privacy label.
    EXPECT_EQ(
        AISettings::consentText(*awaiting),
        "Your requests, with the open sound, its pattern and its visual, go to http://localhost:1234/v1 "
        "(Your computer / local network). Nothing is sent until you agree.");
    // Agreeing twice appends the address once, after the entries already stored.
    ai->agreeToSend(*awaiting);
    ai->agreeToSend(*awaiting);
    EXPECT_EQ(fixture.settings.stringList(Key::aiEndpointDisclosed),
              (QStringList{"https://other/v1", "http://localhost:1234/v1"}));
    EXPECT_EQ(ai->endpointAwaitingDisclosure(), std::nullopt);
    // A new address needs its own agreement.
    ai->setEndpointURL("https://api.example.com/v1");
    ASSERT_TRUE(ai->endpointAwaitingDisclosure().has_value());
    EXPECT_EQ(
        AISettings::consentText(*ai->endpointAwaitingDisclosure()),
        "Your requests, with the open sound, its pattern and its visual, go to https://api.example.com/v1 "
        "(Third-party cloud). Nothing is sent until you agree.");
    // An invalid address has nothing to agree to.
    ai->setEndpointURL("not an address");
    EXPECT_EQ(ai->endpointAwaitingDisclosure(), std::nullopt);
}

TEST(AISettings, AModelPickedFromTheServersListMakesItReady) {
    vltest::StandInChatServer server;
    server.script({vltest::StandInChatServer::plainReply(
        200,
        R"({"data":[{"id":"qwen2.5-7b-instruct"},{"id":"llama-3.1-8b"},{"id":"a"},{"id":"b"},{"id":"c"},{"id":"d"}]})")});
    AISettingsFixture fixture(std::map<std::string, std::string>{{"endpoint.default", "sk-local"}});
    fixture.settings.set(Key::aiEndpointURL, QString::fromStdString(server.baseURL()));
    fixture.settings.set(Key::aiEndpointModel, "gpt-oss");
    const auto ai = fixture.make();
    // Readiness comes from the settings alone, so "gpt-oss" counts as ready before any check runs.
    EXPECT_TRUE(ai->readiness().isReady()) << "no request is made to be ready";
    QSignalSpy checked(ai.get(), &AISettings::checkChanged);
    // The check is asynchronous: isChecking is set as soon as it starts.
    ai->checkEndpoint();
    EXPECT_TRUE(ai->isChecking());
    ASSERT_TRUE(vltest::waitFor([&] { return !ai->isChecking(); }));
    ASSERT_EQ(server.requests().size(), 1u);
    EXPECT_NE(server.requests()[0].head.find("Bearer sk-local"), std::string::npos)
        << "the stored key goes with it";
    EXPECT_EQ(ai->offeredModels().size(), 6u);
    ASSERT_TRUE(ai->lastCheck().has_value());
    // Only the first five of the six ids are named: "d" is left out.
    EXPECT_EQ(ai->lastCheck()->unavailableReason,
              "The server doesn't offer “gpt-oss”. It has: qwen2.5-7b-instruct, llama-3.1-8b, a, b, c.");
    ai->setEndpointModel(QString::fromStdString(ai->offeredModels()[0]));
    ai->checkEndpoint();
    ASSERT_TRUE(vltest::waitFor([&] { return !ai->isChecking(); }));
    EXPECT_TRUE(ai->lastCheck()->isAvailable());
    EXPECT_TRUE(ai->readiness().isReady());
    // At least four signals: one at the start and one at the end of each of the two checks.
    EXPECT_GE(checked.count(), 4);

    // A new check drops the one still running: only the last one's answer lands.
    vltest::StandInChatServer slow;
    // This server answers a single request, listing only "x". Its Content-Length of 21 matches
    // that body.
    slow.script({{{{400, "HTTP/1.1 200 OK\r\nContent-Length: 21\r\n\r\n{\"data\":[{\"id\":\"x\"}]}"}}}});
    ai->setEndpointURL(QString::fromStdString(slow.baseURL()));
    // The second check starts before the first has answered and replaces it.
    ai->checkEndpoint();
    ai->setEndpointURL(QString::fromStdString(server.baseURL()));
    ai->checkEndpoint();
    ASSERT_TRUE(vltest::waitFor([&] { return !ai->isChecking(); }));
    // The six models come from the server checked last.
    EXPECT_EQ(ai->offeredModels().size(), 6u);
    // The condition is never true, so this always waits the full 600 ms. That leaves time for the
    // dropped check's reply, which must not replace the six with "x".
    vltest::waitFor([] { return false; }, std::chrono::milliseconds(600));
    EXPECT_EQ(ai->offeredModels().size(), 6u) << "the dropped check reports nothing";
}

} // namespace
