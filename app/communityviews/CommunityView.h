// The community window: a bar with the developer's reports button, the More menu (Refresh, the
// rules, the chat server and the video channel) and the account button; a picker between "Ask the
// developer" and "Chat"; and a stack onto which a question's detail is pushed, with a back button.
// It opens every community sheet, the developer's ban confirmation and the "Community" alert, and
// holds the alert back while a sheet that shows errors itself is open (join, account, reports, the
// report form and the ask sheet) and the ban confirmation while the reports sheet is open; whatever
// is open over the window stays in front of it when the window is raised. Without a community
// server it says so in place of the tabs. It owns no community data: everything goes through the
// application's one store.
//
// Threads: main thread.
#pragma once

#include "app/community/CommunityRecords.h"
#include "app/communityviews/CommunityViewText.h"

#include <QMessageBox>
#include <QPointer>
#include <QWidget>

class QLabel;
class QMenu;
class QStackedWidget;
class QToolButton;

namespace vl {

class AccountView;
class ChatView;
class CommunityButton;
class CommunityStore;
class JoinView;
class QuestionDetailView;
class QuestionsView;
class ReportView;
class ReportsView;
class RulesView;
class SegmentedPicker;

class CommunityView : public QWidget {
    Q_OBJECT
public:
    // With `showsDone` the bar carries a Done button that closes the window.
    CommunityView(CommunityStore& store, bool showsDone = false, QWidget* parent = nullptr);
    ~CommunityView() override;

    CommunityStore& store() const { return store_; }

    // ---- What is open ------------------------------------------------------------------------
    CommunityPresentation presentation() const;
    JoinView* joinSheet() const;
    AccountView* accountSheet() const;
    ReportsView* reportsSheet() const;
    RulesView* rulesSheet() const;
    ReportView* reportSheet() const;
    QMessageBox* alert() const;
    QMessageBox* banConfirmation() const;
    QuestionsView& questions() const { return *questions_; }
    ChatView& chat() const { return *chat_; }
    QuestionDetailView* detail() const;

    // ---- The bar -----------------------------------------------------------------------------
    SegmentedPicker& tabs() const { return *tabs_; }
    CommunityButton& reportsButton() const { return *reportsButton_; }
    CommunityButton& accountButton() const { return *accountButton_; }
    QToolButton& moreButton() const { return *more_; }
    QMenu& moreMenu() const { return *moreMenu_; }
    CommunityButton& backButton() const { return *back_; }
    QLabel& titleLabel() const { return *title_; }
    // The word shown in place of the tabs when no community server is set (hidden otherwise).
    QWidget& noServerPanel() const { return *noServer_; }

    // ---- Actions -----------------------------------------------------------------------------
    void join();
    void openAccount();
    void openReports();
    void openRules();
    void refresh();
    void openQuestion(const CommunityQuestion& question);
    void back();
    // The account button: the join sheet for nobody, else the account sheet.
    void pressAccount();

protected:
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void followBar();
    void followTab();
    void followPresentations();
    // Puts the dialogs open over the window back in front of it (the window was raised over them).
    void raiseDialogs();

    CommunityStore& store_;
    bool showsDone_;
    QLabel* title_;
    CommunityButton* back_;
    CommunityButton* done_ = nullptr;
    CommunityButton* reportsButton_;
    QToolButton* more_;
    QMenu* moreMenu_;
    CommunityButton* accountButton_;
    QWidget* rootBar_;
    QWidget* detailBar_;
    SegmentedPicker* tabs_;
    QStackedWidget* nav_;
    QStackedWidget* tabStack_;
    QWidget* noServer_;
    QPointer<QWidget> watchedWindow_;
    QuestionsView* questions_;
    ChatView* chat_;
    QPointer<QuestionDetailView> detail_;
    QPointer<JoinView> join_;
    QPointer<AccountView> account_;
    QPointer<ReportsView> reports_;
    QPointer<RulesView> rules_;
    QPointer<ReportView> report_;
    QPointer<QMessageBox> alert_;
    QPointer<QMessageBox> ban_;
    bool asking_ = false;
    bool clearing_ = false;
};

} // namespace vl
