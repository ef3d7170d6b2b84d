// What the community screens show, decided without widgets: the account and reports buttons, the
// length counters, the post menu's items for each viewer, the answer marks, the relative dates, the
// author and moderation lines, the reports screen's rows, the account screen's rows, the limits of the
// ask sheet, the report form and the name field, and when the window's alert and ban confirmation may
// show. Every text here is shown as it stands; posts, handles and server messages are plain text.
//
// Threads: any (pure functions of their arguments).
#pragma once

#include "app/community/CommunityRecords.h"

#include <QString>
#include <QStringList>

class QLocale;

#include <optional>
#include <vector>

namespace vl {

// ---- Limits --------------------------------------------------------------------------------------
inline constexpr int chatMessageLimit = 500;
inline constexpr int replyLimit = 4000;
inline constexpr int questionTitleMinimum = 3;
inline constexpr int questionTitleLimit = 120;
inline constexpr int questionDetailsLimit = 2000;
inline constexpr int reportDetailsLimit = 1000;
inline constexpr int handleMinimum = 3;

// ---- A copy without a community server --------------------------------------------------------------
// The window's word when no community server is set: its heading, and what to do, paragraph by paragraph.
QString noServerTitle();
QStringList noServerParagraphs();

// ---- The window's buttons ------------------------------------------------------------------------
// "@sam" when the account has a profile, "Account" for an account without one, "Sign in" for nobody.
QString accountButtonTitle(const std::optional<CommunityAccount>& account);
// Whether the account button opens the join sheet (nobody signed in) rather than the account sheet.
bool accountButtonJoins(const std::optional<CommunityAccount>& account);
// Whether the signed-in account's profile is the developer's.
bool isDeveloperAccount(const std::optional<CommunityAccount>& account);
// "Reports (3)".
QString reportsButtonTitle(std::size_t count);
// The reports button's symbol: "flag.fill" with open reports, "flag" without.
const char* reportsButtonSymbol(std::size_t count);
// Whether the reports button is tinted orange: there are open reports.
bool reportsButtonTinted(std::size_t count);

// What is open in the community window, for deciding what may show over it.
struct CommunityPresentation {
    bool joining = false;      // the join sheet
    bool showAccount = false;  // the account sheet
    bool showReports = false;  // the reports sheet
    bool showRules = false;    // the rules sheet (holds nothing back)
    bool reporting = false;    // the report form (the store's `reporting` is set)
    bool asking = false;       // the ask sheet
};
// Whether the "Community" alert shows the error now: there is one, and no sheet that shows errors
// itself is open.
bool communityAlertShown(const std::optional<QString>& error, const CommunityPresentation& open);
// Whether the window's ban confirmation shows: an author awaits it and the reports sheet, which has
// its own, is closed.
bool windowBanConfirmationShown(bool banningSet, const CommunityPresentation& open);
// "Ban @sam?" (an empty handle without an author).
QString banConfirmationTitle(const std::optional<CommunityAuthor>& author);
QString banConfirmationMessage();
QString banConfirmationAction(); // "Ban and hide all their posts"

// ---- Counting ------------------------------------------------------------------------------------
// The composer's and the question title's count: Unicode scalars after trimming white space and line
// breaks at both ends.
qsizetype trimmedScalarCount(const QString& text);
// Whether a length counter shows: above four fifths of the limit (integer arithmetic).
bool lengthCounterShown(qsizetype count, int limit);
// "401 / 500".
QString lengthCounterText(qsizetype count, int limit);
// Whether the counter is red: over the limit.
bool lengthCounterOver(qsizetype count, int limit);
// "99 characters left" or "1 characters too long".
QString lengthCounterAccessibleText(qsizetype count, int limit);
// Whether the composer's send button is enabled for the draft.
bool composerCanSend(const QString& text, int limit, bool sending);
// Whether the ask sheet's Post is enabled: a trimmed title of 3 to 120 scalars, details (as typed)
// of at most 2000, and no post running.
bool askCanPost(const QString& title, const QString& details, bool sending);
// Whether the report form's Send is enabled: details (as typed) of at most 1000 scalars.
bool reportCanSend(const QString& details);
// How many characters, as people see them (grapheme clusters), the text holds.
qsizetype visibleCharacterCount(const QString& text);
// Whether the join screen's Continue is enabled: 3 or more visible characters and no call running.
bool handleCanContinue(const QString& handle, bool working);

// ---- Posts ---------------------------------------------------------------------------------------
// "@sam", or "someone" when the author's profile is gone.
QString authorNameText(const std::optional<CommunityAuthor>& author);
// Whether the author line carries the developer badge.
bool authorHasBadge(const std::optional<CommunityAuthor>& author);
// The post's time relative to now, in words: "now", "12 seconds ago", "3 minutes ago", "1 hour ago",
// "yesterday", "4 days ago", "last week", "in 5 minutes", "tomorrow"...
QString relativeDateText(CommunityDate date, CommunityDate now);

// The note under a post the developer put under review or hid; none for a visible post.
struct ModerationNoteText {
    QString text;
    const char* symbol; // "eye.slash" or "eye.slash.fill"
    bool red;           // red when hidden, orange under review
    bool operator==(const ModerationNoteText& other) const {
        return text == other.text && QString::fromLatin1(symbol) == QString::fromLatin1(other.symbol) && red == other.red;
    }
};
std::optional<ModerationNoteText> moderationNote(ModerationState state);

// The mark at the end of a question's row.
struct AnswerMark {
    enum class Kind { none, answered, replies };
    Kind kind = Kind::none;
    QString text; // "Answered", "1 reply", "2 replies"
    bool operator==(const AnswerMark&) const = default;
};
AnswerMark answerMark(const CommunityQuestion& question);
// "Nothing waiting. 🎉" or "No questions yet. Be the first!"; none while loading or with questions.
std::optional<QString> questionsEmptyText(bool empty, bool loaded, bool waitingOnly);
// "No messages yet. Say hello!" once loaded and empty; none otherwise.
std::optional<QString> chatEmptyText(bool empty, bool loaded);
// The reply composer's placeholder: "Answer as the developer" or "Write a reply".
QString replyPlaceholder(bool developer);

// A chat bubble's fill: the viewer's own, the developer's, or anyone else's.
enum class BubbleKind { own, developer, other };
BubbleKind bubbleKind(const ChatMessage& message, const std::optional<CommunityAccount>& viewer);

// ---- The post menu -------------------------------------------------------------------------------
struct PostMenuItem {
    enum class Action { remove, report, block, divider, showAgain, hide, ban };
    Action action;
    QString label;          // "Delete", "Report…", "Block @sam", "Show again", "Hide", "Ban @sam…"
    const char* symbol;     // the symbol's name; empty for the divider
    bool destructive;
    QString identifier;     // "community.report", "community.block", or empty
};
// The items for a post by `authorId` (handle none when the profile is gone) in `state`, as the viewer
// sees them.
std::vector<PostMenuItem> postMenuItems(const std::optional<CommunityAccount>& viewer, const QUuid& authorId,
                                        const std::optional<QString>& handle, ModerationState state);
// The author a ban from the menu or the reports screen names: handle "someone" when none.
CommunityAuthor banCandidate(const QUuid& authorId, const std::optional<QString>& handle);

// ---- Reports and bans ----------------------------------------------------------------------------
// "Spam or ads", ... "Something else".
QString reportReasonLabel(ReportReason reason);
// "Spam or ads · message by @sam" (or "by @deleted account").
QString reportHeaderText(const CommunityReport& report);
// The reported text, or "(empty)".
QString reportBodyText(const CommunityReport& report);
// The details between curly quotes; none when empty.
std::optional<QString> reportDetailsText(const CommunityReport& report);
// "@sam", or "Deleted account".
QString bannedNameText(const BannedAccount& banned);
// "3 Mar 2026", in the locale given (the user's by default).
QString banDateText(CommunityDate date, const QLocale& locale);

// ---- Account -------------------------------------------------------------------------------------
// The account screen's Name row: "@sam", or "not chosen yet".
QString accountNameRowText(const CommunityAccount& account);
// The With row: "Apple", else the e-mail address, else "email".
QString accountWithRowText(const CommunityAccount& account);
// The deleted state's footer, only for an Apple account whose access was not revoked.
std::optional<QString> deletedFooterText(bool deletedAppleAccount, bool appleRevoked);

// ---- Fixed texts ---------------------------------------------------------------------------------
// The five rule lines, in order, shown as they stand.
const QStringList& communityRules();
QString supportAddress();
// The link of the support address: "mailto:…".
QString supportMailLink();
// The sign-in choices: provider, button title, symbol.
struct SignInChoice {
    WebSignInProvider provider;
    QString title;
    const char* symbol;
};
const std::vector<SignInChoice>& signInChoices();

} // namespace vl
