// The community's HTTP face on 127.0.0.1: the sign-in service (/auth/v1: browser sign-in with a code
// exchange, tokens, the user, sign-out) and the database (/rest/v1: tables and remote procedures).
// It decides nothing about rights itself: each database request is one transaction under the role
// anon or authenticated with the token's claims, and PostgreSQL's rules answer. Requests are untrusted:
// bodies over 64 KiB, malformed JSON and unknown tables, columns or filters are refused with a JSON
// error, and only checked identifiers and bound parameters ever reach SQL.
#pragma once

#include "HttpLayer.h"
#include "Postgres.h"

#include <QHostAddress>
#include <QObject>

#include <QByteArray>
#include <QJsonObject>
#include <QSet>
#include <QString>

#include <map>

namespace community_server {

class CommunityServer final : public QObject {
public:
    struct Options {
        QByteArray apiKey;       // the publishable key every request carries
        QByteArray tokenSecret;  // signs the access tokens (HS256)
        int tokenSeconds = 3600; // how long an access token lasts
        int deleteStatus = 0;    // when set, delete-account answers this status instead (for tests)
    };
    CommunityServer(Connection& database, Options options);

    // Reads which tables and procedures the schema holds; the problem in words, or nothing.
    std::optional<QString> loadCatalogue();
    // The claims of a valid access token, or none.
    std::optional<QJsonObject> checkToken(const QByteArray& token) const {
        QByteArray payload;
        QString problem;
        return verifyToken(token, &payload, &problem);
    }
    // Hands WebSocket requests to the handler.
    void setUpgradeHandler(HttpServer::UpgradeHandler handler) { http_.setUpgradeHandler(std::move(handler)); }
    void setLimits(const HttpServer::Limits& limits) { http_.setLimits(limits); }
    // The answer to one request (public for tests of the routing without a socket).
    Reply answer(const HttpRequest& request);
    // Serves HTTP on the address (port 0: a free one); the port, or 0 when it cannot.
    quint16 listen(const QHostAddress& address, quint16 port) { return http_.listen(address, port); }

    static constexpr qsizetype maximumBody = 64 * 1024;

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
    Reply authorize(const HttpRequest& request);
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
};

// A random text of base64url characters from `bytes` random bytes.
QByteArray randomToken(int bytes);

} // namespace community_server
