// What the account section needs of the community client: the signed-in account, the last error,
// refreshing and signing out. The community client implements it; until it exists,
// UnavailableCommunity stands in and says so. Main thread.
#pragma once

#include <QObject>
#include <QString>

#include <optional>

namespace vl {

// The line the account section shows until the community client exists.
inline constexpr const char* communityUnavailableText = "The community is not available yet.";

// The fields of an account the section reads.
struct SettingsAccount {
    std::optional<QString> email;
    std::optional<QString> handle; // the community name of its profile, when it has one
    std::optional<QString> name;   // the name the sign-in provider gave
    bool operator==(const SettingsAccount&) const = default;
};

class SettingsCommunity : public QObject {
    Q_OBJECT

public:
    using QObject::QObject;

    // Whether a community client runs at all.
    virtual bool isAvailable() const = 0;
    virtual std::optional<SettingsAccount> account() const = 0;
    virtual std::optional<QString> error() const = 0;
    // Loads the signed-in account again (the result arrives through changed()).
    virtual void refresh() = 0;
    // Signs out (the store clears its account and tells changed()).
    virtual void signOut() = 0;
    // Starts a browser sign-in with the provider ("apple" or "google"); the account arrives through
    // changed(). By default there is none.
    virtual bool canSignIn() const { return false; }
    virtual void signIn(const QString& provider) { Q_UNUSED(provider); }
    // Whether a sign-in started here runs (the sign-in buttons are off meanwhile).
    virtual bool signingIn() const { return false; }

Q_SIGNALS:
    void changed();
};

class UnavailableCommunity final : public SettingsCommunity {
    Q_OBJECT

public:
    using SettingsCommunity::SettingsCommunity;
    bool isAvailable() const override { return false; }
    std::optional<SettingsAccount> account() const override { return std::nullopt; }
    std::optional<QString> error() const override { return std::nullopt; }
    void refresh() override {}
    void signOut() override {}
};

// The name row's text: the provider's name, else the profile's handle, else "—".
QString accountNameText(const SettingsAccount& account);
// The email row's text: the address, else "—".
QString accountEmailText(const SettingsAccount& account);

} // namespace vl
