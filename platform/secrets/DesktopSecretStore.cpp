/*
 * Sends every read, write, delete and location call to one store picked on first use, for the same
 * service. That store is the libsecret keyring when a Secret Service answers, otherwise the file
 * store at the given path.
 */
#include "platform/secrets/DesktopSecretStore.h"

#include "platform/secrets/FileSecretStore.h"
#include "platform/secrets/LibsecretSecretStore.h"

namespace vl {

DesktopSecretStore::DesktopSecretStore(std::string service, std::filesystem::path fallbackFile)
    : service_(std::move(service)), fallbackFile_(std::move(fallbackFile)) {}

SecretStore& DesktopSecretStore::chosen() {
    // call_once makes concurrent first callers wait for a single probe, so chosen_ is set before
    // any of them dereferences it.
    std::call_once(once_, [this] {
        if (LibsecretSecretStore::answers())
            chosen_ = std::make_unique<LibsecretSecretStore>(service_);
        else
            chosen_ = std::make_unique<FileSecretStore>(fallbackFile_, service_);
    });
    return *chosen_;
}

std::optional<std::string> DesktopSecretStore::readSecret(const std::string& account) {
    return chosen().readSecret(account);
}

void DesktopSecretStore::writeSecret(const std::string& secret, const std::string& account) {
    chosen().writeSecret(secret, account);
}

void DesktopSecretStore::deleteSecret(const std::string& account) {
    chosen().deleteSecret(account);
}

SecretLocation DesktopSecretStore::location() {
    return chosen().location();
}

} // namespace vl
