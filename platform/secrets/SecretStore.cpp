/*
 * Builds KeyringError's text from its parts and keeps the in-memory store as a map under one
 * mutex. It also gives the UTF-8 repair that the keyring and file stores apply to secret text.
 */
#include "platform/secrets/SecretStore.h"

#include <QString>

namespace vl {

KeyringError::KeyringError(std::string operation, std::string message)
    : std::runtime_error("Keyring " + operation + " failed: " + message), operation_(std::move(operation)),
      message_(std::move(message)) {}

std::optional<std::string> InMemorySecretStore::readSecret(const std::string& account) {
    const std::lock_guard hold(lock_);
    const auto found = secrets_.find(account);
    if (found == secrets_.end()) return std::nullopt;
    return found->second;
}

void InMemorySecretStore::writeSecret(const std::string& secret, const std::string& account) {
    const std::lock_guard hold(lock_);
    secrets_[account] = secret;
}

void InMemorySecretStore::deleteSecret(const std::string& account) {
    const std::lock_guard hold(lock_);
    // Erasing an absent key does nothing, so deleting an unknown account succeeds.
    secrets_.erase(account);
}

std::string repairedSecretText(std::string_view bytes) {
    // The length is passed explicitly, so the bytes need not end in NUL.
    return QString::fromUtf8(bytes.data(), qsizetype(bytes.size())).toStdString();
}

} // namespace vl
