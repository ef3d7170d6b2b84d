/*
 * Adapts the community store to the settings window's account section. Reads pass straight to the
 * store. A browser sign-in keeps its own in-progress flag and emits changed both when it starts
 * and when the store's task ends.
 */
#include "app/shell/StoreSettingsCommunity.h"

#include "app/community/CommunityStore.h"

#include <QCoro/QCoroTask>

#include <QPointer>

namespace vl {

StoreSettingsCommunity::StoreSettingsCommunity(CommunityStore& store, QObject* parent)
    : SettingsCommunity(parent), store_(store) {
    // Other store fields do not concern the account section, so they emit nothing here.
    connect(&store_, &CommunityStore::changed, this, [this](CommunityStore::Field field) {
        if (field == CommunityStore::Field::account || field == CommunityStore::Field::error) Q_EMIT changed();
    });
}

bool StoreSettingsCommunity::isAvailable() const { return store_.hasServer(); }

std::optional<SettingsAccount> StoreSettingsCommunity::account() const {
    const std::optional<CommunityAccount>& account = store_.account();
    if (!account) return std::nullopt;
    return SettingsAccount{account->email, account->profile ? std::optional<QString>(account->profile->handle) : std::nullopt,
                           account->name};
}

std::optional<QString> StoreSettingsCommunity::error() const { return store_.error(); }

// The store's tasks run to their end on the main thread; nothing here waits for them.
void StoreSettingsCommunity::refresh() { store_.refresh(); }

void StoreSettingsCommunity::signOut() {
    store_.setError(std::nullopt);
    store_.signOut();
}

void StoreSettingsCommunity::signIn(const QString& provider) {
    const std::optional<WebSignInProvider> chosen = webSignInProviderFromText(provider);
    if (!chosen) return;
    // A second sign-in is ignored while one runs, and provider text that names no provider is
    // ignored too.
    if (signingIn_) return;
    store_.setError(std::nullopt);
    signingIn_ = true;
    Q_EMIT changed();
    // The task's result is not read here; the callback only clears the flag, and it is tied to
    // this object's lifetime.
    QCoro::connect(store_.signInOnWeb(*chosen), this, [this](bool) {
        signingIn_ = false;
        Q_EMIT changed();
    });
}

} // namespace vl
