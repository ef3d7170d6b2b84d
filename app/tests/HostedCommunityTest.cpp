// The hosted community's client against the stand-in server (one for the whole program): browser
// sign-in through the code exchange, the account and its name, the rules, the launch record, the
// sign-in kept across restarts and dropped when the server refuses it, every refusal worded, and the
// server gone. The error table and the records are also tested without a server.
#include "app/community/CommunityErrorMessage.h"
#include "app/community/CommunityHttp.h"
#include "app/community/CommunityStore.h"
#include "app/community/HostedCommunity.h"
#include "app/community/HostedRecords.h"
#include "platform/foundation/MemorySettings.h"
#include "platform/secrets/SecretStore.h"
#include "testsupport/ClosedPort.h"
#include "testsupport/CommunityServerProcess.h"
#include "testsupport/StandInChatServer.h"
#include "tools/community-server/Postgres.h"

#include <QCoreApplication>
#include <QCoro/QCoroTask>
#include <QEventLoop>
#include <QJsonArray>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <QUrlQuery>

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>

#include <QElapsedTimer>

inline void PrintTo(const QString& text, std::ostream* out) { *out << '"' << text.toStdString() << '"'; }

namespace vl {
namespace {

template <typename T>
T finish(QCoro::Task<T> task) {
    return QCoro::waitFor(std::move(task));
}
inline void finish(QCoro::Task<> task) { QCoro::waitFor(std::move(task)); }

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

// ---- A client that goes mid-request ------------------------------------------------------------

// A server on a port of its own that takes connections and reads requests but never answers.
class SilentServer {
public:
    SilentServer() {
        listening_ = server_.listen(QHostAddress::LocalHost, 0);
        QObject::connect(&server_, &QTcpServer::newConnection, &server_, [this] {
            while (QTcpSocket* socket = server_.nextPendingConnection()) sockets_.push_back(socket);
        });
    }
    bool listening() const { return listening_; }
    QUrl url() const { return QUrl(QStringLiteral("http://127.0.0.1:%1").arg(server_.serverPort())); }
    // Turns the event loop until `count` requests have arrived, for at most a minute.
    bool awaitRequests(std::size_t count) {
        const auto arrived = [&] {
            return std::size_t(std::count_if(sockets_.begin(), sockets_.end(),
                                             [](QTcpSocket* socket) { return socket->bytesAvailable() > 0; })) >= count;
        };
        QElapsedTimer waited;
        waited.start();
        while (!arrived() && waited.elapsed() < 60'000) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
        return arrived();
    }

private:
    QTcpServer server_;
    std::vector<QTcpSocket*> sockets_; // the server's children
    bool listening_ = false;
};

// Requests waiting for an answer, a connection or a free connection all end, with the client's
// error, when the client goes; the callers resume inside its destruction, and a request made after
// a close ends at once.
TEST(CommunityHttpTest, AClientThatGoesEndsEveryPendingRequestWithAnError) {
    SilentServer server;
    ASSERT_TRUE(server.listening());
    auto http = std::make_unique<CommunityHttp>();
    std::vector<HttpAnswer> answers;
    const auto ask = [](CommunityHttp& client, QUrl url, std::vector<HttpAnswer>& into) -> QCoro::Task<> {
        into.push_back(co_await client.request("GET", std::move(url), {}, {}, std::chrono::minutes(10)));
    };
    std::vector<QCoro::Task<>> requests;
    const int count = CommunityHttp::connectionsPerServer + 2; // two wait for a free connection
    for (int i = 0; i < count; ++i) requests.push_back(ask(*http, server.url(), answers));
    ASSERT_TRUE(server.awaitRequests(CommunityHttp::connectionsPerServer));
    EXPECT_TRUE(answers.empty());
    http.reset();
    ASSERT_EQ(answers.size(), std::size_t(count));
    for (const HttpAnswer& answer : answers) {
        EXPECT_EQ(answer.status, 0);
        EXPECT_EQ(answer.error, CommunityHttp::closedMessage());
    }
    for (const QCoro::Task<>& request : requests) EXPECT_TRUE(request.isReady());

    CommunityHttp closed;
    closed.close();
    const QCoro::Task<> late = ask(closed, server.url(), answers);
    ASSERT_TRUE(late.isReady());
    EXPECT_EQ(answers.back().error, CommunityHttp::closedMessage());
}

// The caller resumed by an answer lets the client go (its last owner was waiting for that answer, as
// the live chat's reading of a change is when the chat has ended): the socket whose signal carried
// the answer outlives the signal, and the client's own answer and a second one are whole.
TEST(CommunityHttpTest, ACallerThatLetsTheClientGoAsTheAnswerArrivesEndsCleanly) {
    vltest::StandInChatServer server;
    server.script({vltest::StandInChatServer::plainReply(200, "[1]")});
    const QUrl url(QStringLiteral("http://127.0.0.1:%1/rest/v1/x").arg(server.port()));
    struct Case { const char* what; bool throughTheClient; };
    for (const Case c : {Case{"the HTTP client", false}, Case{"the community client", true}}) {
        std::unique_ptr<CommunityHttp> http;
        std::shared_ptr<CommunityClient> client;
        if (c.throughTheClient) {
            CommunityClient::Options options;
            options.url = QUrl(QStringLiteral("http://127.0.0.1:%1").arg(server.port()));
            options.key = "key";
            client = std::make_shared<CommunityClient>(std::move(options));
        } else {
            http = std::make_unique<CommunityHttp>();
        }
        std::optional<HttpAnswer> answer;
        std::optional<bool> clientOk;
        const auto ask = [](std::unique_ptr<CommunityHttp> owned, QUrl at, std::optional<HttpAnswer>& into) -> QCoro::Task<> {
            // A local, not the parameter: it goes as the body ends, inside the socket's signal (the
            // parameters stay with the frame until the task goes).
            const std::unique_ptr<CommunityHttp> last = std::move(owned);
            into = co_await last->request("GET", std::move(at), {}, {}, std::chrono::minutes(1));
        };
        const auto askClient = [](std::shared_ptr<CommunityClient> owned, std::optional<bool>& into) -> QCoro::Task<> {
            const std::shared_ptr<CommunityClient> last = std::move(owned);
            const QByteArray get = QByteArrayLiteral("GET");
            const ClientReply reply = co_await last->rest(get, QStringLiteral("x"));
            into = reply.ok();
        };
        QCoro::Task<> asking = c.throughTheClient ? askClient(std::move(client), clientOk) : ask(std::move(http), url, answer);
        QElapsedTimer waited;
        waited.start();
        while (!asking.isReady() && waited.elapsed() < 60'000) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
        ASSERT_TRUE(asking.isReady()) << c.what;
        // Turns of the loop after the answer, where a socket deleted inside its own signal is read.
        for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
        if (c.throughTheClient) {
            EXPECT_EQ(clientOk, true) << c.what;
        } else {
            ASSERT_TRUE(answer) << c.what;
            EXPECT_EQ(answer->status, 200) << c.what;
            EXPECT_EQ(answer->body, "[1]") << c.what;
        }
    }
}

// A store whose backend goes with it mid-request: the backend ends the request as it goes, and the
// store's waiting operation ends without touching the store that is gone.
TEST(CommunityHttpTest, AStoreThatGoesMidRequestEndsItsOperation) {
    SilentServer server;
    ASSERT_TRUE(server.listening());
    CommunityClient::Options options;
    options.url = server.url();
    options.key = "key";
    MemorySettings settings;
    auto store = std::make_unique<CommunityStore>(
        std::make_shared<HostedCommunity>(std::make_shared<CommunityClient>(std::move(options))), settings,
        QStringLiteral("1"));
    QCoro::Task<> refreshing = store->refresh();
    ASSERT_TRUE(server.awaitRequests(1));
    EXPECT_FALSE(refreshing.isReady());
    store.reset();
    EXPECT_TRUE(refreshing.isReady());
}

// ---- Against the server -------------------------------------------------------------------------

class HostedCommunityTest : public testing::Test {
protected:
    static void SetUpTestSuite() {
        server_ = new test::CommunityServerProcess;
        const auto problem = server_->start(QStringLiteral(VL_COMMUNITY_SERVER),
                                            {QStringLiteral("--dev-sign-in"), QStringLiteral("--developer"),
                                             QStringLiteral("moderator_one@example.com")});
        ASSERT_FALSE(problem) << problem->toStdString();
    }
    static void TearDownTestSuite() {
        delete server_;
        server_ = nullptr;
    }

    // The stand-in browser: asks the sign-in page for the address given and hands the application's
    // address it redirects to back to the client, as the desktop would.
    static std::function<bool(const QUrl&)> browser(CommunityClient*& client) {
        return [&client](QUrl page) {
            // Without an address in the link, the person types a new one into the page.
            QUrlQuery query(page);
            if (!query.hasQueryItem(QStringLiteral("login_hint"))) {
                static int serial = 0;
                query.addQueryItem(QStringLiteral("login_hint"), QStringLiteral("person-%1@example.com").arg(++serial));
                page.setQuery(query);
            }
            QNetworkRequest request(page);
            request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
            QNetworkReply* reply = network().get(request);
            QObject::connect(reply, &QNetworkReply::finished, reply, [reply, &client] {
                const QUrl location(QString::fromUtf8(reply->rawHeader("Location")));
                reply->deleteLater();
                if (client != nullptr && location.isValid()) client->handleRedirect(location);
            });
            return true;
        };
    }
    static QNetworkAccessManager& network() {
        static QNetworkAccessManager manager;
        return manager;
    }

    // A backend over a new client on the shared secrets (a restart of the application, in effect).
    std::shared_ptr<HostedCommunity> launch(QUrl url = {}) {
        CommunityClient::Options options;
        options.url = url.isEmpty() ? server_->url() : url;
        options.key = server_->key();
        options.secrets = secrets_;
        options.openBrowser = browser(currentClient_);
        options.signInWait = std::chrono::seconds(10);
        auto client = std::make_shared<CommunityClient>(std::move(options));
        currentClient_ = client.get();
        clients_.push_back(client);
        return std::make_shared<HostedCommunity>(client);
    }
    static CommunityAccount signIn(HostedCommunity& community, const QString& email,
                                   WebSignInProvider provider = WebSignInProvider::google) {
        CommunityResult<CommunityAccount> account = finish(community.signInOnWeb(provider, email));
        EXPECT_TRUE(account.ok()) << (account.ok() ? "" : account.error().message.toStdString());
        return account.ok() ? account.value() : CommunityAccount{};
    }
    std::optional<AuthSession> stored() {
        const std::optional<std::string> text = secrets_->readSecret("community.session");
        if (!text) return std::nullopt;
        return authSessionFromText(QByteArray::fromStdString(*text));
    }
    // A raw refresh outside the client, using up the token.
    static int useUpRefreshToken(const QByteArray& token) {
        QNetworkRequest request(server_->url().resolved(QUrl("/auth/v1/token?grant_type=refresh_token")));
        request.setRawHeader("apikey", server_->key());
        request.setHeader(QNetworkRequest::ContentTypeHeader, "application/json");
        QNetworkReply* reply = network().post(request, R"({"refresh_token":")" + token + R"("})");
        QEventLoop loop;
        QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
        loop.exec();
        reply->deleteLater();
        return reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    }

    static test::CommunityServerProcess* server_;
    std::shared_ptr<InMemorySecretStore> secrets_ = std::make_shared<InMemorySecretStore>();
    CommunityClient* currentClient_ = nullptr;
    std::vector<std::shared_ptr<CommunityClient>> clients_;
};

test::CommunityServerProcess* HostedCommunityTest::server_ = nullptr;

TEST_F(HostedCommunityTest, ANewAccountChoosesANameAndAcceptsTheRules) {
    auto community = launch();
    MemorySettings settings;
    CommunityStore store(community, settings);
    EXPECT_EQ(finish(community->loadAccount()).value(), std::nullopt) << "nobody is signed in yet";
    const CommunityResult<CommunityProfile> early = finish(community->setHandle("early_bird"));
    ASSERT_FALSE(early.ok());
    EXPECT_EQ(early.error().message, "You're not signed in. Sign in and try again.");

    ASSERT_TRUE(finish(store.signInOnWeb(WebSignInProvider::apple))) << store.error().value_or("").toStdString();
    ASSERT_TRUE(store.account());
    EXPECT_FALSE(store.account()->profile) << "no name chosen yet";
    EXPECT_TRUE(store.account()->usesApple);
    EXPECT_EQ(store.stage(), CommunityStore::Stage::needsName);
    EXPECT_FALSE(finish(store.acceptRules()));
    EXPECT_EQ(store.error(), "Choose a name before joining the community");

    EXPECT_FALSE(finish(store.chooseHandle("x")));
    EXPECT_EQ(store.error(), communityBadNameMessage());
    EXPECT_FALSE(finish(store.chooseHandle("admin")));
    EXPECT_EQ(store.error(), "That name is reserved. Try another.");
    ASSERT_TRUE(finish(store.chooseHandle("  New_Player ")));
    EXPECT_EQ(store.account()->profile->handle, "new_player");
    EXPECT_EQ(store.stage(), CommunityStore::Stage::needsRules);
    ASSERT_TRUE(finish(store.acceptRules()));
    finish(store.refresh());
    ASSERT_TRUE(store.account() && store.account()->profile);
    EXPECT_EQ(store.account()->profile->rulesVersion, 1) << "read back from the server";
    EXPECT_EQ(store.stage(), CommunityStore::Stage::ready);

    // Another person wants the same name.
    secrets_ = std::make_shared<InMemorySecretStore>();
    auto other = launch();
    CommunityStore otherStore(other, settings);
    ASSERT_TRUE(finish(otherStore.signInOnWeb(WebSignInProvider::google)));
    EXPECT_FALSE(finish(otherStore.chooseHandle("new_player")));
    EXPECT_EQ(otherStore.error(), communityNameTakenMessage());
}

TEST_F(HostedCommunityTest, TheSignInSurvivesARestartUntilSignOut) {
    const CommunityAccount first = signIn(*launch(), QStringLiteral("restart@example.com"));
    ASSERT_TRUE(stored()) << "kept in the secret store";
    const CommunityResult<std::optional<CommunityAccount>> again = finish(launch()->loadAccount());
    ASSERT_TRUE(again.ok() && again.value());
    EXPECT_EQ(again.value()->userId, first.userId);
    EXPECT_EQ(again.value()->email, "restart@example.com");

    auto community = launch();
    const QByteArray refreshToken = stored()->refreshToken;
    ASSERT_TRUE(finish(community->signOut()).ok());
    EXPECT_FALSE(stored()) << "signing out deletes the stored sign-in";
    EXPECT_EQ(finish(community->loadAccount()).value(), std::nullopt);
    EXPECT_EQ(useUpRefreshToken(refreshToken), 400) << "the server ended the session too";
    const auto refused = finish(community->acceptRules(1));
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error().message, CommunityError::notAllowed().message) << "anonymous: the database's 42501";
    EXPECT_EQ(finish(launch()->loadAccount()).value(), std::nullopt);
}

TEST_F(HostedCommunityTest, AnExpiredTokenIsRefreshedOnceForCallsAtTheSameTime) {
    signIn(*launch(), QStringLiteral("expired@example.com"));
    AuthSession session = *stored();
    session.expiresAt = 0; // ran out long ago
    secrets_->writeSecret(authSessionText(session).toStdString(), "community.session");
    auto community = launch();
    // Both find the token expired; one refresh serves both (a refresh token works once).
    auto first = community->loadAccount();
    auto second = community->loadAccount();
    const auto one = finish(std::move(first));
    const auto two = finish(std::move(second));
    ASSERT_TRUE(one.ok() && one.value());
    ASSERT_TRUE(two.ok() && two.value());
    EXPECT_NE(stored()->refreshToken, session.refreshToken);
    EXPECT_GT(stored()->expiresAt, 0);
}

TEST_F(HostedCommunityTest, ARefusedRefreshTokenSignsOut) {
    signIn(*launch(), QStringLiteral("refused@example.com"));
    AuthSession session = *stored();
    ASSERT_EQ(useUpRefreshToken(session.refreshToken), 200);
    session.expiresAt = 0;
    secrets_->writeSecret(authSessionText(session).toStdString(), "community.session");
    const auto account = finish(launch()->loadAccount());
    ASSERT_TRUE(account.ok());
    EXPECT_EQ(account.value(), std::nullopt);
    EXPECT_FALSE(stored()) << "the refused sign-in is deleted";
}

TEST_F(HostedCommunityTest, TheLaunchIsRecordedAndARepeatIsDropped) {
    auto community = launch();
    MemorySettings settings;
    CommunityStore store(community, settings, QStringLiteral("42"));
    finish(store.recordLaunch());
    finish(store.recordLaunch()); // the server refuses a second within the minute: nothing to see
    EXPECT_EQ(store.error(), std::nullopt);
    EXPECT_TRUE(settings.string("app.installID").has_value());
}

TEST_F(HostedCommunityTest, WithTheServerGoneTheAccountSaysSoAndTheLaunchCompletes) {
    signIn(*launch(), QStringLiteral("offline@example.com"));
    const vltest::ClosedPort closed;
    ASSERT_NE(closed.port(), 0);
    const QUrl nowhere(QString::fromStdString(closed.url()));

    auto offline = launch(nowhere);
    const auto account = finish(offline->loadAccount());
    ASSERT_FALSE(account.ok());
    EXPECT_EQ(account.error().message, communityUnreachableMessage());
    AuthSession session = *stored();
    session.expiresAt = 0; // the refresh cannot reach the server either
    secrets_->writeSecret(authSessionText(session).toStdString(), "community.session");
    const auto expired = finish(launch(nowhere)->loadAccount());
    ASSERT_FALSE(expired.ok());
    EXPECT_EQ(expired.error().message, communityUnreachableMessage());
    EXPECT_TRUE(stored()) << "an unreachable server signs nobody out";
    finish(launch(nowhere)->recordLaunch(QUuid::createUuid(), "linux-direct", 1));
    const auto signOut = finish(launch(nowhere)->signOut());
    EXPECT_FALSE(signOut.ok());
    EXPECT_FALSE(stored()) << "signing out forgets the sign-in here even when the server cannot be told";
}

TEST_F(HostedCommunityTest, ASignInThatNeverComesBackOrIsRefusedSaysSo) {
    CommunityClient::Options options;
    options.url = server_->url();
    options.key = server_->key();
    options.openBrowser = [](const QUrl&) { return true; }; // the user closes the browser
    options.signInWait = std::chrono::milliseconds(100);
    auto waiting = std::make_shared<CommunityClient>(options);
    HostedCommunity community(waiting);
    const auto timedOut = finish(community.signInOnWeb(WebSignInProvider::google));
    ASSERT_FALSE(timedOut.ok());
    EXPECT_EQ(timedOut.error().message, "The sign-in took too long. Try again.");

    options.signInWait = std::chrono::seconds(10);
    CommunityClient* self = nullptr;
    options.openBrowser = [&self](const QUrl&) {
        QTimer::singleShot(0, [&self] { self->handleRedirect(QUrl("vellora://auth?error=access_denied&error_description=You%20said%20no.")); });
        return true;
    };
    auto refused = std::make_shared<CommunityClient>(options);
    self = refused.get();
    const auto denied = finish(HostedCommunity(refused).signInOnWeb(WebSignInProvider::google));
    ASSERT_FALSE(denied.ok());
    EXPECT_EQ(denied.error().message, "You said no.");
    EXPECT_FALSE(refused->handleRedirect(QUrl("https://example.com/auth?code=x")));

    options.openBrowser = [](const QUrl&) { return false; };
    const auto noBrowser = finish(HostedCommunity(std::make_shared<CommunityClient>(options)).signInOnWeb(WebSignInProvider::google));
    ASSERT_FALSE(noBrowser.ok());
    EXPECT_EQ(noBrowser.error().message, "The browser couldn't be opened to sign in.");
}

} // namespace
} // namespace vl

namespace vl {
namespace {

// A person with a name and the rules accepted, on a client of their own.
class HostedPostingTest : public HostedCommunityTest {
protected:
    std::shared_ptr<HostedCommunity> person(const QString& handle, bool acceptRules = true) {
        secrets_ = std::make_shared<InMemorySecretStore>();
        auto community = launch();
        const CommunityAccount account = signIn(*community, handle + QStringLiteral("@example.com"));
        ids_[handle] = account.userId;
        EXPECT_TRUE(finish(community->setHandle(handle)).ok());
        if (acceptRules) { EXPECT_TRUE(finish(community->acceptRules(1)).ok()); }
        return community;
    }
    static std::vector<QString> bodies(const std::vector<ChatMessage>& messages) {
        std::vector<QString> texts;
        for (const ChatMessage& message : messages) texts.push_back(message.body);
        return texts;
    }
    std::map<QString, QUuid> ids_;
};

TEST_F(HostedPostingTest, PostsAreWrittenAndReadUnderTheDatabasesRules) {
    auto asker = person(QStringLiteral("asker_one"));
    auto helper = person(QStringLiteral("helper_one"));
    auto newcomer = person(QStringLiteral("newcomer_one"), false);

    // Writing needs the rules accepted; refused words and lengths are the database's.
    struct Case { const char* what; CommunityResult<CommunityDone> result; QString expected; };
    const Case refusals[] = {
        {"without the rules", finish(newcomer->postMessage(QStringLiteral("hello"), QUuid::createUuid())),
         CommunityError::notAllowed().message},
        {"a refused word", finish(asker->postMessage(QStringLiteral("you IDIOTS"), QUuid::createUuid())),
         QStringLiteral("Please keep it friendly: that wording isn't allowed here.")},
        {"501 characters", finish(asker->postMessage(QString(501, QChar(0x00e9)), QUuid::createUuid())),
         communityTooLongMessage()},
        {"a title too short", finish(asker->postQuestion(QStringLiteral("  a "), QString())),
         QStringLiteral("Give your question a title.")},
        {"an answer to no question", finish(asker->postAnswer(QUuid::createUuid(), QStringLiteral("hm"))),
         QStringLiteral("No such question")},
    };
    for (const Case& c : refusals) {
        ASSERT_FALSE(c.result.ok()) << c.what;
        EXPECT_EQ(c.result.error().message, c.expected) << c.what;
    }

    ASSERT_TRUE(finish(asker->postQuestion(QStringLiteral("How do filters sweep?"), QStringLiteral("Slowly?"))).ok());
    const auto questions = finish(helper->loadQuestions(true));
    ASSERT_TRUE(questions.ok());
    ASSERT_FALSE(questions.value().empty());
    const CommunityQuestion question = questions.value().front();
    EXPECT_EQ(question.title, "How do filters sweep?");
    ASSERT_TRUE(question.author);
    EXPECT_EQ(question.author->handle, "asker_one");
    ASSERT_TRUE(finish(helper->postAnswer(question.id, QStringLiteral("With an envelope."))).ok());
    const auto answers = finish(asker->loadAnswers(question.id));
    ASSERT_TRUE(answers.ok());
    ASSERT_EQ(answers.value().size(), 1u);
    EXPECT_EQ(answers.value()[0].author->handle, "helper_one");
    EXPECT_EQ(finish(asker->loadQuestions(false)).value().front().answersCount, 1) << "counted by the server";

    // Another person's post cannot be deleted: the row stays. One's own goes.
    const QUuid mine = QUuid::createUuid();
    ASSERT_TRUE(finish(asker->postMessage(QString(500, QChar(0x00e9)), mine)).ok()) << "500 characters are fine";
    EXPECT_TRUE(finish(helper->deletePost(PostRef::message(mine))).ok());
    const auto afterOthers = finish(helper->loadChat());
    ASSERT_TRUE(afterOthers.ok());
    ASSERT_FALSE(afterOthers.value().empty());
    EXPECT_EQ(afterOthers.value().back().id, mine);

    // Blocking hides everything of the person, for the blocker only.
    ASSERT_TRUE(finish(helper->block(ids_["asker_one"])).ok());
    EXPECT_TRUE(finish(helper->loadChat()).value().empty());
    EXPECT_TRUE(finish(helper->loadQuestions(false)).value().empty());
    const auto blocked = finish(helper->loadBlocked());
    ASSERT_TRUE(blocked.ok());
    ASSERT_EQ(blocked.value().size(), 1u);
    EXPECT_EQ(blocked.value()[0].handle, "asker_one");
    EXPECT_TRUE(finish(helper->block(ids_["asker_one"])).ok()) << "a second block changes nothing";
    EXPECT_EQ(finish(helper->loadBlocked()).value().size(), 1u);
    EXPECT_EQ(finish(newcomer->loadChat()).value().size(), 1u);
    ASSERT_TRUE(finish(helper->unblock(ids_["asker_one"])).ok());
    EXPECT_EQ(finish(helper->loadChat()).value().size(), 1u);

    ASSERT_TRUE(finish(asker->deletePost(PostRef::message(mine))).ok());
    EXPECT_TRUE(finish(helper->loadChat()).value().empty());
}

TEST_F(HostedPostingTest, TheEleventhMessageInAMinuteIsRefusedAndTheFirstTenStay) {
    auto talker = person(QStringLiteral("talker_one"));
    for (int i = 1; i <= 10; ++i)
        ASSERT_TRUE(finish(talker->postMessage(QStringLiteral("message %1").arg(i), QUuid::createUuid())).ok()) << i;
    const auto eleventh = finish(talker->postMessage(QStringLiteral("message 11"), QUuid::createUuid()));
    ASSERT_FALSE(eleventh.ok());
    EXPECT_EQ(eleventh.error().message, "You're posting too fast. Wait a minute and try again.");
    const auto chat = finish(talker->loadChat());
    ASSERT_TRUE(chat.ok());
    std::vector<QString> mine;
    for (const ChatMessage& message : chat.value())
        if (message.authorId == ids_["talker_one"]) mine.push_back(message.body);
    ASSERT_EQ(mine.size(), 10u);
    EXPECT_EQ(mine.front(), "message 1") << "oldest first";
    EXPECT_EQ(mine.back(), "message 10");
}

TEST_F(HostedPostingTest, ReportsModerationAndBansAreTheDevelopersAndTheDatabaseKeepsThem) {
    auto author = person(QStringLiteral("author_two"));
    auto moderator = person(QStringLiteral("moderator_one"));
    std::vector<std::shared_ptr<HostedCommunity>> reporters{person(QStringLiteral("reporter_a")), person(QStringLiteral("reporter_b")),
                                                            person(QStringLiteral("reporter_c"))};
    const QUuid message = QUuid::createUuid();
    ASSERT_TRUE(finish(author->postMessage(QStringLiteral("buy my presets"), message)).ok());
    const auto seenBy = [&](HostedCommunity& viewer) {
        const auto chat = finish(viewer.loadChat());
        for (const ChatMessage& m : chat.value())
            if (m.id == message) return true;
        return false;
    };
    ASSERT_TRUE(finish(reporters[0]->report(PostRef::message(message), ReportReason::spam, QStringLiteral("ads"))).ok());
    const auto again = finish(reporters[0]->report(PostRef::message(message), ReportReason::spam, QString()));
    ASSERT_FALSE(again.ok());
    EXPECT_EQ(again.error().message, communityAlreadyDoneMessage());
    EXPECT_TRUE(seenBy(*reporters[1])) << "one report hides nothing";
    for (int i = 1; i < 3; ++i)
        ASSERT_TRUE(finish(reporters[i]->report(PostRef::message(message), ReportReason::spam, QString())).ok());
    EXPECT_FALSE(seenBy(*reporters[1])) << "three people put it under review";
    EXPECT_TRUE(seenBy(*author)) << "its author still sees it";
    EXPECT_TRUE(seenBy(*moderator));

    // Only the developer moderates.
    EXPECT_EQ(finish(reporters[0]->loadOpenReports()).value().size(), 0u) << "others' reports are not shown";
    const auto refused = finish(reporters[0]->moderatePost(PostRef::message(message), ModerationState::visible));
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error().message, CommunityError::notAllowed().message);
    const auto reports = finish(moderator->loadOpenReports());
    ASSERT_TRUE(reports.ok()) << reports.error().message.toStdString();
    ASSERT_EQ(reports.value().size(), 3u);
    EXPECT_EQ(reports.value()[0].details, "ads");
    EXPECT_EQ(reports.value()[0].post, PostRef::message(message));
    ASSERT_TRUE(finish(moderator->moderatePost(PostRef::message(message), ModerationState::visible)).ok());
    EXPECT_TRUE(finish(moderator->loadOpenReports()).value().empty()) << "moderating closes every open report";
    EXPECT_TRUE(seenBy(*reporters[1]));
    const auto nothing = finish(moderator->moderatePost(PostRef::message(QUuid::createUuid()), ModerationState::hidden));
    ASSERT_FALSE(nothing.ok());
    EXPECT_EQ(nothing.error().message, "Nothing to moderate");

