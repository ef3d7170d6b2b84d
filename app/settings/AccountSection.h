// The settings window's account section over the community client: who is signed in ("Account":
// Name, Email, "Sign out"), or a sign-in note with what the account is for when nobody is, and the
// community's last error in red below. It refreshes the account every time it comes into view.
// Until the community client exists it says so. Main thread.
#pragma once

#include <QWidget>

class QLabel;
class QPushButton;

namespace vl {

class FormSection;
class SettingsCommunity;

// The sentence that says what an account is for.
inline constexpr const char* accountPurposeText =
    "Sign in to share sounds with the community, ask the developer and chat with other players.";

class AccountSection : public QWidget {
    Q_OBJECT

public:
    explicit AccountSection(SettingsCommunity& community, QWidget* parent = nullptr);

    // What the section shows now (for tests): "account", "signIn" or "unavailable".
    QString shown() const;
    QLabel& errorLabel() const { return *error_; }
    QPushButton* signOutButton() const { return signOut_; }
    QPushButton* signInButton(const QString& provider) const;

protected:
    void showEvent(QShowEvent* event) override;

private:
    void follow();

    SettingsCommunity& community_;
    FormSection* account_;
    QLabel* name_ = nullptr;
    QLabel* email_ = nullptr;
    QPushButton* signOut_ = nullptr;
    FormSection* signIn_;
    QPushButton* signInApple_ = nullptr;
    QPushButton* signInGoogle_ = nullptr;
    FormSection* errorSection_;
    QLabel* error_;
};

} // namespace vl
