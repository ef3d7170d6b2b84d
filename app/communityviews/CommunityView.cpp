/*
 * The community window's root widget: a bar with back, title and root-level buttons (reports, a
 * More menu, account) over a stack that holds the tabbed questions and chat page, a page shown
 * without a server, and at most one open question. The store's `changed` signal drives it: account
 * and reports redraw the bar, `showsChat` switches the tab, and error, banning and reporting go
 * through `followPresentations`, which opens or closes the report form, the ban confirmation and
 * the alert. Each opening creates a new sheet. The join, account and reports sheets call
 * `followPresentations` again when they finish, so what they held back can show. Each
 * non-spontaneous showing refreshes the store and watches the top-level window so that open
 * dialogs come back to the front when it is activated.
 */
#include "app/communityviews/CommunityView.h"

#include "app/commands/MenuCommands.h"
#include "app/community/CommunityStore.h"
#include "app/communityviews/ChatView.h"
#include "app/communityviews/CommunitySheets.h"
#include "app/communityviews/CommunityWidgets.h"
#include "app/communityviews/QuestionsView.h"
#include "app/ui/Accessibility.h"

#include <QAction>
#include <QDialog>
#include <QCoro/QCoroTask>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QPainter>
#include <QStackedWidget>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>

#include <algorithm>
#include <memory>

namespace vl {

namespace {

// The More menu's button: the symbol alone.
class SymbolMenuButton : public QToolButton {
public:
    // `InstantPopup` opens the menu on the first click, with no separate arrow part. The style
    // sheet removes the arrow image, so only the symbol is drawn.
    SymbolMenuButton(Icon icon, QWidget* parent) : QToolButton(parent), icon_(icon) {
        setFixedSize(30, 28);
        setCursor(Qt::PointingHandCursor);
        setPopupMode(QToolButton::InstantPopup);
        setAutoRaise(true);
        setStyleSheet(QStringLiteral("QToolButton::menu-indicator { image: none; width: 0; }"));
    }

protected:
    // Hovered and pressed states are painted by hand: a white fill at alpha 18 when hovered and 36
    // when pressed. The 18×18 icon at (6, 5) sits centred in the fixed 30×28 button, since
    // (30−18)/2 = 6 and (28−18)/2 = 5.
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        if (underMouse() || isDown()) {
            painter.setPen(Qt::NoPen);
            painter.setBrush(QColor(255, 255, 255, isDown() ? 36 : 18));
            painter.drawRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), 6, 6);
        }
        paintIcon(painter, icon_, QRectF(6, 5, 18, 18), Theme::accent());
        if (hasFocus()) Theme::paintFocusRing(painter, QRectF(rect()).adjusted(1, 1, -1, -1), 6);
    }

private:
    Icon icon_;
};

// A server's message is shown as it stands, never as markup.
void plainInformativeText(QMessageBox& box) {
    // Qt names the informative label `qt_msgbox_informativelabel`; if no child has that name,
    // nothing changes. Both call sites run this right after `setInformativeText`.
    if (auto* label = box.findChild<QLabel*>(QStringLiteral("qt_msgbox_informativelabel"))) label->setTextFormat(Qt::PlainText);
}

} // namespace

