/*
 * Speaks HTTP to the hosted community through CommunityHttp: send builds each URL and header set
 * and turns error statuses into CommunityFailure, while rest and function put the current
 * session's token on top of it. The session is read lazily from the secret store by loadStored,
 * kept in session_, renewed by refresh near its expiry and replaced by signInWithBrowser; store
 * writes every change back. The loaded_, loading_ and refreshing_ flags, with the storedLoaded and
 * refreshFinished signals, let overlapping calls share one load and one refresh. signInSerial_
 * lets a newer browser sign-in end a waiting one, and lets handleRedirect tell whether a waiting
 * sign-in took an address.
 */
#include "app/community/CommunityClient.h"

#include "app/community/CommunityHttp.h"
#include "app/community/CommunityRecords.h"
#include "platform/foundation/BlockingCalls.h"
#include "platform/secrets/SecretStore.h"

#include <QCoroSignal>
#include <QCryptographicHash>
#include <QDateTime>
#include <QJsonDocument>
#include <QRandomGenerator>
#include <QUrlQuery>

#include <algorithm>

namespace vl {

namespace {

// URL-safe alphabet without padding, as the PKCE verifier and challenge need.
QByteArray base64Url(const QByteArray& bytes) {
    return bytes.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals);
}

// The verifier is 32 random bytes, filled as 8 words of 4 bytes. Base64 of 32 bytes is 44
// characters with one '=' of padding, and dropping it leaves 43.
QByteArray randomVerifier() {
    QByteArray raw(32, Qt::Uninitialized);
    QRandomGenerator::system()->generate(reinterpret_cast<quint32*>(raw.data()),
                                         reinterpret_cast<quint32*>(raw.data()) + raw.size() / 4);
    return base64Url(raw); // 43 characters
}

QByteArray jsonText(const QJsonObject& object) { return QJsonDocument(object).toJson(QJsonDocument::Compact); }

// None both when the key is absent and when it holds a non-string, such as a number or null.
std::optional<QString> optionalString(const QJsonObject& object, const char* key) {
    const QJsonValue value = object.value(QLatin1String(key));
    return value.isString() ? std::optional<QString>(value.toString()) : std::nullopt;
}

// The failure an error answer stands for: the database's JSON error, or the sign-in service's.
CommunityFailure failureOf(bool fromAuth, int status, const QByteArray& body) {
    // An empty or non-JSON body, or a JSON array, gets a generic message that carries only the
    // status. It is a sign-in failure for the auth service and an "other" failure for the rest.
    QJsonParseError problem;
    const QJsonDocument document = QJsonDocument::fromJson(body, &problem);
    const QJsonObject error = document.object();
    if (problem.error != QJsonParseError::NoError || !document.isObject())
        return CommunityFailure{fromAuth ? CommunityFailure::Kind::signIn : CommunityFailure::Kind::other, status, {},
                                QStringLiteral("The community answered with an error (HTTP %1).").arg(status), {}, {}};
    if (fromAuth) {
        // The auth service's message is taken from "msg", else "error_description", else
        // "message". All three are looked up even when the first is found.
        QString message = optionalString(error, "msg")
                              .value_or(optionalString(error, "error_description").value_or(optionalString(error, "message").value_or(QString())));
        if (message.isEmpty()) message = QStringLiteral("The sign-in failed (HTTP %1).").arg(status);
        return CommunityFailure::signIn(message, status);
    }
    return CommunityFailure{CommunityFailure::Kind::database, status, optionalString(error, "code"),
                            optionalString(error, "message").value_or(QString()), optionalString(error, "details"),
                            optionalString(error, "hint")};
}

// expires_at, an absolute time, is preferred over expires_in, which is relative. For example, now
// = 1000 and expires_in = 3600 give expiresAt = 4600. With neither present, the answer is no
// session.
std::optional<AuthSession> readSession(const QJsonObject& object, qint64 now) {
    AuthSession session;
    session.accessToken = object.value(QStringLiteral("access_token")).toString().toUtf8();
    session.refreshToken = object.value(QStringLiteral("refresh_token")).toString().toUtf8();
    const QJsonValue expiresAt = object.value(QStringLiteral("expires_at"));
    const QJsonValue expiresIn = object.value(QStringLiteral("expires_in"));
    if (expiresAt.isDouble()) session.expiresAt = qint64(expiresAt.toDouble());
    else if (expiresIn.isDouble()) session.expiresAt = now + qint64(expiresIn.toDouble());
    else return std::nullopt;
    session.user = object.value(QStringLiteral("user")).toObject();
    // A session without both tokens and a user id counts as unreadable, so a partial answer never
    // becomes the current sign-in.
    if (session.accessToken.isEmpty() || session.refreshToken.isEmpty() || session.userId().isEmpty()) return std::nullopt;
    return session;
}

qint64 nowSeconds() { return QDateTime::currentSecsSinceEpoch(); }

} // namespace

