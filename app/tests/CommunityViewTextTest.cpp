// What the community screens show, without widgets: the window's buttons, the counters and limits,
// the post menu for each viewer, the answer marks, relative dates and the rows of the reports and
// account screens.
#include "app/community/CommunityRecords.h"
#include "app/communityviews/CommunityViewText.h"

#include <QFile>
#include <QLocale>
#include <QRegularExpression>

#include <gtest/gtest.h>

namespace vl {
namespace {

// Writes a QString to the stream as quoted UTF-8 text, the form gtest's PrintTo hook takes, so a
// failing comparison of QStrings can print readable text.
inline void PrintTo(const QString& text, std::ostream* out) { *out << '"' << text.toStdString() << '"'; }

// Gives every test the same clock: a fixed midnight plus the given minutes. The report test
// formats at(0) with banDateText and checks the resulting day.
CommunityDate at(int minutes) {
    return CommunityDate(std::chrono::sys_days(std::chrono::year(2026) / 3 / 1)) + std::chrono::minutes(minutes);
}

// Builds an account from the id, optional email, the Apple flag and optional profile, leaving the
// last field empty.
CommunityAccount account(const QUuid& id, std::optional<CommunityProfile> profile, std::optional<QString> email = {},
                         bool apple = false) {
    return CommunityAccount{id, std::move(email), apple, std::move(profile), std::nullopt};
}

// With no account the button reads "Sign in" and joins. An account without a profile reads
// "Account". Any profile reads "@handle", whatever its flag and number are. Only the signed-out
// case joins.
TEST(CommunityViewText, AccountButtonHasThreeTitles) {
    const QUuid id = QUuid::createUuid();
    struct Row {
        std::optional<CommunityAccount> account;
        QString title;
        bool joins;
    };
    const Row rows[] = {
        {std::nullopt, "Sign in", true},
        {account(id, std::nullopt), "Account", false},
        {account(id, CommunityProfile{id, "sam", false, 0}), "@sam", false},
        {account(id, CommunityProfile{id, "sam", true, 1}), "@sam", false},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(accountButtonTitle(row.account), row.title);
        // The streamed title names the failing row, since the table itself has no labels.
        EXPECT_EQ(accountButtonJoins(row.account), row.joins) << row.title.toStdString();
    }
}

// Zero reports gives the outline symbol and no tint. Any positive count switches to the filled
// symbol and the tint, and the title always carries the number in parentheses.
TEST(CommunityViewText, ReportsButtonCountsAndTints) {
    EXPECT_EQ(reportsButtonTitle(0), "Reports (0)");
    EXPECT_STREQ(reportsButtonSymbol(0), "flag");
    EXPECT_FALSE(reportsButtonTinted(0));
    EXPECT_EQ(reportsButtonTitle(2), "Reports (2)");
    EXPECT_STREQ(reportsButtonSymbol(2), "flag.fill");
    EXPECT_TRUE(reportsButtonTinted(2));
    // Only the developer's profile shows it.
    const QUuid id = QUuid::createUuid();
    // Neither a missing account nor an account without a profile counts. Among profiles, only the
    // one with the true flag passes.
    EXPECT_FALSE(isDeveloperAccount(std::nullopt));
    EXPECT_FALSE(isDeveloperAccount(account(id, std::nullopt)));
    EXPECT_FALSE(isDeveloperAccount(account(id, CommunityProfile{id, "sam", false, 1})));
    EXPECT_TRUE(isDeveloperAccount(account(id, CommunityProfile{id, "dev", true, 1})));
}

TEST(CommunityViewText, AlertAndBanConfirmationWaitForTheSheetsThatShowTheirOwn) {
    const std::optional<QString> error = QStringLiteral("The server said no.");
    struct Row {
        CommunityPresentation open;
        bool alert, ban;
    };
    // Each row opens one sheet through a designated initializer; the empty first row has nothing
    // open. The error alert is held back by joining, account, reports, reporting and asking, but
    // not by the rules sheet. The ban confirmation is held back only by the reports sheet.
    const Row rows[] = {
        {{}, true, true},
        {{.joining = true}, false, true},
        {{.showAccount = true}, false, true},
        {{.showReports = true}, false, false},
        {{.showRules = true}, true, true},
        {{.reporting = true}, false, true},
        {{.asking = true}, false, true},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(communityAlertShown(error, row.open), row.alert);
        EXPECT_FALSE(communityAlertShown(std::nullopt, row.open));
        EXPECT_EQ(windowBanConfirmationShown(true, row.open), row.ban);
        EXPECT_FALSE(windowBanConfirmationShown(false, row.open));
    }
    EXPECT_EQ(banConfirmationTitle(CommunityAuthor{QUuid(), "sam", false}), "Ban @sam?");
    EXPECT_EQ(banConfirmationTitle(std::nullopt), "Ban @?");
}

// The counter appears once the count passes four fifths of the limit (500 × 4/5 = 400, so 400
// hides and 401 shows). It turns "over" only past the limit itself. The spoken text gives limit −
// count left, or count − limit too long, with no singular form ("1 characters too long").
TEST(CommunityViewText, CounterShowsAboveFourFifthsAndTurnsRedOverTheLimit) {
    struct Row {
        int limit;
        qsizetype count;
        bool shown, over;
        const char* accessible;
    };
    const Row rows[] = {
        {500, 400, false, false, "100 characters left"},
        {500, 401, true, false, "99 characters left"},
        {500, 500, true, false, "0 characters left"},
        {500, 501, true, true, "1 characters too long"},
        {1000, 800, false, false, "200 characters left"},
        {1000, 801, true, false, "199 characters left"},
        {2000, 1601, true, false, "399 characters left"},
        {4000, 3200, false, false, "800 characters left"},
        {4000, 3201, true, false, "799 characters left"},
        {120, 96, false, false, "24 characters left"},
        {120, 97, true, false, "23 characters left"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::Message() << row.count << " of " << row.limit);
        EXPECT_EQ(lengthCounterShown(row.count, row.limit), row.shown);
        EXPECT_EQ(lengthCounterOver(row.count, row.limit), row.over);
        EXPECT_EQ(lengthCounterAccessibleText(row.count, row.limit), QString::fromUtf8(row.accessible));
    }
    // The visible counter is the plain "count / limit" pair, unlike the spoken words.
    EXPECT_EQ(lengthCounterText(401, 500), "401 / 500");
}

// Counts Unicode scalars after trimming surrounding whitespace, so a flag counts as 2. These rows
// put chatMessageLimit at 500: 250 + 126 flags × 2 = 502 is too long. A true third argument blocks
// sending for every row, even sendable text.
TEST(CommunityViewText, ComposerCountsTrimmedScalars) {
    const QString flag = QString::fromUtf8("\U0001F1EB\U0001F1F7"); // two scalars, one character
    struct Row {
        QString text;
        qsizetype count;
        bool sendable;
    };
    const Row rows[] = {
        {"", 0, false},
        {"  \n\t \n", 0, false},
        {flag, 2, true},
        {QString(500, 'a'), 500, true},
        {QString(500, 'a') + "\n", 500, true},
        {"  " + QString(500, 'a') + "  ", 500, true},
        {QString(501, 'a'), 501, false},
        {QString(250, 'a') + flag.repeated(126), 502, false},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(trimmedScalarCount(row.text), row.count);
        EXPECT_EQ(composerCanSend(row.text, chatMessageLimit, false), row.sendable) << row.count;
        EXPECT_FALSE(composerCanSend(row.text, chatMessageLimit, true));
    }
}

// The title is trimmed and must hold 3 to 120 scalars ("  ab  " trims to 2 and fails). The details
// are capped at 2000 scalars and are not trimmed.
TEST(CommunityViewText, AskSheetLimits) {
    const QString combining = QString::fromUtf8("e\u0301"); // one letter, two scalars
    struct Row {
        QString title, details;
        bool postable;
    };
    const Row rows[] = {
        {"  ab  ", "", false},
        {"abc", "", true},
        {" \n \n ", "", false},
        {QString(120, 'q'), "", true},
        {QString(121, 'q'), "", false},
        {"a" + combining, "", true},  // three scalars
        {combining, "", false},       // two
        {"Why?", QString(2000, 'd'), true},
        {"Why?", QString(2001, 'd'), false},
        {"Why?", " " + QString(1999, 'd') + " ", false}, // the details' blanks count
    };
    for (const Row& row : rows) {
        EXPECT_EQ(askCanPost(row.title, row.details, false), row.postable) << row.title.toStdString();
        EXPECT_FALSE(askCanPost(row.title, row.details, true));
    }
}

// Report details may be empty and are capped at 1000 untrimmed scalars: two spaces plus 999
// letters makes 1001 and fails. The handle check counts differently: " a " passes at three, and so
// does three e-plus-accent letters (six scalars). Two flags (four scalars) fail, so the handle
// count follows visible characters, spaces included. A true working flag disables every handle.
TEST(CommunityViewText, ReportDetailsAndNameLimits) {
    EXPECT_TRUE(reportCanSend(""));
    EXPECT_TRUE(reportCanSend(QString(1000, 'x')));
    EXPECT_FALSE(reportCanSend(QString(1001, 'x')));
    EXPECT_FALSE(reportCanSend(" " + QString(999, 'x') + " "));
    struct Row {
        QString handle;
        bool working, enabled;
    };
    const Row rows[] = {
        {"ab", false, false},
        {"abc", false, true},
        {" a ", false, true},
        {QString(30, 'a'), false, true},
        {"abc", true, false},
        {QString::fromUtf8("\U0001F1EB\U0001F1F7\U0001F1E9\U0001F1EA"), false, false}, // two flags
        {QString::fromUtf8("e\u0301e\u0301e\u0301"), false, true},
    };
    for (const Row& row : rows) EXPECT_EQ(handleCanContinue(row.handle, row.working), row.enabled) << row.handle.toStdString();
}

TEST(CommunityViewText, PostMenuHasFourShapes) {
    const QUuid me = QUuid::createUuid(), them = QUuid::createUuid();
    const auto member = account(me, CommunityProfile{me, "ann", false, 1});
    const auto developer = account(me, CommunityProfile{me, "dev", true, 1});
    // Turns items into one comparable string, writing each divider as an em dash.
    const auto labels = [](const std::vector<PostMenuItem>& items) {
        QStringList out;
        for (const PostMenuItem& item : items) out << (item.action == PostMenuItem::Action::divider ? "—" : item.label);
        return out.join(" | ");
    };
    struct Row {
        std::optional<CommunityAccount> viewer;
        QUuid author;
        std::optional<QString> handle;
        ModerationState state;
        QString items;
    };
    // The shapes are: a stranger or member viewing others gets Report and Block; an author gets
    // Delete; the developer also gets a divider, then Hide, or "Show again" for underReview and
    // hidden posts. On others' posts the developer also gets Ban. A missing handle reads
    // "someone".
    const Row rows[] = {
        {std::nullopt, them, "sam", ModerationState::visible, "Report… | Block @sam"},
        {member, them, "sam", ModerationState::visible, "Report… | Block @sam"},
        {member, me, "ann", ModerationState::visible, "Delete"},
        {developer, them, "sam", ModerationState::visible, "Report… | Block @sam | — | Hide | Ban @sam…"},
        {developer, them, std::nullopt, ModerationState::underReview, "Report… | Block @someone | — | Show again | Ban @someone…"},
        {developer, me, "dev", ModerationState::hidden, "Delete | — | Show again"},
        {developer, me, "dev", ModerationState::visible, "Delete | — | Hide"},
    };
    for (const Row& row : rows) EXPECT_EQ(labels(postMenuItems(row.viewer, row.author, row.handle, row.state)), row.items);
    // Checks the developer's menu on another's post by position: report, block, divider, hide,
    // ban. Only Ban is marked destructive.
    const std::vector<PostMenuItem> items = postMenuItems(developer, them, "sam", ModerationState::visible);
    EXPECT_EQ(items[0].identifier, "community.report");
    EXPECT_EQ(items[1].identifier, "community.block");
    EXPECT_TRUE(items[4].destructive);
    EXPECT_FALSE(items[3].destructive);
    // With no handle, the ban target is built from the author id, the handle "someone" and a false
    // flag, matching the menu labels.
    EXPECT_EQ(banCandidate(them, std::nullopt), (CommunityAuthor{them, "someone", false}));
}

// An answered question shows "Answered" whatever its count. Otherwise a positive count shows
// replies, with the singular for one. Zero gives a default-constructed mark.
TEST(CommunityViewText, AnswerMarkFirstMatchWins) {
    CommunityQuestion q;
    struct Row {
        bool answered;
        std::int64_t count;
        AnswerMark mark;
    };
    const Row rows[] = {
        {true, 0, {AnswerMark::Kind::answered, "Answered"}},
        {true, 3, {AnswerMark::Kind::answered, "Answered"}},
        {false, 1, {AnswerMark::Kind::replies, "1 reply"}},
        {false, 2, {AnswerMark::Kind::replies, "2 replies"}},
        {false, 0, {}},
    };
    for (const Row& row : rows) {
        // The same question is reused, so answeredAt is reset on every row; otherwise an earlier
        // answered row would leak into the next.
        q.answeredAt = row.answered ? std::optional(at(0)) : std::nullopt;
        q.answersCount = row.count;
        EXPECT_EQ(answerMark(q), row.mark) << row.count;
    }
}

TEST(CommunityViewText, RelativeDatesInWords) {
    using namespace std::chrono;
    // Now is placed well after at(0) so that every row's offset stays in range; microseconds lets
    // second and hour offsets share one field.
    const CommunityDate now = at(10000);
    struct Row {
        microseconds ago;
        const char* text;
    };
    // Units truncate: 59 min 59 s still reads minutes. One day reads "yesterday", 8 days "last
    // week", 40 days "last month", 400 days "last year". Negative offsets lie in the future ("in 5
    // minutes", "tomorrow").
    const Row rows[] = {
        {0s, "now"},
        {1s, "1 second ago"},
        {12s, "12 seconds ago"},
        {3min, "3 minutes ago"},
        {59min + 59s, "59 minutes ago"},
        {1h, "1 hour ago"},
        {23h, "23 hours ago"},
        {24h, "yesterday"},
        {4 * 24h, "4 days ago"},
        {8 * 24h, "last week"},
        {15 * 24h, "2 weeks ago"},
        {40 * 24h, "last month"},
        {100 * 24h, "3 months ago"},
        {400 * 24h, "last year"},
        {800 * 24h, "2 years ago"},
        {-5min, "in 5 minutes"},
        {-24h, "tomorrow"},
    };
    // Subtracting the offset from now, so a negative offset gives a later date.
    for (const Row& row : rows) EXPECT_EQ(relativeDateText(now - row.ago, now), QString::fromUtf8(row.text));
}

TEST(CommunityViewText, AuthorsNotesAndBubbles) {
    const QUuid me = QUuid::createUuid(), dev = QUuid::createUuid();
    // A missing author reads "someone" and has no badge; a present one reads "@handle", and its
    // flag gives the badge.
    EXPECT_EQ(authorNameText(std::nullopt), "someone");
    EXPECT_FALSE(authorHasBadge(std::nullopt));
    EXPECT_EQ(authorNameText(CommunityAuthor{dev, "dev", true}), "@dev");
    EXPECT_TRUE(authorHasBadge(CommunityAuthor{dev, "dev", true}));
    // The note is optional: visible posts have none. Under review and hidden differ in text,
    // symbol and the final flag.
    EXPECT_FALSE(moderationNote(ModerationState::visible));
    EXPECT_EQ(moderationNote(ModerationState::underReview),
              (ModerationNoteText{"Under review: hidden from others", "eye.slash", false}));
    EXPECT_EQ(moderationNote(ModerationState::hidden), (ModerationNoteText{"Hidden by the developer", "eye.slash.fill", true}));
    // The own-message test comes first: the developer's own message is "own".
    ChatMessage byDev{QUuid::createUuid(), dev, "hi", ModerationState::visible, at(0), CommunityAuthor{dev, "dev", true}};
    ChatMessage byGone{QUuid::createUuid(), me, "hi", ModerationState::visible, at(0), std::nullopt};
    // Own-ness comes from the viewer's account id matching the message's author id, not from the
    // profile. That is why byGone, with no author record, is own for an account without a profile.
    // With no viewer, the author's flag decides between developer and other.
    EXPECT_EQ(bubbleKind(byDev, account(dev, CommunityProfile{dev, "dev", true, 1})), BubbleKind::own);
    EXPECT_EQ(bubbleKind(byDev, std::nullopt), BubbleKind::developer);
    EXPECT_EQ(bubbleKind(byGone, std::nullopt), BubbleKind::other);
    EXPECT_EQ(bubbleKind(byGone, account(me, std::nullopt)), BubbleKind::own);
}

// Both empty texts stay absent unless their first two flags are true. For questions, the third
// flag swaps the invitation for the "Nothing waiting" text.
TEST(CommunityViewText, EmptyTextsWaitForTheFirstLoad) {
    EXPECT_FALSE(questionsEmptyText(true, false, false));
    EXPECT_EQ(questionsEmptyText(true, true, false), "No questions yet. Be the first!");
    EXPECT_EQ(questionsEmptyText(true, true, true), QString::fromUtf8("Nothing waiting. \U0001F389"));
    EXPECT_FALSE(questionsEmptyText(false, true, true));
    EXPECT_FALSE(chatEmptyText(true, false));
    EXPECT_EQ(chatEmptyText(true, true), "No messages yet. Say hello!");
    EXPECT_FALSE(chatEmptyText(false, true));
    // The reply field's hint depends only on the flag passed in.
    EXPECT_EQ(replyPlaceholder(true), "Answer as the developer");
    EXPECT_EQ(replyPlaceholder(false), "Write a reply");
}

TEST(CommunityViewText, ReportAndBannedRows) {
    CommunityReport report;
    report.reason = ReportReason::selfHarm;
    report.kind = "message";
    // A default report has no handle, text or details. The header then reads "reason label · kind
    // by @deleted account", the body reads "(empty)", and there are no details.
    EXPECT_EQ(reportHeaderText(report), QString::fromUtf8("Self-harm · message by @deleted account"));
    EXPECT_EQ(reportBodyText(report), "(empty)");
    EXPECT_FALSE(reportDetailsText(report));
    report.authorHandle = "sam";
    report.text = "buy now";
    report.details = "again";
    EXPECT_EQ(reportHeaderText(report), QString::fromUtf8("Self-harm · message by @sam"));
    EXPECT_EQ(reportBodyText(report), "buy now");
    // Details come back wrapped in curly quotes only once they are set.
    EXPECT_EQ(reportDetailsText(report), QString::fromUtf8("\u201Cagain\u201D"));
    QStringList labels;
    // allReportReasons fixes the order of the reason picker; this list pins all nine labels in
    // that order.
    for (const ReportReason reason : allReportReasons()) labels << reportReasonLabel(reason);
    EXPECT_EQ(labels, (QStringList{"Spam or ads", "Harassment or bullying", "Hate", "Sexual content", "Violence or threats",
                                   "Self-harm", "Something illegal", "Someone else's work", "Something else"}));
    // A banned account without a handle reads "Deleted account", capitalised, unlike the report
    // header.
    EXPECT_EQ(bannedNameText(BannedAccount{QUuid(), std::nullopt, "", at(0)}), "Deleted account");
    EXPECT_EQ(bannedNameText(BannedAccount{QUuid(), "sam", "", at(0)}), "@sam");
    // The date is formatted through the locale passed in, here UK English, day-month-year.
    EXPECT_EQ(banDateText(at(0), QLocale(QLocale::English, QLocale::UnitedKingdom)), "1 Mar 2026");
}

TEST(CommunityViewText, AccountRows) {
    const QUuid id = QUuid::createUuid();
    struct Row {
        CommunityAccount account;
        QString name, with;
    };
    // An account without a profile shows "not chosen yet". The sign-in row shows the email if
    // there is one, or the word "email" if not. The Apple flag wins over an existing email.
    const Row rows[] = {
        {account(id, std::nullopt), "not chosen yet", "email"},
        {account(id, CommunityProfile{id, "sam", false, 1}, "sam@example.com"), "@sam", "sam@example.com"},
        {account(id, std::nullopt, "sam@example.com", true), "not chosen yet", "Apple"},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(accountNameRowText(row.account), row.name);
        EXPECT_EQ(accountWithRowText(row.account), row.with);
    }
    // The footer appears only when the first flag is true and the second false.
    EXPECT_TRUE(deletedFooterText(true, false));
    EXPECT_FALSE(deletedFooterText(true, true));
    EXPECT_FALSE(deletedFooterText(false, false));
    EXPECT_EQ(communityRules().size(), 5);
    EXPECT_EQ(signInChoices().front().title, "Sign in with Apple");
}

// With no server set, the Community window and Settings › Account send the reader to a section of the
// README: it is there under that very name, and it tells what they promise (running a server of one's
// own, and setting its address and key).
TEST(CommunityViewText, TheNoServerTextsNameAReadmeSectionThatSaysHow) {
    // VL_README is a macro expanding to the README's path string, so the test reads the file from
    // disk.
    QFile readme(QStringLiteral(VL_README));
    ASSERT_TRUE(readme.open(QIODevice::ReadOnly | QIODevice::Text)) << VL_README;
    const QString text = QString::fromUtf8(readme.readAll());
    // Captures the section name written between curly quotes after "README's section ".
    const QRegularExpression named(QStringLiteral("README's section \u201c([^\u201d]+)\u201d"));
    // Both texts are checked. The paragraphs are joined with spaces so a name is still found if it
    // follows a paragraph break.
    for (const QString& words : {communityNoServerMessage(), noServerParagraphs().join(QLatin1Char(' '))}) {
        const QRegularExpressionMatch match = named.match(words);
        ASSERT_TRUE(match.hasMatch()) << words.toStdString();
        // The name must be a level-two heading on a line of its own. The leading newline means a
        // heading on the file's very first line would not match.
        const QString heading = QStringLiteral("\n## ") + match.captured(1) + QLatin1Char('\n');
        // This local `at` shadows the at() helper inside the loop.
        const qsizetype at = text.indexOf(heading);
        ASSERT_GE(at, 0) << "no section " << match.captured(1).toStdString();
        // The section runs to the next level-two heading, or to the end of the file when there is
        // none; mid with -1 takes the rest.
        const qsizetype next = text.indexOf(QStringLiteral("\n## "), at + heading.size());
        const QString section = text.mid(at, next < 0 ? -1 : next - at);
        // Each named section must contain the server tool path and both setting keys literally.
        for (const char* says : {"tools/community-server", "community.url", "community.key"})
            EXPECT_TRUE(section.contains(QLatin1String(says))) << match.captured(1).toStdString() << " lacks " << says;
    }
}

} // namespace
} // namespace vl
