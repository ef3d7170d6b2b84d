// Secrets of one service in the desktop keyring (the freedesktop Secret Service, through libsecret):
// one password item per account, with the attributes "service" and "account", as `secret-tool
// lookup service SERVICE account ACCOUNT` finds it. Items that other programs stored under the same
// two attributes are read and replaced too. Any thread; every call blocks on D-Bus.
#pragma once

#include "platform/secrets/SecretStore.h"

namespace vl {

class LibsecretSecretStore final : public SecretStore {
public:
    explicit LibsecretSecretStore(std::string service);

    // Whether a Secret Service answers on the session bus; when not, `why` says libsecret's reason.
    static bool answers(std::string* why = nullptr);

    // Failures carry libsecret's message ("Keyring read failed: Cannot autolaunch D-Bus without X11
    // $DISPLAY").
    std::optional<std::string> readSecret(const std::string& account) override;
    void writeSecret(const std::string& secret, const std::string& account) override;
    void deleteSecret(const std::string& account) override;
    SecretLocation location() override { return SecretLocation::keyring; }

private:
    std::string service_;
};

} // namespace vl
