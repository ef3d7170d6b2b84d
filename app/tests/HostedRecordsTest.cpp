// The hosted community's texts and records without a server: each failure as the line it shows, the
// account built from the server's user, the records sent with their keys, and report rows.
#include "HostedCommunityFixture.h"
#include "app/community/CommunityErrorMessage.h"
#include "app/community/HostedRecords.h"

#include <QJsonArray>
#include <QJsonDocument>

namespace vl {
namespace {

CommunityFailure database(const char* code, QString message, std::optional<QString> hint = std::nullopt) {
    CommunityFailure failure;
    failure.kind = CommunityFailure::Kind::database;
    if (code) failure.code = QString::fromLatin1(code);
    failure.message = std::move(message);
    failure.hint = std::move(hint);
    return failure;
}

TEST(CommunityErrorMessageTest, EachKindOfFailureBecomesItsLine) {
    CommunityFailure forbidden{CommunityFailure::Kind::function, 403, {}, {}, {}, {}};
    CommunityFailure broken{CommunityFailure::Kind::function, 500, {}, {}, {}, {}};
    CommunityFailure relay{CommunityFailure::Kind::function, 0, {}, QStringLiteral("relay failed"), {}, {}};
    struct Case { const char* what; CommunityFailure failure; QString expected; };
    const Case cases[] = {
        {"no code, naming the handle key", database(nullptr, "dup profiles_handle_key"), "dup profiles_handle_key"},
        {"rate limit", database("PT429", "slow down"), "slow down"},
        {"no row", database("P0002", "Choose a name before joining the community"), "Choose a name before joining the community"},
        {"length hint wins over _length", database("23514", "body_length too long", "community_length"), "body_length too long"},
        {"wording hint", database("23514", "Please keep it friendly", "community_words"), "Please keep it friendly"},
        {"reserved hint", database("23514", "That name is reserved.", "community_reserved"), "That name is reserved."},
        {"_length before the handle", database("23514", "x_length and profiles_handle"), communityTooLongMessage()},
        {"handle check", database("23514", "violates check constraint \"profiles_handle_check\""), communityBadNameMessage()},
        {"other check", database("23514", "some other check", "other_hint"), "some other check"},
        {"taken name", database("23505", "duplicate key value violates unique constraint \"profiles_handle_key\""), communityNameTakenMessage()},
        {"other unique key", database("23505", "duplicate key value violates unique constraint \"blocks_pkey\""), communityAlreadyDoneMessage()},
        {"not allowed", database("42501", "new row violates row-level security policy"), CommunityError::notAllowed().message},
        {"foreign key", database("23503", "violates foreign key"), "violates foreign key"},
        {"edge function 403", forbidden, "For your safety, sign in again before deleting your account."},
        {"edge function 500", broken, "The account couldn't be fully deleted (error 500). Try again; it picks up where it stopped."},
        {"relay failure", relay, "relay failed"},
        {"sign-in", CommunityFailure::signIn("Invalid Refresh Token"), "Invalid Refresh Token"},
        {"timed out", CommunityFailure::network("Operation timed out"), communityUnreachableMessage()},
        {"unreadable answer", CommunityFailure::other("cannot read"), "cannot read"},
    };
    for (const Case& c : cases) EXPECT_EQ(communityErrorMessage(c.failure).message, c.expected) << c.what;
}

TEST(HostedRecordsTest, TheAccountIsBuiltFromTheUser) {
    const QString id = QStringLiteral("0a1b2c3d-4e5f-4a6b-8c7d-9e0f1a2b3c4d");
    struct Case { const char* what; QByteArray user; bool apple; std::optional<QString> name; std::optional<QString> email; };
    const Case cases[] = {
        {"apple among providers", R"({"app_metadata":{"providers":["google","apple"]},"email":"a@b.c"})", true, {}, "a@b.c"},
        {"apple as text", R"({"app_metadata":{"providers":"apple"}})", false, {}, {}},
        {"a number then a name", R"({"user_metadata":{"full_name":42,"name":"Ada"}})", false, "Ada", {}},
        {"full name first", R"({"user_metadata":{"full_name":"Ada L","name":"Ada"},"app_metadata":{"providers":[1,"google"]}})", false, "Ada L", {}},
    };
    for (const Case& c : cases) {
        QJsonObject user = QJsonDocument::fromJson(c.user).object();
        user.insert(QStringLiteral("id"), id);
        const std::optional<CommunityAccount> account = communityAccountFromUser(user, std::nullopt);
        ASSERT_TRUE(account) << c.what;
        EXPECT_EQ(account->userId, QUuid(id)) << c.what;
        EXPECT_EQ(account->usesApple, c.apple) << c.what;
        EXPECT_EQ(account->name, c.name) << c.what;
        EXPECT_EQ(account->email, c.email) << c.what;
        EXPECT_FALSE(account->profile) << c.what;
    }
    EXPECT_FALSE(communityAccountFromUser(QJsonObject{{"id", "not-a-uuid"}}, std::nullopt));
    EXPECT_EQ(communityLaunchParams(QUuid(id), "linux-direct", 12),
              R"({"p_install":"0A1B2C3D-4E5F-4A6B-8C7D-9E0F1A2B3C4D","p_platform":"linux-direct","p_build":12})");
    EXPECT_EQ(communityNewProfile(QUuid(id), "a\"b"), R"({"id":"0A1B2C3D-4E5F-4A6B-8C7D-9E0F1A2B3C4D","handle":"a\"b"})");
}

TEST(HostedRecordsTest, SentRecordsKeepTheirKeysAndLeaveAbsentValuesOut) {
    const QUuid id(QStringLiteral("0a1b2c3d-4e5f-4a6b-8c7d-9e0f1a2b3c4d"));
    const QByteArray upper = "\"0A1B2C3D-4E5F-4A6B-8C7D-9E0F1A2B3C4D\"";
    struct Case { const char* what; QByteArray sent; QByteArray expected; };
    const Case cases[] = {
        {"question", communityNewQuestion("Why?", ""), R"({"title":"Why?","body":""})"},
        {"answer", communityNewAnswer(id, "Because"), "{\"question_id\":" + upper + ",\"body\":\"Because\"}"},
        {"message", communityNewMessage(id, "hi \"there\""), "{\"id\":" + upper + R"(,"body":"hi \"there\""})"},
        {"block", communityBlockBody(id), "{\"blocked_id\":" + upper + "}"},
        {"report", communityReportBody(PostRef::message(id), ReportReason::selfHarm, "x"),
         "{\"reason\":\"self_harm\",\"details\":\"x\",\"message_id\":" + upper + "}"},
        {"hide an answer", communityModerateParams(PostRef::answer(id), ModerationState::hidden),
         "{\"p_kind\":\"answer\",\"p_id\":" + upper + ",\"p_state\":\"hidden\"}"},
        {"dismiss", communityCloseReportParams(id, false), "{\"p_report\":" + upper + ",\"p_status\":\"dismissed\"}"},
        {"action", communityCloseReportParams(id, true), "{\"p_report\":" + upper + ",\"p_status\":\"actioned\"}"},
        {"ban", communityBanParams(id, ""), "{\"p_user\":" + upper + ",\"p_reason\":\"\"}"},
        {"unban", communityUnbanParams(id), "{\"p_user\":" + upper + "}"},
        {"rules", communityAcceptRulesParams(1), R"({"p_version":1})"},
        {"delete without a code", communityDeleteAccountBody(std::nullopt), "{}"},
        {"delete with a code", communityDeleteAccountBody(QStringLiteral("c0de")), R"({"apple_authorization_code":"c0de"})"},
    };
    for (const Case& c : cases) EXPECT_EQ(c.sent, c.expected) << c.what;
    for (const char* answer : {"{}", R"({"apple_revoked":null})", R"({"apple_revoked":false})", R"({"apple_revoked":"true"})"})
        EXPECT_FALSE(communityAppleRevoked(answer)) << answer;
    EXPECT_TRUE(communityAppleRevoked(R"({"apple_revoked":true})"));
}

