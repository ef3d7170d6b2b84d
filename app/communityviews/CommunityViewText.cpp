/*
 * Turns community records, counts and flags into the words, symbols and yes-or-no decisions the
 * community screens show, with no widgets and no shared mutable state. Account and report records
 * become button titles and row texts, drafts are measured in Unicode scalars after trimming or in
 * grapheme clusters and checked against the header's limits, and dates become relative phrases or
 * a locale's day format. The post menu is built for each viewer from ownership and developer
 * status. The presentation flags decide when the window's alert and ban confirmation may show. The
 * fixed lists are built once in function-local statics and handed out by reference.
 */
#include "app/communityviews/CommunityViewText.h"

#include "app/community/CommunityText.h"

#include <QDate>
#include <QLocale>
#include <QTextBoundaryFinder>

#include <chrono>
#include <cstdlib>

namespace vl {

QString noServerTitle() { return QStringLiteral("No community server is set"); }

QStringList noServerParagraphs() {
    return {QStringLiteral("This copy of Vellora has no community server to talk to, so there are no questions or "
                           "messages to show."),
            QStringLiteral("To join a community, set its address and key in the settings community.url and "
                           "community.key: start Vellora with -community.url URL -community.key KEY, or keep them "
                           "with se-probe settings set community.url URL (and the same for community.key)."),
            QStringLiteral("To run a community of your own, start tools/community-server: the README's section "
                           "\u201cThe community server\u201d says how.")};
}

// ---- The window's buttons ------------------------------------------------------------------------

QString accountButtonTitle(const std::optional<CommunityAccount>& account) {
    // The result follows the two optionals: no account gives "Sign in", an account without a
    // profile gives "Account", otherwise the profile's handle after an at sign.
    if (!account) return QStringLiteral("Sign in");
    if (!account->profile) return QStringLiteral("Account");
    return QStringLiteral("@") + account->profile->handle;
}

// True in exactly the case where accountButtonTitle returns "Sign in", so the button's word and
// what it opens always agree.
bool accountButtonJoins(const std::optional<CommunityAccount>& account) { return !account.has_value(); }

bool isDeveloperAccount(const std::optional<CommunityAccount>& account) {
    // Needs both an account and a profile, so an account that has not chosen a handle is never
    // treated as the developer's.
    return account && account->profile && account->profile->isDeveloper;
}

// The count is widened to qulonglong for arg; zero reports shows as "Reports (0)".
QString reportsButtonTitle(std::size_t count) { return QStringLiteral("Reports (%1)").arg(qulonglong(count)); }
// The symbol and the tint both turn on the same test, the count being above zero.
const char* reportsButtonSymbol(std::size_t count) { return count > 0 ? "flag.fill" : "flag"; }
bool reportsButtonTinted(std::size_t count) { return count > 0; }

bool communityAlertShown(const std::optional<QString>& error, const CommunityPresentation& open) {
    if (!error) return false;
    // The rules sheet is not in this list, so an error still raises the alert while only the rules
    // are open.
    return !(open.joining || open.showAccount || open.showReports || open.reporting || open.asking);
}

bool windowBanConfirmationShown(bool banningSet, const CommunityPresentation& open) {
    // While the reports sheet is open this is false even with an author waiting to be banned.
    return banningSet && !open.showReports;
}

QString banConfirmationTitle(const std::optional<CommunityAuthor>& author) {
    // Without an author the argument is an empty string, so the title has nothing after the at
    // sign.
    return QStringLiteral("Ban @%1?").arg(author ? author->handle : QString());
}
QString banConfirmationMessage() {
    return QStringLiteral("They can no longer post, report or rename themselves, even with a new account on the same "
                          "Apple ID. You can lift it under Reports › Banned.");
}
QString banConfirmationAction() { return QStringLiteral("Ban and hide all their posts"); }

// ---- Counting ------------------------------------------------------------------------------------

qsizetype trimmedScalarCount(const QString& text) { return unicodeScalarCount(trimCommunityText(text)); }

// The limit is widened before multiplying, and the division truncates: for 500 the threshold is
// 500 * 4 / 5 = 400, so the counter first shows at 401; for 4000 it first shows at 3201.
bool lengthCounterShown(qsizetype count, int limit) { return count > qsizetype(limit) * 4 / 5; }
QString lengthCounterText(qsizetype count, int limit) { return QStringLiteral("%1 / %2").arg(count).arg(limit); }
bool lengthCounterOver(qsizetype count, int limit) { return count > limit; }
QString lengthCounterAccessibleText(qsizetype count, int limit) {
    // A count equal to the limit falls through to "0 characters left".
    if (count > limit) return QStringLiteral("%1 characters too long").arg(count - limit);
    return QStringLiteral("%1 characters left").arg(limit - count);
}

// Counting after the trim means a draft of only spaces counts 0 and cannot be sent, and blanks at
// the ends never push a draft over the limit.
bool composerCanSend(const QString& text, int limit, bool sending) {
    const qsizetype count = trimmedScalarCount(text);
    return count > 0 && count <= limit && !sending;
}

// Only the title is trimmed, so "  ab  " counts 2 and fails the minimum of 3. The details are
// counted as typed, blanks included, and may be empty.
bool askCanPost(const QString& title, const QString& details, bool sending) {
    const qsizetype titleLength = trimmedScalarCount(title);
    return titleLength >= questionTitleMinimum && titleLength <= questionTitleLimit &&
           unicodeScalarCount(details) <= questionDetailsLimit && !sending;
}

// Only an upper bound: empty details are allowed.
bool reportCanSend(const QString& details) { return unicodeScalarCount(details) <= reportDetailsLimit; }

qsizetype visibleCharacterCount(const QString& text) {
    // The finder starts at position 0, and each later boundary closes one cluster; on an empty
    // string the first call returns -1, so the count is 0.
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype count = 0;
    while (finder.toNextBoundary() > 0) ++count;
    return count;
}

bool handleCanContinue(const QString& handle, bool working) {
    // Grapheme clusters rather than scalars, so a single emoji built from several scalars counts
    // once toward the minimum of 3.
    return !working && visibleCharacterCount(handle) >= handleMinimum;
}

// ---- Posts ---------------------------------------------------------------------------------------

QString authorNameText(const std::optional<CommunityAuthor>& author) {
    return author ? QStringLiteral("@") + author->handle : QStringLiteral("someone");
}

bool authorHasBadge(const std::optional<CommunityAuthor>& author) { return author && author->isDeveloper; }

namespace {

// "3 minutes ago" / "in 3 minutes", with the singular for one.
QString countedUnit(long long count, const char* unit, bool past) {
    // Only a count of exactly 1 drops the plural "s": "1 minute ago", but "in 2 hours".
    const QString words = QStringLiteral("%1 %2%3").arg(count).arg(QLatin1String(unit)).arg(count == 1 ? "" : "s");
    return past ? words + QStringLiteral(" ago") : QStringLiteral("in ") + words;
}

} // namespace

QString relativeDateText(CommunityDate date, CommunityDate now) {
    using namespace std::chrono;
    // A positive difference means the date lies before now, so it reads as past; zero also counts
    // as past.
    const long long difference = duration_cast<seconds>(now - date).count();
    const bool past = difference >= 0;
    // The absolute value lets the same thresholds serve past and future dates.
    const long long s = std::llabs(difference);
    constexpr long long minute = 60, hour = 60 * minute, day = 24 * hour;
    // The cast truncates, so anything less than a full second away in either direction reads
    // "now".
    if (s == 0) return QStringLiteral("now");
    if (s < minute) return countedUnit(s, "second", past);
    if (s < hour) return countedUnit(s / minute, "minute", past);
    if (s < day) return countedUnit(s / hour, "hour", past);
    const long long days = s / day;
    // Within 24 to 47 hours the text is "yesterday" or "tomorrow" rather than "1 day ago".
    if (days < 7) {
        if (days == 1) return past ? QStringLiteral("yesterday") : QStringLiteral("tomorrow");
        return countedUnit(days, "day", past);
    }
    // Weeks are whole sevens of days: 7 to 13 days give "last week", and 28 or 29 days give "4
    // weeks ago".
    if (days < 30) {
        const long long weeks = days / 7;
        if (weeks == 1) return past ? QStringLiteral("last week") : QStringLiteral("next week");
        return countedUnit(weeks, "week", past);
    }
    // Months are blocks of 30 days: 45 days give "last month", and 364 days give "12 months ago".
    if (days < 365) {
        const long long months = days / 30;
        if (months == 1) return past ? QStringLiteral("last month") : QStringLiteral("next month");
        return countedUnit(months, "month", past);
    }
    // Years are blocks of 365 days with no leap days: 730 days give "2 years ago".
    const long long years = days / 365;
    if (years == 1) return past ? QStringLiteral("last year") : QStringLiteral("next year");
    return countedUnit(years, "year", past);
}

std::optional<ModerationNoteText> moderationNote(ModerationState state) {
    switch (state) {
    case ModerationState::visible: return std::nullopt;
    case ModerationState::underReview: return ModerationNoteText{QStringLiteral("Under review: hidden from others"), "eye.slash", false};
    case ModerationState::hidden: return ModerationNoteText{QStringLiteral("Hidden by the developer"), "eye.slash.fill", true};
    }
    // Reached only for a value outside the enum's named cases.
    return std::nullopt;
}

AnswerMark answerMark(const CommunityQuestion& question) {
    // answeredAt wins over the count, so an answered question with five replies shows only
    // "Answered".
    if (question.answeredAt) return {AnswerMark::Kind::answered, QStringLiteral("Answered")};
    if (question.answersCount >= 1)
        return {AnswerMark::Kind::replies,
                QStringLiteral("%1 %2").arg(question.answersCount).arg(question.answersCount == 1 ? "reply" : "replies")};
    // For no replies, the default mark has kind none and empty text.
    return {};
}

std::optional<QString> questionsEmptyText(bool empty, bool loaded, bool waitingOnly) {
    // Nothing is returned before the first load, so a list still loading is never called empty.
    if (!empty || !loaded) return std::nullopt;
    return waitingOnly ? QStringLiteral("Nothing waiting. \U0001F389") : QStringLiteral("No questions yet. Be the first!");
}

std::optional<QString> chatEmptyText(bool empty, bool loaded) {
    if (!empty || !loaded) return std::nullopt;
    return QStringLiteral("No messages yet. Say hello!");
}

QString replyPlaceholder(bool developer) {
    return developer ? QStringLiteral("Answer as the developer") : QStringLiteral("Write a reply");
}

BubbleKind bubbleKind(const ChatMessage& message, const std::optional<CommunityAccount>& viewer) {
    // The ownership test comes first, so the developer's own messages take the own fill, not the
    // developer's.
    if (viewer && viewer->userId == message.authorId) return BubbleKind::own;
    if (message.author && message.author->isDeveloper) return BubbleKind::developer;
    return BubbleKind::other;
}

// ---- The post menu -------------------------------------------------------------------------------

std::vector<PostMenuItem> postMenuItems(const std::optional<CommunityAccount>& viewer, const QUuid& authorId,
                                        const std::optional<QString>& handle, ModerationState state) {
    // Without a viewer, own is false, so a signed-out viewer is offered Report and Block.
    const bool own = viewer && viewer->userId == authorId;
    const bool developer = isDeveloperAccount(viewer);
    const QString name = handle.value_or(QStringLiteral("someone"));
    using Action = PostMenuItem::Action;
    std::vector<PostMenuItem> items;
    // A developer viewing someone else's hidden post gets Report, Block, the divider, Show again
    // and Ban: five items. On their own visible post they get Delete, the divider and Hide.
    if (own) {
        items.push_back({Action::remove, QStringLiteral("Delete"), "trash", true, {}});
    } else {
        items.push_back({Action::report, QStringLiteral("Report…"), "flag", false, QStringLiteral("community.report")});
        items.push_back({Action::block, QStringLiteral("Block @") + name, "hand.raised", false, QStringLiteral("community.block")});
    }
    if (developer) {
        items.push_back({Action::divider, {}, "", false, {}});
        // Under review also counts as not visible, so it offers Show again.
        if (state != ModerationState::visible) items.push_back({Action::showAgain, QStringLiteral("Show again"), "eye", false, {}});
        else items.push_back({Action::hide, QStringLiteral("Hide"), "eye.slash", false, {}});
        if (!own) items.push_back({Action::ban, QStringLiteral("Ban @") + name + QStringLiteral("…"), "person.slash", true, {}});
    }
    return items;
}

CommunityAuthor banCandidate(const QUuid& authorId, const std::optional<QString>& handle) {
    // The developer flag is always false here, whoever the author is.
    return CommunityAuthor{authorId, handle.value_or(QStringLiteral("someone")), false};
}

// ---- Reports and bans ----------------------------------------------------------------------------

QString reportReasonLabel(ReportReason reason) {
    switch (reason) {
    case ReportReason::spam: return QStringLiteral("Spam or ads");
    case ReportReason::harassment: return QStringLiteral("Harassment or bullying");
    case ReportReason::hate: return QStringLiteral("Hate");
    case ReportReason::sexual: return QStringLiteral("Sexual content");
    case ReportReason::violence: return QStringLiteral("Violence or threats");
    case ReportReason::selfHarm: return QStringLiteral("Self-harm");
    case ReportReason::illegal: return QStringLiteral("Something illegal");
    case ReportReason::copyright: return QStringLiteral("Someone else's work");
    case ReportReason::other: return QStringLiteral("Something else");
    }
    // Reached only for a value outside the enum's named cases.
    return {};
}

QString reportHeaderText(const CommunityReport& report) {
    // The at sign sits in the format, so a missing handle reads "by @deleted account".
    return QStringLiteral("%1 · %2 by @%3")
        .arg(reportReasonLabel(report.reason), report.kind, report.authorHandle.value_or(QStringLiteral("deleted account")));
}

QString reportBodyText(const CommunityReport& report) {
    return report.text.isEmpty() ? QStringLiteral("(empty)") : report.text;
}

std::optional<QString> reportDetailsText(const CommunityReport& report) {
    if (report.details.isEmpty()) return std::nullopt;
    return QStringLiteral("\u201C") + report.details + QStringLiteral("\u201D");
}

QString bannedNameText(const BannedAccount& banned) {
    return banned.handle ? QStringLiteral("@") + *banned.handle : QStringLiteral("Deleted account");
}

QString banDateText(CommunityDate date, const QLocale& locale) {
    // The date is cut to whole days of the clock's epoch with no time-zone shift; only the printed
    // format follows the locale.
    const auto days = std::chrono::floor<std::chrono::days>(date);
    const std::chrono::year_month_day ymd(days);
    const QDate day(int(ymd.year()), int(unsigned(ymd.month())), int(unsigned(ymd.day())));
    return locale.toString(day, QStringLiteral("d MMM yyyy"));
}

// ---- Account -------------------------------------------------------------------------------------

QString accountNameRowText(const CommunityAccount& account) {
    return account.profile ? QStringLiteral("@") + account.profile->handle : QStringLiteral("not chosen yet");
}

QString accountWithRowText(const CommunityAccount& account) {
    // The usesApple flag wins over any stored address; with neither, the plain word "email" is
    // shown.
    if (account.usesApple) return QStringLiteral("Apple");
    return account.email.value_or(QStringLiteral("email"));
}

std::optional<QString> deletedFooterText(bool deletedAppleAccount, bool appleRevoked) {
    // Text is returned only when the deleted account used that provider and its access was not
    // revoked.
    if (!deletedAppleAccount || appleRevoked) return std::nullopt;
    return QStringLiteral("To also stop using Sign in with Apple with Vellora, remove Vellora from the apps that use "
                          "your Apple ID in your Apple account's settings.");
}

// ---- Fixed texts ---------------------------------------------------------------------------------

const QStringList& communityRules() {
    // Built on the first call only; the returned reference stays valid for the rest of the
    // program.
    static const QStringList rules{
        QStringLiteral("Be kind. No harassment, hate, threats or bullying, and nothing sexual or violent."),
        QStringLiteral("Stay on topic: Vellora, sound design and music."),
        QStringLiteral("No spam, ads or links to anything harmful."),
        QStringLiteral("Share only what you have the right to share."),
        QStringLiteral("Objectionable content and abusive users aren't tolerated. Report anything that breaks these "
                       "rules: the developer reviews reports within 24 hours, removes offending posts and bans their "
                       "authors."),
    };
    return rules;
}

// The constant's bytes are read as Latin-1.
QString supportAddress() { return QString::fromLatin1(communitySupportAddress); }
QString supportMailLink() { return QStringLiteral("mailto:") + supportAddress(); }

const std::vector<SignInChoice>& signInChoices() {
    // Built once, and returned in this order on every call.
    static const std::vector<SignInChoice> choices{
        {WebSignInProvider::apple, QStringLiteral("Sign in with Apple"), "apple.logo"},
        {WebSignInProvider::google, QStringLiteral("Sign in with Google"), "globe"},
    };
    return choices;
}

} // namespace vl