// Builds the bar, the page stack and the no-server page, connects everything to the store, then
// syncs the bar and the tab once, because the store emits nothing for state it already holds.
CommunityView::CommunityView(CommunityStore& store, bool showsDone, QWidget* parent)
    : QWidget(parent), store_(store), showsDone_(showsDone) {
    setObjectName(QStringLiteral("community"));
    // The window itself takes the focus when it opens, so that no control wears a focus ring then.
    setFocusPolicy(Qt::StrongFocus);
    setWindowTitle(QStringLiteral("Community"));
    setAutoFillBackground(true);
    QPalette palette = Theme::palette();
    palette.setColor(QPalette::Window, Theme::windowBackground());
    setPalette(palette);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    // The bar.
    auto* bar = new QWidget(this);
    bar->setFixedHeight(48);
    auto* barRow = new QHBoxLayout(bar);
    barRow->setContentsMargins(10, 0, 10, 0);
    barRow->setSpacing(4);
    // The back button reads "Community" but is announced as "Back". It stays hidden until a
    // question opens.
    back_ = new CommunityButton(QStringLiteral("Community"), Icon::chevronLeft, CommunityButton::Style::plain, bar);
    back_->setObjectName(QStringLiteral("community.back"));
    back_->setAccessibleName(QStringLiteral("Back"));
    back_->setSymbolSide(14);
    connect(back_, &QAbstractButton::clicked, this, &CommunityView::back);
    barRow->addWidget(back_);
    // Done exists only when `showsDone` is set, and it closes the whole top-level window, not just
    // this view.
    if (showsDone_) {
        done_ = new CommunityButton(QStringLiteral("Done"), std::nullopt, CommunityButton::Style::plain, bar);
        done_->setObjectName(QStringLiteral("community.done"));
        connect(done_, &QAbstractButton::clicked, this, [this] { window()->close(); });
        barRow->addWidget(done_);
    }
    title_ = plainLabel(QStringLiteral("Community"), TextStyle::title2, Theme::primaryText(), FontWeight::bold, bar);
    title_->setObjectName(QStringLiteral("community.title"));
    title_->setWordWrap(false);
    barRow->addSpacing(4);
    // Stretch factor 1 lets the title take all the width left between the left-hand buttons and
    // the right-hand group.
    barRow->addWidget(title_, 1);

    // The right-hand group for the root page. `openQuestion` and `back` swap it with `detailBar_`.
    rootBar_ = new QWidget(bar);
    auto* rootRow = new QHBoxLayout(rootBar_);
    rootRow->setContentsMargins(0, 0, 0, 0);
    rootRow->setSpacing(2);
    // Starts with a count of 0; `followBar` at the end of the constructor sets the real title,
    // symbol and tint.
    reportsButton_ = new CommunityButton(reportsButtonTitle(0), Icon::flag, CommunityButton::Style::plain, rootBar_);
    reportsButton_->setObjectName(QStringLiteral("community.reports"));
    connect(reportsButton_, &QAbstractButton::clicked, this, &CommunityView::openReports);
    rootRow->addWidget(reportsButton_);
    more_ = new SymbolMenuButton(Icon::ellipsisCircle, rootBar_);
    more_->setObjectName(QStringLiteral("community.more"));
    more_->setAccessibleName(QStringLiteral("More"));
    more_->setToolTip(QStringLiteral("More"));
    moreMenu_ = new QMenu(more_);
    more_->setMenu(moreMenu_);
    QAction* refreshAction = moreMenu_->addAction(symbolIcon(Icon::arrowClockwise, Theme::primaryText()), QStringLiteral("Refresh"));
    refreshAction->setObjectName(QStringLiteral("community.refresh"));
    // Ctrl+R is scoped to this window.
    refreshAction->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_R));
    refreshAction->setShortcutContext(Qt::WindowShortcut);
    // A menu's action shortcut works only while it sits on a visible widget, so the action is also
    // added to the view itself, and Ctrl+R works while the menu is closed.
    addAction(refreshAction);
    connect(refreshAction, &QAction::triggered, this, &CommunityView::refresh);
    QAction* rulesAction =
        moreMenu_->addAction(symbolIcon(Icon::listBulletClipboard, Theme::primaryText()), QStringLiteral("Community rules"));
    rulesAction->setObjectName(QStringLiteral("community.rules"));
    connect(rulesAction, &QAction::triggered, this, &CommunityView::openRules);
    moreMenu_->addSeparator();
    QAction* discord = moreMenu_->addAction(symbolIcon(Icon::bubbleLeftAndBubbleRight, Theme::primaryText()), QStringLiteral("Discord"));
    discord->setObjectName(QStringLiteral("community.discord"));
    // The two outside links are the Help menu's, with its settings.
    connect(discord, &QAction::triggered, this, [] { openCommunityLink(helpLink(Command::discord)); });
    QAction* youtube = moreMenu_->addAction(symbolIcon(Icon::playRectangle, Theme::primaryText()), QStringLiteral("YouTube"));
    youtube->setObjectName(QStringLiteral("community.youtube"));
    connect(youtube, &QAction::triggered, this, [] { openCommunityLink(helpLink(Command::youtube)); });
    rootRow->addWidget(more_);
    // Starts as if signed out; `followBar` fills in the account.
    accountButton_ = new CommunityButton(accountButtonTitle(std::nullopt), Icon::personCropCircle, CommunityButton::Style::plain, rootBar_);
    accountButton_->setObjectName(QStringLiteral("community.account"));
    accountButton_->setSymbolSide(17);
    connect(accountButton_, &QAbstractButton::clicked, this, &CommunityView::pressAccount);
    rootRow->addWidget(accountButton_);
    barRow->addWidget(rootBar_);
    // Holds the open question's menu, which `openQuestion` adds here.
    detailBar_ = new QWidget(bar);
    auto* detailRow = new QHBoxLayout(detailBar_);
    detailRow->setContentsMargins(0, 0, 0, 0);
    barRow->addWidget(detailBar_);
    column->addWidget(bar);
    column->addWidget(communityHairline(this));

    // The root page is added first, at index 0, which `back` relies on. The no-server page comes
    // next, and an open question is added last.
    nav_ = new QStackedWidget(this);
    column->addWidget(nav_, 1);
    auto* root = new QWidget;
    auto* rootColumn = new QVBoxLayout(root);
    rootColumn->setContentsMargins(0, 0, 0, 0);
    rootColumn->setSpacing(0);
    tabs_ = new SegmentedPicker({QStringLiteral("Ask the developer"), QStringLiteral("Chat")}, root);
    tabs_->setObjectName(QStringLiteral("community.tabs"));
    tabs_->setAccessibleName(QStringLiteral("Section"));
    auto* tabsRow = new QHBoxLayout;
    tabsRow->setContentsMargins(16, 8, 16, 8);
    tabsRow->addWidget(tabs_);
    rootColumn->addLayout(tabsRow);
    tabStack_ = new QStackedWidget(root);
    // Both tabs get the same callback, so a join prompt from either opens the same join sheet.
    const auto joinAction = [this] { join(); };
    questions_ = new QuestionsView(store_, joinAction);
    chat_ = new ChatView(store_, joinAction);
    tabStack_->addWidget(questions_);
    tabStack_->addWidget(chat_);
    rootColumn->addWidget(tabStack_, 1);
    nav_->addWidget(root);

    // Without a server: what is missing and where to set it, rather than lists that look quiet.
    noServer_ = new QWidget;
    noServer_->setObjectName(QStringLiteral("community.noServer"));
    auto* noServerColumn = new QVBoxLayout(noServer_);
    noServerColumn->setContentsMargins(32, 36, 32, 36);
    noServerColumn->setSpacing(12);
    noServerColumn->addStretch(1);
    auto* noServerSymbol = new QLabel;
    noServerSymbol->setPixmap(symbolIcon(Icon::wifiExclamationmark, Theme::secondaryText()).pixmap(40, 40));
    hideFromAccessibility(noServerSymbol);
    noServerColumn->addWidget(noServerSymbol, 0, Qt::AlignHCenter);
    auto* noServerHeading = plainLabel(noServerTitle(), TextStyle::title3, Theme::primaryText(), FontWeight::semibold);
    noServerHeading->setObjectName(QStringLiteral("community.noServerTitle"));
    noServerHeading->setAlignment(Qt::AlignHCenter);
    noServerColumn->addWidget(noServerHeading);
    // The paragraphs can be selected with the mouse, so the setting they name can be copied.
    for (const QString& paragraph : noServerParagraphs()) {
        auto* line = plainLabel(paragraph, TextStyle::body, Theme::secondaryText());
        line->setObjectName(QStringLiteral("community.noServerText"));
        line->setTextInteractionFlags(Qt::TextSelectableByMouse);
        noServerColumn->addWidget(line);
    }
    noServerColumn->addStretch(2);
    nav_->addWidget(noServer_);

    // The picker only writes to the store. `followTab` moves the picker and the stack when the
    // store reports `showsChat`, so the store is the single source of the tab.
    connect(tabs_, &SegmentedPicker::chosen, this, [this](int index) { store_.setShowsChat(index == 1); });
    connect(questions_, &QuestionsView::questionOpened, this, &CommunityView::openQuestion);
    // `asking_` keeps the last signalled value for `presentation`, which then asks the questions
    // view too.
    connect(questions_, &QuestionsView::askingChanged, this, [this](bool asking) {
        asking_ = asking;
        followPresentations();
    });
    connect(&store_, &CommunityStore::changed, this, [this](CommunityStore::Field field) {
        switch (field) {
        case CommunityStore::Field::account:
        case CommunityStore::Field::reports: followBar(); break;
        case CommunityStore::Field::showsChat: followTab(); break;
        case CommunityStore::Field::error:
        case CommunityStore::Field::banning:
        case CommunityStore::Field::reporting: followPresentations(); break;
        default: break;
        }
    });
    // Initial sync. The choice between the root page and the no-server page is made once, here.
    followBar();
    followTab();
    nav_->setCurrentWidget(store_.hasServer() ? root : noServer_);
    back_->hide();
    detailBar_->hide();
}

