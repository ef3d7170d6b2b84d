/*
 * Builds the community's modal sheets (rules, asking a question, reporting a post, the moderator's
 * report list, joining, and the account), plus a reusable sign-in section and a ban confirmation
 * box. Each sheet reads its state from the CommunityStore and pushes it into its widgets through a
 * follow() or rebuild() method, which the constructor calls once and which runs again whenever the
 * store's changed signal names a field the sheet shows. Store operations are awaited with
 * QCoro::connect, mostly with the store as context so the outcome still lands after a sheet
 * closes, and a QPointer guards every touch of the sheet in those continuations. Errors either
 * move from the store into the sheet or are cleared on the store when the sheet finishes.
 */
#include "app/communityviews/CommunitySheets.h"

#include "app/community/CommunityStore.h"
#include "app/community/CommunityText.h"
#include "app/communityviews/CommunityViewText.h"
#include "app/settings/FormSection.h"

#include <QButtonGroup>
#include <QCoro/QCoroTask>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QUrl>
#include <QVBoxLayout>

namespace vl {

namespace {

// A plain-style button spanning the full row width, used for the contact, sign-out and delete
// entries.
CommunityButton* listButton(const QString& title, std::optional<Icon> icon, QWidget* parent = nullptr) {
    auto* button = new CommunityButton(title, icon, CommunityButton::Style::plain, parent);
    button->setFullWidth(true);
    return button;
}

// A compact tinted moderation button with medium callout text and a height of at least 26. It is
// created without a parent; the layout it is added to, once installed on a row, reparents it.
CommunityButton* smallButton(const QString& title, CommunityButton::Style style, const QColor& tint) {
    auto* button = new CommunityButton(title, std::nullopt, style);
    button->setTint(tint);
    button->setTextStyle(TextStyle::callout, FontWeight::medium);
    button->setMinimumButtonHeight(26);
    return button;
}

// With symbol set, the rule is shown beside a checkmark-circle icon; without it, as plain text.
// Both forms carry the same object name, so rule rows can be found the same way in either.
QWidget* ruleRow(const QString& rule, TextStyle style, bool symbol) {
    if (symbol) {
        auto* label = new SymbolLabel(Icon::checkmarkCircle, rule, style, Theme::primaryText());
        label->setObjectName(QStringLiteral("community.rule"));
        return label;
    }
    auto* label = plainLabel(rule, style, Theme::primaryText());
    label->setObjectName(QStringLiteral("community.rule"));
    return label;
}

} // namespace

// Builds a window-modal box, deleted on close, that asks to ban the author held in
// store.banning(); message adds the informative text. The author is captured when the box is
// built, so Ban bans that author even if banning() changes while the box is open. Any finish,
// whether by Ban, Cancel or Escape, clears banning on the store.
QMessageBox* makeBanConfirmation(CommunityStore& store, QWidget* parent, bool message) {
    auto* box = new QMessageBox(parent);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowModality(Qt::WindowModal);
    // Plain text keeps the title and message from being interpreted as rich text.
    box->setTextFormat(Qt::PlainText);
    box->setWindowTitle(QStringLiteral("Ban"));
    box->setText(banConfirmationTitle(store.banning()));
    if (message) box->setInformativeText(banConfirmationMessage());
    box->setIcon(QMessageBox::NoIcon);
    // The selectors target the message box's own labels by their object names: the title is bolded
    // and the informative text gets a minimum width.
    box->setStyleSheet(QStringLiteral("QLabel#qt_msgbox_label { font-weight: 600; } QLabel#qt_msgbox_informativelabel { min-width: 320px; }"
                       " QPushButton { padding: 4px 14px; }"));
    QPushButton* ban = box->addButton(banConfirmationAction(), QMessageBox::DestructiveRole);
    ban->setObjectName(QStringLiteral("community.confirmBan"));
    QPalette palette = ban->palette();
    palette.setColor(QPalette::ButtonText, Theme::red());
    ban->setPalette(palette);
    QPushButton* cancel = box->addButton(QMessageBox::Cancel);
    // Cancel is both the default and the escape button, so neither Return nor Escape can ban.
    box->setDefaultButton(cancel);
    box->setEscapeButton(cancel);
    const std::optional<CommunityAuthor> author = store.banning();
    CommunityStore* s = &store;
    // The connection's context is the store, not the box. When banning() was empty at build time,
    // Ban does nothing beyond closing the box.
    QObject::connect(ban, &QPushButton::clicked, &store, [s, author] {
        if (author) s->ban(author->id);
    });
    QObject::connect(box, &QMessageBox::finished, &store, [s] { s->setBanning(std::nullopt); });
    return box;
}

// ---- RulesView -----------------------------------------------------------------------------------

RulesView::RulesView(QWidget* parent) : Sheet(QStringLiteral("Rules"), parent) {
    // A read-only sheet. Done accepts, each community rule is listed with a checkmark, and the
    // contact button opens the support mail link.
    setObjectName(QStringLiteral("community.rulesSheet"));
    setTrailing(QStringLiteral("Done"), QStringLiteral("community.rulesDone"));
    connect(&trailingButton(), &QAbstractButton::clicked, this, &QDialog::accept);
    FormSection* rules = addSection(QStringLiteral("Community rules"));
    // One row per rule, in the order communityRules() returns them.
    for (const QString& rule : communityRules()) rules->addRow(ruleRow(rule, TextStyle::callout, true));
    FormSection* contact = addSection(QStringLiteral("Contact"));
    write_ = listButton(QStringLiteral("Write to %1").arg(supportAddress()), std::nullopt);
    write_->setObjectName(QStringLiteral("community.writeSupport"));
    contact->addRow(write_);
    contact->setFooter(QStringLiteral("To report a post, use ••• next to it. To stop seeing someone, block them from the same menu."));
    connect(write_, &QAbstractButton::clicked, this, [] { openCommunityLink(QUrl(supportMailLink())); });
}

// ---- AskView -------------------------------------------------------------------------------------

AskView::AskView(CommunityStore& store, QWidget* parent) : Sheet(QStringLiteral("Ask the developer"), parent), store_(store) {
    // The two fields mirror the store's ask drafts. They start from the drafts, every edit writes
    // straight back, and a draft change on the store calls follow(), so the text survives closing
    // and reopening the sheet.
    setObjectName(QStringLiteral("community.askSheet"));
    setLeading(QStringLiteral("Cancel"), QStringLiteral("community.askCancel"));
    setTrailing(QStringLiteral("Post"), QStringLiteral("community.askPost"));
    FormSection* section = addSection();
    section->setFooter(QStringLiteral("Everyone can read it. Keep to the community rules."));
    title_ = new GrowingTextField(1, 4);
    title_->setObjectName(QStringLiteral("community.askTitle"));
    title_->setPlaceholderText(QStringLiteral("Your question"));
    title_->setAccessibleName(QStringLiteral("Your question"));
    // The field is filled before the textChanged connections below exist, so this initial fill
    // does not write back to the store.
    title_->setPlainText(store_.askTitleDraft());
    titleCounter_ = new LengthCounter;
    details_ = new GrowingTextField(3, 8);
    details_->setObjectName(QStringLiteral("community.askDetails"));
    details_->setPlaceholderText(QStringLiteral("Details (optional)"));
    details_->setAccessibleName(QStringLiteral("Details (optional)"));
    details_->setPlainText(store_.askDetailsDraft());
    detailsCounter_ = new LengthCounter;
    auto* fields = new QWidget;
    auto* column = new QVBoxLayout(fields);
    column->setContentsMargins(0, 2, 0, 2);
    column->setSpacing(6);
    column->addWidget(title_);
    column->addWidget(titleCounter_);
    column->addWidget(details_);
    column->addWidget(detailsCounter_);
    section->addRow(fields);
    // Each keystroke writes the draft. The store's changed signal then reaches follow(), which
    // finds the field already equal to the draft and leaves it alone.
    connect(title_, &QPlainTextEdit::textChanged, this, [this] { store_.setAskTitleDraft(title_->toPlainText()); });
    connect(details_, &QPlainTextEdit::textChanged, this, [this] { store_.setAskDetailsDraft(details_->toPlainText()); });
    connect(&store_, &CommunityStore::changed, this, [this](CommunityStore::Field field) {
        if (field == CommunityStore::Field::askTitleDraft || field == CommunityStore::Field::askDetailsDraft) follow();
    });
    connect(&trailingButton(), &QAbstractButton::clicked, this, &AskView::post);
    follow();
}

// Re-derives the whole sheet from the store drafts, sending_ and error_. Each field is replaced
// only when its text differs from the draft; otherwise setPlainText would reset the cursor on
// every keystroke and emit textChanged again, sending the same text back into the store.
void AskView::follow() {
    if (title_->toPlainText() != store_.askTitleDraft()) title_->setPlainText(store_.askTitleDraft());
    if (details_->toPlainText() != store_.askDetailsDraft()) details_->setPlainText(store_.askDetailsDraft());
    // The title is counted after trimming, so leading and trailing spaces do not count toward
    // questionTitleLimit; the details are counted as typed.
    titleCounter_->set(trimmedScalarCount(store_.askTitleDraft()), questionTitleLimit);
    detailsCounter_->set(unicodeScalarCount(store_.askDetailsDraft()), questionDetailsLimit);
    // Post is enabled only when askCanPost accepts the drafts and no post is in flight.
    trailingButton().setEnabled(askCanPost(store_.askTitleDraft(), store_.askDetailsDraft(), sending_));
    setErrorText(error_);
}

// The guard rejects a second click while sending_ is set, as well as drafts askCanPost refuses.
// Setting sending_ and calling follow() disables Post before the request starts.
void AskView::post() {
    if (!askCanPost(store_.askTitleDraft(), store_.askDetailsDraft(), sending_)) return;
    sending_ = true;
    follow();
    // The post runs on when the sheet closes: a success still clears the texts, a failure still
    // takes its message out of the store.
    QPointer<AskView> self(this);
    CommunityStore* store = &store_;
    // The texts sent are the drafts at the moment of the click. On success both drafts are cleared
    // on the store and the sheet, if it still exists, accepts itself.
    QCoro::connect(store_.ask(store_.askTitleDraft(), store_.askDetailsDraft()), store, [self, store](bool posted) {
        if (posted) {
            store->setAskTitleDraft(QString());
            store->setAskDetailsDraft(QString());
            if (self) self->accept();
            return;
        }
        // On failure the error is moved from the store into error_, so it shows on this sheet and
        // is not left on the store. Resetting sending_ re-enables Post.
        const std::optional<QString> message = store->error();
        store->setError(std::nullopt);
        if (self) {
            self->error_ = message;
            self->sending_ = false;
            self->follow();
        }
    });
}

// ---- ReportView ----------------------------------------------------------------------------------

ReportView::ReportView(CommunityStore& store, PostRef post, QWidget* parent)
    : Sheet(QStringLiteral("Report"), parent), store_(store), post_(post) {
    // A sheet for reporting one post. The user picks a reason with radio buttons and may add
    // details. After a successful send, the reason and details sections give way to a thanks
    // section. The initially checked radio is whichever matches reason_'s starting value.
    setObjectName(QStringLiteral("community.reportSheet"));
    setLeading(QStringLiteral("Cancel"), QStringLiteral("community.reportCancel"));
    setTrailing(QStringLiteral("Send"), QStringLiteral("community.reportSend"));
    reasonSection_ = addSection(QStringLiteral("What's wrong?"));
    // The button group keeps the radios mutually exclusive.
    auto* group = new QButtonGroup(this);
    // One radio per entry in allReportReasons(). reasons_ is kept in the same order, so setReason
    // can index it by position.
    for (const ReportReason reason : allReportReasons()) {
        auto* button = new QRadioButton(reportReasonLabel(reason));
        button->setObjectName(QStringLiteral("community.reason.") + reportReasonText(reason));
        button->setFont(Theme::font(TextStyle::body));
        button->setChecked(reason == reason_);
        group->addButton(button);
        reasons_.push_back(button);
        reasonSection_->addRow(button);
        // toggled fires for both the radio turning off and the one turning on; only the one
        // turning on updates reason_.
        connect(button, &QRadioButton::toggled, this, [this, reason](bool on) {
            if (on) reason_ = reason;
        });
    }
    detailsSection_ = addSection(QStringLiteral("Anything else? (optional)"));
    auto* fields = new QWidget;
    auto* column = new QVBoxLayout(fields);
    column->setContentsMargins(0, 2, 0, 2);
    column->setSpacing(6);
    details_ = new GrowingTextField(2, 5);
    details_->setObjectName(QStringLiteral("community.reportDetails"));
    details_->setPlaceholderText(QStringLiteral("Details"));
    details_->setAccessibleName(QStringLiteral("Details"));
    counter_ = new LengthCounter;
    column->addWidget(details_);
    column->addWidget(counter_);
    detailsSection_->addRow(fields);
    thanks_ = addSection();
    auto* thanks = new SymbolLabel(Icon::checkmarkCircleFill, QStringLiteral("Thanks. The developer reviews reports within 24 hours."),
                                   TextStyle::body, Theme::green());
    thanks->setObjectName(QStringLiteral("community.reportThanks"));
    thanks_->addRow(thanks);
    // Every edit refreshes the counter and whether Send is enabled.
    connect(details_, &QPlainTextEdit::textChanged, this, &ReportView::follow);
    connect(&trailingButton(), &QAbstractButton::clicked, this, &ReportView::send);
    follow();
}

// Finds the reason's position in allReportReasons() and checks the radio at that same position;
// its toggled handler then updates reason_. A reason not in the list is ignored.
void ReportView::setReason(ReportReason reason) {
    const auto& all = allReportReasons();
    const auto at = std::find(all.begin(), all.end(), reason);
    if (at != all.end()) reasons_[std::size_t(at - all.begin())]->setChecked(true);
}

// Derives the sheet from sent_, error_ and the details text. Before sending: reasons, details and
// Send are visible, with Cancel on the leading button. After a send: only the thanks section
// shows, and the leading button reads Done.
void ReportView::follow() {
    const QString details = details_->toPlainText();
    counter_->set(unicodeScalarCount(details), reportDetailsLimit);
    trailingButton().setEnabled(reportCanSend(details));
    reasonSection_->setVisible(!sent_);
    detailsSection_->setVisible(!sent_);
    thanks_->setVisible(sent_);
    trailingButton().setVisible(!sent_);
    // The leading button's current object name is passed back, so the rename to Done keeps the
    // name set in the constructor.
    setLeading(sent_ ? QStringLiteral("Done") : QStringLiteral("Cancel"), leadingButton().objectName());
    // Once sent, no error is shown.
    setErrorText(sent_ ? std::nullopt : error_);
}

// Returns at once when the report has already gone or reportCanSend rejects the details. The post,
// the current reason and the details text are sent to the store.
void ReportView::send() {
    if (sent_ || !reportCanSend(details_->toPlainText())) return;
    QPointer<ReportView> self(this);
    CommunityStore* store = &store_;
    // sent_ becomes the accepted flag. A refusal moves the store's error into error_. When the
    // sheet is already gone the continuation returns first, so in that case the error stays on the
    // store.
    QCoro::connect(store_.report(post_, reason_, details_->toPlainText()), store, [self, store](bool accepted) {
        if (!self) return;
        self->sent_ = accepted;
        if (!accepted) {
            self->error_ = store->error();
            store->setError(std::nullopt);
        }
        self->follow();
    });
}

// ---- ReportsView ---------------------------------------------------------------------------------

ReportsView::ReportsView(CommunityStore& store, QWidget* parent) : Sheet(QStringLiteral("Reports"), parent), store_(store) {
    // The moderator's sheet: open reports and banned accounts, both from the store. Done accepts,
    // and Refresh asks the store to refresh. A change to the reports, bans or error rebuilds both
    // lists; a change to banning opens or closes the ban confirmation.
    setObjectName(QStringLiteral("community.reportsSheet"));
    setTrailing(QStringLiteral("Done"), QStringLiteral("community.reportsDone"));
    connect(&trailingButton(), &QAbstractButton::clicked, this, &QDialog::accept);
    setLeading(QStringLiteral("Refresh"), QStringLiteral("community.reportsRefresh"));
    leadingButton().setIcon(Icon::arrowClockwise);
    // The leading button refreshes here rather than closing.
    disconnect(&leadingButton(), &QAbstractButton::clicked, this, &QDialog::reject);
    // After the disconnect above, this lambda is the leading button's only handler here, so
    // Refresh never closes the sheet.
    connect(&leadingButton(), &QAbstractButton::clicked, this, [this] { store_.refresh(); });
    errorSection_ = addSection();
    error_ = plainLabel(QString(), TextStyle::body, Theme::red());
    error_->setObjectName(QStringLiteral("community.reportsError"));
    errorSection_->addRow(error_);
    reports_ = addSection(QStringLiteral("Open reports"));
    banned_ = addSection(QStringLiteral("Banned"));
    connect(&store_, &CommunityStore::changed, this, [this](CommunityStore::Field field) {
        if (field == CommunityStore::Field::reports || field == CommunityStore::Field::bans || field == CommunityStore::Field::error)
            rebuild();
        else if (field == CommunityStore::Field::banning) followBanning();
    });
    // Clearing the store's error when the sheet finishes keeps an error shown here from lingering
    // on the store.
    connect(this, &QDialog::finished, &store_, [s = &store_] { s->setError(std::nullopt); });
    rebuild();
    followBanning();
}

// Returns copies of the pointer lists; the pointers stay valid only until the next rebuild()
// clears the sections.
std::vector<QWidget*> ReportsView::reportRows() const { return reportRows_; }
std::vector<QWidget*> ReportsView::bannedRows() const { return bannedRows_; }

// Throws away every row and builds both lists again from the store. Each list shows a placeholder
// when empty. A report row holds a header, selectable body text, a note when the post is gone, any
// extra details, and its action buttons.
void ReportsView::rebuild() {
    // The error label and its section follow store_.error(): the section shows only while an error
    // exists.
    error_->setText(store_.error().value_or(QString()));
    errorSection_->setVisible(store_.error().has_value());
    reports_->clearRows();
    banned_->clearRows();
    reportRows_.clear();
    bannedRows_.clear();
    if (store_.reports().empty()) {
        auto* none = plainLabel(QStringLiteral("No open reports."), TextStyle::body, Theme::secondaryText());
        none->setObjectName(QStringLiteral("community.noReports"));
        reports_->addRow(none);
    }
    for (const CommunityReport& report : store_.reports()) {
        auto* row = new QWidget;
        row->setObjectName(QStringLiteral("community.reportRow"));
        auto* column = new QVBoxLayout(row);
        column->setContentsMargins(0, 4, 0, 4);
        column->setSpacing(6);
        column->addWidget(plainLabel(reportHeaderText(report), TextStyle::caption, Theme::orange(), FontWeight::semibold));
        auto* text = plainLabel(reportBodyText(report), TextStyle::body, Theme::primaryText());
        text->setTextInteractionFlags(Qt::TextSelectableByMouse);
        column->addWidget(text);
        // An empty post means the reported post no longer exists: a note says so, and only Done,
        // which closes the report, is offered. Otherwise Hide and Keep set the post's moderation
        // state.
        if (!report.post)
            column->addWidget(plainLabel(QStringLiteral("The author has deleted it."), TextStyle::caption, Theme::secondaryText()));
        if (const std::optional<QString> details = reportDetailsText(report))
            column->addWidget(plainLabel(*details, TextStyle::callout, Theme::secondaryText()));
        auto* buttons = new QHBoxLayout;
        buttons->setSpacing(8);
        // The button lambdas capture the store pointer and copies of the post, the report or the
        // candidate, not references into the store's lists, and they use the store as context.
        CommunityStore* s = &store_;
        if (report.post) {
            auto* hide = smallButton(QStringLiteral("Hide"), CommunityButton::Style::prominent, Theme::red());
            auto* keep = smallButton(QStringLiteral("Keep"), CommunityButton::Style::bordered, Theme::accent());
            hide->setObjectName(QStringLiteral("community.reportHide"));
            keep->setObjectName(QStringLiteral("community.reportKeep"));
            const PostRef post = *report.post;
            connect(hide, &QAbstractButton::clicked, s, [s, post] { s->moderate(post, ModerationState::hidden); });
            connect(keep, &QAbstractButton::clicked, s, [s, post] { s->moderate(post, ModerationState::visible); });
            buttons->addWidget(hide);
            buttons->addWidget(keep);
        } else {
            auto* done = smallButton(QStringLiteral("Done"), CommunityButton::Style::prominent, Theme::accent());
            done->setObjectName(QStringLiteral("community.reportDone"));
            connect(done, &QAbstractButton::clicked, s, [s, report] { s->closeReport(report, true); });
            buttons->addWidget(done);
        }
        // Ban author is offered only when the report carries an author id. Clicking it does not
        // ban; it sets the store's banning candidate, and followBanning then opens the
        // confirmation box.
        if (report.authorId) {
            auto* ban = smallButton(QStringLiteral("Ban author…"), CommunityButton::Style::bordered, Theme::accent());
            ban->setObjectName(QStringLiteral("community.reportBan"));
            const CommunityAuthor candidate = banCandidate(*report.authorId, report.authorHandle);
            connect(ban, &QAbstractButton::clicked, s, [s, candidate] { s->setBanning(candidate); });
            buttons->addWidget(ban);
        }
        buttons->addStretch(1);
        column->addLayout(buttons);
        reports_->addRow(row);
        reportRows_.push_back(row);
    }
    if (store_.bans().empty()) {
        auto* none = plainLabel(QStringLiteral("Nobody is banned."), TextStyle::body, Theme::secondaryText());
        none->setObjectName(QStringLiteral("community.noBans"));
        banned_->addRow(none);
    }
    for (const BannedAccount& banned : store_.bans()) {
        auto* row = new QWidget;
        row->setObjectName(QStringLiteral("community.bannedRow"));
        auto* line = new QHBoxLayout(row);
        line->setContentsMargins(0, 2, 0, 2);
        auto* lines = new QVBoxLayout;
        lines->setSpacing(2);
        lines->addWidget(plainLabel(bannedNameText(banned), TextStyle::body, Theme::primaryText()));
        // The ban date is formatted with the default locale.
        lines->addWidget(plainLabel(banDateText(banned.createdAt, QLocale()), TextStyle::caption, Theme::secondaryText()));
        line->addLayout(lines, 1);
        auto* lift = new CommunityButton(QStringLiteral("Lift ban"), std::nullopt, CommunityButton::Style::plain);
        lift->setObjectName(QStringLiteral("community.liftBan"));
        CommunityStore* s = &store_;
        const QUuid id = banned.userId;
        // Lift ban unbans the id captured when the row was built.
        connect(lift, &QAbstractButton::clicked, s, [s, id] { s->unban(id); });
        line->addWidget(lift);
        banned_->addRow(row);
        bannedRows_.push_back(row);
    }
}

// Keeps at most one confirmation open at a time. A box is opened only when the store has a banning
// candidate and confirm_ is not set, and an open box is closed once the candidate is cleared. The
// box is built without the informative message and is parented to this sheet.
void ReportsView::followBanning() {
    if (store_.banning() && !confirm_) {
        confirm_ = makeBanConfirmation(store_, this, false);
        confirm_->open();
    } else if (!store_.banning() && confirm_) {
        confirm_->close();
    }
}

// ---- SignInSection -------------------------------------------------------------------------------

SignInSection::SignInSection(CommunityStore& store, const QString& purpose, std::function<void()> signedIn, QWidget* parent)
    : QWidget(parent), store_(store), signedIn_(std::move(signedIn)) {
    // A column with a purpose line and one full-width bordered button per sign-in choice, in the
    // order signInChoices() returns them. Clicking a button starts a web sign-in with that
    // provider and disables all the buttons until it ends; signedIn runs only after a successful
    // sign-in.
    setObjectName(QStringLiteral("community.signIn"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 2, 0, 2);
    column->setSpacing(10);
    auto* line = plainLabel(purpose, TextStyle::callout, Theme::primaryText());
    line->setObjectName(QStringLiteral("community.signInPurpose"));
    column->addWidget(line);
    for (const SignInChoice& choice : signInChoices()) {
        auto* button = new CommunityButton(choice.title, communitySymbol(choice.symbol), CommunityButton::Style::bordered, this);
        button->setObjectName(QStringLiteral("community.web.") + webSignInProviderText(choice.provider));
        button->setFullWidth(true);
        button->setMinimumButtonHeight(32);
        button->setTint(Theme::primaryText());
        button->setSymbolSide(16);
        const WebSignInProvider provider = choice.provider;
        connect(button, &QAbstractButton::clicked, this, [this, provider] { signIn(provider); });
        column->addWidget(button);
        buttons_.push_back(button);
    }
}

// Returns index 0 for apple and index 1 for any other provider, so it requires the apple choice
// first in signInChoices() and at least two choices.
CommunityButton& SignInSection::button(WebSignInProvider provider) const {
    return *buttons_[provider == WebSignInProvider::apple ? 0 : 1];
}

void SignInSection::follow() {
    for (CommunityButton* button : buttons_) button->setEnabled(!working_);
}

// working_ makes clicks ignored while a sign-in runs.
void SignInSection::signIn(WebSignInProvider provider) {
    if (working_) return;
    working_ = true;
    follow();
    QPointer<SignInSection> self(this);
    // The sign-in is not tied to the section: the screen around it may rebuild, or go, while the store
    // still records the launch; what follows a sign-in runs all the same (it guards its own screen).
    QCoro::connect(store_.signInOnWeb(provider), &store_, [self, signedIn = signedIn_](bool succeeded) {
        // The callback is copied at launch. Only the enabled state depends on the section still
        // existing; the callback runs on success either way.
        if (self) {
            self->working_ = false;
            self->follow();
        }
        if (succeeded && signedIn) signedIn();
    });
}

// ---- JoinView ------------------------------------------------------------------------------------

JoinView::JoinView(CommunityStore& store, QWidget* parent)
    : Sheet(QStringLiteral("Join the community"), parent), store_(store), stage_(int(store.stage())) {
    // A three-step join sheet: sign in, choose a handle, agree to the rules, with only the section
    // for the store's current stage visible. stage_ stores the previous stage as an int, so a move
    // into ready can be told apart from other changes; that move makes the sheet accept itself.
    setObjectName(QStringLiteral("community.joinSheet"));
    setLeading(QStringLiteral("Cancel"), QStringLiteral("community.joinCancel"));
    signInHolder_ = addSection();
    // The section gets no callback. The store's account change is what moves the sheet to its next
    // step.
    signIn_ = new SignInSection(store_, QStringLiteral("Reading is open to everyone. To post, sign in."), {});
    signInHolder_->addRow(signIn_);

    name_ = addSection(QStringLiteral("Choose your name"));
    name_->setFooter(QStringLiteral("Shown as @name next to what you post. 3–24 lower-case letters, digits or _."));
    auto* nameRow = new QWidget;
    auto* nameLine = new QHBoxLayout(nameRow);
    nameLine->setContentsMargins(0, 0, 0, 0);
    nameLine->setSpacing(10);
    handle_ = new QLineEdit;
    handle_->setObjectName(QStringLiteral("community.handle"));
    handle_->setPlaceholderText(QStringLiteral("name"));
    handle_->setAccessibleName(QStringLiteral("name"));
    handle_->setFont(Theme::font(TextStyle::body));
    handle_->setStyleSheet(communityFieldStyle(QStringLiteral("QLineEdit")));
    handle_->setMinimumHeight(30);
    // Prediction and automatic capitals are turned off because handles are lower-case.
    handle_->setInputMethodHints(Qt::ImhNoPredictiveText | Qt::ImhNoAutoUppercase);
    continue_ = new CommunityButton(QStringLiteral("Continue"), std::nullopt, CommunityButton::Style::prominent);
    continue_->setObjectName(QStringLiteral("community.handleContinue"));
    continue_->setMinimumButtonHeight(30);
    nameLine->addWidget(handle_, 1);
    nameLine->addWidget(continue_);
    name_->addRow(nameRow);
    // Editing re-checks whether Continue may be enabled. Return and Continue both lead to
    // chooseName.
    connect(handle_, &QLineEdit::textChanged, this, &JoinView::follow);
    connect(handle_, &QLineEdit::returnPressed, this, &JoinView::chooseName);
    connect(continue_, &QAbstractButton::clicked, this, &JoinView::chooseName);

    rules_ = addSection(QStringLiteral("Community rules"));
    for (const QString& rule : communityRules()) rules_->addRow(ruleRow(rule, TextStyle::callout, true));
    auto* agreeRow = new QWidget;
    auto* agreeColumn = new QVBoxLayout(agreeRow);
    agreeColumn->setContentsMargins(0, 0, 0, 0);
    agreeColumn->setSpacing(10);
    agreeColumn->addWidget(plainLabel(QStringLiteral("Questions? Write to %1.").arg(supportAddress()), TextStyle::footnote,
                                      Theme::secondaryText()));
    agree_ = new CommunityButton(QStringLiteral("I agree"), std::nullopt, CommunityButton::Style::prominent);
    agree_->setObjectName(QStringLiteral("community.agree"));
    agree_->setTextStyle(TextStyle::headline, FontWeight::bold);
    agree_->setFullWidth(true);
    agree_->setMinimumButtonHeight(34);
    agreeColumn->addWidget(agree_);
    rules_->addRow(agreeRow);
    connect(agree_, &QAbstractButton::clicked, this, &JoinView::agree);

    connect(&store_, &CommunityStore::changed, this, [this](CommunityStore::Field field) {
        // Only account and error changes matter here. becameReady needs both a changed stage and
        // the ready stage: needsName to ready accepts the sheet, while an error change while
        // already ready only refreshes it. follow() runs before accept().
        if (field != CommunityStore::Field::account && field != CommunityStore::Field::error) return;
        const int stage = int(store_.stage());
        const bool becameReady = stage != stage_ && store_.stage() == CommunityStore::Stage::ready;
        stage_ = stage;
        follow();
        if (becameReady) accept();
    });
    connect(this, &QDialog::finished, &store_, [s = &store_] { s->setError(std::nullopt); });
    follow();
}

// signedOut maps to signIn and needsName to name; every other stage, ready included, shows the
// rules step.
QString JoinView::step() const {
    switch (store_.stage()) {
    case CommunityStore::Stage::signedOut: return QStringLiteral("signIn");
    case CommunityStore::Stage::needsName: return QStringLiteral("name");
    default: return QStringLiteral("rules");
    }
}

void JoinView::follow() {
    const QString shown = step();
    signInHolder_->setVisible(shown == QLatin1String("signIn"));
    name_->setVisible(shown == QLatin1String("name"));
    rules_->setVisible(shown == QLatin1String("rules"));
    continue_->setEnabled(handleCanContinue(handle_->text(), working_));
    agree_->setEnabled(!working_);
    setErrorText(store_.error());
}

// The bool result is not read. When the call ends, the sheet only clears working_; moving on or
// showing an error comes through the store's changed signal for account or error.
void JoinView::chooseName() {
    if (!handleCanContinue(handle_->text(), working_)) return;
    working_ = true;
    follow();
    QPointer<JoinView> self(this);
    QCoro::connect(store_.chooseHandle(handle_->text()), &store_, [self](bool) {
        if (!self) return;
        self->working_ = false;
        self->follow();
    });
}

// Guarded by working_ like chooseName, so a second click does nothing while the first request
// runs. The result is likewise left to the store's changed signal.
void JoinView::agree() {
    if (working_) return;
    working_ = true;
    follow();
    QPointer<JoinView> self(this);
    QCoro::connect(store_.acceptRules(), &store_, [self](bool) {
        if (!self) return;
        self->working_ = false;
        self->follow();
    });
}

// ---- AccountView ---------------------------------------------------------------------------------

AccountView::AccountView(CommunityStore& store, QWidget* parent) : Sheet(QStringLiteral("Account"), parent), store_(store) {
    // An account sheet whose content column is rebuilt from scratch into one of four states:
    // deletion finished, signing in again to confirm a deletion, the signed-in account, or empty.
    // The blocked list loads asynchronously when the sheet opens and again after every unblock.
    setObjectName(QStringLiteral("community.accountSheet"));
    setTrailing(QStringLiteral("Done"), QStringLiteral("community.accountDone"));
    connect(&trailingButton(), &QAbstractButton::clicked, this, &QDialog::accept);
    content_ = new QWidget;
    auto* column = new QVBoxLayout(content_);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(18);
    form().addWidget(content_);
    // An account change rebuilds the column; an error change only updates the error text.
    connect(&store_, &CommunityStore::changed, this, [this](CommunityStore::Field field) {
        if (field == CommunityStore::Field::account) rebuild();
        else if (field == CommunityStore::Field::error) setErrorText(store_.error());
    });
    connect(this, &QDialog::finished, &store_, [s = &store_] { s->setError(std::nullopt); });
    rebuild();
    loadBlocked();
}

// Names the state rebuild() shows, checked in the same priority: a deletion result first, then a
// pending deletion, then an account, else empty.
QString AccountView::state() const {
    if (appleRevoked_) return QStringLiteral("deleted");
    if (deleting_) return QStringLiteral("signingIn");
    if (store_.account()) return QStringLiteral("account");
    return QStringLiteral("empty");
}

// The load uses the sheet as its context as well as the self guard. The result replaces blocked_
// wholesale before rebuilding.
void AccountView::loadBlocked() {
    QPointer<AccountView> self(this);
    QCoro::connect(store_.loadBlocked(), this, [self](std::vector<CommunityAuthor> blocked) {
        if (!self) return;
        self->blocked_ = std::move(blocked);
        self->rebuild();
    });
}

// After the unblock, the whole blocked list is loaded again rather than the entry being removed
// locally.
void AccountView::unblock(const CommunityAuthor& author) {
    QPointer<AccountView> self(this);
    QCoro::connect(store_.unblock(author), &store_, [self] {
        if (self) self->loadBlocked();
    });
}

// The confirm_ check keeps a second click from opening a second box. Only the destructive button
// is connected; Cancel, Escape and Return just close the box.
void AccountView::askToDelete() {
    if (confirm_) return;
    auto* box = new QMessageBox(this);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowModality(Qt::WindowModal);
    box->setTextFormat(Qt::PlainText);
    box->setWindowTitle(QStringLiteral("Delete account"));
    box->setIcon(QMessageBox::NoIcon);
    box->setStyleSheet(QStringLiteral("QLabel#qt_msgbox_label { font-weight: 600; } QLabel#qt_msgbox_informativelabel { min-width: 320px; }"
                       " QPushButton { padding: 4px 14px; }"));
    box->setText(QStringLiteral("Delete your account?"));
    box->setInformativeText(QStringLiteral("Your questions, replies and messages are deleted too. This can't be undone."));
    QPushButton* destroy = box->addButton(QStringLiteral("Delete account"), QMessageBox::DestructiveRole);
    destroy->setObjectName(QStringLiteral("community.confirmDelete"));
    QPalette palette = destroy->palette();
    palette.setColor(QPalette::ButtonText, Theme::red());
    destroy->setPalette(palette);
    QPushButton* cancel = box->addButton(QMessageBox::Cancel);
    box->setDefaultButton(cancel);
    box->setEscapeButton(cancel);
    connect(destroy, &QPushButton::clicked, this, &AccountView::confirmDelete);
    confirm_ = box;
    box->open();
}

// Takes a snapshot of the current account into deleting_, so the next rebuild shows the
// sign-in-again section. With no account, deleting_ stays empty and the sheet shows the empty
// state.
void AccountView::confirmDelete() {
    deleting_ = store_.account();
    if (confirm_) confirm_->close();
    rebuild();
}

// Runs when the confirming sign-in succeeds; without a pending deletion it does nothing. The
// account is copied first, so the request and the footer use the account as it was when the
// deletion was confirmed.
void AccountView::deleteAfterSignIn(std::optional<QString> appleCode) {
    if (!deleting_) return;
    const CommunityAccount account = *deleting_;
    QPointer<AccountView> self(this);
    QCoro::connect(store_.deleteAccount(std::move(appleCode), account), &store_, [self, account](std::optional<bool> revoked) {
        if (!self) return;
        // A result with a value means the account is gone, and rebuild() shows the finished state.
        // An empty result also clears deleting_, which returns the sheet to the account view.
        self->appleRevoked_ = revoked;
        self->deletedAppleAccount_ = account.usesApple;
        if (!revoked) self->deleting_.reset();
        self->rebuild();
    });
}

void AccountView::rebuild() {
    // While the sign-in again runs, its section stays: the account it brings changes nothing here.
    if (!appleRevoked_ && deleting_ && signIn_) {
        setErrorText(store_.error());
        return;
    }
    auto* column = static_cast<QVBoxLayout*>(content_->layout());
    // Empties the column item by item until takeAt returns null. Widgets are hidden at once and
    // deleted when control returns to the event loop; the layout items are deleted now.
    while (QLayoutItem* item = column->takeAt(0)) {
        if (QWidget* widget = item->widget()) {
            widget->hide();
            widget->deleteLater();
        }
        delete item;
    }
    // The pointers are cleared because their widgets were just queued for deletion; the branch
    // built below sets again whichever ones it uses.
    signOut_ = nullptr;
    delete_ = nullptr;
    signIn_ = nullptr;
    const auto section = [&](const QString& header) {
        auto* made = new FormSection(header, content_);
        column->addWidget(made);
        return made;
    };
    if (appleRevoked_) {
        FormSection* done = section({});
        done->setObjectName(QStringLiteral("community.deletedSection"));
        auto* label = new SymbolLabel(Icon::checkmarkCircleFill, QStringLiteral("Your account and everything you posted are deleted."),
                                      TextStyle::body, Theme::green());
        label->setObjectName(QStringLiteral("community.deleted"));
        done->addRow(label);
        // A footer appears only when deletedFooterText returns one, based on whether the account
        // used Apple and on the revoked result.
        if (const std::optional<QString> footer = deletedFooterText(deletedAppleAccount_, *appleRevoked_)) done->setFooter(*footer);
    } else if (deleting_) {
        FormSection* again = section({});
        // The callback holds only a QPointer to the sheet, so it does nothing once the sheet is
        // gone. It starts the deletion without an Apple code.
        signIn_ = new SignInSection(store_, QStringLiteral("To delete your account, sign in once more to confirm it's you."),
                                    [self = QPointer<AccountView>(this)] {
                                        if (self) self->deleteAfterSignIn(std::nullopt);
                                    });
        again->addRow(signIn_);
    } else if (const std::optional<CommunityAccount>& account = store_.account()) {
        FormSection* who = section(QStringLiteral("Signed in"));
        // Adds a row with the title on the left and the value on the right, unwrapped and
        // selectable, under the given object name.
        const auto valueRow = [&](const QString& title, const QString& value, const QString& name) {
            auto* row = new QWidget;
            auto* line = new QHBoxLayout(row);
            line->setContentsMargins(0, 2, 0, 2);
            line->addWidget(plainLabel(title, TextStyle::body, Theme::primaryText()));
            line->addStretch(1);
            auto* shown = plainLabel(value, TextStyle::body, Theme::secondaryText());
            shown->setWordWrap(false);
            shown->setObjectName(name);
            shown->setTextInteractionFlags(Qt::TextSelectableByMouse);
            line->addWidget(shown);
            who->addRow(row);
        };
        valueRow(QStringLiteral("Name"), accountNameRowText(*account), QStringLiteral("community.accountName"));
        valueRow(QStringLiteral("With"), accountWithRowText(*account), QStringLiteral("community.accountWith"));
        // The Blocked section is built only when at least one author is blocked.
        if (!blocked_.empty()) {
            FormSection* blocked = section(QStringLiteral("Blocked"));
            for (const CommunityAuthor& author : blocked_) {
                auto* row = new QWidget;
                row->setObjectName(QStringLiteral("community.blockedRow"));
                auto* line = new QHBoxLayout(row);
                line->setContentsMargins(0, 0, 0, 0);
                line->addWidget(plainLabel(QStringLiteral("@") + author.handle, TextStyle::body, Theme::primaryText()), 1);
                auto* unblockButton = new CommunityButton(QStringLiteral("Unblock"), std::nullopt, CommunityButton::Style::plain);
                // Each Unblock button captures its own copy of the author.
                connect(unblockButton, &QAbstractButton::clicked, this, [this, author] { unblock(author); });
                line->addWidget(unblockButton);
                blocked->addRow(row);
            }
        }
        FormSection* rules = section(QStringLiteral("Community rules"));
        for (const QString& rule : communityRules()) rules->addRow(ruleRow(rule, TextStyle::footnote, false));
        auto* contact = listButton(QStringLiteral("Contact: %1").arg(supportAddress()), std::nullopt);
        contact->setObjectName(QStringLiteral("community.contact"));
        connect(contact, &QAbstractButton::clicked, this, [] { openCommunityLink(QUrl(supportMailLink())); });
        rules->addRow(contact);
        FormSection* actions = section({});
        signOut_ = listButton(QStringLiteral("Sign out"), std::nullopt);
        signOut_->setObjectName(QStringLiteral("community.signOut"));
        delete_ = listButton(QStringLiteral("Delete account…"), std::nullopt);
        delete_->setObjectName(QStringLiteral("community.deleteAccount"));
        delete_->setTint(Theme::red());
        actions->addRow(signOut_);
        actions->addRow(delete_);
        actions->setFooter(QStringLiteral("Deleting removes your account and everything you posted in the community. Your "
                                          "sounds and songs on this device stay."));
        QPointer<AccountView> self(this);
        // The continuation uses the store as context and checks self, so a sign-out that finishes
        // after the sheet has closed touches nothing. The sheet accepts when sign-out completes.
        connect(signOut_, &QAbstractButton::clicked, this, [this, self] {
            QCoro::connect(store_.signOut(), &store_, [self] {
                if (self) self->accept();
            });
        });
        connect(delete_, &QAbstractButton::clicked, this, &AccountView::askToDelete);
    }
    // The error text is refreshed at the end of every full rebuild.
    setErrorText(store_.error());
}

} // namespace vl
