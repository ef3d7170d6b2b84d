// One set of scenarios run against both communities: the in-memory one and the hosted one on the
// stand-in server (one server for the whole program). Posting, deleting one's own posts, blocking,
// reports, moderation, bans and account deletion must come out alike.
//
// Where the two differ by design, the scenarios say so:
// - a person who is not the developer asking for the open reports: the in-memory community refuses
//   with the not-allowed message; the server's rows policy answers an empty list;
// - lists: the server reads at most 100 questions and chat messages and 200 answers; the in-memory
//   community has no limit;
// - blocking oneself: the server's check refuses it; the in-memory community keeps the pair;
// - choosing a second name: the in-memory community replaces the profile; on the server the profile
//   row exists and the name is changed by the profile's own update;
// - reporting again a post one reported before its author deleted it: the in-memory community finds
//   the earlier report first ("You've already done that."); on the server the deleted post's reports
//   no longer name it, so the missing post refuses first (the not-allowed message).
// A second block of the same person succeeds and changes nothing on both. Reporting a post its author
// deleted is refused alike with the not-allowed message, stores nothing, and the reports made before
// the deletion stay open for the developer without their post but with its words and author.
#include "app/community/HostedCommunity.h"
#include "app/tests/CommunityFixtures.h"
#include "platform/secrets/SecretStore.h"
#include "testsupport/CommunityServerProcess.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QUrlQuery>

#include <gtest/gtest.h>

namespace vl {
namespace {

using community_test::finish;

// The people of a scenario: "dev" (the developer), "ann", "bob", "cat" and "dan", each with a name and
// the rules accepted.
class ScenarioWorld {
public:
    virtual ~ScenarioWorld() = default;
    // The community as that person sees it (signed in as them).
    virtual CommunityBackend& as(const std::string& who) = 0;
    // The person's community without signing anyone in (after a sign-out).
    virtual CommunityBackend& unchanged(const std::string& who) = 0;
    virtual QUuid id(const std::string& who) = 0;
    virtual QString handle(const std::string& who) = 0;
    virtual bool hosted() const = 0;
};

class MemoryWorld final : public ScenarioWorld {
public:
    CommunityBackend& as(const std::string& who) override {
        world_.signIn(person(who));
        return *world_.community;
    }
    CommunityBackend& unchanged(const std::string&) override { return *world_.community; }
    QUuid id(const std::string& who) override { return person(who).id; }
    QString handle(const std::string& who) override { return person(who).handle; }
    bool hosted() const override { return false; }

private:
    const community_test::Person& person(const std::string& who) const {
        if (who == "dev") return world_.dev;
        if (who == "ann") return world_.ann;
        if (who == "bob") return world_.bob;
        if (who == "cat") return world_.cat;
        return world_.dan;
    }
    community_test::CommunityWorld world_;
};

test::CommunityServerProcess* scenarioServer = nullptr;
const QString scenarioDeveloperEmail = QStringLiteral("scenario_dev@example.com");

class HostedWorld final : public ScenarioWorld {
public:
    CommunityBackend& as(const std::string& who) override { return *member(who).community; }
    CommunityBackend& unchanged(const std::string& who) override { return *member(who).community; }
    QUuid id(const std::string& who) override { return member(who).id; }
    QString handle(const std::string& who) override { return member(who).handle; }
    bool hosted() const override { return true; }

private:
    struct Member {
        std::shared_ptr<HostedCommunity> community;
        QUuid id;
        QString handle;
    };

