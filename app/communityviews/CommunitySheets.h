// The community's sheets: the rules, asking the developer, reporting a post, the developer's
// reports and bans, joining (signing in, choosing a name, accepting the rules) and the account with
// its blocked people, sign-out and deletion; and the sign-in section that joining, the account's
// deletion and the settings share. Each is a window-modal dialog over the community window, deleted
// when it closes.
//
// Threads: main thread.
#pragma once

#include "app/community/CommunityRecords.h"
#include "app/communityviews/CommunityWidgets.h"

#include <QMessageBox>
#include <QPointer>

#include <functional>
#include <optional>
#include <vector>

class QLineEdit;
class QRadioButton;

namespace vl {

class CommunityStore;
class FormSection;
class GrowingTextField;
class LengthCounter;

// The ban confirmation over `parent` for the author in the store's `banning`: its action bans, and
// closing it in any way clears `banning`. With `message` it carries the explanation (the window's),
// without it none (the reports screen's).
QMessageBox* makeBanConfirmation(CommunityStore& store, QWidget* parent, bool message);

class RulesView : public Sheet {
    Q_OBJECT
public:
    explicit RulesView(QWidget* parent);
    CommunityButton& writeButton() const { return *write_; }

private:
    CommunityButton* write_;
};

class AskView : public Sheet {
    Q_OBJECT
public:
    AskView(CommunityStore& store, QWidget* parent);
    GrowingTextField& titleField() const { return *title_; }
    GrowingTextField& detailsField() const { return *details_; }
    LengthCounter& titleCounter() const { return *titleCounter_; }
    LengthCounter& detailsCounter() const { return *detailsCounter_; }
    CommunityButton& postButton() const { return trailingButton(); }
    std::optional<QString> error() const { return error_; }
    void post();

private:
    void follow();

    CommunityStore& store_;
    bool sending_ = false;
    std::optional<QString> error_;
    GrowingTextField* title_;
    GrowingTextField* details_;
    LengthCounter* titleCounter_;
    LengthCounter* detailsCounter_;
};

class ReportView : public Sheet {
    Q_OBJECT
public:
    ReportView(CommunityStore& store, PostRef post, QWidget* parent);
    const PostRef& post() const { return post_; }
    ReportReason reason() const { return reason_; }
    void setReason(ReportReason reason);
    GrowingTextField& detailsField() const { return *details_; }
    LengthCounter& counter() const { return *counter_; }
    CommunityButton& sendButton() const { return trailingButton(); }
    bool sent() const { return sent_; }
    std::optional<QString> error() const { return error_; }
    std::vector<QRadioButton*> reasonButtons() const { return reasons_; }
    void send();

private:
    void follow();

    CommunityStore& store_;
    PostRef post_;
    ReportReason reason_ = ReportReason::spam;
    bool sent_ = false;
    std::optional<QString> error_;
    std::vector<QRadioButton*> reasons_;
    FormSection* reasonSection_;
    FormSection* detailsSection_;
    FormSection* thanks_;
    GrowingTextField* details_;
    LengthCounter* counter_;
};

class ReportsView : public Sheet {
    Q_OBJECT
public:
    ReportsView(CommunityStore& store, QWidget* parent);
    FormSection& reportsSection() const { return *reports_; }
    FormSection& bannedSection() const { return *banned_; }
    FormSection& errorSection() const { return *errorSection_; }
    // The rows shown, each with its buttons named by their titles.
    std::vector<QWidget*> reportRows() const;
    std::vector<QWidget*> bannedRows() const;
    QMessageBox* banConfirmation() const { return confirm_; }

private:
    void rebuild();
    void followBanning();

    CommunityStore& store_;
    FormSection* errorSection_;
    QLabel* error_;
    FormSection* reports_;
    FormSection* banned_;
    std::vector<QWidget*> reportRows_, bannedRows_;
    QPointer<QMessageBox> confirm_;
};

// Signing in through the browser with Apple or Google, under a purpose line; both buttons are off
// while a sign-in started here runs. `signedIn` (may be empty) runs when a sign-in from here
// succeeded, even when the section is gone by then (the account screen's deletion goes on from
// there, and guards its own screen).
class SignInSection : public QWidget {
    Q_OBJECT
public:
    SignInSection(CommunityStore& store, const QString& purpose, std::function<void()> signedIn, QWidget* parent = nullptr);
    CommunityButton& button(WebSignInProvider provider) const;
    bool working() const { return working_; }
    void signIn(WebSignInProvider provider);

private:
    void follow();

    CommunityStore& store_;
    std::function<void()> signedIn_;
    bool working_ = false;
    std::vector<CommunityButton*> buttons_;
};

class JoinView : public Sheet {
    Q_OBJECT
public:
    JoinView(CommunityStore& store, QWidget* parent);
    // "signIn", "name" or "rules": the step on screen.
    QString step() const;
    SignInSection& signInSection() const { return *signIn_; }
    QLineEdit& handleField() const { return *handle_; }
    CommunityButton& continueButton() const { return *continue_; }
    CommunityButton& agreeButton() const { return *agree_; }
    bool working() const { return working_; }
    void chooseName();
    void agree();

private:
    void follow();

    CommunityStore& store_;
    bool working_ = false;
    int stage_;
    FormSection* signInHolder_;
    SignInSection* signIn_;
    FormSection* name_;
    QLineEdit* handle_;
    CommunityButton* continue_;
    FormSection* rules_;
    CommunityButton* agree_;
};

class AccountView : public Sheet {
    Q_OBJECT
public:
    AccountView(CommunityStore& store, QWidget* parent);
    // "deleted", "signingIn", "account" or "empty": the case on screen.
    QString state() const;
    const std::vector<CommunityAuthor>& blocked() const { return blocked_; }
    CommunityButton* signOutButton() const { return signOut_; }
    CommunityButton* deleteButton() const { return delete_; }
    QMessageBox* deleteConfirmation() const { return confirm_; }
    SignInSection* signInSection() const { return signIn_; }
    QWidget& content() const { return *content_; }
    void loadBlocked();
    void unblock(const CommunityAuthor& author);
    void askToDelete();
    // The confirmation's "Delete account": the account now signed in waits for the sign-in again.
    void confirmDelete();
    // The deletion after the sign-in again (the Linux sign-in yields no Apple code).
    void deleteAfterSignIn(std::optional<QString> appleCode);

private:
    void rebuild();

    CommunityStore& store_;
    std::vector<CommunityAuthor> blocked_;
    std::optional<CommunityAccount> deleting_;
    std::optional<bool> appleRevoked_;
    bool deletedAppleAccount_ = false;
    QWidget* content_;
    CommunityButton* signOut_ = nullptr;
    CommunityButton* delete_ = nullptr;
    SignInSection* signIn_ = nullptr;
    QPointer<QMessageBox> confirm_;
};

} // namespace vl
