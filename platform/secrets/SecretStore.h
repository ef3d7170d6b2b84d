// Secrets kept apart from the settings: API keys, read, written and deleted by account. A store is
// one of three: the desktop keyring (the Secret Service, through libsecret), a private file for a
// desktop whose keyring does not answer, or memory, for tests. Secrets never go to the settings, the
// log or a view.
#pragma once

#include <map>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace vl {

// A read, write or delete of a stored secret that failed. Its text is "Keyring " + the operation
// ("read", "write" or "delete") + " failed: " + the store's own message (libsecret's, or the
// system's for the private file).
class KeyringError : public std::runtime_error {
public:
    KeyringError(std::string operation, std::string message);
    const std::string& operation() const noexcept { return operation_; }
    const std::string& message() const noexcept { return message_; }

private:
    std::string operation_;
    std::string message_;
};

// Where a store keeps its secrets.
enum class SecretLocation { keyring, file, memory };

// Reads, writes and deletes secrets by account. Reading an account never written gives nothing;
// deleting one that holds nothing succeeds. Any thread; the keyring and file stores block while
// they work, so the application calls them off the main thread.
class SecretStore {
public:
    virtual ~SecretStore() = default;
    // The account's secret, or nothing; throws KeyringError.
    virtual std::optional<std::string> readSecret(const std::string& account) = 0;
    // Afterwards the account holds the secret (one item, whatever it held before); throws KeyringError.
    virtual void writeSecret(const std::string& secret, const std::string& account) = 0;
    // Afterwards the account holds nothing; throws KeyringError.
    virtual void deleteSecret(const std::string& account) = 0;
    // Where the secrets lie. May block the first time (the desktop store asks the keyring then).
    virtual SecretLocation location() = 0;
};

// Secrets in memory, shared between threads under one lock held only for a lookup or a change.
class InMemorySecretStore final : public SecretStore {
public:
    explicit InMemorySecretStore(std::map<std::string, std::string> secrets = {})
        : secrets_(std::move(secrets)) {}
    std::optional<std::string> readSecret(const std::string& account) override;
    void writeSecret(const std::string& secret, const std::string& account) override;
    void deleteSecret(const std::string& account) override;
    SecretLocation location() override { return SecretLocation::memory; }

private:
    std::mutex lock_;
    std::map<std::string, std::string> secrets_;
};

// Bytes read back as UTF-8 text, each invalid sequence replaced by U+FFFD.
std::string repairedSecretText(std::string_view bytes);

} // namespace vl