// Stops the chat when the view is destroyed.
CommunityView::~CommunityView() {
    // The chat is live only while its tab is on screen.
    store_.stopChat();
}

JoinView* CommunityView::joinSheet() const { return join_; }
AccountView* CommunityView::accountSheet() const { return account_; }
ReportsView* CommunityView::reportsSheet() const { return reports_; }
RulesView* CommunityView::rulesSheet() const { return rules_; }
ReportView* CommunityView::reportSheet() const { return report_; }
QuestionDetailView* CommunityView::detail() const { return detail_; }
QMessageBox* CommunityView::alert() const { return alert_; }
QMessageBox* CommunityView::banConfirmation() const { return ban_; }

// Gathers what is on screen: visible sheets, a report in progress, and the ask form. Asking counts
// only while both the last signal and the questions view say so.
CommunityPresentation CommunityView::presentation() const {
    CommunityPresentation open;
    open.joining = join_ && join_->isVisible();
    open.showAccount = account_ && account_->isVisible();
    open.showReports = reports_ && reports_->isVisible();
    open.showRules = rules_ && rules_->isVisible();
    open.reporting = store_.reporting().has_value();
    open.asking = asking_ && questions_->asking();
    return open;
}

void CommunityView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Spontaneous shows, such as un-minimizing, skip the focus, the window watch and the refresh.
    if (event->spontaneous()) return;
    setFocus(Qt::OtherFocusReason);
    // The window may be raised over what opens now: whenever it is activated, what is open over it
    // comes back to the front.
    if (watchedWindow_ != window()) {
        if (watchedWindow_) watchedWindow_->removeEventFilter(this);
        watchedWindow_ = window();
        watchedWindow_->installEventFilter(this);
    }
    // What the store held before the window opened shows now (an error, a post being reported).
    followPresentations();
    // Each opening refreshes; the first refresh's end marks the store loaded, failed or not.
    const bool wasLoaded = store_.loaded();
    QCoro::connect(store_.refresh(), this, [this, wasLoaded] {
        if (!wasLoaded) store_.setLoaded(true);
    });
}

