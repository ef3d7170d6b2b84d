// The application's store: the desktop keyring when a Secret Service answers, otherwise the private
// file. Which of the two is decided once, on the first call, and kept for the store's life. Any
// thread; the first call blocks while the keyring is asked.
#pragma once

#include "platform/secrets/SecretStore.h"

#include <filesystem>
#include <memory>

namespace vl {

// The service of the sound assistant's API key, and the one account it lies under.
inline constexpr char aiSecretService[] = "com.korbent.vellora.ai";
inline constexpr char aiSecretAccount[] = "endpoint.default";
// The service of the community's sign-in (its account is the client's, "community.session").
inline constexpr char communitySecretService[] = "com.korbent.vellora.community";

class DesktopSecretStore final : public SecretStore {
public:
    DesktopSecretStore(std::string service, std::filesystem::path fallbackFile);

    std::optional<std::string> readSecret(const std::string& account) override;
    void writeSecret(const std::string& secret, const std::string& account) override;
    void deleteSecret(const std::string& account) override;
    SecretLocation location() override;

private:
    SecretStore& chosen();

    std::string service_;
    std::filesystem::path fallbackFile_;
    std::once_flag once_;
    std::unique_ptr<SecretStore> chosen_;
};

} // namespace vl
