// Built apart from the other sources of its library: glib's headers and Qt's do not mix.
#include "platform/secrets/LibsecretSecretStore.h"

#include <libsecret/secret.h>
#include <memory>

namespace vl {
namespace {

// Items carry the two attributes, whatever schema stored them: a lookup does not match the schema's
// name, so items that `secret-tool store` made are found too.
const SecretSchema& vellora_secret_schema() {
    static const SecretSchema schema = {
        "com.korbent.vellora.Secret",
        SECRET_SCHEMA_DONT_MATCH_NAME,
        {
            {"service", SECRET_SCHEMA_ATTRIBUTE_STRING},
            {"account", SECRET_SCHEMA_ATTRIBUTE_STRING},
            {nullptr, SecretSchemaAttributeType(0)},
        },
        0,
        nullptr,
        nullptr,
        nullptr,
        nullptr,
        nullptr,
        nullptr,
        nullptr,
    };
    return schema;
}

struct GErrorFree {
    void operator()(GError* error) const { g_error_free(error); }
};
using ErrorHolder = std::unique_ptr<GError, GErrorFree>;

[[noreturn]] void throwKeyringError(const char* operation, GError* error) {
    const ErrorHolder held(error);
    throw KeyringError(operation, error && error->message ? error->message : "unknown error");
}

} // namespace

LibsecretSecretStore::LibsecretSecretStore(std::string service) : service_(std::move(service)) {}

bool LibsecretSecretStore::answers(std::string* why) {
    GError* error = nullptr;
    SecretService* service = secret_service_get_sync(SECRET_SERVICE_OPEN_SESSION, nullptr, &error);
    if (service) g_object_unref(service);
    if (error) {
        if (why) *why = error->message ? error->message : "";
        g_error_free(error);
        return false;
    }
    return service != nullptr;
}

std::optional<std::string> LibsecretSecretStore::readSecret(const std::string& account) {
    GError* error = nullptr;
    SecretValue* value =
        secret_password_lookup_binary_sync(&vellora_secret_schema(), nullptr, &error, "service",
                                           service_.c_str(), "account", account.c_str(), nullptr);
    if (error) throwKeyringError("read", error);
    if (!value) return std::nullopt;
    gsize length = 0;
    const gchar* bytes = secret_value_get(value, &length);
    std::string secret = repairedSecretText(std::string_view(bytes, length));
    secret_value_unref(value);
    return secret;
}

void LibsecretSecretStore::writeSecret(const std::string& secret, const std::string& account) {
    GError* error = nullptr;
    const std::string label = "Vellora API key (" + account + ")";
    secret_password_store_sync(&vellora_secret_schema(), SECRET_COLLECTION_DEFAULT, label.c_str(),
                               secret.c_str(), nullptr, &error, "service", service_.c_str(), "account",
                               account.c_str(), nullptr);
    if (error) throwKeyringError("write", error);
}

void LibsecretSecretStore::deleteSecret(const std::string& account) {
    GError* error = nullptr;
    // Every item of the two attributes goes, so that none is left behind to be read next.
    secret_password_clear_sync(&vellora_secret_schema(), nullptr, &error, "service", service_.c_str(),
                               "account", account.c_str(), nullptr);
    if (error) throwKeyringError("delete", error);
}

} // namespace vl
