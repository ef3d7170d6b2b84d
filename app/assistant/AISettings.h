// The sound assistant's choice of language model: the chat-completions server's address and model id
// (kept in the settings), whether its API key lies in the secret store (the desktop keyring, or the
// private file where no keyring answers), and what follows from them: the endpoint, the sentence
// that keeps the assistant from running (`problem`), its readiness, where prompts go, the server's
// model list on request, and whether the user has agreed to send requests to this server. The
// settings window, the prompt bar and the assistant all read the one instance the session owns.
//
// Secret-store calls run on a background thread of their own, in the order they were made, and
// report back here; everything else is main thread.
#pragma once

#include "SynthAI/ModelCatalog.h"

#include <QObject>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <functional>
#include <memory>
#include <optional>

namespace vl {

class HTTPTransport;
class HTTPCall;
class SecretStore;
class Settings;

// Texts the user reads, matched exactly by tests.
namespace AIText {
inline constexpr char invalidAddress[] = "Enter a valid server address (http://…) in Settings.";
inline constexpr char missingModel[] = "Enter the server's model id in Settings.";
inline constexpr char unencryptedKey[] =
    "Use an https:// address for this server, or the API key would travel unencrypted.";
inline constexpr char setUpTitle[] = "Set up the AI";
inline constexpr char explanation[] =
    "Vellora's sound assistant uses a language model served by an OpenAI-compatible server: one on this "
    "computer (usually at http://localhost:1234/v1), on your network, or a hosted one with an API key.";
inline constexpr char storedInKeyring[] = "Stored in the keyring";
inline constexpr char storedInFile[] = "Stored in a private file";
inline constexpr char consentTitle[] = "Send requests to this server?";
inline constexpr char checking[] = "Asking the server for its models…";
} // namespace AIText

// Whether the assistant can run now, and why not.
struct AIReadiness {
    std::optional<QString> unavailableReason; // none: ready
    bool isReady() const { return !unavailableReason.has_value(); }
    friend bool operator==(const AIReadiness&, const AIReadiness&) = default;
};

class AISettings : public QObject {
    Q_OBJECT

public:
    // The kind of model: a chat-completions server is the only one here, so every stored text reads
    // as it.
    enum class Kind { endpoint };
    // Where the API key is: not known yet (the first read is running), none, or in the store.
    enum class KeyState { reading, none, stored };

    // Every endpoint the settings build carries this id.
    static constexpr char endpointID[] = "5D3C9C1E-7A0B-4E0F-9B8D-2F51A6E3C001";
    static constexpr std::string_view defaultEndpointURL = OpenAICompatibleEndpoint::defaultBaseURL;
    // The one account under which the server's API key lies.
    static constexpr char keyAccount[] = "endpoint.default";
    static constexpr double endpointTimeout = 120;

    // Over the settings and the secret store (both outlive nothing here: the store is shared with
    // the background calls); the transport, when given, serves `checkEndpoint` and must outlive this.
    // Starts reading whether a key is stored.
    AISettings(Settings& settings, std::shared_ptr<SecretStore> secrets, HTTPTransport* transport = nullptr,
               QObject* parent = nullptr);
    ~AISettings() override;

    Kind kind() const { return Kind::endpoint; }
    // Writes the kind's text ("endpoint") again and refreshes the readiness.
    void setKind(Kind kind);
    static QString kindText(Kind) { return QStringLiteral("endpoint"); }

    // The address as typed, and the model id as typed: read back at once, the readiness refreshed at
    // once; written to the settings once typing pauses (storeDelay after the last change), by
    // storeNow, or when the settings object goes.
    static constexpr int storeDelayMs = 400;
    const QString& endpointURL() const { return endpointURL_; }
    void setEndpointURL(const QString& text);
    const QString& endpointModel() const { return endpointModel_; }
    void setEndpointModel(const QString& text);
    // Writes the address and model id still waiting for the pause.
    void storeNow();
    bool hasUnstoredText() const { return unstoredURL_ || unstoredModel_; }