// expires_at is always written as an absolute time, so a session read back later keeps its real
// expiry instead of one counted from the moment it is read.
QByteArray authSessionText(const AuthSession& session) {
    return jsonText(QJsonObject{{QStringLiteral("access_token"), QString::fromUtf8(session.accessToken)},
                                {QStringLiteral("refresh_token"), QString::fromUtf8(session.refreshToken)},
                                {QStringLiteral("expires_at"), double(session.expiresAt)},
                                {QStringLiteral("user"), session.user}});
}

// Text that is not a JSON object, or that lacks a field readSession requires, gives none, and the
// caller treats this as signed out.
std::optional<AuthSession> authSessionFromText(const QByteArray& text) {
    const QJsonDocument document = QJsonDocument::fromJson(text);
    if (!document.isObject()) return std::nullopt;
    return readSession(document.object(), nowSeconds());
}

// http_ is parented to this client, so Qt deletes it together with the client.
CommunityClient::CommunityClient(Options options, QObject* parent)
    : QObject(parent), options_(std::move(options)), http_(new CommunityHttp(this)) {}

// The pending requests end while the client is whole: their callers go on in this client's code.
CommunityClient::~CommunityClient() { http_->close(); }

bool CommunityClient::hasAddress() const {
    return options_.url.isValid() && !options_.url.host().isEmpty() &&
           (options_.url.scheme() == QLatin1String("http") || options_.url.scheme() == QLatin1String("https"));
}

QCoro::Task<ClientReply> CommunityClient::send(Service service, QByteArray method, QString pathAndQuery,
                                               QByteArray body, std::vector<std::pair<QByteArray, QByteArray>> headers,
                                               QByteArray bearer) {
    // Without an address the reply has status 0 and an "other" failure, the same shape as a
    // network failure but of a different kind.
    if (!hasAddress()) co_return ClientReply{0, {}, CommunityFailure::other(communityNoServerMessage())};
    QString base = options_.url.toString(QUrl::FullyEncoded);
    while (base.endsWith(QLatin1Char('/'))) base.chop(1);
    const QString prefix = service == Service::auth ? QStringLiteral("/auth/v1/")
                           : service == Service::rest ? QStringLiteral("/rest/v1/")
                                                      : QStringLiteral("/functions/v1/");
    const QUrl url(base + prefix + pathAndQuery, QUrl::TolerantMode);
    // Every request carries the publishable key. Authorization falls back to the key itself when
    // no user token is given, which is how anonymous requests are made.
    std::vector<std::pair<QByteArray, QByteArray>> fields{
        {QByteArrayLiteral("apikey"), options_.key},
        {QByteArrayLiteral("Authorization"), "Bearer " + (bearer.isEmpty() ? options_.key : bearer)},
        {QByteArrayLiteral("Accept"), QByteArrayLiteral("application/json")}};
    // Content-Type is only sent with a body, so bodiless requests such as logout carry none.
    if (!body.isEmpty()) fields.emplace_back(QByteArrayLiteral("Content-Type"), QByteArrayLiteral("application/json"));
    for (auto& [name, value] : headers) {
        // A header given again replaces the default.
        const auto same = std::find_if(fields.begin(), fields.end(), [&](const auto& field) {
            return field.first.compare(name, Qt::CaseInsensitive) == 0;
        });
        if (same != fields.end()) same->second = value;
        else fields.emplace_back(name, value);
    }
    HttpAnswer reply = co_await http_->request(std::move(method), url, std::move(fields), std::move(body), options_.requestTimeout);
    ClientReply answer;
    // Status 0 means no answer at all. Its error text becomes a network failure, and the reply's
    // status and body stay empty.
    if (reply.status == 0) {
        answer.failure = CommunityFailure::network(reply.error);
        co_return answer;
    }
    answer.status = reply.status;
    answer.body = std::move(reply.body);
    // The body is kept even on failure. Edge-function errors read only "msg" from it. The other
    // services go through failureOf, and sign-in errors count as sign-in failures only when the
    // service is auth.
    if (answer.status >= 400) {
        if (service == Service::functions) {
            const QJsonObject error = QJsonDocument::fromJson(answer.body).object();
            answer.failure = CommunityFailure{CommunityFailure::Kind::function, answer.status, {},
                                              optionalString(error, "msg").value_or(QString()), {}, {}};
        } else {
            answer.failure = failureOf(service == Service::auth, answer.status, answer.body);
        }
    }
    co_return answer;
}