    // A ban hides every post and stops writing; lifting it lets the person write again.
    ASSERT_TRUE(finish(moderator->ban(ids_["author_two"], QStringLiteral("spam"))).ok());
    EXPECT_FALSE(seenBy(*reporters[1]));
    EXPECT_FALSE(finish(author->postMessage(QStringLiteral("again"), QUuid::createUuid())).ok());
    const auto banned = finish(moderator->loadBanned());
    ASSERT_TRUE(banned.ok());
    ASSERT_EQ(banned.value().size(), 1u);
    EXPECT_EQ(banned.value()[0].handle, "author_two");
    EXPECT_EQ(banned.value()[0].reason, "spam");
    EXPECT_FALSE(finish(author->loadBanned()).ok()) << "only the developer lists bans";
    ASSERT_TRUE(finish(moderator->unban(ids_["author_two"])).ok());
    EXPECT_TRUE(finish(author->postMessage(QStringLiteral("sorry"), QUuid::createUuid())).ok());
}

TEST_F(HostedPostingTest, DeletingTheAccountRemovesEverythingItPostedAndSignsOut) {
    auto leaver = person(QStringLiteral("leaver_one"));
    auto reader = person(QStringLiteral("reader_one"));
    ASSERT_TRUE(finish(leaver->postQuestion(QStringLiteral("Goodbye question"), QString())).ok());
    ASSERT_TRUE(finish(leaver->postMessage(QStringLiteral("goodbye"), QUuid::createUuid())).ok());
    const auto deleted = finish(leaver->deleteAccount(std::nullopt));
    ASSERT_TRUE(deleted.ok()) << deleted.error().message.toStdString();
    EXPECT_FALSE(deleted.value());
    EXPECT_EQ(finish(leaver->loadAccount()).value(), std::nullopt) << "signed out";
    // The results are held by name: a loop over value() of a temporary would read it after it went.
    const auto chat = finish(reader->loadChat());
    for (const ChatMessage& m : chat.value()) EXPECT_NE(m.authorId, ids_["leaver_one"]);
    const auto questions = finish(reader->loadQuestions(false));
    for (const CommunityQuestion& q : questions.value()) EXPECT_NE(q.authorId, ids_["leaver_one"]);
    const auto again = finish(leaver->deleteAccount(std::nullopt));
    EXPECT_FALSE(again.ok()) << "nobody is signed in any more";
}

// The events of a live chat, gathered as they come until cancelled.
struct Gathered {
    std::vector<ChatEvent> events;
    bool ended = false;
    Cancellation stop;
    int count(ChatEvent::Kind kind) const {
        return int(std::count_if(events.begin(), events.end(), [kind](const ChatEvent& e) { return e.kind == kind; }));
    }
};
QCoro::Task<> gather(ChatStream stream, std::shared_ptr<Gathered> into) {
    while (std::optional<ChatEvent> event = co_await stream.next(into->stop)) into->events.push_back(std::move(*event));
    into->ended = true;
}
std::shared_ptr<Gathered> listen(HostedCommunity& community) {
    auto gathered = std::make_shared<Gathered>();
    auto running = gather(community.liveChat(), gathered);
    return gathered;
}
// Runs the event loop until the condition holds or the time is up; whether it holds.
bool spinUntil(const std::function<bool()>& done, int milliseconds = 10000) {
    QElapsedTimer clock;
    clock.start();
    QTimer tick;
    tick.start(5);
    while (!done() && clock.elapsed() < milliseconds) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    return done();
}

TEST_F(HostedPostingTest, TheLiveChatBringsEachChangeAsTheListenerMaySeeIt) {
    auto poster = person(QStringLiteral("live_poster"));
    auto listener = person(QStringLiteral("live_listener"));
    auto blocker = person(QStringLiteral("live_blocker"));
    ASSERT_TRUE(finish(blocker->block(ids_["live_poster"])).ok());
    auto heard = listen(*listener);
    auto notHeard = listen(*blocker);
    ASSERT_TRUE(spinUntil([&] { return heard->count(ChatEvent::Kind::connected) == 1 && notHeard->count(ChatEvent::Kind::connected) == 1; }));
    const QUuid id = QUuid::createUuid();
    ASSERT_TRUE(finish(poster->postMessage(QStringLiteral("live now"), id)).ok());
    ASSERT_TRUE(spinUntil([&] { return heard->count(ChatEvent::Kind::message) == 1; }));
    EXPECT_EQ(heard->events.back().message.body, "live now");
    EXPECT_EQ(heard->events.back().message.author->handle, "live_poster");
    ASSERT_TRUE(finish(poster->deletePost(PostRef::message(id))).ok());
    ASSERT_TRUE(spinUntil([&] { return heard->count(ChatEvent::Kind::removed) == 1; }));
    EXPECT_EQ(heard->events.back().removedId, id);
    EXPECT_EQ(notHeard->count(ChatEvent::Kind::message), 0) << "nothing by people one blocked";
    heard->stop.cancel();
    notHeard->stop.cancel();
    EXPECT_TRUE(spinUntil([&] { return heard->ended && notHeard->ended; }));
}

// The server's own connection to the database for chat changes ends (as when PostgreSQL restarts):
// the live chat says it is connected again, so that the store reads what it may have missed, and
// goes on bringing changes.
TEST_F(HostedPostingTest, TheLiveChatReadsAgainWhenTheServerMayHaveMissedChanges) {
    auto poster = person(QStringLiteral("relisten_poster"));
    auto listener = person(QStringLiteral("relisten_ear"));
    auto heard = listen(*listener);
    ASSERT_TRUE(spinUntil([&] { return heard->count(ChatEvent::Kind::connected) == 1; }));
    community_server::Connection database;
    ASSERT_FALSE(database.open("host='" + server_->dataFolder().toUtf8() + "' user=postgres dbname=postgres"));
    ASSERT_TRUE(database.run("select pg_terminate_backend(pid) from pg_stat_activity "
                             "where application_name = 'community-realtime'").ok());
    ASSERT_TRUE(spinUntil([&] { return heard->count(ChatEvent::Kind::connected) == 2; }));
    ASSERT_TRUE(finish(poster->postMessage(QStringLiteral("heard after the restart"), QUuid::createUuid())).ok());
    ASSERT_TRUE(spinUntil([&] { return heard->count(ChatEvent::Kind::message) == 1; }));
    EXPECT_EQ(heard->events.back().message.body, "heard after the restart");
    heard->stop.cancel();
    EXPECT_TRUE(spinUntil([&] { return heard->ended; }));
}

// 50 people send 5 messages each at once while 3 people listen: every listener hears every message
// exactly once, and all 250 are kept.
TEST_F(HostedPostingTest, UnderLoadEveryListenerHearsEveryMessageOnce) {
    std::vector<std::shared_ptr<HostedCommunity>> listeners, talkers;
    for (int i = 0; i < 3; ++i) listeners.push_back(person(QStringLiteral("load_ear_%1").arg(i)));
    for (int i = 0; i < 50; ++i) talkers.push_back(person(QStringLiteral("load_talker_%1").arg(i)));
    std::vector<std::shared_ptr<Gathered>> heard;
    for (auto& listener : listeners) heard.push_back(listen(*listener));
    ASSERT_TRUE(spinUntil([&] {
        return std::all_of(heard.begin(), heard.end(), [](const auto& g) { return g->count(ChatEvent::Kind::connected) == 1; });
    }));
    std::set<QString> sent;
    int done = 0, failed = 0;
    std::vector<QCoro::Task<>> posting;
    for (int round = 0; round < 5; ++round)
        for (int i = 0; i < 50; ++i) {
            const QString body = QStringLiteral("load %1 %2").arg(i).arg(round);
            sent.insert(body);
            posting.push_back([](std::shared_ptr<HostedCommunity> talker, QString text, int& done, int& failed) -> QCoro::Task<> {
                const CommunityResult<CommunityDone> result = co_await talker->postMessage(text, QUuid::createUuid());
                ++(result.ok() ? done : failed);
            }(talkers[std::size_t(i)], body, done, failed));
        }
    ASSERT_TRUE(spinUntil([&] { return done + failed == 250; }, 60000));
    EXPECT_EQ(failed, 0);
    ASSERT_TRUE(spinUntil([&] {
        return std::all_of(heard.begin(), heard.end(), [](const auto& g) { return g->count(ChatEvent::Kind::message) >= 250; });
    }, 60000));
    spinUntil([] { return false; }, 300); // anything repeated would come now
    for (const auto& gathered : heard) {
        std::multiset<QString> bodies;
        for (const ChatEvent& event : gathered->events)
            if (event.kind == ChatEvent::Kind::message && event.message.body.startsWith(QLatin1String("load "))) bodies.insert(event.message.body);
        EXPECT_EQ(bodies.size(), 250u) << "none lost or repeated";
        EXPECT_EQ(std::set<QString>(bodies.begin(), bodies.end()), sent);
        gathered->stop.cancel();
    }
    spinUntil([&] { return std::all_of(heard.begin(), heard.end(), [](const auto& g) { return g->ended; }); });
}

TEST_F(HostedPostingTest, OfManyMessagesTheChatLoadsTheNewestHundredOldestFirst) {
    std::vector<std::shared_ptr<HostedCommunity>> talkers;
    for (int i = 0; i < 15; ++i) talkers.push_back(person(QStringLiteral("many_%1").arg(i)));
    for (int n = 0; n < 150; ++n)
        ASSERT_TRUE(finish(talkers[std::size_t(n / 10)]->postMessage(QStringLiteral("many %1").arg(n, 3, 10, QLatin1Char('0')),
                                                                    QUuid::createUuid())).ok()) << n;
    const auto chat = finish(talkers[0]->loadChat());
    ASSERT_TRUE(chat.ok());
    ASSERT_EQ(chat.value().size(), 100u);
    EXPECT_EQ(chat.value().front().body, "many 050");
    EXPECT_EQ(chat.value().back().body, "many 149");
}

bool holds(const std::vector<ChatMessage>& messages, const QUuid& id) {
    return std::any_of(messages.begin(), messages.end(), [&](const ChatMessage& m) { return m.id == id; });
}

// A reader who is not signed in watches the chat: the channel is joined without a token, every change
// arrives with its author, and the store's chat is live rather than paused.
TEST_F(HostedPostingTest, AReaderWhoIsNotSignedInWatchesTheChatLive) {
    auto poster = person(QStringLiteral("open_poster"));
    secrets_ = std::make_shared<InMemorySecretStore>();
    auto reader = launch();
    ASSERT_EQ(finish(reader->loadAccount()).value(), std::nullopt) << "nobody is signed in";
    auto heard = listen(*reader);
    MemorySettings settings;
    CommunityStore store(reader, settings);
    store.startChat();
    ASSERT_TRUE(spinUntil([&] { return heard->count(ChatEvent::Kind::connected) == 1 && store.chatLive(); }))
        << "the stream ended: " << heard->ended << ", paused: " << store.chatInterrupted();
    const QUuid id = QUuid::createUuid();
    ASSERT_TRUE(finish(poster->postMessage(QStringLiteral("for everyone"), id)).ok());
    ASSERT_TRUE(spinUntil([&] { return heard->count(ChatEvent::Kind::message) == 1 && holds(store.messages(), id); }));
    EXPECT_EQ(heard->events.back().message.body, "for everyone");
    ASSERT_TRUE(heard->events.back().message.author);
    EXPECT_EQ(heard->events.back().message.author->handle, "open_poster");
    ASSERT_TRUE(finish(poster->deletePost(PostRef::message(id))).ok());
    ASSERT_TRUE(spinUntil([&] { return heard->count(ChatEvent::Kind::removed) == 1 && !holds(store.messages(), id); }));
    EXPECT_TRUE(store.chatLive());
    EXPECT_FALSE(store.chatInterrupted());
    EXPECT_FALSE(store.error());
    store.stopChat();
    heard->stop.cancel();
    EXPECT_TRUE(spinUntil([&] { return heard->ended && !store.hasChatTask(); }));
}

// Each change is read again as the listener: a new message they may not see brings no event at all
// (changes come in order, so a later message they see shows nothing came before it), and one hidden
// from them after they saw it brings its removal.
TEST_F(HostedPostingTest, AChangedMessageIsReadAgainAsTheListenerMaySeeIt) {
    auto author = person(QStringLiteral("reread_author"));
    auto listener = person(QStringLiteral("reread_listener"));
    auto blocker = person(QStringLiteral("reread_blocker"));
    std::vector<std::shared_ptr<HostedCommunity>> reporters{person(QStringLiteral("reread_rep_a")), person(QStringLiteral("reread_rep_b")),
                                                            person(QStringLiteral("reread_rep_c"))};
    ASSERT_TRUE(finish(blocker->block(ids_["reread_author"])).ok());
    auto heard = listen(*listener);
    auto blocked = listen(*blocker);
    ASSERT_TRUE(spinUntil([&] { return heard->count(ChatEvent::Kind::connected) == 1 && blocked->count(ChatEvent::Kind::connected) == 1; }));
    const QUuid id = QUuid::createUuid();
    ASSERT_TRUE(finish(author->postMessage(QStringLiteral("read me again"), id)).ok());
    const QUuid marker = QUuid::createUuid();
    ASSERT_TRUE(finish(listener->postMessage(QStringLiteral("after it"), marker)).ok());
    ASSERT_TRUE(spinUntil([&] { return blocked->count(ChatEvent::Kind::message) == 1 && heard->count(ChatEvent::Kind::message) == 2; }));
    ASSERT_EQ(blocked->events.size(), 2u) << "connected, then the marker: nothing for the message they may not see";
    EXPECT_EQ(blocked->events[1].message.id, marker);
    // Three reports put it under review: the listener no longer sees it.
    for (auto& reporter : reporters) ASSERT_TRUE(finish(reporter->report(PostRef::message(id), ReportReason::spam, QString())).ok());
    ASSERT_TRUE(spinUntil([&] { return heard->count(ChatEvent::Kind::removed) >= 1; }));
    EXPECT_EQ(heard->events.back().removedId, id);
    heard->stop.cancel();
    blocked->stop.cancel();
    EXPECT_TRUE(spinUntil([&] { return heard->ended && blocked->ended; }));
}

// A banned person who deletes their account and signs in again with the same address gets a new
// account that cannot choose a name: a ban holds the sign-in identity. Lifted, it can.
TEST_F(HostedPostingTest, ABannedPersonsNewAccountCannotChooseAName) {
    auto evader = person(QStringLiteral("ban_evader"));
    secrets_ = std::make_shared<InMemorySecretStore>();
    auto moderator = launch();
    const CommunityAccount developer = signIn(*moderator, QStringLiteral("moderator_one@example.com"));
    if (!developer.profile) {
        ASSERT_TRUE(finish(moderator->setHandle(QStringLiteral("moderator_one"))).ok());
    }
    ASSERT_TRUE(finish(moderator->ban(ids_["ban_evader"], QStringLiteral("spam"))).ok());
    ASSERT_TRUE(finish(evader->deleteAccount(std::nullopt)).ok());
    secrets_ = std::make_shared<InMemorySecretStore>();
    auto again = launch();
    const CommunityAccount fresh = signIn(*again, QStringLiteral("ban_evader@example.com"));
    EXPECT_NE(fresh.userId, ids_["ban_evader"]) << "a new account";
    EXPECT_FALSE(fresh.profile);
    const auto named = finish(again->setHandle(QStringLiteral("ban_evader_two")));
    ASSERT_FALSE(named.ok());
    EXPECT_EQ(named.error().message, CommunityError::notAllowed().message);
    EXPECT_FALSE(finish(again->loadAccount()).value()->profile) << "no name was made";
    ASSERT_TRUE(finish(moderator->unban(ids_["ban_evader"])).ok());
    const auto lifted = finish(again->setHandle(QStringLiteral("ban_evader_two")));
    EXPECT_TRUE(lifted.ok()) << lifted.error().message.toStdString();
}

// Every list is read with its bound: the newest 100 questions and chat messages, a question's first
// 200 answers (a stand-in server that answers each read with no rows and keeps the requests).
TEST(HostedReadsTest, EachListIsReadWithItsBound) {
    vltest::StandInChatServer server;
    server.script({vltest::StandInChatServer::plainReply(200, "[]"), vltest::StandInChatServer::plainReply(200, "[]"),
                   vltest::StandInChatServer::plainReply(200, "[]")});
    CommunityClient::Options options;
    options.url = QUrl(QStringLiteral("http://127.0.0.1:%1").arg(server.port()));
    options.key = "key";
    HostedCommunity community(std::make_shared<CommunityClient>(std::move(options)));
    ASSERT_TRUE(finish(community.loadQuestions(false)).ok());
    ASSERT_TRUE(finish(community.loadAnswers(QUuid::createUuid())).ok());
    ASSERT_TRUE(finish(community.loadChat()).ok());
    ASSERT_EQ(server.requests().size(), 3u);
    const char* const bounds[] = {"/rest/v1/question_feed?order=created_at.desc&limit=100 ", "&order=created_at.asc&limit=200 ",
                                  "/rest/v1/chat_feed?order=created_at.desc&limit=100 "};
    for (std::size_t i = 0; i < 3; ++i) {
        const std::string line = server.requests()[i].head.substr(0, server.requests()[i].head.find('\r'));
        EXPECT_NE(line.find(bounds[i]), std::string::npos) << line;
    }
}

// Without a community address nothing is asked of anyone: the store loads nothing and reports
// nothing, the live chat does not start (nor pause), and signing in says that no server is set.
TEST(HostedNoServerTest, WithoutAnAddressTheStoreWaitsQuietlyAndSaysWhy) {
    auto community = std::make_shared<HostedCommunity>(std::make_shared<CommunityClient>(CommunityClient::Options{}));
    EXPECT_FALSE(community->hasServer());
    MemorySettings settings;
    CommunityStore store(community, settings);
    EXPECT_FALSE(store.hasServer());
    finish(store.refresh());
    EXPECT_FALSE(store.error()) << store.error().value_or(QString()).toStdString();
    store.startChat();
    EXPECT_FALSE(store.hasChatTask());
    QCoreApplication::processEvents();
    EXPECT_FALSE(store.chatInterrupted());
    EXPECT_FALSE(finish(store.signInOnWeb(WebSignInProvider::google)));
    EXPECT_EQ(store.error(), communityNoServerMessage());
    const auto asked = finish(community->loadQuestions(false));
    ASSERT_FALSE(asked.ok());
    EXPECT_EQ(asked.error().message, communityNoServerMessage());
}

// The server's refusals of account deletion, in words: a sign-in too old (403) and a failure (500).
TEST(HostedDeletionTest, RefusedDeletionsAreWorded) {
    struct Case { int status; QString expected; };
    const Case cases[] = {
        {403, QStringLiteral("For your safety, sign in again before deleting your account.")},
        {500, QStringLiteral("The account couldn't be fully deleted (error 500). Try again; it picks up where it stopped.")},
    };
    for (const Case& c : cases) {
        test::CommunityServerProcess server;
        ASSERT_FALSE(server.start(QStringLiteral(VL_COMMUNITY_SERVER), {QStringLiteral("--dev-sign-in"), QStringLiteral("--delete-status"),
                                                                    QString::number(c.status)}));
        CommunityClient* current = nullptr;
        QNetworkAccessManager network;
        CommunityClient::Options options;
        options.url = server.url();
        options.key = server.key();
        options.openBrowser = [&](QUrl page) {
            QUrlQuery query(page);
            query.addQueryItem(QStringLiteral("login_hint"), QStringLiteral("deleting@example.com"));
            page.setQuery(query);
            QNetworkRequest request(page);
            request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
            QNetworkReply* reply = network.get(request);
            QObject::connect(reply, &QNetworkReply::finished, reply, [reply, &current] {
                reply->deleteLater();
                current->handleRedirect(QUrl(QString::fromUtf8(reply->rawHeader("Location"))));
            });
            return true;
        };
        HostedCommunity community(std::make_shared<CommunityClient>(std::move(options)));
        current = &community.client();
        ASSERT_TRUE(finish(community.signInOnWeb(WebSignInProvider::google, QStringLiteral("deleting@example.com"))).ok());
        const auto deleted = finish(community.deleteAccount(std::nullopt));
        ASSERT_FALSE(deleted.ok()) << c.status;
        EXPECT_EQ(deleted.error().message, c.expected);
        EXPECT_TRUE(finish(community.loadAccount()).value().has_value()) << "still signed in after a refusal";
    }
}

} // namespace
} // namespace vl
