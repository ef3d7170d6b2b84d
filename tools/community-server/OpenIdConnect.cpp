/*
 * Reads an identity provider's sign-in settings from a JSON file, builds RSA public keys from the
 * provider's published JSON Web Key Set, and checks an ID token against those keys and the
 * expected claims. PublishedKeys maps each key id to an OpenSSL key in a Key holder that frees it.
 * verifyIdToken checks, in order, the head's algorithm, that the key id is known, and the
 * signature over the first two parts. Only then does it check issuer, audience, expiry, issue
 * time, nonce and subject. Failures come back as a message in the returned variant.
 */
#include "OpenIdConnect.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>

#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/param_build.h>

namespace community_server {

namespace {

// Clock differences allowed between the provider and this server.
constexpr qint64 skewSeconds = 60;

// Accepts base64url with or without trailing '=', and any character outside that alphabet gives
// none rather than a partly decoded result.
std::optional<QByteArray> fromBase64Url(const QByteArray& text) {
    auto decoded = QByteArray::fromBase64Encoding(
        text, QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals | QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded) return std::nullopt;
    return *decoded;
}

// Gives none when the part is not base64url or its JSON is not an object, so an array or number
// fails too.
std::optional<QJsonObject> jsonObjectOf(const QByteArray& base64) {
    const std::optional<QByteArray> bytes = fromBase64Url(base64);
    if (!bytes) return std::nullopt;
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(*bytes, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject()) return std::nullopt;
    return document.object();
}

} // namespace

// Held through a shared pointer, so the OpenSSL key is freed once, when its last holder goes.
struct PublishedKeys::Key {
    EVP_PKEY* key = nullptr;
    ~Key() { EVP_PKEY_free(key); }
};

std::variant<IdentityProvider, QString> readIdentityProvider(const QString& name, const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return QStringLiteral("cannot read the %1 sign-in settings %2").arg(name, path);
    QJsonParseError error;
    // Only the first 64 KiB of the file are read.
    const QJsonDocument document = QJsonDocument::fromJson(file.read(64 * 1024), &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return QStringLiteral("the %1 sign-in settings are not a JSON object").arg(name);
    const QJsonObject settings = document.object();
    IdentityProvider provider;
    provider.name = name;
    // Keeps only the first key found empty or invalid, so the error names the earliest of issuer,
    // client_id, client_secret and then the three endpoints, in the order read below.
    QString missing;
    const auto text = [&](const char* key) {
        const QString value = settings.value(QLatin1String(key)).toString();
        if (value.isEmpty() && missing.isEmpty()) missing = QLatin1String(key);
        return value;
    };
    // HTTPS, or plain HTTP to this machine only (a provider of one's own, in tests).
    const auto address = [&](const char* key) {
        const QUrl url(text(key), QUrl::StrictMode);
        const bool local = url.host() == QLatin1String("127.0.0.1") || url.host() == QLatin1String("::1") ||
                           url.host() == QLatin1String("localhost");
        if ((!url.isValid() || !(url.scheme() == QLatin1String("https") || (url.scheme() == QLatin1String("http") && local))) &&
            missing.isEmpty())
            missing = QLatin1String(key);
        return url;
    };
    provider.issuer = text("issuer");
    provider.clientId = text("client_id");
    provider.clientSecret = text("client_secret").toUtf8();
    provider.authorizationEndpoint = address("authorization_endpoint");
    provider.tokenEndpoint = address("token_endpoint");
    provider.jwksUri = address("jwks_uri");
    if (!missing.isEmpty()) return QStringLiteral("the %1 sign-in settings lack a valid \"%2\"").arg(name, missing);
    return provider;
}

// Unsuitable keys are skipped rather than refused, so a set with none usable still gives an empty
// PublishedKeys. Only a document that is not an object, or that has no "keys" array, gives none.
std::optional<PublishedKeys> PublishedKeys::read(const QByteArray& json) {
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(json, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject()) return std::nullopt;
    const QJsonValue list = document.object().value(QStringLiteral("keys"));
    if (!list.isArray()) return std::nullopt;
    PublishedKeys keys;
    for (const QJsonValue& value : list.toArray()) {
        const QJsonObject jwk = value.toObject();
        if (jwk.value(QStringLiteral("kty")).toString() != QLatin1String("RSA")) continue;
        const QString use = jwk.value(QStringLiteral("use")).toString();
        if (!use.isEmpty() && use != QLatin1String("sig")) continue;
        const QString alg = jwk.value(QStringLiteral("alg")).toString();
        if (!alg.isEmpty() && alg != QLatin1String("RS256")) continue;
        const QByteArray keyId = jwk.value(QStringLiteral("kid")).toString().toUtf8();
        const std::optional<QByteArray> modulus = fromBase64Url(jwk.value(QStringLiteral("n")).toString().toLatin1());
        const std::optional<QByteArray> exponent = fromBase64Url(jwk.value(QStringLiteral("e")).toString().toLatin1());
        // The exponent is capped at 8 bytes, and an empty modulus or exponent is skipped before
        // any OpenSSL work.
        if (!modulus || !exponent || modulus->isEmpty() || exponent->isEmpty() || exponent->size() > 8) continue;
        // Both are read as big-endian unsigned integers.
        BIGNUM* n = BN_bin2bn(reinterpret_cast<const unsigned char*>(modulus->constData()), int(modulus->size()), nullptr);
        BIGNUM* e = BN_bin2bn(reinterpret_cast<const unsigned char*>(exponent->constData()), int(exponent->size()), nullptr);
        OSSL_PARAM_BLD* builder = OSSL_PARAM_BLD_new();
        OSSL_PARAM* params = nullptr;
        EVP_PKEY_CTX* context = EVP_PKEY_CTX_new_from_name(nullptr, "RSA", nullptr);
        auto key = std::make_shared<Key>();
        // Each step runs only if the one before it succeeded. On any failure key->key stays null
        // and the entry is dropped below. The frees that follow run either way, since these
        // OpenSSL free functions accept null.
        if (n != nullptr && e != nullptr && builder != nullptr && context != nullptr &&
            OSSL_PARAM_BLD_push_BN(builder, OSSL_PKEY_PARAM_RSA_N, n) == 1 &&
            OSSL_PARAM_BLD_push_BN(builder, OSSL_PKEY_PARAM_RSA_E, e) == 1 &&
            (params = OSSL_PARAM_BLD_to_param(builder)) != nullptr && EVP_PKEY_fromdata_init(context) == 1)
            EVP_PKEY_fromdata(context, &key->key, EVP_PKEY_PUBLIC_KEY, params);
        EVP_PKEY_CTX_free(context);
        OSSL_PARAM_free(params);
        OSSL_PARAM_BLD_free(builder);
        BN_free(e);
        BN_free(n);
        // A modulus under 2048 bits, such as a 1024-bit key, is dropped.
        if (key->key == nullptr || EVP_PKEY_get_bits(key->key) < 2048) continue;
        // A later key with the same kid replaces an earlier one, and a key without "kid" is stored
        // under the empty id.
        keys.keys_[keyId] = std::move(key);
    }
    return keys;
}

// EVP_DigestVerify with an RSA key and SHA-256 checks a PKCS#1 v1.5 signature. An unknown key id
// or any OpenSSL failure gives false, and the context is freed either way.
bool PublishedKeys::verify(const QByteArray& keyId, const QByteArray& signedPart, const QByteArray& signature) const {
    const auto found = keys_.find(keyId);
    if (found == keys_.end()) return false;
    EVP_MD_CTX* context = EVP_MD_CTX_new();
    if (context == nullptr) return false;
    const bool valid =
        EVP_DigestVerifyInit(context, nullptr, EVP_sha256(), nullptr, found->second->key) == 1 &&
        EVP_DigestVerify(context, reinterpret_cast<const unsigned char*>(signature.constData()), std::size_t(signature.size()),
                         reinterpret_cast<const unsigned char*>(signedPart.constData()), std::size_t(signedPart.size())) == 1;
    EVP_MD_CTX_free(context);
    return valid;
}

// Reads the kid without checking anything else. A token with no '.' is read whole as the head, and
// an unreadable head or a head without a kid gives an empty array.
QByteArray idTokenKeyId(const QByteArray& token) {
    const std::optional<QJsonObject> head = jsonObjectOf(token.left(token.indexOf('.')));
    return head ? head->value(QStringLiteral("kid")).toString().toUtf8() : QByteArray();
}

std::variant<QJsonObject, QString> verifyIdToken(const QByteArray& token, const PublishedKeys& keys,
                                                 const IdTokenExpectations& expected) {
    const QList<QByteArray> parts = token.split('.');
    // A token with more or fewer than two dots is refused, whatever its parts hold.
    if (parts.size() != 3) return QStringLiteral("The ID token is not a signed token.");
    const std::optional<QJsonObject> head = jsonObjectOf(parts[0]);
    if (!head) return QStringLiteral("The ID token's head cannot be read.");
    // Only the provider's own signature: never "none", never a shared-secret algorithm.
    if (head->value(QStringLiteral("alg")).toString() != QLatin1String("RS256"))
        return QStringLiteral("The ID token is not signed with RS256.");
    const QByteArray keyId = head->value(QStringLiteral("kid")).toString().toUtf8();
    if (!keys.has(keyId)) return QStringLiteral("The ID token is signed with a key the provider does not publish.");
    const std::optional<QByteArray> signature = fromBase64Url(parts[2]);
    // The signed text is the token's own encoded head and claims joined by '.', never a
    // re-encoding of the parsed JSON.
    if (!signature || !keys.verify(keyId, parts[0] + '.' + parts[1], *signature))
        return QStringLiteral("The ID token's signature is not the provider's.");
    const std::optional<QJsonObject> claims = jsonObjectOf(parts[1]);
    if (!claims) return QStringLiteral("The ID token's claims cannot be read.");
    if (claims->value(QStringLiteral("iss")).toString() != expected.issuer)
        return QStringLiteral("The ID token comes from another issuer.");
    const QJsonValue audience = claims->value(QStringLiteral("aud"));
    // For example, aud "app" or ["app"] matches the audience "app". ["app","other"] matches only
    // when azp is also "app", and a missing or non-string aud matches nothing.
    bool ours = audience.toString() == expected.audience;
    if (audience.isArray()) {
        const QJsonArray audiences = audience.toArray();
        ours = audiences.contains(QJsonValue(expected.audience)) &&
               (audiences.size() == 1 || claims->value(QStringLiteral("azp")).toString() == expected.audience);
    }
    if (!ours) return QStringLiteral("The ID token is meant for another client.");
    const QJsonValue expiry = claims->value(QStringLiteral("exp"));
    // With exp 1000, a now of 1059 passes and a now of 1060 fails. A missing or non-numeric exp
    // fails too.
    if (!expiry.isDouble() || expiry.toDouble() + double(skewSeconds) <= double(expected.now))
        return QStringLiteral("The ID token has expired.");
    const QJsonValue issued = claims->value(QStringLiteral("iat"));
    // iat is optional, and a value up to now plus 60 seconds is still accepted.
    if (issued.isDouble() && issued.toDouble() > double(expected.now + skewSeconds))
        return QStringLiteral("The ID token is issued in the future.");
    // An empty expected nonce refuses every token, even one whose nonce claim is also empty.
    if (expected.nonce.isEmpty() || claims->value(QStringLiteral("nonce")).toString().toUtf8() != expected.nonce)
        return QStringLiteral("The ID token belongs to another sign-in.");
    if (claims->value(QStringLiteral("sub")).toString().isEmpty()) return QStringLiteral("The ID token names nobody.");
    // Every check has passed, and the whole claims object goes to the caller.
    return *claims;
}

} // namespace community_server