// ---- The stored sign-in ----------------------------------------------------------------------------

QCoro::Task<> CommunityClient::loadStored() {
    // Later calls return at once. A call that arrives during the first read waits for storedLoaded
    // instead of reading the secret store a second time.
    if (loaded_) co_return;
    if (loading_) {
        co_await qCoro(this, &CommunityClient::storedLoaded);
        co_return;
    }
    loading_ = true;
    std::optional<QByteArray> text;
    if (options_.secrets) {
        // The awaitable is held by name: GCC 12 destroys a lambda temporary of a co_await expression twice.
        auto reading = afterBlockingCall([secrets = options_.secrets, account = options_.secretAccount]() -> std::optional<QByteArray> {
            try {
                const std::optional<std::string> stored = secrets->readSecret(account);
                if (!stored) return std::nullopt;
                return QByteArray::fromStdString(*stored);
            } catch (const KeyringError&) {
                return std::nullopt; // an unreadable keyring: signed out for this run
            }
        });
        text = co_await reading;
    }
    // A sign-in that finished while the store was read wins.
    if (!session_ && text) session_ = authSessionFromText(*text);
    // Both flags are set before the signal, so anything that storedLoaded runs finds the load
    // finished and does not wait again.
    loaded_ = true;
    loading_ = false;
    Q_EMIT storedLoaded();
}

QCoro::Task<> CommunityClient::store(std::optional<AuthSession> session) {
    // Without a secret store the sign-in lives only in session_ for this run.
    if (!options_.secrets) co_return;
    std::optional<std::string> text;
    // None deletes the stored secret, which is how sign-out and a refused refresh remove it.
    if (session) text = authSessionText(*session).toStdString();
    auto writing = afterBlockingCall([secrets = options_.secrets, account = options_.secretAccount, text] {
        try {
            if (text) secrets->writeSecret(*text, account);
            else secrets->deleteSecret(account);
        } catch (const KeyringError&) {
            // The sign-in lasts for this run only.
        }
        return true;
    });
    co_await writing;
}

// ---- Sessions --------------------------------------------------------------------------------------

QCoro::Task<SessionOutcome> CommunityClient::session() {
    // Without a community there is no sign-in to read (and the keyring is left alone).
    if (!hasAddress()) co_return SessionOutcome{};
    co_await loadStored();
    if (!session_) co_return SessionOutcome{};
    // The margin counts the token as run out early. For example, with expiresAt = 1000 and a
    // 30-second margin, the session is returned as it is while now < 970, and from 970 on it is
    // refreshed.
    if (session_->expiresAt - qint64(options_.refreshMargin.count()) > nowSeconds()) co_return SessionOutcome{session_, {}};
    co_return co_await refresh(*session_);
}

