// What the account section needs of the community client: whether there is a community server, the
// signed-in account, the last error, refreshing, signing in and out. The community store implements
// it (StoreSettingsCommunity). Main thread.
#pragma once

#include <QObject>
#include <QString>

#include <optional>

namespace vl {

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

    // Whether there is a community server to talk to.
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

// The name row's text: the provider's name, else the profile's handle, else "—".
QString accountNameText(const SettingsAccount& account);
// The email row's text: the address, else "—".
QString accountEmailText(const SettingsAccount& account);

} // namespace vl
