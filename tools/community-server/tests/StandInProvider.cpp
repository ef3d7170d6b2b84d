/*
 * Runs a small OpenID Connect sign-in provider over plain HTTP on localhost for tests. A GET to
 * /authorize checks the client and PKCE parameters, stores a one-time code with its nonce,
 * challenge and redirect, and redirects back with that code. A POST to /token checks Basic client
 * credentials, consumes the code, verifies the PKCE verifier and returns an RS256 ID token. A GET
 * to /jwks publishes the matching public key. Call listen() before url() or settings(), because
 * the port is only known once listening; the fault setting bends one claim or the signature of
 * each issued token.
 */
#include "StandInProvider.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTcpServer>
#include <QTcpSocket>
#include <QUrlQuery>

#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/rsa.h>

namespace community_server::test {

namespace {

QByteArray base64Url(const QByteArray& bytes) {
    return bytes.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals);
}

QByteArray json(const QJsonObject& object) { return QJsonDocument(object).toJson(QJsonDocument::Compact); }

QByteArray httpAnswer(int status, const QByteArray& body, const QByteArray& extra = {}) {
    // Any status other than 200, 302 or 400 gets the reason "Not Found"; here that is only 404.
    const QByteArray reason = status == 200 ? "OK" : status == 302 ? "Found" : status == 400 ? "Bad Request" : "Not Found";
    return "HTTP/1.1 " + QByteArray::number(status) + ' ' + reason + "\r\nContent-Type: application/json\r\nContent-Length: " +
           QByteArray::number(body.size()) + "\r\nConnection: close\r\n" + extra + "\r\n" + body;
}

// Returns the key parameter as minimal big-endian unsigned bytes, the form a JWK expects, or empty
// bytes if the parameter can't be read. An exponent of 65537, for example, gives three bytes,
// encoded as "AQAB".
QByteArray bignum(const EVP_PKEY* key, const char* name) {
    BIGNUM* number = nullptr;
    if (EVP_PKEY_get_bn_param(key, name, &number) != 1) return {};
    QByteArray bytes(BN_num_bytes(number), Qt::Uninitialized);
    BN_bn2bin(number, reinterpret_cast<unsigned char*>(bytes.data()));
    BN_free(number);
    return bytes;
}

// Signing takes two calls: the first, with a null buffer, reports the maximum size, and the second
// writes the signature. The buffer is then shrunk to the length actually written, which is 256
// bytes for a 2048-bit key. The result is empty if initialisation fails.
QByteArray sign(EVP_PKEY* key, const QByteArray& data) {
    EVP_MD_CTX* context = EVP_MD_CTX_new();
    std::size_t length = 0;
    QByteArray signature;
    if (EVP_DigestSignInit(context, nullptr, EVP_sha256(), nullptr, key) == 1 &&
        EVP_DigestSign(context, nullptr, &length, reinterpret_cast<const unsigned char*>(data.constData()), std::size_t(data.size())) == 1) {
        signature.resize(qsizetype(length));
        EVP_DigestSign(context, reinterpret_cast<unsigned char*>(signature.data()), &length,
                       reinterpret_cast<const unsigned char*>(data.constData()), std::size_t(data.size()));
        signature.resize(qsizetype(length));
    }
    EVP_MD_CTX_free(context);
    return signature;
}

} // namespace

// Two RSA pairs of the same size: tokens verify against the published key, while forger signs
// tokens that look well formed but fail verification. Both are freed when the provider is
// destroyed.
struct StandInProvider::Keys {
    EVP_PKEY* published = EVP_RSA_gen(2048);
    EVP_PKEY* forger = EVP_RSA_gen(2048); // the same size, never published
    ~Keys() {
        EVP_PKEY_free(published);
        EVP_PKEY_free(forger);
    }
};

StandInProvider::StandInProvider(QString clientId, QByteArray clientSecret)
    : clientId_(std::move(clientId)), clientSecret_(std::move(clientSecret)), server_(new QTcpServer(this)),
      keys_(std::make_unique<Keys>()) {
    // One newConnection signal can stand for several queued sockets, so the loop drains them all.
    connect(server_, &QTcpServer::newConnection, this, [this] {
        while (QTcpSocket* socket = server_->nextPendingConnection()) serve(socket);
    });
}

StandInProvider::~StandInProvider() = default;

// Port 0 lets the system pick a free port; until this succeeds, serverPort() is 0 and the URLs
// built from it are unusable.
bool StandInProvider::listen() { return server_->listen(QHostAddress::LocalHost, 0); }