QCoro::Task<SessionOutcome> CommunityClient::refresh(AuthSession current) {
    // A caller that finds a refresh running waits for it and takes its outcome, so a refresh token
    // is never sent twice. If no outcome was recorded, it falls back to whatever session_ holds.
    if (refreshing_) {
        co_await qCoro(this, &CommunityClient::refreshFinished);
        co_return refreshed_.value_or(SessionOutcome{session_, {}});
    }
    refreshing_ = true;
    // (Literals are kept out of co_await expressions: GCC 12 cannot keep them in the frame.)
    const QByteArray post = QByteArrayLiteral("POST");
    const QString path = QStringLiteral("token?grant_type=refresh_token");
    const QByteArray body = jsonText(QJsonObject{{QStringLiteral("refresh_token"), QString::fromUtf8(current.refreshToken)}});
    const ClientReply reply = co_await send(Service::auth, post, path, body, {}, {});
    SessionOutcome outcome;
    if (reply.ok()) {
        // An answer that succeeded but does not read leaves session_ empty. The store call below
        // then deletes the stored sign-in as well.
        session_ = readSession(QJsonDocument::fromJson(reply.body).object(), nowSeconds());
        if (session_) {
            outcome.session = session_;
            Q_EMIT accessTokenChanged(session_->accessToken);
        } else outcome.failure = CommunityFailure::other(QStringLiteral("The community's sign-in answer couldn't be read."));
        co_await store(session_);
    } else if (reply.failure->kind == CommunityFailure::Kind::network || reply.status >= 500) {
        outcome.failure = reply.failure; // kept: it may work next time
    } else {
        // The server refused the refresh token: the sign-in is over.
        session_.reset();
        co_await store(std::nullopt);
    }
    refreshing_ = false;
    // refreshed_ is written before refreshFinished fires, so every caller waiting at the top of
    // refresh reads this outcome.
    refreshed_ = outcome;
    Q_EMIT refreshFinished();
    co_return outcome;
}

QCoro::Task<SessionOutcome> CommunityClient::signInWithBrowser(QString provider, QString loginHint) {
    // Each sign-in takes a new serial. The empty address emitted next wakes a sign-in already
    // waiting; that sign-in sees that the serial is no longer its own and returns "cancelled".
    const std::uint64_t serial = ++signInSerial_;
    Q_EMIT redirected(QUrl()); // ends a sign-in that still waits
    if (!hasAddress()) co_return SessionOutcome{{}, CommunityFailure::other(communityNoServerMessage())};
    const QByteArray verifier = randomVerifier();
    QUrlQuery query;
    // Each value is percent-encoded before being added, so characters such as '&' or '+' in the
    // redirect address or hint cannot split the query.
    const auto add = [&](const char* key, const QString& value) {
        query.addQueryItem(QLatin1String(key), QString::fromLatin1(QUrl::toPercentEncoding(value)));
    };
    add("provider", provider);
    add("redirect_to", redirectAddress());
    // The challenge is the base64url SHA-256 of the verifier. Only the verifier, kept in this
    // coroutine's frame, can complete the code exchange later.
    add("code_challenge", QString::fromLatin1(base64Url(QCryptographicHash::hash(verifier, QCryptographicHash::Sha256))));
    add("code_challenge_method", QStringLiteral("s256"));
    if (!loginHint.isEmpty()) add("login_hint", loginHint);
    QString base = options_.url.toString(QUrl::FullyEncoded);
    while (base.endsWith(QLatin1Char('/'))) base.chop(1);
    const QUrl page(base + QStringLiteral("/auth/v1/authorize?") + query.toString(QUrl::FullyEncoded), QUrl::TolerantMode);
    // No browser callback is treated the same as a browser that failed to open.
    if (!options_.openBrowser || !options_.openBrowser(page))
        co_return SessionOutcome{{}, CommunityFailure::signIn(QStringLiteral("The browser couldn't be opened to sign in."))};

    QByteArray code;
    while (code.isEmpty()) {
        // The wait ends on any redirected emission or after signInWait. Timing out gives none, and
        // the loop turns this into the "took too long" failure.
        const std::optional<QUrl> address = co_await qCoro(this, &CommunityClient::redirected, options_.signInWait);
        if (serial != signInSerial_)
            co_return SessionOutcome{{}, CommunityFailure::signIn(QStringLiteral("The sign-in was cancelled."))};
        if (!address)
            co_return SessionOutcome{{}, CommunityFailure::signIn(QStringLiteral("The sign-in took too long. Try again."))};
        // An address with neither an error nor a code leaves code empty, and the loop waits again
        // within a fresh signInWait.
        const QUrlQuery answer(*address);
        if (answer.hasQueryItem(QStringLiteral("error"))) {
            QString description = answer.queryItemValue(QStringLiteral("error_description"), QUrl::FullyDecoded);
            if (description.isEmpty()) description = QStringLiteral("The sign-in was refused.");
            co_return SessionOutcome{{}, CommunityFailure::signIn(description)};
        }
        code = answer.queryItemValue(QStringLiteral("code"), QUrl::FullyDecoded).toUtf8();
    }
    // Moving the serial on here is what handleRedirect's before-and-after comparison detects. A
    // later emission of redirected no longer matches any waiting sign-in.
    ++signInSerial_; // nothing waits any more
    const QByteArray post = QByteArrayLiteral("POST");
    const QString path = QStringLiteral("token?grant_type=pkce");
    const QByteArray body = jsonText(QJsonObject{{QStringLiteral("auth_code"), QString::fromUtf8(code)},
                                                 {QStringLiteral("code_verifier"), QString::fromLatin1(verifier)}});
    const ClientReply reply = co_await send(Service::auth, post, path, body, {}, {});
    // A failed code exchange returns the server's failure and leaves any current session_
    // untouched.
    if (!reply.ok()) co_return SessionOutcome{{}, reply.failure};
    std::optional<AuthSession> session = readSession(QJsonDocument::fromJson(reply.body).object(), nowSeconds());
    if (!session) co_return SessionOutcome{{}, CommunityFailure::other(QStringLiteral("The community's sign-in answer couldn't be read."))};
    loaded_ = true; // a stored sign-in read later must not replace this one
    session_ = session;
    co_await store(session_);
    co_return SessionOutcome{session, {}};
}

