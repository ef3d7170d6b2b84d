// An OpenID Connect provider of our own on 127.0.0.1 for the server's tests: an authorization page
// that sends the browser straight back with a code, a token endpoint that checks the client and the
// code verifier and answers an RS256-signed ID token, and its published keys. What the next ID token
// gets wrong is the test's choice. One request per connection. Main thread.
#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QObject>
#include <QString>
#include <QUrl>

#include <functional>
#include <map>
#include <memory>

class QTcpServer;
class QTcpSocket;

namespace community_server::test {

class StandInProvider final : public QObject {
public:
    // What the ID token gets wrong.
    enum class Fault { none, forgedSignature, expired, wrongAudience, wrongIssuer, wrongNonce, unsignedToken, unverifiedEmail };

    StandInProvider(QString clientId, QByteArray clientSecret);
    ~StandInProvider() override;

    // Listens on a free port of 127.0.0.1; false when it cannot.
    bool listen();
    QUrl url() const;
    // The server's settings file for this provider.
    QJsonObject settings() const;

    // The person the next sign-in is, and what its ID token gets wrong.
    QString subject = QStringLiteral("subject-1");
    QString email = QStringLiteral("person@example.com");
    QString name = QStringLiteral("A Person");
    Fault fault = Fault::none;
    // Token requests answered so far.
    int tokenRequests = 0;

private:
    struct Keys;
    struct Grant {
        QByteArray nonce;
        QByteArray challenge;
        QString redirect;
    };
    void serve(QTcpSocket* socket);
    QByteArray answer(const QByteArray& method, const QUrl& target, const QByteArray& head, const QByteArray& body);
    QByteArray idToken(const Grant& grant) const;

    QString clientId_;
    QByteArray clientSecret_;
    QTcpServer* server_;
    std::unique_ptr<Keys> keys_;
    std::map<QByteArray, Grant> grants_; // by code
};

} // namespace community_server::test