TEST(HostedRecordsTest, ReportRowsBecomeTheDevelopersReports) {
    const QString q = "11111111-1111-4111-8111-111111111111", m = "22222222-2222-4222-8222-222222222222";
    const QString author = "33333333-3333-4333-8333-333333333333", nameless = "44444444-4444-4444-8444-444444444444";
    const auto row = [](const QString& id, const QString& extra) {
        return QStringLiteral(R"({"id":"%1","reason":"spam","details":"","created_at":"2026-03-01T12:00:00+00:00"%2})").arg(id, extra);
    };
    const QByteArray json = ("[" +
                             row("a1111111-1111-4111-8111-111111111111",
                                 QStringLiteral(R"(,"question_id":"%1","message_id":"%2","target_kind":"chat","reported_author_id":"%3","reported_text":"t")").arg(q, m, author)) +
                             "," + row("a2222222-2222-4222-8222-222222222222", QString()) + "," +
                             row("a3333333-3333-4333-8333-333333333333",
                                 QStringLiteral(R"(,"message_id":"%1","reported_author_id":"%2","created_at":"2026-03-01T12:00:00.123456Z")").arg(m, nameless)) +
                             "]").toUtf8();
    QString problem;
    const auto rows = readReportRows(json, &problem);
    ASSERT_TRUE(rows) << problem.toStdString();
    ASSERT_EQ(rows->size(), 3u);
    std::map<QUuid, QString, bool (*)(const QUuid&, const QUuid&)> handles{uuidTextLess};
    handles.emplace(QUuid(author), QStringLiteral("troll"));
    const CommunityReport both = reportFromRow((*rows)[0], handles);
    EXPECT_EQ(both.post, PostRef::question(QUuid(q))) << "the question comes first";
    EXPECT_EQ(both.kind, "chat") << "target_kind as it is";
    EXPECT_EQ(both.text, "t");
    EXPECT_EQ(both.authorHandle, "troll");
    const CommunityReport bare = reportFromRow((*rows)[1], handles);
    EXPECT_FALSE(bare.post);
    EXPECT_EQ(bare.kind, "post");
    EXPECT_EQ(bare.text, "");
    EXPECT_FALSE(bare.authorId);
    const CommunityReport message = reportFromRow((*rows)[2], handles);
    EXPECT_EQ(message.kind, "message");
    EXPECT_EQ(message.authorId, QUuid(nameless));
    EXPECT_FALSE(message.authorHandle) << "an author without a profile keeps the id only";
    EXPECT_EQ(reportedAuthorIds(*rows).size(), 2u);
    EXPECT_TRUE(reportedAuthorIds({(*rows)[1]}).empty()) << "no author: no profiles to read";

    const QStringList broken{R"("details":null)", R"("reason":"rude")", R"("created_at":"yesterday")", R"("question_id":"nope")"};
    for (const QString& change : broken) {
        // The broken value goes last in the first row: of a repeated key, the reader keeps the later.
        QString bad = QString::fromUtf8(json);
        bad.insert(bad.indexOf(QLatin1Char('}')), QLatin1Char(',') + change);
        EXPECT_FALSE(readReportRows(bad.toUtf8())) << change.toStdString() << " fails the whole list";
    }
    EXPECT_EQ(readBlockRows(R"([{"blocked_id":"11111111-1111-4111-8111-111111111111"}])")->size(), 1u);
    EXPECT_FALSE(readBlockRows(R"([{"blocked_id":null}])"));
}

} // namespace
} // namespace vl
