// The settings window's account section over the community store: the store's account and error,
// its refresh, sign-out and browser sign-in, each started as a task of its own. Main thread.
#pragma once

#include "app/settings/SettingsCommunity.h"

namespace vl {

class CommunityStore;

class StoreSettingsCommunity final : public SettingsCommunity {
    Q_OBJECT

public:
    explicit StoreSettingsCommunity(CommunityStore& store, QObject* parent = nullptr);

    bool isAvailable() const override;
    std::optional<SettingsAccount> account() const override;
    std::optional<QString> error() const override;
    void refresh() override;
    void signOut() override;
    bool canSignIn() const override { return true; }
    void signIn(const QString& provider) override;
    bool signingIn() const override { return signingIn_; }

private:
    CommunityStore& store_;
    bool signingIn_ = false;
};

} // namespace vl