    // Each person signs in on a client of their own; names are new in every scenario but the
    // developer's, who is one account for the whole program.
    Member& member(const std::string& who) {
        const auto found = members_.find(who);
        if (found != members_.end()) return found->second;
        static int serial = 0;
        const bool developer = who == "dev";
        const QString handle = developer ? QStringLiteral("scenario_dev")
                                         : QStringLiteral("%1_sc%2").arg(QString::fromStdString(who)).arg(++serial);
        const QString email = developer ? scenarioDeveloperEmail : handle + QStringLiteral("@example.com");
        auto holder = std::make_shared<CommunityClient*>(nullptr);
        CommunityClient::Options options;
        options.url = scenarioServer->url();
        options.key = scenarioServer->key();
        options.secrets = std::make_shared<InMemorySecretStore>();
        options.signInWait = std::chrono::seconds(10);
        options.openBrowser = [holder](QUrl page) {
            static QNetworkAccessManager network;
            QNetworkRequest request(page);
            request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
            QNetworkReply* reply = network.get(request);
            QObject::connect(reply, &QNetworkReply::finished, reply, [reply, holder] {
                reply->deleteLater();
                if (*holder != nullptr) (*holder)->handleRedirect(QUrl(QString::fromUtf8(reply->rawHeader("Location"))));
            });
            return true;
        };
        auto client = std::make_shared<CommunityClient>(std::move(options));
        *holder = client.get();
        Member made{std::make_shared<HostedCommunity>(client), {}, handle};
        const auto account = finish(made.community->signInOnWeb(WebSignInProvider::google, email));
        EXPECT_TRUE(account.ok()) << who;
        if (account.ok()) made.id = account.value().userId;
        const auto current = finish(made.community->loadAccount());
        if (!(current.ok() && current.value() && current.value()->profile)) {
            EXPECT_TRUE(finish(made.community->setHandle(handle)).ok()) << who;
            EXPECT_TRUE(finish(made.community->acceptRules(1)).ok()) << who;
        }
        return members_.emplace(who, std::move(made)).first->second;
    }

    std::map<std::string, Member> members_;
};

class CommunityScenarioTest : public testing::TestWithParam<const char*> {
protected:
    static void TearDownTestSuite() {
        delete scenarioServer;
        scenarioServer = nullptr;
    }
    void SetUp() override {
        if (std::string(GetParam()) == "memory") {
            world_ = std::make_unique<MemoryWorld>();
            return;
        }
        if (scenarioServer == nullptr) {
            scenarioServer = new test::CommunityServerProcess;
            const auto problem = scenarioServer->start(QStringLiteral(VL_COMMUNITY_SERVER),
                                                       {QStringLiteral("--dev-sign-in"), QStringLiteral("--developer"),
                                                        scenarioDeveloperEmail});
            ASSERT_FALSE(problem) << problem->toStdString();
        }
        world_ = std::make_unique<HostedWorld>();
    }

    CommunityBackend& as(const std::string& who) { return world_->as(who); }

    // What the person sees of the chat, as bodies, oldest first.
    std::vector<QString> chatOf(const std::string& who) {
        const auto chat = finish(as(who).loadChat());
        EXPECT_TRUE(chat.ok());
        std::vector<QString> bodies;
        if (chat.ok())
            for (const ChatMessage& message : chat.value())
                if (ours(message.authorId)) bodies.push_back(message.body);
        return bodies;
    }
    // The person's view of one question, if they see it.
    std::optional<CommunityQuestion> questionSeenBy(const std::string& who, const QString& title) {
        const auto questions = finish(as(who).loadQuestions(false));
        EXPECT_TRUE(questions.ok());
        if (questions.ok())
            for (const CommunityQuestion& question : questions.value())
                if (question.title == title && ours(question.authorId)) return question;
        return std::nullopt;
    }
    // The message id of the person's post with this body, as its author sees it.
    QUuid messageId(const std::string& who, const QString& body) {
        const auto chat = finish(as(who).loadChat()); // kept: the loop reads into it
        EXPECT_TRUE(chat.ok());
        if (chat.ok())
            for (const ChatMessage& message : chat.value())
                if (message.body == body && message.authorId == world_->id(who)) return message.id;
        return {};
    }
    // Open reports about one post, as the developer reads them.
    std::vector<CommunityReport> reportsOn(const PostRef& post) {
        const auto reports = finish(as("dev").loadOpenReports());
        EXPECT_TRUE(reports.ok()) << (reports.ok() ? "" : reports.error().message.toStdString());
        std::vector<CommunityReport> about;
        if (reports.ok())
            for (const CommunityReport& report : reports.value())
                if (report.post == post) about.push_back(report);
        return about;
    }
    // Whether the post is by one of this scenario's people (the server is shared by all scenarios).
    bool ours(const QUuid& author) {
        for (const char* who : {"dev", "ann", "bob", "cat", "dan"})
            if (world_->id(who) == author) return true;
        return false;
    }
    static void expectRefused(const CommunityResult<CommunityDone>& result, const QString& message, const char* what) {
        ASSERT_FALSE(result.ok()) << what;
        EXPECT_EQ(result.error().message, message) << what;
    }

