// The community's HTTP face: the sign-in service (/auth/v1: browser sign-in through the operator's
// OpenID Connect providers, or by address in the development mode, with a code exchange; tokens, the
// user, sign-out) and the database (/rest/v1: tables and remote procedures). An access token counts
// only while its session lasts: every request checks it.
// It decides nothing about rights itself: each database request is one transaction under the role
// anon or authenticated with the token's claims, and PostgreSQL's rules answer. Requests are untrusted:
// bodies over 64 KiB, malformed JSON and unknown tables, columns or filters are refused with a JSON
// error, and only checked identifiers and bound parameters ever reach SQL.
#pragma once

#include "HttpLayer.h"
#include "OpenIdConnect.h"
#include "Postgres.h"

#include <QHostAddress>
#include <QObject>

#include <QByteArray>
#include <QJsonObject>
#include <QSet>
#include <QString>

#include <map>

class QNetworkAccessManager;

namespace community_server {

class CommunityServer final : public QObject {
public:
    struct Options {
        QByteArray apiKey;       // the publishable key every request carries
        QByteArray tokenSecret;  // signs the access tokens (HS256)
        int tokenSeconds = 3600; // how long an access token lasts
        int deleteStatus = 0;    // when set, delete-account answers this status instead (for tests)
        // The development sign-in: a page that signs anyone in as the address they type. Only for a
        // server that serves loopback alone.
        bool developmentSignIn = false;
        // The OpenID Connect providers, by the name the application asks for.
        std::map<QString, IdentityProvider> providers;
        // The address people's browsers reach this server at (the providers send them back to it).
        QUrl publicUrl;
    };
    CommunityServer(Connection& database, Options options);

    // Reads which tables and procedures the schema holds; the problem in words, or nothing.
    std::optional<QString> loadCatalogue();
    // The claims of a valid access token whose session lasts, or none.
    std::optional<QJsonObject> checkToken(const QByteArray& token);
    void setPublicUrl(const QUrl& url) { options_.publicUrl = url; }
    std::size_t providerCount() const { return options_.providers.size(); }
    // Hands WebSocket requests to the handler.
    void setUpgradeHandler(HttpServer::UpgradeHandler handler) { http_.setUpgradeHandler(std::move(handler)); }
    void setLimits(const HttpServer::Limits& limits) { http_.setLimits(limits); }
    // The answer to one request (public for tests of the routing without a socket).
    Reply answer(const HttpRequest& request);
    // Serves HTTP on the address (port 0: a free one); the port, or 0 when it cannot.
    quint16 listen(const QHostAddress& address, quint16 port) { return http_.listen(address, port); }

    static constexpr qsizetype maximumBody = 64 * 1024;
    // Rows of one list read: when the request names no limit, and at most.
    static constexpr int defaultRows = 500;
    static constexpr int maximumRows = 1000;
    // Rows one insert may carry.
    static constexpr int maximumInsertRows = 50;
    // Browser sign-ins under way with a provider at once.
    static constexpr std::size_t maximumSignIns = 1000;

private:
    struct Caller {
        QByteArray role;
        QByteArray claims;
        QJsonObject claimsObject;
    };
    struct Function {
        bool returnsSet = false;
        bool returnsVoid = false;
        bool returnsRow = false;
    };

    std::variant<Caller, Reply> caller(const HttpRequest& request, bool needsUser);
    // A browser sign-in with a provider, from the authorize page to the application's address.
    struct SignIn {
        enum class Stage { atProvider, exchanging, ended };
        QString provider;
        QByteArray appChallenge; // the application's code challenge, for its code exchange here
        QByteArray nonce;
        QByteArray verifier; // this server's code verifier towards the provider
        qint64 started = 0;
        Stage stage = Stage::atProvider;
        QByteArray redirect; // the application's address with the code or the error
    };
    struct ProviderKeys {
        PublishedKeys keys;
        qint64 fetched = 0;
    };

    Reply authorize(const HttpRequest& request);
    Reply authorizeWithProvider(const HttpRequest& request, const QString& provider, const QString& challenge);
    Reply callback(const HttpRequest& request);
    void exchange(const QByteArray& state, const QByteArray& code);
    void verifyAnswer(const QByteArray& state, const QByteArray& idToken, bool keysFetched);
    void endSignIn(const QByteArray& state, const QByteArray& redirect);
    void refuseSignIn(const QByteArray& state, const QString& reason);
    // Our own single-use code for the application's exchange, after the person is known; or the problem.
    std::variant<QByteArray, Reply> issueCode(const QString& email, const QString& provider, const QString& subject,
                                              const QString& fullName, const QByteArray& challenge);
    Reply token(const HttpRequest& request);
    Reply user(const HttpRequest& request);
    Reply logout(const HttpRequest& request);
    Reply deleteAccount(const HttpRequest& request);
    Reply table(const HttpRequest& request, const QString& name);
    Reply rpc(const HttpRequest& request, const QString& name);
    Reply sessionReply(const QByteArray& userId, const QByteArray& sessionId);
    Reply databaseReply(const DatabaseResult& result, const Caller& caller, int okStatus, bool single);

    QByteArray signToken(const QJsonObject& claims) const;
    std::optional<QJsonObject> verifyToken(const QByteArray& token, QByteArray* payload, QString* problem) const;

    Connection& database_;
    Options options_;
    HttpServer http_;
    QSet<QString> tables_;
    // Queries whose rows PostgreSQL writes as JSON itself (a column without a plain JSON form).
    QSet<QByteArray> pgJson_;
    std::map<QString, Function> functions_;
    QNetworkAccessManager* network_ = nullptr;
    std::map<QByteArray, SignIn> signIns_; // by the state sent to the provider
    std::map<QString, ProviderKeys> providerKeys_;
};

// A random text of base64url characters from `bytes` random bytes.
QByteArray randomToken(int bytes);

} // namespace community_server