// Only watches activation and returns the base result, so no event is consumed.
bool CommunityView::eventFilter(QObject* watched, QEvent* event) {
    if (watched == watchedWindow_ && event->type() == QEvent::WindowActivate) raiseDialogs();
    return QWidget::eventFilter(watched, event);
}

// The sort is stable and puts non-message-box dialogs before message boxes, keeping their found
// order within each group. For example, [alert, join, ban] becomes [join, alert, ban]: join is
// raised first, and ban is raised last and activated.
void CommunityView::raiseDialogs() {
    // Sheets first, then the message boxes over them; the last one raised takes the keyboard.
    std::vector<QDialog*> open;
    for (QDialog* dialog : findChildren<QDialog*>())
        if (dialog->isVisible() && dialog->isWindow()) open.push_back(dialog);
    if (open.empty()) return;
    std::stable_sort(open.begin(), open.end(), [](QDialog* a, QDialog* b) {
        return !a->inherits("QMessageBox") && b->inherits("QMessageBox");
    });
    for (QDialog* dialog : open) dialog->raise();
    open.back()->activateWindow();
}

// Text and accessible name are set together. `updateGeometry` is called because the new text
// changes the button's width.
void CommunityView::followBar() {
    const std::optional<CommunityAccount>& account = store_.account();
    accountButton_->setText(accountButtonTitle(account));
    accountButton_->setAccessibleName(accountButtonTitle(account));
    accountButton_->updateGeometry();
    const std::size_t count = store_.reports().size();
    // Without a server there is nobody to sign in as and nothing to report.
    accountButton_->setVisible(store_.hasServer());
    // The reports button shows only for a developer account with a server. The count sets its
    // title and symbol, and turns its tint orange when `reportsButtonTinted` says so.
    reportsButton_->setVisible(store_.hasServer() && isDeveloperAccount(account));
    reportsButton_->setText(reportsButtonTitle(count));
    reportsButton_->setAccessibleName(reportsButtonTitle(count));
    reportsButton_->setIcon(communitySymbol(reportsButtonSymbol(count)));
    reportsButton_->setTint(reportsButtonTinted(count) ? Theme::orange() : Theme::accent());
    reportsButton_->updateGeometry();
}

