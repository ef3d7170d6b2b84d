/*
 * Keeps the assistant's server address and model id, written to the settings after a typing pause,
 * and tracks whether an API key sits in the secret store. Secret-store calls run through
 * runKeyCall on the blocking-call thread and report back on the main thread, updating the key
 * state, the error and the readiness. endpoint() turns the typed text into a server description.
 * problem, privacy, catalog, languageModel and the disclosure checks all derive from it, so every
 * setter ends by recomputing readiness. checkEndpoint first builds a language model, reading the
 * key off-thread, then asks the server for its models; a generation counter discards stale
 * answers.
 */
#include "app/assistant/AISettings.h"

#include "SynthAI/HTTPTransport.h"
#include "platform/foundation/BlockingCalls.h"
#include "platform/foundation/MainThread.h"
#include "platform/foundation/Settings.h"
#include "platform/foundation/SettingsKeys.h"
#include "platform/secrets/SecretStore.h"

#include <QPointer>
#include <QUrl>

namespace vl {
namespace {

// Runs `work` on the blocking-call thread (keyring calls run there in order, never on the main
// thread), then `then` with its result on the main thread, unless the owner is gone by then.
template <typename Result>
void offMainThread(QObject* owner, std::function<Result()> work, std::function<void(Result)> then) {
    // QPointer becomes null when the owner is destroyed, so a result arriving after the settings
    // are gone is dropped instead of being handed to a dead object. The guard is read only inside
    // the posted main-thread lambda.
    QPointer<QObject> guard(owner);
    runBlockingCall([guard, work = std::move(work), then = std::move(then)]() mutable {
        // `work` never receives the owner, so nothing on the background thread touches it; the
        // result is moved into the main-thread lambda, so Result must be movable.
        Result result = work();
        postToMain([guard, then = std::move(then), result = std::move(result)]() mutable {
            if (guard) then(std::move(result));
        });
    });
}

// Carries one store call's outcome to the main thread. When the call throws, hasKey stays empty
// and error holds the message. inKeyring is set only if location() answered before the throw.
struct AIKeyCallResult {
    std::optional<bool> hasKey; // none: unchanged (the call failed)
    std::optional<bool> inKeyring;
    QString error;
};

QString trimmedText(const QString& text) {
    return text.trimmed();
}

} // namespace

AISettings::AISettings(Settings& settings, std::shared_ptr<SecretStore> secrets, HTTPTransport* transport,
                       QObject* parent)
    : QObject(parent), settings_(settings), secrets_(std::move(secrets)), transport_(transport) {
    // Only an absent setting takes the default base URL; a stored value is used as it is.
    endpointURL_ =
        settings_.string(SettingsKey::aiEndpointURL)
            .value_or(QString::fromUtf8(defaultEndpointURL.data(), qsizetype(defaultEndpointURL.size())));
    endpointModel_ = settings_.string(SettingsKey::aiEndpointModel).value_or(QString());
    // Computed while keyState_ is still reading, so hasAPIKey is false and the unencrypted-key
    // problem cannot arise yet; the first key report refreshes it.
    readiness_ = AIReadiness{problem()};
    // One timer restarted by every edit: with a 400 ms delay, five keystrokes 100 ms apart cause a
    // single write, 400 ms after the last one.
    storeTimer_.setSingleShot(true);
    storeTimer_.setInterval(storeDelayMs);
    connect(&storeTimer_, &QTimer::timeout, this, &AISettings::storeNow);
    // Whether a key is stored: read once, off this thread.
    runKeyCall(
        [](SecretStore& store) -> std::optional<bool> { return store.readSecret(keyAccount).has_value(); });
}

AISettings::~AISettings() {
    // Flushes edits still waiting for the timer, so text typed within storeDelayMs of destruction
    // still reaches the settings.
    storeNow();
}

void AISettings::storeNow() {
    // Stopping first keeps a pending timeout from writing the same values again after an explicit
    // store.
    storeTimer_.stop();
    if (unstoredURL_) settings_.set(SettingsKey::aiEndpointURL, endpointURL_);
    if (unstoredModel_) settings_.set(SettingsKey::aiEndpointModel, endpointModel_);
    unstoredURL_ = unstoredModel_ = false;
}

void AISettings::setKind(Kind kind) {
    // problem() does not read the kind, so the refresh emits readinessChanged only if something
    // else changed meanwhile.
    settings_.set(SettingsKey::aiModelKind, kindText(kind));
    refreshReadiness();
}

void AISettings::setEndpointURL(const QString& text) {
    // The signal fires only for a different text, but the flag and timer are set even when the
    // text is unchanged, so re-entering the current value still schedules a write.
    if (text != endpointURL_) {
        endpointURL_ = text;
        Q_EMIT endpointURLChanged();
    }
    unstoredURL_ = true;
    storeTimer_.start();
    refreshReadiness();
}

void AISettings::setEndpointModel(const QString& text) {
    if (text != endpointModel_) {
        endpointModel_ = text;
        Q_EMIT endpointModelChanged();
    }
    unstoredModel_ = true;
    storeTimer_.start();
    refreshReadiness();
}

std::optional<OpenAICompatibleEndpoint> AISettings::endpoint() const {
    const QString address = trimmedText(endpointURL_);
    const QUrl url(address, QUrl::StrictMode);
    if (!url.isValid()) return std::nullopt;
    const QString scheme = url.scheme().toLower();
    if (scheme != QLatin1String("http") && scheme != QLatin1String("https")) return std::nullopt;
    const QString host = url.host(QUrl::FullyEncoded);
    // A valid http or https URL without a host yields no endpoint.
    if (host.isEmpty()) return std::nullopt;
    OpenAICompatibleEndpoint endpoint;
    endpoint.id = endpointID;
    endpoint.name = host.toStdString();
    endpoint.baseURL = address.toStdString();
    endpoint.modelID = trimmedText(endpointModel_).toStdString();
    // The key account is attached only while the key state is stored, so during the first read, or
    // after a failed one, languageModel reads no secret.
    if (hasAPIKey()) endpoint.keychainAccount = keyAccount;
    endpoint.timeout = endpointTimeout;
    return endpoint;
}

std::optional<QString> AISettings::problem() const {
    const std::optional<OpenAICompatibleEndpoint> server = endpoint();
    // The checks run in order: an invalid address hides a missing model, and a missing model hides
    // the unencrypted-key problem.
    if (!server) return QString(AIText::invalidAddress);
    if (server->modelID.empty()) return QString(AIText::missingModel);
    // A key must not cross a network that is not the user's own in the clear.
    if (hasAPIKey() &&
        QUrl(QString::fromStdString(server->baseURL)).scheme().toLower() == QLatin1String("http") &&
        !isLocalNetworkEndpoint(*server))
        return QString(AIText::unencryptedKey);
    return std::nullopt;
}

void AISettings::refreshReadiness() {
    setReadiness(AIReadiness{problem()});
}

void AISettings::setReadiness(AIReadiness readiness) {
    // An equal readiness emits nothing, so the refresh that follows every keystroke stays silent
    // unless the reason text changes.
    if (readiness == readiness_) return;
    readiness_ = std::move(readiness);
    Q_EMIT readinessChanged();
}

std::optional<ModelPrivacy> AISettings::privacy() const {
    const auto server = endpoint();
    if (!server) return std::nullopt;
    return isLocalNetworkEndpoint(*server) ? ModelPrivacy::localNetwork : ModelPrivacy::thirdPartyCloud;
}

ModelCatalog AISettings::catalog() const {
    ModelCatalog catalog;
    // The catalogue holds zero or one endpoint.
    if (auto server = endpoint()) catalog.endpoints.push_back(std::move(*server));
    return catalog;
}

std::optional<ModelOption> AISettings::selectedOption() const {
    auto options = catalog().options();
    if (options.empty()) return std::nullopt;
    // The first option the catalogue lists, or none when it lists none.
    return std::move(options.front());
}

QString AISettings::keyStatusText() const {
    if (!hasAPIKey()) return {};
    // While the store's location is still unknown, a stored key is reported as lying in the
    // keyring.
    return keyInKeyring_.value_or(true) ? QString(AIText::storedInKeyring) : QString(AIText::storedInFile);
}

void AISettings::runKeyCall(std::function<std::optional<bool>(SecretStore&)> call) {
    // Counted here and decremented in the report, so keyBusy stays true from the request until its
    // result reaches the main thread.
    ++pendingKeyCalls_;
    offMainThread<AIKeyCallResult>(
        this,
        [store = secrets_, call = std::move(call)]() {
            AIKeyCallResult result;
            try {
                result.inKeyring = store->location() == SecretLocation::keyring;
                result.hasKey = call(*store);
            } catch (const KeyringError& error) {
                result.error = QString::fromUtf8(error.what());
            }
            return result;
        },
        [this](AIKeyCallResult result) {
            --pendingKeyCalls_;
            // Every report overwrites the error, so a successful call clears an earlier failure.
            keyError_ = result.error;
            // A call that failed before learning the location keeps the previous one.
            if (result.inKeyring) keyInKeyring_ = result.inKeyring;
            // The first read decides between none and stored even when it failed: a key that cannot
            // be read counts as none.
            if (result.hasKey)
                keyState_ = *result.hasKey ? KeyState::stored : KeyState::none;
            else if (keyState_ == KeyState::reading)
                keyState_ = KeyState::none;
            Q_EMIT keyChanged();
            // The key state feeds the unencrypted-key check, so readiness may change with it.
            refreshReadiness();
        });
}

void AISettings::saveAPIKey(const QString& key) {
    // A key of blanks makes no store call, so no keyChanged follows.
    const std::string secret = key.trimmed().toStdString();
    if (secret.empty()) return;
    runKeyCall([secret](SecretStore& store) -> std::optional<bool> {
        store.writeSecret(secret, keyAccount);
        // Returning true marks the key stored; if writeSecret throws, hasKey stays empty and only
        // the error changes.
        return true;
    });
}

void AISettings::removeAPIKey() {
    runKeyCall([](SecretStore& store) -> std::optional<bool> {
        store.deleteSecret(keyAccount);
        return false;
    });
}

void AISettings::languageModel(std::function<void(std::unique_ptr<OpenAICompatibleLanguageModel>)> done) {
    const std::optional<OpenAICompatibleEndpoint> server = endpoint();
    if (!server || transport_ == nullptr) {
        done(nullptr);
        return;
    }
    // The key's read: the key, none, or the failure's kind.
    using KeyRead = std::variant<std::optional<std::string>, KeyringError>;
    offMainThread<KeyRead>(
        this,
        [store = secrets_, keyed = server->keychainAccount.has_value()]() -> KeyRead {
            // Without a key account, no store call is made and the model gets an empty key.
            if (!keyed) return std::optional<std::string>();
            try {
                return store->readSecret(keyAccount);
            } catch (const KeyringError& error) {
                // The error comes back as its own alternative, so the main thread can tell a
                // failed read from a read that found no key.
                return error;
            }
        },
        [this, server = *server, done = std::move(done)](KeyRead key) {
            // The provider is asked later on the main thread, so it only returns the value
            // captured here. A failed read becomes a provider that throws on every request, naming
            // KeyringError instead of the store's message.
            APIKeyProvider provider;
            if (const auto* secret = std::get_if<std::optional<std::string>>(&key))
                provider = [secret = *secret] { return secret; };
            else
                provider = []() -> std::optional<std::string> { throw APIKeyLoadFailure{"KeyringError"}; };
            // The transport was checked non-null above, before the background read.
            done(ModelCatalog::languageModel(server, *transport_, std::move(provider)));
        });
}

void AISettings::checkEndpoint() {
    // Destroys the previous check's call before the new check begins.
    checkCall_.reset();
    // Each check takes a new number that both callbacks compare against: if check 3 starts while
    // check 2 is still reading its key, check 2's model and answer are ignored.
    const int generation = ++checkGeneration_;
    const std::optional<OpenAICompatibleEndpoint> server = endpoint();
    // Remembered for checkText, which words its sentence differently when no model id was given.
    checkedModelID_ = server ? server->modelID : std::string();
    // The finished call is kept until the next check: it is not destroyed from inside its own report.
    const auto finish = [this](EndpointCheck check) {
        checking_ = false;
        offeredModels_ = std::move(check.modelIDs);
        lastCheck_ = std::move(check.availability);
        Q_EMIT checkChanged();
    };
    if (!server || transport_ == nullptr) {
        // Reported at once with the invalid-address sentence; checking_ is never set to true.
        finish({ModelAvailability::unavailable(AIText::invalidAddress), {}});
        return;
    }
    checking_ = true;
    Q_EMIT checkChanged();
    languageModel([this, generation, finish](std::unique_ptr<OpenAICompatibleLanguageModel> model) {
        if (generation != checkGeneration_) return; // a later check took over
        auto call = ModelCatalog::checkEndpoint(*model, [this, generation, finish](EndpointCheck check) {
            if (generation == checkGeneration_) finish(std::move(check));
        });
        // The call is kept only while this check still runs. If its answer already arrived inside
        // ModelCatalog::checkEndpoint, checking_ is false and the call is let go here, outside its
        // own report.
        if (checking_ && generation == checkGeneration_) checkCall_ = std::move(call);
    });
}

QString AISettings::checkText() const {
    if (checking_) return AIText::checking;
    if (!lastCheck_) return {};
    const auto count = qsizetype(offeredModels_.size());
    // A count of 1 reads "1 model", 3 reads "3 models".
    const QString models = count == 1 ? QStringLiteral("1 model") : QStringLiteral("%1 models").arg(count);
    // Without a model id the list is what was asked for: no refusal to show.
    if (checkedModelID_.empty() && count > 0)
        return QStringLiteral("The server offers %1: pick one.").arg(models);
    // A refusal from the server comes before any count.
    if (lastCheck_->unavailableReason) return QString::fromStdString(*lastCheck_->unavailableReason);
    // An empty list is not a refusal: the model id is simply sent as it is.
    if (count == 0) return QStringLiteral("The server lists no models; it will be asked for this one.");
    return QStringLiteral("The server offers this model (%1 in all).").arg(models);
}

std::optional<OpenAICompatibleEndpoint> AISettings::endpointAwaitingDisclosure() const {
    auto server = endpoint();
    if (!server) return std::nullopt;
    if (disclosedURLs().contains(QString::fromStdString(server->baseURL), Qt::CaseSensitive))
        return std::nullopt;
    return server;
}

QStringList AISettings::disclosedURLs() const {
    // A list of texts, or a single text: the settings file keeps a list of one as plain text.
    return settings_.stringList(SettingsKey::aiEndpointDisclosed);
}

void AISettings::agreeToSend(const OpenAICompatibleEndpoint& endpoint) {
    QStringList texts = disclosedURLs();
    const QString url = QString::fromStdString(endpoint.baseURL);
    // An address already agreed to causes no write and no signal.
    if (texts.contains(url, Qt::CaseSensitive)) return;
    texts.push_back(url);
    settings_.set(SettingsKey::aiEndpointDisclosed, texts);
    Q_EMIT disclosedChanged();
}

QString AISettings::consentText(const OpenAICompatibleEndpoint& endpoint) {
    // Privacy is judged from the endpoint passed in, not from the current settings, which lets
    // this stay static.
    const ModelPrivacy where =
        isLocalNetworkEndpoint(endpoint) ? ModelPrivacy::localNetwork : ModelPrivacy::thirdPartyCloud;
    const std::string_view label = privacyLabel(where);
    return QStringLiteral("Your requests, with the open sound, its pattern and its visual, go to ") +
           QString::fromStdString(endpoint.baseURL) + QStringLiteral(" (") +
           QString::fromUtf8(label.data(), qsizetype(label.size())) +
           QStringLiteral("). Nothing is sent until you agree.");
}

} // namespace vl