    // The server endpoint, or none when the address is not an http or https URL with a host. Its base
    // URL is the address as typed, without the blanks around it; its name the host; its model id
    // trimmed; its key account set while a key is stored.
    std::optional<OpenAICompatibleEndpoint> endpoint() const;
    // What keeps the assistant from running with these settings, or none.
    std::optional<QString> problem() const;
    // Unavailable with the problem while there is one; refreshed whenever the address, the model or
    // the key change, and by refreshReadiness.
    const AIReadiness& readiness() const { return readiness_; }
    void refreshReadiness();
    // Where prompts go: this computer or network, or a third party's cloud; none without an endpoint.
    std::optional<ModelPrivacy> privacy() const;
    // The catalogue over the endpoint (empty without one), and its option.
    ModelCatalog catalog() const;
    std::optional<ModelOption> selectedOption() const;

    // ---- The API key -------------------------------------------------------------------------------
    bool hasAPIKey() const { return keyState_ == KeyState::stored; }
    KeyState keyState() const { return keyState_; }
    // Where the store keeps secrets: the keyring or a private file; known once the first read is done.
    std::optional<bool> keyInKeyring() const { return keyInKeyring_; }
    // "Stored in the keyring", "Stored in a private file", or empty without a key.
    QString keyStatusText() const;
    // The last failure of the store ("Keyring write failed: …"), empty after a call that worked.
    const QString& keyError() const { return keyError_; }
    // Writes the key (trimmed; a blank key is ignored) or removes it; keyChanged follows when done.
    void saveAPIKey(const QString& key);
    void removeAPIKey();
    // Whether a call of the store is still running.
    bool keyBusy() const { return pendingKeyCalls_ > 0; }

    // ---- The server's model ------------------------------------------------------------------------
    // The endpoint's language model over the transport, its API key read beforehand off this thread
    // (the model asks for it on the main thread, where the keyring must not be waited for); `done`
    // gets it, or nothing without an endpoint or a transport. A key that could not be read makes the
    // model's requests fail with its own key-unavailable error, naming KeyringError. `done` is not
    // called once the settings are gone.
    void languageModel(std::function<void(std::unique_ptr<OpenAICompatibleLanguageModel>)> done);

    // ---- The server's model list -------------------------------------------------------------------
    // Asks the server for its model list (with the key, read beforehand off this thread);
    // checkChanged follows when it answers. A check running is dropped for the new one.
    void checkEndpoint();
    bool isChecking() const { return checking_; }
    // The last check: the server's model ids, and its sentence ("available" when none).
    const std::vector<std::string>& offeredModels() const { return offeredModels_; }
    const std::optional<ModelAvailability>& lastCheck() const { return lastCheck_; }
    // The check's sentence for the settings: "Asking the server…" while it runs; the server's
    // refusal, or how many models it offers; empty before the first check.
    QString checkText() const;

    // ---- Agreeing to a server ----------------------------------------------------------------------
    // The endpoint while the user has not agreed to send requests to its address (its base URL's text
    // is not in the list under "ai.endpoint.disclosed", exactly); none otherwise or without one.
    std::optional<OpenAICompatibleEndpoint> endpointAwaitingDisclosure() const;
    // Appends the base URL's text to the agreed list (once).
    void agreeToSend(const OpenAICompatibleEndpoint& endpoint);
    QStringList disclosedURLs() const;
    // The consent dialog's sentence for an endpoint.
    static QString consentText(const OpenAICompatibleEndpoint& endpoint);

Q_SIGNALS:
    void endpointURLChanged();
    void endpointModelChanged();
    void readinessChanged();
    void keyChanged();
    void checkChanged();
    void disclosedChanged();

private:
    void runKeyCall(std::function<std::optional<bool>(SecretStore&)> call);
    void setReadiness(AIReadiness readiness);

    Settings& settings_;
    std::shared_ptr<SecretStore> secrets_;
    HTTPTransport* transport_;
    QString endpointURL_;
    QString endpointModel_;
    // The settings file is written whole on every change (milliseconds), too slow for every key.
    bool unstoredURL_ = false;
    bool unstoredModel_ = false;
    QTimer storeTimer_;
    AIReadiness readiness_;
    KeyState keyState_ = KeyState::reading;
    std::optional<bool> keyInKeyring_;
    QString keyError_;
    int pendingKeyCalls_ = 0;
    bool checking_ = false;
    std::unique_ptr<HTTPCall> checkCall_;
    int checkGeneration_ = 0;
    std::vector<std::string> offeredModels_;
    std::optional<ModelAvailability> lastCheck_;
    std::string checkedModelID_;
};

} // namespace vl