void CommunityView::followTab() {
    const int index = store_.showsChat() ? 1 : 0;
    tabs_->setCurrent(index);
    tabStack_->setCurrentIndex(index);
}

// While `clearing_` is set, it does nothing.
void CommunityView::followPresentations() {
    if (clearing_) return;
    // The report form follows the store's `reporting`.
    if (const std::optional<PostRef>& reporting = store_.reporting()) {
        // A new form is made only when none exists or the post differs. Reporting the same post
        // again keeps the open form and what was typed in it.
        if (!report_ || report_->post() != *reporting) {
            if (report_) report_->close();
            report_ = new ReportView(store_, *reporting, this);
            // Closing the form in any way clears `reporting`, then runs again so the ban
            // confirmation or alert it held back can show.
            connect(report_, &QDialog::finished, this, [this] {
                store_.setReporting(std::nullopt);
                followPresentations();
            });
            report_->present();
        }
    } else if (report_ && report_->isVisible()) {
        report_->close();
    }
    // Read after the report form is handled, so a form just opened counts as open.
    const CommunityPresentation open = presentation();
    if (windowBanConfirmationShown(store_.banning().has_value(), open)) {
        // Only one confirmation is made. `makeBanConfirmation` clears `banning` whenever it
        // closes.
        if (!ban_) {
            ban_ = makeBanConfirmation(store_, this, true);
            ban_->open();
        }
    } else if (ban_ && !store_.banning()) {
        ban_->close();
    }
    if (communityAlertShown(store_.error(), open)) {
        // Built once. A later error only replaces the text (see the else branch), so two alerts
        // never stack.
        if (!alert_) {
            alert_ = new QMessageBox(this);
            alert_->setAttribute(Qt::WA_DeleteOnClose);
            alert_->setWindowModality(Qt::WindowModal);
            alert_->setTextFormat(Qt::PlainText);
            alert_->setWindowTitle(QStringLiteral("Community"));
            alert_->setIcon(QMessageBox::NoIcon);
            alert_->setStyleSheet(QStringLiteral("QLabel#qt_msgbox_label { font-weight: 600; } QLabel#qt_msgbox_informativelabel { min-width: 320px; }"
                                   " QPushButton { padding: 4px 14px; }"));
            alert_->setStandardButtons(QMessageBox::Ok);
            alert_->button(QMessageBox::Ok)->setObjectName(QStringLiteral("community.alertOK"));
            alert_->setObjectName(QStringLiteral("community.alert"));
            // Dismissing the alert clears the store's error, and the alert is deleted on close.
            connect(alert_, &QMessageBox::finished, this, [this] { store_.setError(std::nullopt); });
            alert_->setText(QStringLiteral("Community"));
            alert_->setInformativeText(*store_.error());
            plainInformativeText(*alert_);
            alert_->open();
        } else {
            alert_->setInformativeText(*store_.error());
            plainInformativeText(*alert_);
        }
    } else if (alert_ && !store_.error()) {
        alert_->close();
    }
}