QUrl StandInProvider::url() const { return QUrl(QStringLiteral("http://127.0.0.1:%1").arg(server_->serverPort())); }

QJsonObject StandInProvider::settings() const {
    const QString base = url().toString();
    return {{"issuer", base},
            {"client_id", clientId_},
            {"client_secret", QString::fromUtf8(clientSecret_)},
            {"authorization_endpoint", base + "/authorize"},
            {"token_endpoint", base + "/token"},
            {"jwks_uri", base + "/jwks"}};
}

// Each socket gets its own buffer, kept alive by the lambda, so a request split across several
// readyRead signals builds up until it is complete. The socket deletes itself once it disconnects.
void StandInProvider::serve(QTcpSocket* socket) {
    connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
    auto buffer = std::make_shared<QByteArray>();
    connect(socket, &QTcpSocket::readyRead, this, [this, socket, buffer] {
        QByteArray& received = *buffer;
        received += socket->readAll();
        const qsizetype headEnd = received.indexOf("\r\n\r\n");
        if (headEnd < 0) return;
        const QByteArray head = received.left(headEnd);
        qsizetype length = 0;
        for (const QByteArray& line : head.split('\n'))
            if (line.toLower().startsWith("content-length:")) length = line.mid(15).trimmed().toLongLong();
        // Waits for the whole body: with the headers ending at offset 100 and a length of 20, it
        // needs at least 124 bytes.
        if (received.size() < headEnd + 4 + length) return;
        // A request line such as "GET /jwks HTTP/1.1" splits into exactly three parts; any other
        // shape gets a 400.
        const QList<QByteArray> requestLine = head.left(head.indexOf('\r')).split(' ');
        const QByteArray body = received.mid(headEnd + 4, length);
        socket->write(requestLine.size() == 3 ? answer(requestLine[0], QUrl(QString::fromLatin1(requestLine[1])), head, body)
                                              : httpAnswer(400, "{}"));
        socket->disconnectFromHost();
    });
}

