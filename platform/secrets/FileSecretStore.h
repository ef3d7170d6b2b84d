// Secrets of one service in a private JSON file, for a desktop where no Secret Service answers:
// {"SERVICE": {"ACCOUNT": "SECRET", ...}}. The file is mode 0600 in a folder of mode 0700 and is
// replaced whole and atomically on every change (a crash leaves the old file or the new one).
// Other services' members are kept as they are. Any thread; one lock per store.
#pragma once

#include "platform/secrets/SecretStore.h"

#include <filesystem>

namespace vl {

class FileSecretStore final : public SecretStore {
public:
    FileSecretStore(std::filesystem::path path, std::string service);

    // The file in the user's data folder: ~/.local/share/Vellora/secrets.json, or under
    // $XDG_DATA_HOME when it is set.
    static std::filesystem::path defaultPath();

    const std::filesystem::path& path() const { return path_; }

    // A missing file holds nothing; a file that is not such a JSON object fails to read.
    std::optional<std::string> readSecret(const std::string& account) override;
    void writeSecret(const std::string& secret, const std::string& account) override;
    void deleteSecret(const std::string& account) override;
    SecretLocation location() override { return SecretLocation::file; }

private:
    std::filesystem::path path_;
    std::string service_;
    std::mutex lock_;
};

} // namespace vl