// A visible join sheet is kept. Otherwise a new one is made, and the presentations are decided
// again with it counted as open.
void CommunityView::join() {
    if (join_ && join_->isVisible()) return;
    join_ = new JoinView(store_, this);
    connect(join_, &QDialog::finished, this, &CommunityView::followPresentations);
    join_->present();
    followPresentations();
}

void CommunityView::openAccount() {
    if (account_ && account_->isVisible()) return;
    account_ = new AccountView(store_, this);
    connect(account_, &QDialog::finished, this, &CommunityView::followPresentations);
    account_->present();
    followPresentations();
}

// Same pattern as `join`: one visible sheet at a time, and its finishing re-runs
// `followPresentations`.
void CommunityView::openReports() {
    if (reports_ && reports_->isVisible()) return;
    reports_ = new ReportsView(store_, this);
    connect(reports_, &QDialog::finished, this, &CommunityView::followPresentations);
    reports_->present();
    followPresentations();
}

void CommunityView::openRules() {
    if (rules_ && rules_->isVisible()) return;
    rules_ = new RulesView(this);
    rules_->present();
}

// Refresh reloads the open question's replies too.
void CommunityView::refresh() {
    // Loading is marked only in `showEvent`, so this refresh leaves the loaded flag as it is.
    store_.refresh();
    if (detail_) detail_->loadAnswers();
}

// `accountButtonJoins` decides from the account whether the button joins or opens the account
// sheet.
void CommunityView::pressAccount() {
    if (accountButtonJoins(store_.account())) join();
    else openAccount();
}

void CommunityView::openQuestion(const CommunityQuestion& question) {
    // The previous question is replaced. Its menu lives in `detailBar_`, not inside the detail
    // view, so it is deleted separately. Both deletions are deferred.
    if (detail_) {
        nav_->removeWidget(detail_);
        detail_->questionMenu().deleteLater();
        detail_->deleteLater();
    }
    // A Delete finishes after its request returns: by then the window may be gone, or showing
    // another question, which stays.
    auto shown = std::make_shared<QPointer<QuestionDetailView>>();
    const QPointer<CommunityView> self(this);
    detail_ = new QuestionDetailView(store_, question, [this] { join(); }, [self, shown] {
        if (self && *shown && self->detail_ == *shown) self->back();
    });
    *shown = detail_;
    nav_->addWidget(detail_);
    nav_->setCurrentWidget(detail_);
    // Moves the question's own menu into the bar, in place of the root-level buttons.
    detailBar_->layout()->addWidget(&detail_->questionMenu());
    back_->show();
    detailBar_->show();
    rootBar_->hide();
    title_->setText(QStringLiteral("Question"));
    title_->setFont(Theme::font(TextStyle::headline));
    title_->setAlignment(Qt::AlignCenter);
}

// Does nothing without an open question.
void CommunityView::back() {
    if (!detail_) return;
    nav_->setCurrentIndex(0);
    QuestionDetailView* leaving = detail_;
    // `detail_` is cleared first, so a deferred delete callback for this question finds it no
    // longer shown and does not call `back` again.
    detail_ = nullptr;
    nav_->removeWidget(leaving);
    leaving->questionMenu().deleteLater();
    leaving->deleteLater();
    back_->hide();
    detailBar_->hide();
    rootBar_->show();
    title_->setText(QStringLiteral("Community"));
    // Restores the title style the constructor set.
    title_->setFont(Theme::font(TextStyle::title2, FontWeight::bold));
    title_->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
}

} // namespace vl
