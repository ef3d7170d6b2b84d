// The hosted community's wire, in one class: the sign-in service (browser sign-in with a PKCE code
// exchange, the stored sign-in refreshed when its access token runs out, sign-out on this device) and
// the database's REST interface (tables and remote procedures), with the publishable key and the
// signed-in user's token on every request. Failures come back as CommunityFailure, sorted by kind
// for the error messages.
//
// The sign-in is kept in a secret store (the desktop keyring, else a private file) as one JSON text,
// read once on first use and written on every change; a refresh token the server refuses deletes it.
// Tokens never reach a log. Refreshes are shared: calls that find the token expired while a refresh
// runs wait for that one (a refresh token works once).
//
// Threads: main thread; the secret store is asked on a worker thread.
#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QObject>
#include <QString>
#include <QUrl>

#include <QCoro/QCoroTask>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>


namespace vl {

class CommunityHttp;
class SecretStore;

// What went wrong with a request, by kind.
struct CommunityFailure {
    enum class Kind {
        database, // the database's JSON error: code (SQLSTATE), message, details, hint
        function, // an edge function answered with an error status (`status`)
        signIn,   // the sign-in service refused, or nobody is signed in
        network,  // no answer: refused, not found, timed out, cancelled
        other,    // anything else (an answer that does not read)
    };
    Kind kind = Kind::other;
    int status = 0; // the HTTP status, when there was one
    std::optional<QString> code;
    QString message;
    std::optional<QString> details;
    std::optional<QString> hint;
    bool operator==(const CommunityFailure&) const = default;

    static CommunityFailure network(QString message) { return {Kind::network, 0, {}, std::move(message), {}, {}}; }
    static CommunityFailure signIn(QString message, int status = 0) { return {Kind::signIn, status, {}, std::move(message), {}, {}}; }
    static CommunityFailure other(QString message) { return {Kind::other, 0, {}, std::move(message), {}, {}}; }
};

// A signed-in session: its tokens, when the access token runs out (seconds since 1970) and the user.
struct AuthSession {
    QByteArray accessToken;
    QByteArray refreshToken;
    qint64 expiresAt = 0;
    QJsonObject user;
    QString userId() const { return user.value(QStringLiteral("id")).toString(); }
};

// An answer of the server: its status and bytes, or why there was none that succeeded.
struct ClientReply {
    int status = 0;
    QByteArray body;
    std::optional<CommunityFailure> failure;
    bool ok() const { return !failure.has_value(); }
};

// The current session, none when nobody is signed in, or the failure that hid it.
struct SessionOutcome {
    std::optional<AuthSession> session;
    std::optional<CommunityFailure> failure;
};

class CommunityClient : public QObject {
    Q_OBJECT

public:
    struct Options {
        QUrl url;        // the community's address ("community.url")
        QByteArray key;  // its publishable key ("community.key")
        // Where the sign-in is kept; none: in memory only.
        std::shared_ptr<SecretStore> secrets;
        std::string secretAccount = "community.session";
        // Opens the sign-in page in the browser; false when it could not.
        std::function<bool(const QUrl&)> openBrowser;
        // How long a browser sign-in waits for the application's address to come back.
        std::chrono::milliseconds signInWait = std::chrono::minutes(10);
        // The access token counts as run out this long before it does.
        std::chrono::seconds refreshMargin = std::chrono::seconds(30);
        std::chrono::milliseconds requestTimeout = std::chrono::seconds(20);
    };

    // The address the browser sign-in ends at.
    static QString redirectAddress() { return QStringLiteral("vellora://auth"); }

    explicit CommunityClient(Options options, QObject* parent = nullptr);
    ~CommunityClient() override;

    const QUrl& url() const { return options_.url; }
    const QByteArray& key() const { return options_.key; }
    // Whether an http or https address is set.
    bool hasAddress() const;

    // The current session, its access token refreshed when it ran out. A refresh the server refuses
    // signs out (the stored sign-in is deleted) and gives none; no answer gives a network failure.
    QCoro::Task<SessionOutcome> session();
    // Signs in through the browser with the provider ("apple" or "google"): opens the sign-in page,
    // waits for handleRedirect, exchanges the code for a session and stores it. A newer sign-in ends
    // a waiting one. `loginHint` is passed on to the sign-in page.
    QCoro::Task<SessionOutcome> signInWithBrowser(QString provider, QString loginHint = {});
    // The application's address came back from the browser ("vellora://auth?code=…"): completes the
    // waiting sign-in. False when it is not a sign-in address or nothing waits.
    bool handleRedirect(const QUrl& address);
    // Ends the session on this device: the server is told, and the stored sign-in goes whatever it
    // answers. The failure of telling the server, if any.
    QCoro::Task<std::optional<CommunityFailure>> signOut();

    // A request to the REST interface (path and query after /rest/v1/), as the signed-in user when
    // there is one, else anonymously. Headers are added to the key and the token.
    QCoro::Task<ClientReply> rest(QByteArray method, QString pathAndQuery, QByteArray body = {},
                                  std::vector<std::pair<QByteArray, QByteArray>> headers = {});

    // Calls an edge function (/functions/v1/NAME) with POST as the signed-in user; an error status is
    // a function failure with that status.
    QCoro::Task<ClientReply> function(QString name, QByteArray body);

Q_SIGNALS:
    void redirected(QUrl address);
    // A new access token after a refresh or a sign-in (empty: signed out).
    void accessTokenChanged(QByteArray token);

private:
    enum class Service { auth, rest, functions };
    QCoro::Task<ClientReply> send(Service service, QByteArray method, QString pathAndQuery, QByteArray body,
                                  std::vector<std::pair<QByteArray, QByteArray>> headers, QByteArray bearer);
    QCoro::Task<> loadStored();
    QCoro::Task<> store(std::optional<AuthSession> session);
    QCoro::Task<SessionOutcome> refresh(AuthSession current);
    std::optional<AuthSession> sessionFrom(const QByteArray& json, QString* problem) const;

    Options options_;
    CommunityHttp* http_;
    std::optional<AuthSession> session_;
    bool loaded_ = false;
    bool loading_ = false;
    bool refreshing_ = false;
    std::optional<SessionOutcome> refreshed_; // the outcome of the last shared refresh
    std::uint64_t signInSerial_ = 0;

Q_SIGNALS:
    void storedLoaded();
    void refreshFinished();
    void signInSuperseded();
};

// The text of a stored session (for the secret store) and back; none for text that does not read.
QByteArray authSessionText(const AuthSession& session);
std::optional<AuthSession> authSessionFromText(const QByteArray& text);

} // namespace vl