bool CommunityClient::handleRedirect(const QUrl& address) {
    if (address.scheme() != QLatin1String("vellora") || address.host() != QLatin1String("auth")) return false;
    const std::uint64_t before = signInSerial_;
    Q_EMIT redirected(address);
    // True when the serial moved during the emission (a waiting sign-in took the address), or when
    // the address carries a code. An error address that no sign-in was waiting for gives false.
    return before != signInSerial_ || QUrlQuery(address).hasQueryItem(QStringLiteral("code"));
}

QCoro::Task<std::optional<CommunityFailure>> CommunityClient::signOut() {
    // The stored sign-in is loaded first, so signing out at startup also removes a session that
    // has not been read yet. With nobody signed in, no request is made.
    co_await loadStored();
    if (!session_) co_return std::nullopt;
    // The access token is copied before the reset, because the logout request needs it as its
    // bearer.
    const QByteArray access = session_->accessToken;
    // The local and stored sign-in go before the server is asked, so the device is signed out even
    // when the request fails.
    session_.reset();
    co_await store(std::nullopt);
    const QByteArray post = QByteArrayLiteral("POST");
    const QString path = QStringLiteral("logout?scope=local");
    const ClientReply reply = co_await send(Service::auth, post, path, {}, {}, access);
    // A session the server no longer knows is signed out all the same.
    if (reply.ok() || reply.status == 401 || reply.status == 403 || reply.status == 404) co_return std::nullopt;
    co_return reply.failure;
}

QCoro::Task<ClientReply> CommunityClient::rest(QByteArray method, QString pathAndQuery, QByteArray body,
                                               std::vector<std::pair<QByteArray, QByteArray>> headers) {
    const SessionOutcome current = co_await session();
    // Only a network failure stops the request. A session lost to a refused or unreadable refresh
    // falls through, and the request is sent anonymously.
    if (current.failure && current.failure->kind == CommunityFailure::Kind::network)
        co_return ClientReply{0, {}, current.failure};
    // Named, not a temporary of the co_await expression (which GCC 12 would destroy twice).
    QByteArray bearer;
    // An empty bearer makes send use the publishable key instead.
    if (current.session) bearer = current.session->accessToken;
    co_return co_await send(Service::rest, std::move(method), std::move(pathAndQuery), std::move(body), std::move(headers),
                            std::move(bearer));
}

QCoro::Task<ClientReply> CommunityClient::function(QString name, QByteArray body) {
    const SessionOutcome current = co_await session();
    if (current.failure && current.failure->kind == CommunityFailure::Kind::network)
        co_return ClientReply{0, {}, current.failure};
    // Functions are never called anonymously. Without a session, the reply is a sign-in failure
    // with status 0, and no request is made.
    if (!current.session)
        co_return ClientReply{0, {}, CommunityFailure::signIn(QStringLiteral("You're not signed in. Sign in and try again."))};
    QByteArray bearer = current.session->accessToken;
    const QByteArray post = QByteArrayLiteral("POST");
    co_return co_await send(Service::functions, post, std::move(name), std::move(body), {}, std::move(bearer));
}

} // namespace vl