    std::unique_ptr<ScenarioWorld> world_;
};

TEST_P(CommunityScenarioTest, PostsAnswersAndTheDevelopersAnswer) {
    ASSERT_TRUE(finish(as("ann").postQuestion(QStringLiteral("Why does it click?"), QStringLiteral("At note off."))).ok());
    const std::optional<CommunityQuestion> asked = questionSeenBy("bob", QStringLiteral("Why does it click?"));
    ASSERT_TRUE(asked);
    EXPECT_EQ(asked->body, "At note off.");
    ASSERT_TRUE(asked->author);
    EXPECT_EQ(asked->author->handle, world_->handle("ann"));
    EXPECT_FALSE(asked->answeredAt);

    ASSERT_TRUE(finish(as("bob").postAnswer(asked->id, QStringLiteral("Raise the release."))).ok());
    EXPECT_FALSE(questionSeenBy("cat", asked->title)->answeredAt) << "only the developer's answer answers";
    ASSERT_TRUE(finish(as("dev").postAnswer(asked->id, QStringLiteral("The release is too short."))).ok());
    const std::optional<CommunityQuestion> answered = questionSeenBy("cat", asked->title);
    ASSERT_TRUE(answered);
    EXPECT_EQ(answered->answersCount, 2);
    EXPECT_TRUE(answered->answeredAt);
    const auto answers = finish(as("cat").loadAnswers(asked->id));
    ASSERT_TRUE(answers.ok());
    ASSERT_EQ(answers.value().size(), 2u);
    EXPECT_EQ(answers.value()[0].body, "Raise the release.") << "oldest first";
    EXPECT_TRUE(answers.value()[1].author->isDeveloper);
    const auto waiting = finish(as("cat").loadQuestions(true));
    ASSERT_TRUE(waiting.ok());
    for (const CommunityQuestion& question : waiting.value())
        EXPECT_NE(question.id, asked->id) << "an answered question is not waiting";

    ASSERT_TRUE(finish(as("ann").postMessage(QStringLiteral("first"), QUuid::createUuid())).ok());
    ASSERT_TRUE(finish(as("bob").postMessage(QStringLiteral("second"), QUuid::createUuid())).ok());
    EXPECT_EQ(chatOf("cat"), (std::vector<QString>{"first", "second"}));

    expectRefused(finish(as("ann").postQuestion(QStringLiteral("  a "), QString())), FakeCommunity::noTitleMessage(),
                  "a title too short");
}

TEST_P(CommunityScenarioTest, OnlyOnesOwnPostsAreDeletedAndAQuestionTakesItsAnswers) {
    ASSERT_TRUE(finish(as("ann").postMessage(QStringLiteral("ann's words"), QUuid::createUuid())).ok());
    const QUuid message = messageId("ann", QStringLiteral("ann's words"));
    ASSERT_TRUE(finish(as("bob").deletePost(PostRef::message(message))).ok()) << "someone else's: no failure";
    EXPECT_EQ(chatOf("cat"), (std::vector<QString>{"ann's words"})) << "and the row stays";
    ASSERT_TRUE(finish(as("dev").deletePost(PostRef::message(message))).ok());
    EXPECT_EQ(chatOf("cat"), (std::vector<QString>{"ann's words"})) << "the developer hides, never deletes";
    ASSERT_TRUE(finish(as("ann").deletePost(PostRef::message(message))).ok());
    EXPECT_TRUE(chatOf("cat").empty());

    ASSERT_TRUE(finish(as("ann").postQuestion(QStringLiteral("Short-lived"), QString())).ok());
    const QUuid question = questionSeenBy("ann", QStringLiteral("Short-lived"))->id;
    ASSERT_TRUE(finish(as("bob").postAnswer(question, QStringLiteral("an answer"))).ok());
    ASSERT_TRUE(finish(as("ann").deletePost(PostRef::question(question))).ok());
    EXPECT_FALSE(questionSeenBy("cat", QStringLiteral("Short-lived")));
    EXPECT_TRUE(finish(as("bob").loadAnswers(question)).value().empty()) << "its answers went with it";
}

TEST_P(CommunityScenarioTest, BlockingHidesThePersonFromTheBlockerOnly) {
    ASSERT_TRUE(finish(as("ann").postMessage(QStringLiteral("hello all"), QUuid::createUuid())).ok());
    ASSERT_TRUE(finish(as("ann").postQuestion(QStringLiteral("Blocked question"), QString())).ok());
    ASSERT_TRUE(finish(as("bob").block(world_->id("ann"))).ok());
    ASSERT_TRUE(finish(as("bob").block(world_->id("ann"))).ok()) << "a second block changes nothing";
    EXPECT_TRUE(chatOf("bob").empty());
    EXPECT_FALSE(questionSeenBy("bob", QStringLiteral("Blocked question")));
    EXPECT_EQ(chatOf("cat"), (std::vector<QString>{"hello all"}));
    const auto blocked = finish(as("bob").loadBlocked());
    ASSERT_TRUE(blocked.ok());
    ASSERT_EQ(blocked.value().size(), 1u);
    EXPECT_EQ(blocked.value()[0].handle, world_->handle("ann"));
    ASSERT_TRUE(finish(as("bob").postMessage(QStringLiteral("bob here"), QUuid::createUuid())).ok());
    EXPECT_EQ(chatOf("ann"), (std::vector<QString>{"hello all", "bob here"})) << "the blocked person still sees the blocker";

    ASSERT_TRUE(finish(as("bob").unblock(world_->id("ann"))).ok());
    ASSERT_TRUE(finish(as("bob").unblock(world_->id("ann"))).ok()) << "unblocking twice is no failure";
    EXPECT_EQ(chatOf("bob"), (std::vector<QString>{"hello all", "bob here"}));
    EXPECT_TRUE(finish(as("bob").loadBlocked()).value().empty());
}

TEST_P(CommunityScenarioTest, ThreeReportsPutAPostUnderReviewAndModerationClosesThem) {
    ASSERT_TRUE(finish(as("ann").postMessage(QStringLiteral("buy my presets"), QUuid::createUuid())).ok());
    const PostRef post = PostRef::message(messageId("ann", QStringLiteral("buy my presets")));
    ASSERT_TRUE(finish(as("bob").report(post, ReportReason::spam, QStringLiteral("ads"))).ok());
    expectRefused(finish(as("bob").report(post, ReportReason::spam, QString())), FakeCommunity::alreadyDoneMessage(),
                  "a second report by the same person");
    ASSERT_TRUE(finish(as("cat").report(post, ReportReason::spam, QString())).ok());
    EXPECT_EQ(chatOf("dan").size(), 1u) << "two reports hide nothing";
    ASSERT_TRUE(finish(as("dan").report(post, ReportReason::harassment, QString())).ok());
    EXPECT_TRUE(chatOf("dan").empty()) << "three people put it under review";
    EXPECT_EQ(chatOf("ann").size(), 1u) << "its author still sees it";

    // Only the developer reads the reports and moderates.
    const auto othersReports = finish(as("bob").loadOpenReports());
    if (world_->hosted()) {
        ASSERT_TRUE(othersReports.ok());
        EXPECT_TRUE(othersReports.value().empty()) << "the server shows nobody else's reports";
    } else {
        ASSERT_FALSE(othersReports.ok());
        EXPECT_EQ(othersReports.error().message, CommunityError::notAllowed().message);
    }
    expectRefused(finish(as("bob").moderatePost(post, ModerationState::visible)), CommunityError::notAllowed().message,
                  "moderating, not the developer");
    const std::vector<CommunityReport> reports = reportsOn(post);
    ASSERT_EQ(reports.size(), 3u);
    EXPECT_EQ(reports[0].details, "ads") << "oldest first";
    EXPECT_EQ(reports[0].kind, "message");
    EXPECT_EQ(reports[0].text, "buy my presets");
    EXPECT_EQ(reports[0].authorHandle, world_->handle("ann"));

    ASSERT_TRUE(finish(as("dev").moderatePost(post, ModerationState::visible)).ok());
    EXPECT_TRUE(reportsOn(post).empty()) << "a decision closes every report of the post";
    EXPECT_EQ(chatOf("dan").size(), 1u);
    expectRefused(finish(as("bob").report(post, ReportReason::spam, QString())), FakeCommunity::alreadyDoneMessage(),
                  "a closed report still counts");
    expectRefused(finish(as("dev").moderatePost(PostRef::message(QUuid::createUuid()), ModerationState::hidden)),
                  FakeCommunity::nothingToModerateMessage(), "no such post");

    // Closing one report; the developer's own posts are never put under review.
    ASSERT_TRUE(finish(as("dev").postMessage(QStringLiteral("from the developer"), QUuid::createUuid())).ok());
    const PostRef mine = PostRef::message(messageId("dev", QStringLiteral("from the developer")));
    for (const char* who : {"ann", "bob", "cat"}) ASSERT_TRUE(finish(as(who).report(mine, ReportReason::other, QString())).ok()) << who;
    EXPECT_EQ(chatOf("dan").size(), 2u);
    const std::vector<CommunityReport> devReports = reportsOn(mine);
    ASSERT_EQ(devReports.size(), 3u);
    ASSERT_TRUE(finish(as("dev").closeReport(devReports[0].id, false)).ok());
    EXPECT_EQ(reportsOn(mine).size(), 2u);
    EXPECT_FALSE(finish(as("dev").closeReport(devReports[0].id, true)).ok()) << "already closed";
    // The developer is one account on the shared server: their post goes, for the next scenarios.
    ASSERT_TRUE(finish(as("dev").deletePost(mine)).ok());
}

TEST_P(CommunityScenarioTest, AReportOfAPostItsAuthorDeletedIsRefusedAndEarlierReportsStay) {
    ASSERT_TRUE(finish(as("ann").postMessage(QStringLiteral("gone soon"), QUuid::createUuid())).ok());
    const PostRef post = PostRef::message(messageId("ann", QStringLiteral("gone soon")));
    ASSERT_TRUE(finish(as("bob").report(post, ReportReason::spam, QStringLiteral("before it went"))).ok());
    ASSERT_TRUE(finish(as("ann").deletePost(post)).ok());

    expectRefused(finish(as("cat").report(post, ReportReason::spam, QString())), CommunityError::notAllowed().message,
                  "a report of a post that is gone");
    const auto again = finish(as("bob").report(post, ReportReason::spam, QString()));
    ASSERT_FALSE(again.ok()) << "reporting the deleted post again";
    EXPECT_EQ(again.error().message,
              world_->hosted() ? CommunityError::notAllowed().message : FakeCommunity::alreadyDoneMessage());

    // Only bob's report from before the deletion is open, with the post's words and author but no post.
    const auto reports = finish(as("dev").loadOpenReports());
    ASSERT_TRUE(reports.ok());
    std::vector<CommunityReport> aboutIt;
    for (const CommunityReport& report : reports.value())
        if (report.authorId == world_->id("ann")) aboutIt.push_back(report);
    ASSERT_EQ(aboutIt.size(), 1u) << "nothing was stored for the refused reports";
    EXPECT_FALSE(aboutIt[0].post);
    EXPECT_EQ(aboutIt[0].kind, "message");
    EXPECT_EQ(aboutIt[0].text, "gone soon");
    EXPECT_EQ(aboutIt[0].details, "before it went");
    EXPECT_EQ(aboutIt[0].authorHandle, world_->handle("ann"));

    expectRefused(finish(as("dev").moderatePost(post, ModerationState::hidden)), FakeCommunity::nothingToModerateMessage(),
                  "moderating a post that is gone");
    ASSERT_TRUE(finish(as("dev").closeReport(aboutIt[0].id, false)).ok());
    const auto after = finish(as("dev").loadOpenReports());
    ASSERT_TRUE(after.ok());
    for (const CommunityReport& report : after.value()) EXPECT_NE(report.id, aboutIt[0].id) << "closed";
}

TEST_P(CommunityScenarioTest, ABanHidesEveryPostUntilLiftedAndStopsWriting) {
    ASSERT_TRUE(finish(as("ann").postQuestion(QStringLiteral("Before the ban"), QString())).ok());
    ASSERT_TRUE(finish(as("ann").postMessage(QStringLiteral("spam spam"), QUuid::createUuid())).ok());
    expectRefused(finish(as("bob").ban(world_->id("ann"), QStringLiteral("spam"))), CommunityError::notAllowed().message,
                  "banning, not the developer");
    EXPECT_FALSE(finish(as("bob").loadBanned()).ok()) << "only the developer lists bans";
    ASSERT_TRUE(finish(as("dev").ban(world_->id("ann"), QStringLiteral("spam"))).ok());
    EXPECT_TRUE(chatOf("bob").empty());
    EXPECT_FALSE(questionSeenBy("bob", QStringLiteral("Before the ban")));
    const std::optional<CommunityQuestion> own = questionSeenBy("ann", QStringLiteral("Before the ban"));
    ASSERT_TRUE(own) << "the author still sees their own";
    EXPECT_EQ(own->moderationState, ModerationState::hidden);
    for (const auto& [what, result] : std::vector<std::pair<const char*, CommunityResult<CommunityDone>>>{
             {"chat", finish(as("ann").postMessage(QStringLiteral("again"), QUuid::createUuid()))},
             {"question", finish(as("ann").postQuestion(QStringLiteral("Another one"), QString()))},
             {"report", finish(as("ann").report(PostRef::question(own->id), ReportReason::other, QString()))}})
        expectRefused(result, CommunityError::notAllowed().message, what);
    ASSERT_TRUE(finish(as("ann").block(world_->id("bob"))).ok()) << "a banned person still blocks";

    const auto banned = finish(as("dev").loadBanned());
    ASSERT_TRUE(banned.ok());
    const auto entry = std::find_if(banned.value().begin(), banned.value().end(),
                                    [&](const BannedAccount& b) { return b.userId == world_->id("ann"); });
    ASSERT_NE(entry, banned.value().end());
    EXPECT_EQ(entry->handle, world_->handle("ann"));
    EXPECT_EQ(entry->reason, "spam");

    ASSERT_TRUE(finish(as("dev").unban(world_->id("ann"))).ok());
    ASSERT_TRUE(finish(as("ann").postMessage(QStringLiteral("sorry"), QUuid::createUuid())).ok());
    EXPECT_EQ(chatOf("cat"), (std::vector<QString>{"sorry"})) << "the old posts stay hidden";
}

TEST_P(CommunityScenarioTest, DeletingTheAccountRemovesItsPostsAndSignsOut) {
    ASSERT_TRUE(finish(as("ann").postQuestion(QStringLiteral("Leaving soon"), QString())).ok());
    ASSERT_TRUE(finish(as("ann").postMessage(QStringLiteral("goodbye"), QUuid::createUuid())).ok());
    ASSERT_TRUE(finish(as("bob").postMessage(QStringLiteral("stay"), QUuid::createUuid())).ok());
    const auto deleted = finish(as("ann").deleteAccount(std::nullopt));
    ASSERT_TRUE(deleted.ok()) << deleted.error().message.toStdString();
    EXPECT_FALSE(deleted.value());
    const auto account = finish(world_->unchanged("ann").loadAccount());
    ASSERT_TRUE(account.ok());
    EXPECT_EQ(account.value(), std::nullopt) << "signed out";
    EXPECT_EQ(chatOf("cat"), (std::vector<QString>{"stay"}));
    EXPECT_FALSE(questionSeenBy("cat", QStringLiteral("Leaving soon")));
}

INSTANTIATE_TEST_SUITE_P(Backends, CommunityScenarioTest, testing::Values("memory", "hosted"),
                         [](const testing::TestParamInfo<const char*>& info) { return std::string(info.param); });

} // namespace
} // namespace vl
