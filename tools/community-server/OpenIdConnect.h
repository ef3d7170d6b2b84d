// Signing in through an OpenID Connect provider that the operator sets up: the provider's settings
// (read from a file of the operator's, which holds the client secret), the RSA keys it publishes
// (a JWKS document) and the checks of an ID token: an RS256 signature by one of those keys, the
// issuer, the audience (this server's client id), the expiry and the nonce of this sign-in.
// libcrypto stays inside OpenIdConnect.cpp.
#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QString>
#include <QUrl>

#include <map>
#include <memory>
#include <optional>
#include <variant>

namespace community_server {

struct IdentityProvider {
    QString name; // the provider the application asks for: "google" or "apple"
    QString issuer;
    QString clientId;
    QByteArray clientSecret;
    QUrl authorizationEndpoint;
    QUrl tokenEndpoint;
    QUrl jwksUri;
};

// Reads a provider's settings: a JSON object with "issuer", "client_id", "client_secret",
// "authorization_endpoint", "token_endpoint" and "jwks_uri" (HTTPS addresses; plain HTTP only to this
// machine). The provider, or the problem in words.
std::variant<IdentityProvider, QString> readIdentityProvider(const QString& name, const QString& path);

// The RSA signing keys of a JWKS document, by key id.
class PublishedKeys {
public:
    PublishedKeys() = default;
    // The RSA keys of the document (keys of other kinds, other uses or under 2048 bits are passed
    // over); none when the text is not a key set.
    static std::optional<PublishedKeys> read(const QByteArray& json);

    bool has(const QByteArray& keyId) const { return keys_.count(keyId) != 0; }
    std::size_t size() const { return keys_.size(); }
    // Whether `signature` is the RS256 signature of `signedPart` by the key.
    bool verify(const QByteArray& keyId, const QByteArray& signedPart, const QByteArray& signature) const;

private:
    struct Key;
    std::map<QByteArray, std::shared_ptr<const Key>> keys_;
};

struct IdTokenExpectations {
    QString issuer;
    QString audience;
    QByteArray nonce;
    qint64 now = 0; // seconds since the epoch
};

// The key id in an ID token's head, or empty.
QByteArray idTokenKeyId(const QByteArray& token);
// The claims of an ID token that passes every check, or the failed check in words.
std::variant<QJsonObject, QString> verifyIdToken(const QByteArray& token, const PublishedKeys& keys,
                                                 const IdTokenExpectations& expected);

} // namespace community_server