QByteArray StandInProvider::answer(const QByteArray& method, const QUrl& target, const QByteArray& head, const QByteArray& body) {
    const QUrlQuery query(target);
    // Only the code flow with S256 PKCE and an openid scope for this client is accepted.
    if (method == "GET" && target.path() == QLatin1String("/authorize")) {
        if (query.queryItemValue("client_id", QUrl::FullyDecoded) != clientId_ ||
            query.queryItemValue("response_type") != QLatin1String("code") ||
            query.queryItemValue("code_challenge_method") != QLatin1String("S256") ||
            !query.queryItemValue("scope", QUrl::FullyDecoded).split(' ').contains(QStringLiteral("openid")))
            return httpAnswer(400, R"({"error":"invalid_request"})");
        // The code is the URL-safe base64 form of a SHA-256 digest of the current millisecond time
        // and the state, so it is 43 characters.
        const QByteArray code = base64Url(QCryptographicHash::hash(QByteArray::number(QDateTime::currentMSecsSinceEpoch()) +
                                                                       query.queryItemValue("state").toLatin1(),
                                                                   QCryptographicHash::Sha256));
        // operator[] creates the entry for a new code and reuses it if the same code appears
        // again.
        Grant& grant = grants_[code];
        grant.nonce = query.queryItemValue("nonce", QUrl::FullyDecoded).toUtf8();
        grant.challenge = query.queryItemValue("code_challenge", QUrl::FullyDecoded).toUtf8();
        grant.redirect = query.queryItemValue("redirect_uri", QUrl::FullyDecoded);
        QUrl back(grant.redirect);
        QUrlQuery backQuery;
        backQuery.addQueryItem("code", QString::fromLatin1(code));
        backQuery.addQueryItem("state", query.queryItemValue("state", QUrl::FullyDecoded));
        back.setQuery(backQuery);
        return httpAnswer(302, {}, "Location: " + back.toEncoded() + "\r\n");
    }
    if (method == "POST" && target.path() == QLatin1String("/token")) {
        // Counts every token request, including the ones rejected below.
        ++tokenRequests;
        QByteArray credentials;
        // Skips the 21 characters of "authorization: basic "; the id and secret inside are
        // percent-decoded separately. Without this header the credentials stay empty, the colon
        // search fails and the client is rejected.
        for (const QByteArray& line : head.split('\n'))
            if (line.toLower().startsWith("authorization: basic "))
                credentials = QByteArray::fromBase64(line.mid(21).trimmed());
        const qsizetype colon = credentials.indexOf(':');
        if (colon < 0 || QUrl::fromPercentEncoding(credentials.left(colon)) != clientId_ ||
            QUrl::fromPercentEncoding(credentials.mid(colon + 1)).toUtf8() != clientSecret_)
            return httpAnswer(400, R"({"error":"invalid_client"})");
        const QUrlQuery form(QString::fromLatin1(body));
        const auto value = [&](const char* key) { return form.queryItemValue(QLatin1String(key), QUrl::FullyDecoded); };
        const auto grant = grants_.find(value("code").toLatin1());
        if (value("grant_type") != QLatin1String("authorization_code") || grant == grants_.end())
            return httpAnswer(400, R"({"error":"invalid_grant"})");
        // Copied before erasing, since erasing invalidates the iterator; the code is consumed even
        // if the checks below then fail.
        const Grant found = grant->second;
        grants_.erase(grant); // a code works once
        // The S256 check: the URL-safe base64 of SHA-256(verifier) must equal the challenge stored
        // at authorisation.
        const QByteArray challenge = base64Url(QCryptographicHash::hash(value("code_verifier").toLatin1(), QCryptographicHash::Sha256));
        if (value("redirect_uri") != found.redirect || challenge != found.challenge)
            return httpAnswer(400, R"({"error":"invalid_grant","error_description":"The code verifier does not match."})");
        return httpAnswer(200, json({{"access_token", "stand-in-access"}, {"token_type", "Bearer"}, {"expires_in", 3600},
                                     {"id_token", QString::fromLatin1(idToken(found))}}));
    }
    if (method == "GET" && target.path() == QLatin1String("/jwks")) {
        // The kid matches the one written in every token header, so a client can look up this key.
        const QJsonObject key{{"kty", "RSA"}, {"kid", "key-1"}, {"use", "sig"}, {"alg", "RS256"},
                              {"n", QString::fromLatin1(base64Url(bignum(keys_->published, OSSL_PKEY_PARAM_RSA_N)))},
                              {"e", QString::fromLatin1(base64Url(bignum(keys_->published, OSSL_PKEY_PARAM_RSA_E)))}};
        return httpAnswer(200, json({{"keys", QJsonArray{key}}}));
    }
    return httpAnswer(404, "{}");
}

// Builds header.claims.signature with URL-safe base64 parts. A normal token is valid from now
// until 600 seconds later, and each fault changes one thing a relying party should reject.
QByteArray StandInProvider::idToken(const Grant& grant) const {
    const qint64 now = QDateTime::currentSecsSinceEpoch();
    QJsonObject claims{{"iss", url().toString()},
                       {"aud", clientId_},
                       {"sub", subject},
                       {"email", email},
                       {"email_verified", true},
                       {"name", name},
                       {"nonce", QString::fromUtf8(grant.nonce)},
                       {"iat", double(now)},
                       {"exp", double(now + 600)}};
    switch (fault) {
    case Fault::expired:
        // Issued two hours ago and expired one hour ago, so the token is outside its lifetime
        // under any ordinary clock skew allowance.
        claims["iat"] = double(now - 7200);
        claims["exp"] = double(now - 3600);
        break;
    case Fault::wrongAudience: claims["aud"] = QStringLiteral("another-client"); break;
    case Fault::wrongIssuer: claims["iss"] = QStringLiteral("https://elsewhere.example"); break;
    case Fault::wrongNonce: claims["nonce"] = QStringLiteral("another-sign-in"); break;
    case Fault::unverifiedEmail: claims["email_verified"] = false; break;
    default: break;
    }
    // The "none" algorithm marks the token as unsigned.
    const QJsonObject headObject{{"alg", fault == Fault::unsignedToken ? "none" : "RS256"}, {"kid", "key-1"}, {"typ", "JWT"}};
    const QByteArray signedPart = base64Url(json(headObject)) + '.' + base64Url(json(claims));
    // An unsigned token keeps the trailing dot, leaving an empty signature part.
    if (fault == Fault::unsignedToken) return signedPart + '.';
    // The forger key produces a signature of the right size that fails verification against the
    // key published at /jwks.
    return signedPart + '.' + base64Url(sign(fault == Fault::forgedSignature ? keys_->forger : keys_->published, signedPart));
}

} // namespace community_server::test
