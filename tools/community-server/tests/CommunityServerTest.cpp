// The stand-in server by raw HTTP, one server for the whole program: what anonymous and signed-in
// callers may read and write, the sign-in's code exchange and single-use refresh tokens, the database's
// refusals in their JSON form, and untrusted bodies and queries refused while the server keeps serving;
// and its command line.
#include "testsupport/CommunityServerProcess.h"
#include "tools/community-server/CommunityServer.h"
#include "tools/community-server/Postgres.h"
#include "tools/community-server/tests/StandInProvider.h"

#include <QCryptographicHash>
#include <QEventLoop>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QProcess>
#include <QRegularExpression>
#include <QTcpSocket>
#include <QTimer>
#include <QWebSocket>
#include <QUrlQuery>
#include <QUuid>

#include <gtest/gtest.h>

#include <csignal>
#include <functional>
#include <memory>

namespace {

using community_server::test::StandInProvider;

// Status, body and Location header of one HTTP reply. The accessors parse the body again on every
// call. A body that is not JSON, or JSON of the other shape, yields an empty object or array, so
// code() and message() read as empty strings for anything that is not a JSON error.
struct Answer {
    int status = 0;
    QByteArray body;
    QByteArray location;
    QJsonObject object() const { return QJsonDocument::fromJson(body).object(); }
    QJsonArray array() const { return QJsonDocument::fromJson(body).array(); }
    QString code() const { return object().value(QStringLiteral("code")).toString(); }
    QString message() const { return object().value(QStringLiteral("message")).toString(); }
};

// What a sign-in leaves a test: the access token sent as bearer, the refresh token for the refresh
// grant, the account id as the token answer reported it, and the address used to sign in.
// TokensEndWithTheirSession uses that address to sign the same person in again.
struct Session {
    QByteArray access;
    QByteArray refresh;
    QString userId;
    QString email;
};

// One server process shared by every test of the suite. Rows persist from test to test, so each
// test picks its own addresses and handles. Tests that need other options or a clean database
// start their own process and reach it through sendTo and signInTo.
class CommunityServerTest : public testing::Test {
protected:
    // Runs once before the suite's first test. It is hidden by ProviderSignInTest, whose tests
    // never touch server_.
    static void SetUpTestSuite() {
        server_ = new vl::test::CommunityServerProcess;
        const auto problem = server_->start(QStringLiteral(VL_COMMUNITY_SERVER),
                                            {QStringLiteral("--dev-sign-in"), QStringLiteral("--developer"),
                                             QStringLiteral("Dev@Example.com")});
        // When the start fails, the process's own problem text is printed with the failure.
        ASSERT_FALSE(problem) << problem->toStdString();
    }
    // Deletes the shared process object after the last test and clears the pointer, so no later
    // code can reach a freed object.
    static void TearDownTestSuite() {
        delete server_;
        server_ = nullptr;
    }

    // One request; `key` false leaves the publishable key out.
    static Answer send(const QByteArray& method, const QString& path, const QByteArray& body = {},
                       const QByteArray& bearer = {}, std::vector<std::pair<QByteArray, QByteArray>> headers = {},
                       bool key = true) {
        return sendTo(*server_, method, path, body, bearer, std::move(headers), key);
    }
    // The same to another server.
    static Answer sendTo(const vl::test::CommunityServerProcess& server, const QByteArray& method, const QString& path,
                         const QByteArray& body = {}, const QByteArray& bearer = {},
                         std::vector<std::pair<QByteArray, QByteArray>> headers = {}, bool key = true) {
        // One network manager for every request of the program, made on first use. Each call waits
        // for its own reply in a nested event loop, so requests go one at a time and answers come
        // back in order.
        static QNetworkAccessManager network;
        QNetworkRequest request(server.url().resolved(QUrl(path)));
        // Redirects are not followed. A 302 comes back as it is, with Location kept in Answer,
        // because the sign-in helpers read the code from it.
        request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
        // The publishable key goes in the apikey header only when key is true. Refusal tests pass
        // false to show what the server does without it.
        if (key) request.setRawHeader("apikey", server.key());
        if (!bearer.isEmpty()) request.setRawHeader("Authorization", "Bearer " + bearer);
        // A JSON content type only when there is a body. The caller's headers are set after it and
        // after the bearer, so one of the same name replaces the earlier value.
        if (!body.isEmpty()) request.setHeader(QNetworkRequest::ContentTypeHeader, "application/json");
        for (const auto& [name, value] : headers) request.setRawHeader(name, value);
        // sendCustomRequest lets one helper send GET, POST, PATCH and DELETE alike, with the verb
        // passed through as given.
        QNetworkReply* reply = network.sendCustomRequest(request, method, body);
        QEventLoop loop;
        QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
        loop.exec();
        // A reply with no HTTP answer at all, such as a refused connection, has no status
        // attribute, so its status reads as 0 and fails every status check.
        Answer answer{reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), reply->readAll(),
                      reply->rawHeader("Location")};
        reply->deleteLater();
        return answer;
    }

    // The S256 code challenge of a verifier: SHA-256 gives 32 bytes, and base64url without '='
    // padding turns them into 43 characters. This is the value the server compares against the
    // verifier at the token exchange.
    static QByteArray challengeOf(const QByteArray& verifier) {
        return QCryptographicHash::hash(verifier, QCryptographicHash::Sha256)
            .toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals);
    }
    // The authorize request an application makes: its own redirect address, the challenge of the
    // verifier, and a login_hint only when email is not empty. Without the hint the development
    // server answers with a page rather than a redirect, as KeysTokensAndRedirectsAreChecked
    // checks.
    static QString authorizePath(const QString& email, const QByteArray& verifier, const QString& provider = "google") {
        QUrlQuery query;
        query.addQueryItem(QStringLiteral("provider"), provider);
        query.addQueryItem(QStringLiteral("redirect_to"), QStringLiteral("vellora://auth"));
        query.addQueryItem(QStringLiteral("code_challenge"), QString::fromLatin1(challengeOf(verifier)));
        query.addQueryItem(QStringLiteral("code_challenge_method"), QStringLiteral("s256"));
        if (!email.isEmpty()) query.addQueryItem(QStringLiteral("login_hint"), email);
        // Fully encoded, so a NUL, a line feed or an '@' in a value travels percent-encoded in the
        // query. Tests that edit the path afterwards search for these encoded forms.
        return QStringLiteral("/auth/v1/authorize?") + query.toString(QUrl::FullyEncoded);
    }
    // The code query item of a redirect's Location. A redirect without one gives an empty code,
    // which the token exchange then refuses.
    static QByteArray codeFrom(const Answer& redirect) {
        return QUrlQuery(QUrl(QString::fromUtf8(redirect.location))).queryItemValue(QStringLiteral("code")).toUtf8();
    }
    static Session signIn(const QString& email, const QString& provider = "google") { return signInTo(*server_, email, provider); }
    // A session takes two requests: authorize without the publishable key, whose 302 carries the
    // code, then the pkce token grant with that code and the verifier. Failures are recorded with
    // EXPECT, and the caller goes on with empty fields rather than stopping here.
    static Session signInTo(const vl::test::CommunityServerProcess& server, const QString& email,
                            const QString& provider = "google") {
        // A fresh verifier per sign-in, 9 + 36 + 11 = 56 characters long. That is within the 43 to
        // 128 that PKCE allows, and because it is unique, no two sign-ins share a challenge.
        const QByteArray verifier = "verifier-" + QUuid::createUuid().toByteArray(QUuid::WithoutBraces) + "-0123456789";
        const Answer redirect = sendTo(server, "GET", authorizePath(email, verifier, provider), {}, {}, {}, false);
        EXPECT_EQ(redirect.status, 302) << redirect.body.toStdString();
        const Answer token = sendTo(server, "POST", QStringLiteral("/auth/v1/token?grant_type=pkce"),
                                    QJsonDocument(QJsonObject{{"auth_code", QString::fromUtf8(codeFrom(redirect))},
                                                              {"code_verifier", QString::fromUtf8(verifier)}})
                                        .toJson());
        EXPECT_EQ(token.status, 200) << token.body.toStdString();
        const QJsonObject session = token.object();
        // Tokens and the id come from access_token, refresh_token and user.id of the token answer.
        // A missing field gives an empty value.
        return {session.value("access_token").toString().toUtf8(), session.value("refresh_token").toString().toUtf8(),
                session.value("user").toObject().value("id").toString(), email};
    }
    // Inserts one profile row as the session's user and asks for the row back with Prefer
    // return=representation. The select limits the returned columns to the four that tests check.
    static Answer insertProfile(const Session& session, const QJsonObject& row) {
        return send("POST", QStringLiteral("/rest/v1/profiles?select=id,handle,is_developer,rules_version"),
                    QJsonDocument(row).toJson(), session.access, {{"Prefer", "return=representation"}});
    }
    // A signed-in person with a name who accepted the rules: one who may write.
    static Session writer(const vl::test::CommunityServerProcess& server, const char* stem) {
        const QString handle = uniqueHandle(stem);
        const Session session = signInTo(server, handle + QStringLiteral("@example.com"));
        EXPECT_EQ(sendTo(server, "POST", QStringLiteral("/rest/v1/profiles"),
                         QJsonDocument(QJsonObject{{"id", session.userId}, {"handle", handle}}).toJson(), session.access)
                      .status,
                  201);
        // The rules can be accepted only once a profile exists (RulesAreAcceptedOnlyWithAName), so
        // this call must come after the insert.
        EXPECT_EQ(sendTo(server, "POST", "/rest/v1/rpc/accept_community_rules", R"({"p_version":1})", session.access).status, 204);
        return session;
    }
    // Runs the event loop until `done` holds (checked as events come), or a long time has passed.
    static bool spin(const std::function<bool()>& done) {
        // A 5 ms timer polls done while the loop delivers network and socket events. The 30-second
        // single shot ends the wait if done never holds.
        QEventLoop loop;
        QTimer tick;
        QObject::connect(&tick, &QTimer::timeout, &loop, [&] { if (done()) loop.quit(); });
        tick.start(5);
        QTimer::singleShot(30000, &loop, &QEventLoop::quit);
        // If done already holds, the loop is never entered. Done is checked once more afterwards,
        // so a timeout returns false.
        if (!done()) loop.exec();
        return done();
    }
    // The server's database as its owner.
    static std::unique_ptr<community_server::Connection> database(const vl::test::CommunityServerProcess& server) {
        // Connects through the Unix socket in the server's data folder, since a host that is a
        // directory is a socket directory to libpq. It connects as the postgres user, to make and
        // check rows directly rather than through the HTTP service.
        auto connection = std::make_unique<community_server::Connection>();
        const auto problem = connection->open("host='" + server.dataFolder().toUtf8() + "' user=postgres dbname=postgres");
        EXPECT_FALSE(problem) << problem->toStdString();
        return connection;
    }
    // Handles stay unique within this test program because the serial is shared by every test.
    // With the serial at 2, stem "leaving" gives leaving_3, so tests on the shared server never
    // meet on the handle's unique key.
    static QString uniqueHandle(const char* stem) {
        static int serial = 0;
        return QStringLiteral("%1_%2").arg(QLatin1String(stem)).arg(++serial);
    }

    // Null until SetUpTestSuite runs and again after TearDownTestSuite. ProviderSignInTest never
    // sets it.
    static vl::test::CommunityServerProcess* server_;
};

vl::test::CommunityServerProcess* CommunityServerTest::server_ = nullptr;

// A signed-in person makes a profile, and then every request goes out without a bearer. Reading
// profiles works; each write, and reading launches, is refused with 401, PostgreSQL's privilege
// code 42501, and both the hint and details keys of the JSON error.
TEST_F(CommunityServerTest, AnonymousCallersReadButNeverWrite) {
    const Session someone = signIn(QStringLiteral("reader@example.com"));
    ASSERT_EQ(insertProfile(someone, {{"id", someone.userId}, {"handle", "reader_one"}}).status, 201);
    const Answer read = send("GET", QStringLiteral("/rest/v1/profiles?select=id,handle&handle=eq.reader_one"));
    EXPECT_EQ(read.status, 200);
    ASSERT_EQ(read.array().size(), 1);
    EXPECT_EQ(read.array()[0].toObject().value("handle").toString(), "reader_one");

    struct Write { const char* what; QByteArray method; QString path; QByteArray body; };
    const Write writes[] = {
        {"insert a profile", "POST", "/rest/v1/profiles", R"({"id":"6F1C3B1E-1111-4C8B-9A43-3D2C1B0A9F8E","handle":"anon_name"})"},
        {"accept the rules", "POST", "/rest/v1/rpc/accept_community_rules", R"({"p_version":1})"},
        {"delete a profile", "DELETE", "/rest/v1/profiles?handle=eq.reader_one", {}},
        {"read launches", "GET", "/rest/v1/launches", {}},
    };
    // Each write carries the publishable key but no token, so the server sees an anonymous caller.
    for (const Write& write : writes) {
        const Answer refused = send(write.method, write.path, write.body);
        EXPECT_EQ(refused.status, 401) << write.what << ": " << refused.body.toStdString();
        EXPECT_EQ(refused.code(), "42501") << write.what;
        EXPECT_TRUE(refused.object().contains("hint") && refused.object().contains("details")) << write.what;
    }
    // After the refused delete the profile still reads back: the refusal changed nothing in the
    // table.
    EXPECT_EQ(send("GET", QStringLiteral("/rest/v1/profiles?handle=eq.reader_one")).array().size(), 1);
}

// A signed-in person may insert a profile only with their own id, and only with id and handle.
// Setting is_developer or rules_version is refused with 403 and 42501, even on one's own row.
TEST_F(CommunityServerTest, APersonInsertsOnlyTheirOwnProfileWithIdAndHandle) {
    const Session me = signIn(QStringLiteral("me@example.com"));
    const Session other = signIn(QStringLiteral("other@example.com"));
    struct Refusal { const char* what; QJsonObject row; };
    const Refusal refusals[] = {
        {"another's id", {{"id", other.userId}, {"handle", "stolen_name"}}},
        {"the developer flag", {{"id", me.userId}, {"handle", "self_made_dev"}, {"is_developer", true}}},
        {"a rules version", {{"id", me.userId}, {"handle", "early_rules"}, {"rules_version", 5}}},
    };
    for (const Refusal& refusal : refusals) {
        const Answer refused = insertProfile(me, refusal.row);
        EXPECT_EQ(refused.status, 403) << refusal.what << ": " << refused.body.toStdString();
        EXPECT_EQ(refused.code(), "42501") << refusal.what;
    }
    // The refused insert under another person's id left no row: reading by that id gives an empty
    // list.
    EXPECT_TRUE(send("GET", QStringLiteral("/rest/v1/profiles?id=eq.") + other.userId).array().isEmpty());

    const Answer made = insertProfile(me, {{"id", me.userId}, {"handle", "me_myself"}});
    ASSERT_EQ(made.status, 201) << made.body.toStdString();
    const QJsonObject row = made.array()[0].toObject();
    EXPECT_EQ(row.value("handle").toString(), "me_myself");
    // The database fills the other columns: no developer flag, and rules version 0 until the rules
    // are accepted.
    EXPECT_FALSE(row.value("is_developer").toBool());
    EXPECT_EQ(row.value("rules_version").toInt(), 0);
    // One profile per account. A second row with the same id breaks a unique key and answers
    // 23505.
    EXPECT_EQ(insertProfile(me, {{"id", me.userId}, {"handle", "second_name"}}).code(), "23505");

    const Session developer = signIn(QStringLiteral("dev@example.com"));
    const Answer developerRow = insertProfile(developer, {{"id", developer.userId}, {"handle", "the_dev"}});
    ASSERT_EQ(developerRow.status, 201);
    EXPECT_TRUE(developerRow.array()[0].toObject().value("is_developer").toBool());
}

// Handle rules are kept by the database and answered in its own codes. A taken handle is a unique
// violation, 23505 answered 409. Too short, upper case, too long or reserved is a check violation,
// 23514 answered 400. The message must name the constraint, and reserved names also carry the hint
// community_reserved.
TEST_F(CommunityServerTest, NamesAreCheckedByTheDatabase) {
    const Session first = signIn(QStringLiteral("first@example.com"));
    ASSERT_EQ(insertProfile(first, {{"id", first.userId}, {"handle", "taken_name"}}).status, 201);
    const Session second = signIn(QStringLiteral("second@example.com"));
    struct Case { QString handle; int status; const char* code; const char* inMessage; const char* hint; };
    const Case cases[] = {
        {"taken_name", 409, "23505", "profiles_handle_key", ""},
        {"ab", 400, "23514", "profiles_handle_check", ""},
        {"Upper_Case", 400, "23514", "profiles_handle_check", ""},
        {"way_too_long_for_a_name_here", 400, "23514", "profiles_handle_check", ""},
        {"admin", 400, "23514", "reserved", "community_reserved"},
        {"vellora", 400, "23514", "reserved", "community_reserved"},
    };
    for (const Case& c : cases) {
        const Answer refused = insertProfile(second, {{"id", second.userId}, {"handle", c.handle}});
        EXPECT_EQ(refused.status, c.status) << c.handle.toStdString() << ": " << refused.body.toStdString();
        EXPECT_EQ(refused.code(), c.code) << c.handle.toStdString();
        EXPECT_TRUE(refused.message().contains(QLatin1String(c.inMessage))) << refused.message().toStdString();
        // An empty hint in a case means that case does not check the hint.
        if (*c.hint) {
            EXPECT_EQ(refused.object().value("hint").toString(), c.hint);
        }
    }
    // After all the refusals, the same account can still take a valid free handle, so none of the
    // refused inserts left a row behind.
    EXPECT_EQ(insertProfile(second, {{"id", second.userId}, {"handle", "free_name"}}).status, 201);
}

// Accepting the rules without a profile fails with P0002, PostgreSQL's no-data code. Once the
// profile exists, the same call answers 204 and the profile's rules_version reads 1.
TEST_F(CommunityServerTest, RulesAreAcceptedOnlyWithAName) {
    const Session nameless = signIn(QStringLiteral("nameless@example.com"));
    const Answer noName = send("POST", QStringLiteral("/rest/v1/rpc/accept_community_rules"), R"({"p_version":1})",
                               nameless.access);
    EXPECT_EQ(noName.code(), "P0002") << noName.body.toStdString();
    ASSERT_EQ(insertProfile(nameless, {{"id", nameless.userId}, {"handle", "named_now"}}).status, 201);
    EXPECT_EQ(send("POST", QStringLiteral("/rest/v1/rpc/accept_community_rules"), R"({"p_version":1})", nameless.access).status,
              204);
    const Answer row = send("GET", QStringLiteral("/rest/v1/profiles?select=rules_version&handle=eq.named_now"));
    EXPECT_EQ(row.array()[0].toObject().value("rules_version").toInt(), 1);
}

// record_launch needs no sign-in. The first call for an install answers 204 and a second within
// the minute answers 429 with PT429. Another install id is counted on its own, and an install id
// that is not a UUID fails its cast with 22P02, answered 400.
TEST_F(CommunityServerTest, ALaunchIsRecordedOnceAMinutePerInstall) {
    // Upper-case UUID text, while the second install below is lower case: the server takes both
    // spellings as uuid.
    const QString install = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
    const QByteArray body = QJsonDocument(QJsonObject{{"p_install", install}, {"p_platform", "linux-direct"}, {"p_build", 7}}).toJson();
    EXPECT_EQ(send("POST", QStringLiteral("/rest/v1/rpc/record_launch"), body).status, 204);
    const Answer again = send("POST", QStringLiteral("/rest/v1/rpc/record_launch"), body);
    EXPECT_EQ(again.status, 429);
    EXPECT_EQ(again.code(), "PT429");
    const QByteArray otherInstall = QJsonDocument(QJsonObject{
        {"p_install", QUuid::createUuid().toString(QUuid::WithoutBraces)}, {"p_platform", "linux-direct"}, {"p_build", 7}}).toJson();
    EXPECT_EQ(send("POST", QStringLiteral("/rest/v1/rpc/record_launch"), otherInstall).status, 204);
    const Answer badBuild = send("POST", QStringLiteral("/rest/v1/rpc/record_launch"),
                                 R"({"p_install":"not-a-uuid","p_platform":"linux-direct","p_build":1})");
    EXPECT_EQ(badBuild.status, 400);
    EXPECT_EQ(badBuild.code(), "22P02");
}

// The authorization code dies with its first use, even a failed one: the wrong verifier gets 400,
// and then the right verifier gets 400 too. Refresh tokens rotate, and signing out ends the whole
// session.
TEST_F(CommunityServerTest, TheCodeExchangeAndRefreshTokensAreSingleUse) {
    const QByteArray verifier = "a-verifier-that-is-long-enough-0123456789-abcdef";
    const Answer redirect = send("GET", authorizePath(QStringLiteral("Flow@Example.com"), verifier), {}, {}, {}, false);
    ASSERT_EQ(redirect.status, 302);
    EXPECT_TRUE(redirect.location.startsWith("vellora://auth?code="));
    const QByteArray code = codeFrom(redirect);
    // Both attempts reuse the code of the one redirect above; only the verifier differs.
    const auto exchange = [&](const QByteArray& withVerifier) {
        return send("POST", QStringLiteral("/auth/v1/token?grant_type=pkce"),
                    QJsonDocument(QJsonObject{{"auth_code", QString::fromUtf8(code)},
                                              {"code_verifier", QString::fromUtf8(withVerifier)}}).toJson());
    };
    const Answer wrong = exchange("another-verifier-that-is-long-enough-0123456789");
    EXPECT_EQ(wrong.status, 400);
    EXPECT_EQ(exchange(verifier).status, 400) << "a code is used up by any attempt";

    // A new sign-in for the rest of the test, since the code above is spent.
    const Session session = signIn(QStringLiteral("flow@example.com"));
    const Answer user = send("GET", QStringLiteral("/auth/v1/user"), {}, session.access);
    ASSERT_EQ(user.status, 200);
    EXPECT_EQ(user.object().value("email").toString(), "flow@example.com");
    // The account lists the provider that the authorize request named; development sign-in records
    // that name as given.
    EXPECT_EQ(user.object().value("app_metadata").toObject().value("providers").toArray(), QJsonArray{"google"});
    // Signing in with the same address through another provider joins the same account. The first
    // session's token, used again, now lists both providers.
    signIn(QStringLiteral("flow@example.com"), QStringLiteral("apple"));
    const QJsonArray providers =
        send("GET", QStringLiteral("/auth/v1/user"), {}, session.access).object().value("app_metadata").toObject().value("providers").toArray();
    EXPECT_TRUE(providers.contains(QJsonValue("apple")) && providers.contains(QJsonValue("google")));

    const auto refresh = [&](const QByteArray& token) {
        return send("POST", QStringLiteral("/auth/v1/token?grant_type=refresh_token"),
                    QJsonDocument(QJsonObject{{"refresh_token", QString::fromUtf8(token)}}).toJson());
    };
    // Each refresh answers with a new pair. Using the old refresh token a second time is refused.
    const Answer refreshed = refresh(session.refresh);
    ASSERT_EQ(refreshed.status, 200);
    EXPECT_EQ(refresh(session.refresh).status, 400) << "a refresh token works once";
    const QByteArray newAccess = refreshed.object().value("access_token").toString().toUtf8();
    const QByteArray newRefresh = refreshed.object().value("refresh_token").toString().toUtf8();
    // Signing out with scope local ends this session. The user route then answers the
    // still-unexpired access token with 403.
    EXPECT_EQ(send("POST", QStringLiteral("/auth/v1/logout?scope=local"), {}, newAccess).status, 204);
    EXPECT_EQ(refresh(newRefresh).status, 400) << "signing out ends the session's refresh tokens";
    EXPECT_EQ(send("GET", QStringLiteral("/auth/v1/user"), {}, newAccess).status, 403);
}

// Each request runs while the array below is built, and all the statuses are compared afterwards
// in one loop.
TEST_F(CommunityServerTest, KeysTokensAndRedirectsAreChecked) {
    struct Case { const char* what; Answer answer; int status; };
    const Session session = signIn(QStringLiteral("tokens@example.com"));
    QByteArray forged = session.access;
    // One character near the end of the token is swapped: 'A' becomes 'B' and anything else
    // becomes 'A'. So the token always changes and keeps its length.
    forged[forged.size() - 3] = forged[forged.size() - 3] == 'A' ? 'B' : 'A';
    QString foreignRedirect = authorizePath(QStringLiteral("x@example.com"), "a-verifier-that-is-long-enough-0123456789-abcdef");
    // Only the redirect_to value is swapped for an address outside the application's scheme.
    // Everything else in the request stays valid, so the 400 must come from the redirect check.
    foreignRedirect.replace(QStringLiteral("vellora://auth"), QStringLiteral("https://evil.example"));
    ASSERT_TRUE(foreignRedirect.contains(QStringLiteral("evil.example")));
    // A well-formed challenge with a line break after it: a pattern's end of text is the text's end.
    const QString challenge = QString::fromLatin1(challengeOf("a-verifier-that-is-long-enough-0123456789-abcdef"));
    QString brokenChallenge = authorizePath(QStringLiteral("x@example.com"), "a-verifier-that-is-long-enough-0123456789-abcdef");
    // Percent-encoded, so the server decodes the exact challenge followed by a line feed.
    brokenChallenge.replace(challenge, challenge + QStringLiteral("%0A"));
    ASSERT_TRUE(brokenChallenge.contains(QStringLiteral("%0A")));
    // A missing key and a token that fails its check both get 401, on the REST routes and on the
    // user route. A foreign redirect, a provider name the server does not know, and the challenge
    // with the trailing line feed each get 400.
    const Case cases[] = {
        {"no key", send("GET", QStringLiteral("/rest/v1/profiles"), {}, {}, {}, false), 401},
        {"a forged token", send("GET", QStringLiteral("/rest/v1/profiles"), {}, forged), 401},
        {"a forged token for the user", send("GET", QStringLiteral("/auth/v1/user"), {}, forged), 401},
        {"no token for the user", send("GET", QStringLiteral("/auth/v1/user")), 401},
        {"a foreign redirect", send("GET", foreignRedirect, {}, {}, {}, false), 400},
        {"an unknown provider", send("GET", authorizePath("x@example.com", "a-verifier-that-is-long-enough-0123456789-abcdef", "github"), {}, {}, {}, false), 400},
        {"a challenge and a line break", send("GET", brokenChallenge, {}, {}, {}, false), 400},
    };
    for (const Case& c : cases) EXPECT_EQ(c.answer.status, c.status) << c.what << ": " << c.answer.body.toStdString();
    // Without a login hint, the development server answers authorize with a page of its own,
    // status 200, whose form asks for the address.
    const Answer page = send("GET", authorizePath({}, "a-verifier-that-is-long-enough-0123456789-abcdef"), {}, {}, {}, false);
    EXPECT_EQ(page.status, 200);
    EXPECT_TRUE(page.body.contains("name=\"login_hint\""));
}

// Bodies, table and column names, operators and limits the server cannot take are refused with a
// 4xx and a JSON error carrying a code. Afterwards the same server still answers ordinary filtered
// reads.
TEST_F(CommunityServerTest, UntrustedRequestsAreRefusedAndTheServerKeepsServing) {
    const Session session = signIn(QStringLiteral("untrusted@example.com"));
    // About 70 KiB: 71680 bytes of 'a' plus the JSON around them. That is over the 64 KiB a body
    // may have (see ConnectionsAreKeptAlive...), so the answer is 413.
    const QByteArray oversized = R"({"id":")" + QByteArray(70 * 1024, 'a') + R"("})";
    struct Case { const char* what; QByteArray method; QString path; QByteArray body; int status; };
    // Only names the server knows pass. A schema-qualified table, a semicolon in a column list or
    // in a filter's name, an operator such as like, an unclosed in list and a negative limit each
    // get 400, as does a procedure or parameter the catalogue lacks.
    const Case cases[] = {
        {"an oversized body", "POST", "/rest/v1/profiles", oversized, 413},
        {"malformed JSON", "POST", "/rest/v1/profiles", R"({"id": )", 400},
        {"a list of non-objects", "POST", "/rest/v1/profiles", "[1,2]", 400},
        {"an unknown table", "GET", "/rest/v1/nothing_here", {}, 400},
        {"a schema-qualified table", "GET", "/rest/v1/auth.users", {}, 400},
        {"an unknown column", "GET", "/rest/v1/profiles?select=id,password", {}, 400},
        {"SQL in a column list", "GET", "/rest/v1/profiles?select=id;drop%20table%20profiles", {}, 400},
        {"SQL in a filter's column", "GET", "/rest/v1/profiles?handle%3Bdelete=eq.x", {}, 400},
        {"an unknown operator", "GET", "/rest/v1/profiles?handle=like.x", {}, 400},
        {"an unclosed list", "GET", "/rest/v1/profiles?handle=in.(a,b", {}, 400},
        {"a negative limit", "GET", "/rest/v1/profiles?limit=-1", {}, 400},
        {"an unknown procedure", "POST", "/rest/v1/rpc/pg_sleep", R"({})", 400},
        {"a procedure's unknown parameter", "POST", "/rest/v1/rpc/record_launch", R"({"p_other":1})", 400},
    };
    for (const Case& c : cases) {
        const Answer refused = send(c.method, c.path, c.body, session.access);
        EXPECT_EQ(refused.status, c.status) << c.what << ": " << refused.body.left(300).toStdString();
        EXPECT_FALSE(refused.code().isEmpty()) << c.what << " answers a JSON error";
    }
    // A value is a value, whatever it holds.
    const Answer quoted = send("GET", QStringLiteral("/rest/v1/profiles?handle=eq.x'%20or%20'1'='1"));
    EXPECT_EQ(quoted.status, 200);
    EXPECT_TRUE(quoted.array().isEmpty());
    // Nothing half-written: the second row fails, so neither is inserted.
    const Session other = signIn(QStringLiteral("untrusted-other@example.com"));
    // The first row uses the caller's own id; the second uses the other account's id, which the
    // own-id rule refuses.
    const QJsonArray rows{QJsonObject{{"id", session.userId}, {"handle", "half_written"}},
                          QJsonObject{{"id", other.userId}, {"handle", "half_written2"}}};
    // Both rows go in one request. The second is refused with 403, and the read below shows the
    // first was not kept either.
    EXPECT_EQ(send("POST", QStringLiteral("/rest/v1/profiles"), QJsonDocument(rows).toJson(), session.access).status, 403);
    EXPECT_TRUE(send("GET", QStringLiteral("/rest/v1/profiles?handle=in.(half_written,half_written2)")).array().isEmpty());
    // Still serving, with filters, order and limit.
    const Answer listed = send("GET", QStringLiteral("/rest/v1/profiles?select=handle&order=handle.desc&limit=2&handle=neq.zzz"));
    EXPECT_EQ(listed.status, 200);
    EXPECT_LE(listed.array().size(), 2);
}

// The HTTP layer on a raw connection: requests one after another on one connection (the second sent
// before the first is answered), and heads refused before any body is read, the server serving on.
TEST_F(CommunityServerTest, ConnectionsAreKeptAliveAndOversizedHeadsAreRefusedUnread) {
    // Opens a new raw TCP connection for each exchange, writes all the bytes at once, and gathers
    // whatever the server sends back.
    const auto exchange = [](const QByteArray& bytes, int answers) {
        QTcpSocket socket;
        socket.connectToHost(server_->url().host(), quint16(server_->url().port()));
        EXPECT_TRUE(socket.waitForConnected(5000));
        socket.write(bytes);
        QByteArray received;
        // Until the expected answers are in, or the server closes.
        while (received.count("HTTP/1.1 ") < answers || !(received.endsWith('}') || received.endsWith(']'))) {
            if (!socket.waitForReadyRead(5000)) break;
            received += socket.readAll();
        }
        return received;
    };
    // A minimal HTTP/1.1 request with Host and the key, and no bearer. Sent twice back to back,
    // the second reaches the server before the first is answered.
    const QByteArray get = "GET /rest/v1/profiles?select=handle&limit=1 HTTP/1.1\r\nHost: x\r\napikey: " + server_->key() +
                           "\r\n\r\n";
    const QByteArray two = exchange(get + get, 2);
    EXPECT_EQ(two.count("HTTP/1.1 200 OK"), 2) << two.toStdString();

    struct Case { const char* what; QByteArray bytes; const char* status; };
    // Each malformed head must get its status, a Connection: close header and a JSON error with a
    // code.
    const Case cases[] = {
        // Nothing of the body is sent: the refusal comes from the head alone.
        {"a declared body over 64 KiB", "POST /rest/v1/profiles HTTP/1.1\r\nHost: x\r\nContent-Length: 100000000\r\n\r\n",
         "HTTP/1.1 413 "},
        {"a head over 16 KiB", "GET /rest/v1/profiles HTTP/1.1\r\nX-Long: " + QByteArray(20000, 'a') + "\r\n\r\n",
         "HTTP/1.1 431 "},
        {"a chunked body", "POST /rest/v1/profiles HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\n", "HTTP/1.1 411 "},
        {"a request line that is not HTTP", "HELLO\r\n\r\n", "HTTP/1.1 400 "},
        {"two different lengths", "POST /rest/v1/profiles HTTP/1.1\r\nContent-Length: 2\r\nContent-Length: 3\r\n\r\n{}",
         "HTTP/1.1 400 "},
    };
    for (const Case& c : cases) {
        const QByteArray answer = exchange(c.bytes, 1);
        EXPECT_TRUE(answer.startsWith(c.status)) << c.what << ": " << answer.left(200).toStdString();
        // Every refusal ends the connection, so whatever the client sent after the refused head is
        // never answered as a request.
        EXPECT_TRUE(answer.contains("Connection: close")) << c.what;
        EXPECT_TRUE(answer.contains("\"code\"")) << c.what << " answers a JSON error";
    }
    // A new connection after all the refusals still gets one ordinary 200.
    EXPECT_EQ(exchange(get, 1).count("HTTP/1.1 200 OK"), 1) << "still serving";
}

// A chat message belongs to its author: another person cannot remove it, change it or claim it. A
// batch with one overlong body stores nothing, and a hidden message does not show to anonymous
// readers.
TEST_F(CommunityServerTest, PostsBelongToTheirAuthorsAndLengthsAreCheckedWhole) {
    // A person ready to post: a profile and the accepted rules. The address is built from the
    // stem, while the handle is made unique.
    const auto ready = [](const char* stem) {
        const Session session = signIn(QStringLiteral("%1@example.com").arg(QLatin1String(stem)));
        EXPECT_EQ(insertProfile(session, QJsonObject{{"id", session.userId}, {"handle", uniqueHandle(stem)}}).status, 201);
        EXPECT_EQ(send("POST", "/rest/v1/rpc/accept_community_rules", R"({"p_version":1})", session.access).status, 204);
        return session;
    };
    const Session owner = ready("post_owner"), other = ready("post_other");
    const QString id = QUuid::createUuid().toString(QUuid::WithoutBraces);
    ASSERT_EQ(send("POST", "/rest/v1/chat_messages", QJsonDocument(QJsonObject{{"id", id}, {"body", "mine"}}).toJson(),
                   owner.access).status, 201);
    // Another person's row: neither deleted nor rewritten, and no author but oneself.
    EXPECT_EQ(send("DELETE", "/rest/v1/chat_messages?id=eq." + id, {}, other.access).status, 204);
    EXPECT_EQ(send("PATCH", "/rest/v1/chat_messages?id=eq." + id, R"({"body":"theirs"})", other.access).status, 405);
    const Answer kept = send("GET", "/rest/v1/chat_messages?select=body,author_id&id=eq." + id);
    ASSERT_EQ(kept.array().size(), 1);
    EXPECT_EQ(kept.array()[0].toObject().value("body").toString(), "mine");
    // A message that names the owner as author_id, sent with someone else's token, is refused with
    // 403.
    const Answer forged = send("POST", "/rest/v1/chat_messages",
                               QJsonDocument(QJsonObject{{"body", "forged"}, {"author_id", owner.userId}}).toJson(), other.access);
    EXPECT_EQ(forged.status, 403) << "the author is the server's: " << forged.body.toStdString();
    // 501 characters (each two bytes in UTF-8, one scalar) are refused whole, 500 pass.
    const QJsonArray rows{QJsonObject{{"body", QString(500, QChar(0x00e9))}}, QJsonObject{{"body", QString(501, QChar(0x00e9))}}};
    const Answer tooLong = send("POST", "/rest/v1/chat_messages", QJsonDocument(rows).toJson(), owner.access);
    EXPECT_EQ(tooLong.code(), "23514");
    EXPECT_TRUE(tooLong.message().contains("chat_messages_body_length")) << tooLong.message().toStdString();
    EXPECT_EQ(send("GET", "/rest/v1/chat_messages?select=id&author_id=eq." + owner.userId).array().size(), 1) << "nothing half-written";
    // A hidden post is invisible to others, not to its author.
    EXPECT_EQ(send("GET", "/rest/v1/chat_messages?select=id&moderation_state=neq.visible").array().size(), 0);
}

// Deleting an account needs a sign-in of the last ten minutes: an older one is refused with 403 and
// nothing is deleted; a younger one deletes the profile and the posts. The sign-in is aged in the
// database itself.
TEST_F(CommunityServerTest, AccountDeletionNeedsASignInOfTheLastTenMinutes) {
    // An owner connection, used only to push the session's start back in time.
    community_server::Connection database;
    ASSERT_FALSE(database.open("host='" + server_->dataFolder().toUtf8() + "' user=postgres dbname=postgres"));
    struct Case { int minutesOld; int status; bool deleted; };
    // One case on each side of ten minutes. At 11 minutes old the request is refused with 403 and
    // nothing goes; at 9 minutes it is answered 200 and the profile and the post are removed.
    for (const Case c : {Case{11, 403, false}, Case{9, 200, true}}) {
        const Session session = signIn(QStringLiteral("leaving_%1@example.com").arg(c.minutesOld));
        ASSERT_EQ(insertProfile(session, QJsonObject{{"id", session.userId}, {"handle", uniqueHandle("leaving")}}).status, 201);
        ASSERT_EQ(send("POST", "/rest/v1/rpc/accept_community_rules", R"({"p_version":1})", session.access).status, 204);
        ASSERT_EQ(send("POST", "/rest/v1/chat_messages", R"({"body":"before leaving"})", session.access).status, 201);
        const QByteArray age = QByteArray::number(c.minutesOld);
        // Moves created_at of every session of this user back by the case's minutes; $2 is the
        // number as text, cast to int.
        ASSERT_TRUE(database.run("update auth.sessions set created_at = now() - make_interval(mins => $2::int) "
                                 "where user_id = $1::uuid", {session.userId.toUtf8(), age}).ok());
        const Answer answer = send("POST", QStringLiteral("/functions/v1/delete-account"), "{}", session.access);
        EXPECT_EQ(answer.status, c.status) << c.minutesOld << " minutes: " << answer.body.toStdString();
        if (c.deleted) {
            // The answer reports apple_revoked as false: this account was made through development
            // sign-in.
            EXPECT_EQ(answer.object().value("apple_revoked"), QJsonValue(false));
        }
        // Both reads are anonymous, so a count of 1 means the row is still there and visible.
        const int profiles = send("GET", "/rest/v1/profiles?select=id&id=eq." + session.userId).array().size();
        const int posts = send("GET", "/rest/v1/chat_messages?select=id&author_id=eq." + session.userId).array().size();
        EXPECT_EQ(profiles, c.deleted ? 0 : 1) << c.minutesOld << " minutes";
        EXPECT_EQ(posts, c.deleted ? 0 : 1) << c.minutesOld << " minutes";
    }
}

// A realtime socket that sends a malformed frame is closed; another socket goes on hearing changes.
TEST_F(CommunityServerTest, AMalformedRealtimeFrameClosesThatSocketOnly) {
    const Session session = signIn(QStringLiteral("realtime@example.com"));
    QUrl address = server_->url();
    address.setScheme(QStringLiteral("ws"));
    address.setPath(QStringLiteral("/realtime/v1/websocket"));
    QWebSocket bad, good;
    std::vector<QString> heard;
    bool badClosed = false;
    // One socket only records that it closed; the other keeps every text frame, in order.
    QObject::connect(&bad, &QWebSocket::disconnected, [&] { badClosed = true; });
    QObject::connect(&good, &QWebSocket::textMessageReceived, [&](const QString& text) { heard.push_back(text); });
    bad.open(address);
    good.open(address);
    // A shorter local wait of 10 seconds. Unlike the fixture's spin, it always enters the loop, so
    // it returns no sooner than the next 5 ms tick.
    const auto spin = [](const std::function<bool()>& done) {
        QEventLoop loop;
        QTimer tick;
        QObject::connect(&tick, &QTimer::timeout, &loop, [&] { if (done()) loop.quit(); });
        tick.start(5);
        QTimer::singleShot(10000, &loop, &QEventLoop::quit);
        loop.exec();
        return done();
    };
    ASSERT_TRUE(spin([&] { return bad.state() == QAbstractSocket::ConnectedState && good.state() == QAbstractSocket::ConnectedState; }));
    // A join on topic realtime:chat-test with the session's access token. The first frame heard
    // must be its reply, with status ok.
    good.sendTextMessage(QJsonDocument(QJsonObject{{"topic", "realtime:chat-test"}, {"event", "phx_join"},
                                                   {"payload", QJsonObject{{"access_token", QString::fromUtf8(session.access)}}},
                                                   {"ref", "1"}}).toJson(QJsonDocument::Compact));
    ASSERT_TRUE(spin([&] { return !heard.empty(); }));
    EXPECT_TRUE(heard[0].contains("\"status\":\"ok\"")) << heard[0].toStdString();
    // Text that is not JSON: the server must close this socket and leave the other one open.
    bad.sendTextMessage(QStringLiteral("{not json"));
    EXPECT_TRUE(spin([&] { return badClosed; })) << "the malformed socket is closed";
    // A change still reaches the good socket.
    const auto ready = [](const Session& s) {
        insertProfile(s, QJsonObject{{"id", s.userId}, {"handle", uniqueHandle("realtime")}});
        send("POST", "/rest/v1/rpc/accept_community_rules", R"({"p_version":1})", s.access);
    };
    ready(session);
    // The insert must reach the good socket as its second frame, naming postgres_changes and
    // INSERT.
    ASSERT_EQ(send("POST", "/rest/v1/chat_messages", R"({"body":"still live"})", session.access).status, 201);
    EXPECT_TRUE(spin([&] { return heard.size() >= 2; }));
    ASSERT_GE(heard.size(), 2u);
    EXPECT_TRUE(heard[1].contains("postgres_changes") && heard[1].contains("INSERT")) << heard[1].toStdString();
    EXPECT_EQ(good.state(), QAbstractSocket::ConnectedState);
}

} // namespace

// The server writes the rows of reads as JSON itself; they must read as PostgreSQL's own json_agg of
// the same query, in every time zone, and values without a plain form are left to PostgreSQL.
TEST_F(CommunityServerTest, RowsWrittenByTheServerReadAsPostgresWritesThem) {
    community_server::Connection database;
    ASSERT_FALSE(database.open("host='" + server_->dataFolder().toUtf8() + "' user=postgres dbname=postgres"));
    // A row of many column types: text with a quote, a backslash, a line feed, control characters
    // and non-ASCII; a null; three integer widths; numeric including NaN; large, infinite and
    // negative floats; booleans; an upper-case uuid; padded char and name; timestamps with and
    // without a fraction; a local timestamp; dates including infinity; jsonb; spaced json; and a
    // nested json object.
    const QByteArray columns =
        "select 'a\"b\\c' || chr(10) || chr(1) || chr(31) || 'é🎹/' as text_value, null::text as nothing, "
        "42 as int4, -7::bigint as int8, 3::smallint as int2, 1.50::numeric as numeric, 'NaN'::numeric as nan, "
        "1e300::float8 as big, 'Infinity'::float8 as infinite, -0.125::real as real, true as yes, false as no, "
        "'0E0B1D6A-3C5F-4B8E-9A2D-1F0E3C4B5A69'::uuid as id, 'x'::varchar(3) as short, 'ab'::char(4) as padded, "
        "'name'::name as name, '2026-03-01 12:00:00.25+00'::timestamptz as fraction, "
        "'2026-03-01 12:00:00+00'::timestamptz as whole, '1850-06-01 12:00:00+00'::timestamptz as old_zone, "
        "'2026-03-01 23:59:59.999999'::timestamp as local, date '2026-03-01' as day, 'infinity'::date as no_day, "
        "'{\"a\": [1, 2.5, null]}'::jsonb as jsonb, '{\"b\" : \"c\"}'::json as json, "
        "json_build_object('id', 1, 'handle', 'ann') as author";
    // Zones with half-hour offsets and one with summer time. Each timestamptz must come out in the
    // session's zone exactly as PostgreSQL writes it.
    for (const char* zone : {"UTC", "Asia/Kolkata", "America/St_Johns", "Europe/Amsterdam"}) {
        SCOPED_TRACE(zone);
        // The false argument makes the setting last for the session, so every later call on this
        // connection runs in that zone.
        ASSERT_TRUE(database.run("select set_config('timezone', $1, false)", {QByteArray(zone)}).ok());
        // Two rows, so the list form holds more than one element.
        const QByteArray query = columns + " from generate_series(1, 2) n";
        // The arguments are role, claims as JSON, the query, no parameters, and false for a list
        // rather than a single object.
        const community_server::JsonRowsResult written = database.transactJson("postgres", "{}", query, {}, false);
        ASSERT_TRUE(written.ok()) << (written.error ? written.error->message.toStdString() : "unsupported");
        EXPECT_EQ(written.rows, 2);
        const community_server::DatabaseResult own =
            database.transact("postgres", "{}", "select json_agg(t)::text from (" + query + ") t", {});
        ASSERT_TRUE(own.ok());
        // Compared as parsed documents, so spacing and number spelling such as 1.50 against 1.5
        // may differ, but values and structure may not.
        const QJsonDocument ours = QJsonDocument::fromJson(written.json);
        const QJsonDocument theirs = QJsonDocument::fromJson(*own.scalar());
        ASSERT_TRUE(ours.isArray()) << written.json.toStdString();
        EXPECT_EQ(ours, theirs) << written.json.toStdString() << "\n" << own.scalar()->toStdString();
        // Keys in the columns' order, as PostgreSQL writes them.
        EXPECT_TRUE(written.json.startsWith("[{\"text_value\":")) << written.json.left(40).toStdString();
        // true asks for a single object instead of a list, and it must equal the first element
        // PostgreSQL wrote.
        const community_server::JsonRowsResult one =
            database.transactJson("postgres", "{}", columns + " from generate_series(1, 1) n", {}, true);
        ASSERT_TRUE(one.ok());
        EXPECT_EQ(QJsonDocument::fromJson(one.json).object(), theirs.array().first().toObject());
    }
    // Values with no plain JSON form: infinite and BC timestamps, an array, a record and a timetz.
    // For each, transactJson sets unsupported instead of writing JSON.
    for (const char* value : {"'infinity'::timestamptz", "'0044-03-15 12:00:00+00 BC'::timestamptz", "array[1, 2]",
                              "row(1, 'a')", "'12:00:00+02'::timetz"}) {
        SCOPED_TRACE(value);
        EXPECT_TRUE(database.transactJson("postgres", "{}", QByteArray("select ") + value + " as v", {}, false).unsupported);
    }
    // A single-object request that finds no row is not an error here: ok, with 0 rows. Over HTTP,
    // the same case answers 406 below.
    const community_server::JsonRowsResult none = database.transactJson("postgres", "{}", "select 1 as v where false", {}, true);
    EXPECT_TRUE(none.ok());
    EXPECT_EQ(none.rows, 0);

    // Over HTTP: a list, one object, and an object asked of no rows (this connection in the server's zone).
    ASSERT_TRUE(database.run("reset timezone").ok());
    const Session session = signIn(QStringLiteral("json_rows@example.com"));
    ASSERT_EQ(insertProfile(session, QJsonObject{{"id", session.userId}, {"handle", uniqueHandle("json_rows")}}).status, 201);
    ASSERT_EQ(send("POST", "/rest/v1/rpc/accept_community_rules", R"({"p_version":1})", session.access).status, 204);
    // The title holds a quote, a backslash and a line feed, and the body non-ASCII, so the
    // escaping is checked over HTTP too.
    ASSERT_EQ(send("POST", "/rest/v1/questions", R"({"title":"Quotes \" and \\ and\nlines","body":"é"})", session.access).status, 201);
    const Answer list = send("GET", "/rest/v1/question_feed?author_id=eq." + session.userId + "&order=created_at.desc");
    ASSERT_EQ(list.status, 200) << list.body.toStdString();
    // The same view read as anon with the anon claim, in the same order, gives the list the HTTP
    // answer must equal.
    const community_server::DatabaseResult own = database.transact(
        "anon", R"({"role":"anon"})",
        "select json_agg(t)::text from (select * from public.question_feed where author_id = $1 order by created_at desc) t",
        {session.userId.toUtf8()});
    ASSERT_TRUE(own.ok());
    EXPECT_EQ(list.array(), QJsonDocument::fromJson(*own.scalar()).array());
    ASSERT_EQ(list.array().size(), 1);
    EXPECT_EQ(list.array()[0].toObject().value("title").toString(), "Quotes \" and \\ and\nlines");
    const QString id = list.array()[0].toObject().value("id").toString();
    // The object media type asks for exactly one row, sent as a bare object.
    const Answer object = send("GET", "/rest/v1/question_feed?id=eq." + id, {}, {}, {{"Accept", "application/vnd.pgrst.object+json"}});
    EXPECT_EQ(object.status, 200);
    EXPECT_EQ(object.object(), list.array()[0].toObject());
    // A random UUID matches nothing, so the single-object request answers 406 with PGRST116.
    const Answer nothing = send("GET", "/rest/v1/question_feed?id=eq." + QUuid::createUuid().toString(QUuid::WithoutBraces), {}, {},
                                {{"Accept", "application/vnd.pgrst.object+json"}});
    EXPECT_EQ(nothing.status, 406);
    EXPECT_EQ(nothing.code(), "PGRST116");
}

// ---- Sign-in through an OpenID Connect provider --------------------------------------------------

namespace {

// A server that signs people in through the stand-in provider only, as a browser would go through it.
class ProviderSignInTest : public CommunityServerTest {
protected:
    // No shared server: each test has its own.
    static void SetUpTestSuite() {}
    // Both suite hooks are empty and hide the base ones, so this suite starts and deletes no
    // shared process. Its tests reach own_ through sendTo and signInTo.
    static void TearDownTestSuite() {}
    // Before each test the provider starts listening, and its settings are written to google.json
    // in a new temporary folder for startServer to pass.
    void SetUp() override {
        ASSERT_TRUE(provider_.listen());
        ASSERT_TRUE(folder_.isValid());
        QFile settings(folder_.filePath(QStringLiteral("google.json")));
        ASSERT_TRUE(settings.open(QIODevice::WriteOnly));
        settings.write(QJsonDocument(provider_.settings()).toJson());
        settings.close();
    }
    // The server with the provider. It reads the provider's keys only when someone signs in, so it is
    // started without this test's event loop turning.
    void startServer() {
        // The option's value is NAME=FILE, here the provider name and the settings file written in
        // SetUp.
        const auto problem = own_.start(QStringLiteral(VL_COMMUNITY_SERVER),
                                        {QStringLiteral("--sign-in-provider"), QStringLiteral("google=") + folder_.filePath(QStringLiteral("google.json"))});
        ASSERT_FALSE(problem) << problem->toStdString();
    }

    // A browser's way from the application's authorize page to the application's address (the last
    // redirect, not followed); every stop on the way goes in `visited`.
    QUrl browse(const QByteArray& verifier, const QString& provider = QStringLiteral("google")) {
        // One manager for every browse call. Each request waits for its reply in a nested loop, as
        // sendTo does.
        static QNetworkAccessManager network;
        QUrl at = own_.url().resolved(QUrl(authorizePath({}, verifier, provider)));
        // At most 2000 stops, which bounds a redirect loop. The walk ends as soon as the address
        // uses the application's scheme, which is never requested.
        for (int step = 0; step < 2000 && at.scheme() != QLatin1String("vellora"); ++step) {
            visited.push_back(at);
            QNetworkRequest request(at);
            // Redirects are handled by hand so that each stop is recorded in visited and can be
            // checked.
            request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
            QNetworkReply* reply = network.get(request);
            QEventLoop loop;
            QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
            loop.exec();
            const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
            const QByteArray body = reply->readAll();
            const QByteArray location = reply->rawHeader("Location");
            reply->deleteLater();
            // The next stop is Location resolved against the current address, so relative
            // locations work.
            if (status == 302) {
                at = at.resolved(QUrl::fromEncoded(location));
            } else if (status == 200 && body.contains("http-equiv=\"refresh\"")) {
                // The waiting page asks again.
                const qsizetype from = body.indexOf("url=") + 4;
                at = at.resolved(QUrl(QString::fromUtf8(body.mid(from, body.indexOf('"', from) - from)).replace("&amp;", "&")));
            } else {
                // Any other answer is a page the walk cannot go on from. Its body is kept for
                // failure messages, and the empty URL returned fails the test's scheme check.
                lastPage = body;
                return {};
            }
        }
        return at;
    }

    // The provider with its client id and secret; settings() is what the server is given.
    StandInProvider provider_{QStringLiteral("community-client"), "a secret of the operator's"};
    QTemporaryDir folder_;
    vl::test::CommunityServerProcess own_;
    // Kept across browse calls within one test, so the indexes checked refer to the first walk.
    std::vector<QUrl> visited;
    QByteArray lastPage;
};

} // namespace

// A full sign-in through the provider. The browser walk ends at the application's address with a
// code, which the pkce grant exchanges. The account's address is the provider's, in lower case,
// and its full name comes from the provider.
TEST_F(ProviderSignInTest, APersonSignsInWithAnIdTokenTheProviderSigned) {
    ASSERT_NO_FATAL_FAILURE(startServer());
    const QByteArray verifier = "a-verifier-of-the-application-0123456789-abcdef";
    provider_.email = QStringLiteral("Ada@Example.com");
    const QUrl back = browse(verifier);
    ASSERT_EQ(back.scheme(), "vellora") << lastPage.toStdString();
    const QString code = QUrlQuery(back).queryItemValue(QStringLiteral("code"));
    ASSERT_FALSE(code.isEmpty()) << back.toString().toStdString();
    // visited[0] is this server's authorize page, and visited[1] must be on the provider's port.
    ASSERT_GE(visited.size(), 3u);
    EXPECT_EQ(visited[1].port(), provider_.url().port()) << "the browser went to the provider";
    const Answer token = sendTo(own_, "POST", QStringLiteral("/auth/v1/token?grant_type=pkce"),
                                QJsonDocument(QJsonObject{{"auth_code", code}, {"code_verifier", QString::fromLatin1(verifier)}}).toJson());
    ASSERT_EQ(token.status, 200) << token.body.toStdString();
    const QByteArray access = token.object().value("access_token").toString().toUtf8();
    const Answer user = sendTo(own_, "GET", QStringLiteral("/auth/v1/user"), {}, access);
    EXPECT_EQ(user.object().value("email").toString(), "ada@example.com");
    EXPECT_EQ(user.object().value("user_metadata").toObject().value("full_name").toString(), "A Person");

    // The same subject with a changed address is the same account; the page of addresses is gone.
    provider_.email = QStringLiteral("ada.new@example.com");
    const QUrl again = browse(verifier);
    const Answer second = sendTo(own_, "POST", QStringLiteral("/auth/v1/token?grant_type=pkce"),
                                 QJsonDocument(QJsonObject{{"auth_code", QUrlQuery(again).queryItemValue("code")},
                                                           {"code_verifier", QString::fromLatin1(verifier)}}).toJson());
    EXPECT_EQ(second.object().value("user").toObject().value("id"), token.object().value("user").toObject().value("id"));
    // With a provider set up, a login_hint alone signs nobody in: the 302 goes somewhere other
    // than the application's address.
    const Answer byAddress = sendTo(own_, "GET", authorizePath(QStringLiteral("mallory@example.com"), verifier), {}, {}, {}, false);
    EXPECT_EQ(byAddress.status, 302);
    EXPECT_FALSE(byAddress.location.startsWith("vellora:")) << "an address alone signs nobody in";
    const Answer unset = sendTo(own_, "GET", authorizePath({}, verifier, QStringLiteral("apple")), {}, {}, {}, false);
    EXPECT_EQ(unset.status, 400) << "a provider that is not set up";
}

// Settings the server will not start with: a provider reached in plain text over the network, one
// without its keys, and the development sign-in beside a provider or off loopback.
TEST_F(ProviderSignInTest, UnsafeSettingsStopTheStart) {
    // Writes one settings file into the test folder and returns the option value google=<path>.
    const auto file = [&](const char* name, QJsonObject settings) {
        QFile out(folder_.filePath(QLatin1String(name)));
        EXPECT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(QJsonDocument(settings).toJson());
        return QStringLiteral("google=") + out.fileName();
    };
    // The provider's own settings with one field changed: a plain http token endpoint on a host
    // other than loopback, or no jwks_uri.
    QJsonObject plain = provider_.settings();
    plain["token_endpoint"] = QStringLiteral("http://provider.example/token");
    QJsonObject keyless = provider_.settings();
    keyless.remove(QStringLiteral("jwks_uri"));
    struct Case { const char* what; QStringList arguments; const char* problem; };
    // Each start must fail, and its problem text must name the field or the rule, for example
    // token_endpoint, jwks_uri, exclude or loopback.
    const Case cases[] = {
        {"plain HTTP to another machine", {"--sign-in-provider", file("plain.json", plain)}, "token_endpoint"},
        {"no published keys", {"--sign-in-provider", file("keyless.json", keyless)}, "jwks_uri"},
        {"development sign-in beside a provider", {"--dev-sign-in", "--sign-in-provider", file("good.json", provider_.settings())}, "exclude"},
        {"development sign-in off loopback", {"--dev-sign-in", "--address", "0.0.0.0"}, "loopback"},
    };
    for (const Case& c : cases) {
        // A process object per case, so one failed start leaves nothing behind for the next.
        vl::test::CommunityServerProcess refused;
        const auto problem = refused.start(QStringLiteral(VL_COMMUNITY_SERVER), c.arguments);
        ASSERT_TRUE(problem) << c.what;
        EXPECT_TRUE(problem->contains(QLatin1String(c.problem))) << c.what << ": " << problem->toStdString();
    }
}

// For each fault the provider puts in its id token, the browser comes back to the application with
// error=access_denied and a description naming the failed check. No code is issued and no account
// is made.
TEST_F(ProviderSignInTest, IdTokensThatFailACheckSignNobodyIn) {
    ASSERT_NO_FATAL_FAILURE(startServer());
    using Fault = StandInProvider::Fault;
    struct Case { const char* what; Fault fault; const char* reason; };
    const Case cases[] = {
        {"a forged signature", Fault::forgedSignature, "signature"},
        {"an expired token", Fault::expired, "expired"},
        {"another client's token", Fault::wrongAudience, "another client"},
        {"another issuer's token", Fault::wrongIssuer, "another issuer"},
        {"another sign-in's nonce", Fault::wrongNonce, "another sign-in"},
        {"an unsigned token", Fault::unsignedToken, "RS256"},
        {"an unconfirmed address", Fault::unverifiedEmail, "email"},
    };
    for (const Case& c : cases) {
        provider_.fault = c.fault;
        provider_.email = QStringLiteral("refused_%1@example.com").arg(int(c.fault));
        const QUrl back = browse("a-verifier-of-the-application-0123456789-abcdef");
        ASSERT_EQ(back.scheme(), "vellora") << c.what << ": " << lastPage.toStdString();
        const QUrlQuery answer(back);
        EXPECT_FALSE(answer.hasQueryItem(QStringLiteral("code"))) << c.what;
        EXPECT_EQ(answer.queryItemValue(QStringLiteral("error")), "access_denied") << c.what;
        EXPECT_TRUE(answer.queryItemValue(QStringLiteral("error_description"), QUrl::FullyDecoded).contains(QLatin1String(c.reason)))
            << c.what << ": " << answer.queryItemValue(QStringLiteral("error_description"), QUrl::FullyDecoded).toStdString();
    }
    // Nobody was made: none of the refused addresses has an account.
    const auto owner = database(own_);
    // In LIKE, '_' matches any one character; the count comes back as the text "0".
    EXPECT_EQ(owner->run("select count(*) from auth.users where email like 'refused_%'").scalar(), QByteArray("0"));
    // A state nobody started is refused, and the provider was asked once a case.
    EXPECT_EQ(sendTo(own_, "GET", QStringLiteral("/auth/v1/callback?state=made-up&code=x"), {}, {}, {}, false).status, 400);
    // Exactly one token request per case, seven in all; the made-up state above made none.
    EXPECT_EQ(provider_.tokenRequests, int(std::size(cases)));
}

// ---- Sessions, roles and durability --------------------------------------------------------------

// An access token is good only while its session lasts: after signing out (everywhere, or on another
// device with the same session's token) or deleting the account, the token that has not expired yet
// is refused on every request, and the live-chat socket it joined with is closed.
TEST_F(CommunityServerTest, TokensEndWithTheirSession) {
    // Three ways of ending a session. After each one the unexpired access token must fail
    // everywhere, and the socket that joined with it must close.
    struct Case { const char* what; std::function<int(const Session&)> end; };
    const Case cases[] = {
        {"signing out everywhere", [](const Session& s) {
             // From another sign-in of the same person.
             const Session other = signIn(s.email);
             return send("POST", "/auth/v1/logout?scope=global", {}, other.access).status;
         }},
        {"signing out here", [](const Session& s) { return send("POST", "/auth/v1/logout?scope=local", {}, s.access).status; }},
        {"deleting the account", [](const Session& s) { return send("POST", "/functions/v1/delete-account", "{}", s.access).status; }},
    };
    QUrl address = server_->url();
    address.setScheme(QStringLiteral("ws"));
    address.setPath(QStringLiteral("/realtime/v1/websocket"));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh writer for each case, so a deleted account does not carry into the next one.
        const Session session = writer(*server_, "ending");
        QWebSocket socket;
        std::vector<QString> heard;
        QObject::connect(&socket, &QWebSocket::textMessageReceived, [&](const QString& text) { heard.push_back(text); });
        socket.open(address);
        ASSERT_TRUE(spin([&] { return socket.state() == QAbstractSocket::ConnectedState; }));
        socket.sendTextMessage(QJsonDocument(QJsonObject{{"topic", "realtime:chat-ending"}, {"event", "phx_join"},
                                                         {"payload", QJsonObject{{"access_token", QString::fromUtf8(session.access)}}},
                                                         {"ref", "1"}}).toJson(QJsonDocument::Compact));
        ASSERT_TRUE(spin([&] { return !heard.empty(); }));
        ASSERT_TRUE(heard[0].contains("\"status\":\"ok\"")) << heard[0].toStdString();
        ASSERT_EQ(send("POST", "/rest/v1/chat_messages", R"({"body":"before"})", session.access).status, 201);

        // Each way of ending must itself succeed, with a status below 300.
        EXPECT_LT(c.end(session), 300);
        EXPECT_TRUE(spin([&] { return socket.state() == QAbstractSocket::UnconnectedState; })) << "the live chat closes";
        // After the end, every use of the old token is refused with 401: writes, reads, procedures
        // and a second logout. The user route may answer 401 or higher.
        EXPECT_EQ(send("POST", "/rest/v1/chat_messages", R"({"body":"after"})", session.access).status, 401);
        EXPECT_EQ(send("GET", "/rest/v1/profiles?select=id&limit=1", {}, session.access).status, 401);
        EXPECT_EQ(send("POST", "/rest/v1/rpc/accept_community_rules", R"({"p_version":2})", session.access).status, 401);
        EXPECT_GE(send("GET", "/auth/v1/user", {}, session.access).status, 401);
        EXPECT_EQ(send("POST", "/auth/v1/logout?scope=local", {}, session.access).status, 401);
        // A new socket joining with the old token gets a reply with status error instead of a
        // join.
        QWebSocket late;
        std::vector<QString> lateHeard;
        QObject::connect(&late, &QWebSocket::textMessageReceived, [&](const QString& text) { lateHeard.push_back(text); });
        late.open(address);
        ASSERT_TRUE(spin([&] { return late.state() == QAbstractSocket::ConnectedState; }));
        late.sendTextMessage(QJsonDocument(QJsonObject{{"topic", "realtime:chat-late"}, {"event", "phx_join"},
                                                       {"payload", QJsonObject{{"access_token", QString::fromUtf8(session.access)}}},
                                                       {"ref", "1"}}).toJson(QJsonDocument::Compact));
        ASSERT_TRUE(spin([&] { return !lateHeard.empty(); }));
        EXPECT_TRUE(lateHeard[0].contains("\"status\":\"error\"")) << "no new join: " << lateHeard[0].toStdString();
    }
}

// The developers are those of the current start: an address taken off the list stops moderating at
// the next start, one added later becomes the developer of a profile made before.
TEST_F(CommunityServerTest, TheDeveloperRoleFollowsTheListOfEachStart) {
    vl::test::CommunityServerProcess own;
    ASSERT_FALSE(own.start(QStringLiteral(VL_COMMUNITY_SERVER),
                           {QStringLiteral("--dev-sign-in"), QStringLiteral("--developer"), QStringLiteral("first@example.com")}));
    for (const char* who : {"first", "second"}) {
        const Session session = signInTo(own, QStringLiteral("%1@example.com").arg(QLatin1String(who)));
        ASSERT_EQ(sendTo(own, "POST", QStringLiteral("/rest/v1/profiles"),
                         QJsonDocument(QJsonObject{{"id", session.userId}, {"handle", QStringLiteral("%1_person").arg(QLatin1String(who))}}).toJson(),
                         session.access).status, 201);
    }
    struct Start { QStringList developers; bool first; bool second; };
    const Start starts[] = {
        {{"first@example.com"}, true, false},
        {{"Second@Example.com"}, false, true},
        {{}, false, false},
        {{"first@example.com", "second@example.com"}, true, true},
    };
    for (const Start& start : starts) {
        SCOPED_TRACE(start.developers.join(',').toStdString());
        // Stopped and restarted on the same data folder, so the profiles stay and only the
        // developer list changes.
        own.stop();
        QStringList arguments{QStringLiteral("--dev-sign-in")};
        for (const QString& developer : start.developers) arguments << QStringLiteral("--developer") << developer;
        ASSERT_FALSE(own.restart(arguments));
        for (const auto& [who, expected] : {std::pair{"first", start.first}, std::pair{"second", start.second}}) {
            const Answer row = sendTo(own, "GET", QStringLiteral("/rest/v1/profiles?select=is_developer&handle=eq.%1_person").arg(QLatin1String(who)));
            ASSERT_EQ(row.array().size(), 1) << who;
            EXPECT_EQ(row.array()[0].toObject().value("is_developer").toBool(), expected) << who;
            // A fresh sign-in after each restart, because main draws a new token secret at every
            // start.
            const Session session = signInTo(own, QStringLiteral("%1@example.com").arg(QLatin1String(who)));
            // moderate_banned answers 200 for a developer and 403 for anyone else.
            const int moderation = sendTo(own, "POST", QStringLiteral("/rest/v1/rpc/moderate_banned"), "{}", session.access).status;
            EXPECT_EQ(moderation, expected ? 200 : 403) << who;
        }
    }
}

// Acknowledged means stored: PostgreSQL is killed (SIGKILL, every process of it) while launches are
// being written, the server is started again at once, and every launch that was answered 204 is there.
TEST_F(CommunityServerTest, EveryAcknowledgedWriteSurvivesAKilledDatabase) {
    // Its own process, since this test kills the database.
    vl::test::CommunityServerProcess own;
    ASSERT_FALSE(own.start(QStringLiteral(VL_COMMUNITY_SERVER), {QStringLiteral("--dev-sign-in")}));
    QNetworkAccessManager network;
    QStringList acknowledged;
    int inFlight = 0, sent = 0, failed = 0;
    bool killed = false;
    // Reads the postmaster's pid from the first line of postmaster.pid, adds every process whose
    // parent is that pid, and sends SIGKILL to them all.
    const auto killPostgres = [&] {
        QFile lock(own.dataFolder() + QStringLiteral("/pgdata/postmaster.pid"));
        ASSERT_TRUE(lock.open(QIODevice::ReadOnly));
        const QByteArray postmaster = lock.readLine().trimmed();
        std::vector<pid_t> processes{pid_t(postmaster.toLongLong())};
        for (const QString& entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
            QFile stat(QStringLiteral("/proc/%1/stat").arg(entry));
            if (!stat.open(QIODevice::ReadOnly)) continue;
            const QByteArray text = stat.readAll();
            // In /proc/PID/stat the command name sits in parentheses and may hold spaces or ')',
            // so the fields are read from two characters after the last ')'. Then fields[0] is the
            // state and fields[1] the parent pid: "12 (postgres) S 10 ..." gives S and 10.
            const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
            if (fields.size() > 1 && fields[1] == postmaster) processes.push_back(pid_t(entry.toLongLong()));
        }
        for (const pid_t pid : processes) ::kill(pid, SIGKILL);
        killed = true;
    };
    // A std::function, so the lambda can call itself from each reply's handler; the six first
    // calls keep six requests in flight.
    std::function<void()> sendOne = [&] {
        const QString install = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
        QNetworkRequest request(own.url().resolved(QUrl(QStringLiteral("/rest/v1/rpc/record_launch"))));
        request.setRawHeader("apikey", own.key());
        request.setHeader(QNetworkRequest::ContentTypeHeader, "application/json");
        QNetworkReply* reply = network.post(
            request, QJsonDocument(QJsonObject{{"p_install", install}, {"p_platform", "linux-direct"}, {"p_build", 3}}).toJson());
        ++inFlight;
        ++sent;
        // reply and install are captured by value, so each handler keeps its own request's install
        // id.
        QObject::connect(reply, &QNetworkReply::finished, [&, reply, install] {
            reply->deleteLater();
            --inFlight;
            // Only 204 counts as acknowledged; any other status, including those after the kill,
            // counts as failed.
            if (reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt() == 204) acknowledged << install;
            else ++failed;
            // After 60 acknowledgements the database is killed while other requests are still in
            // flight. No new request goes out after the kill, and at most 2000 are sent in all.
            if (!killed && acknowledged.size() >= 60) killPostgres();
            if (!killed && sent < 2000) sendOne();
        });
    };
    for (int i = 0; i < 6; ++i) sendOne();
    // Waits until the kill has happened and every outstanding reply has come in.
    ASSERT_TRUE(spin([&] { return killed && inFlight == 0; })) << acknowledged.size() << " acknowledged, " << failed << " failed";
    ASSERT_GE(acknowledged.size(), 60);
    own.stop();
    ASSERT_FALSE(own.restart()) << "an immediate start waits for the old PostgreSQL";
    const auto owner = database(own);
    // The acknowledged ids, joined with commas and split back into a uuid array, count the stored
    // launches; the count must equal the number acknowledged.
    const community_server::DatabaseResult stored = owner->run(
        "select count(*) from public.launches where install_id = any(string_to_array($1, ',')::uuid[])", {acknowledged.join(',').toUtf8()});
    ASSERT_TRUE(stored.ok());
    EXPECT_EQ(stored.scalar(), QByteArray::number(acknowledged.size())) << "acknowledged launches lost";
}

// ---- Fair shares of the database -----------------------------------------------------------------

// Answers have a rate, an insert a row cap, and lists a page size: by default and at most.
TEST_F(CommunityServerTest, WritesAndReadsAreBoundedPerRequest) {
    // A writer on the shared server with one question, which then takes the answers.
    const Session asker = writer(*server_, "bounded_asker");
    ASSERT_EQ(send("POST", "/rest/v1/questions", R"({"title":"Bounded answers?","body":""})", asker.access).status, 201);
    const QString question = send("GET", "/rest/v1/questions?select=id&author_id=eq." + asker.userId).array()[0].toObject().value("id").toString();
    // Sends one POST carrying `count` answer rows to the question.
    const auto answers = [&](int count) {
        QJsonArray rows;
        for (int i = 0; i < count; ++i) rows.append(QJsonObject{{"question_id", question}, {"body", QStringLiteral("answer %1").arg(i)}});
        return send("POST", "/rest/v1/answers", QJsonDocument(rows).toJson(), asker.access);
    };
    struct Case { const char* what; int rows; int status; };
    // 51 rows is over one insert's cap, so 413 and nothing stored. Thirty fit the hourly rate, and
    // one more within the hour gets 429. The count reads 30 afterwards, which shows the 413 stored
    // none.
    const Case cases[] = {
        {"more rows than one insert may carry", 51, 413},
        {"thirty answers within the hour", 30, 201},
        {"the thirty-first", 1, 429},
    };
    for (const Case& c : cases) EXPECT_EQ(answers(c.rows).status, c.status) << c.what;
    const Answer counted = send("GET", "/rest/v1/questions?select=answers_count&id=eq." + question);
    EXPECT_EQ(counted.array()[0].toObject().value("answers_count").toInt(), 30);

    // A thousand and more profiles, made in the database (a day old, not to count as new accounts).
    const auto owner = database(*server_);
    ASSERT_TRUE(owner->run("insert into auth.users (email, created_at) select 'paged' || g || '@example.com', now() - interval '1 day' "
                           "from generate_series(1, 1100) g").ok());
    ASSERT_TRUE(owner->run("insert into public.profiles (id, handle) select id, 'paged_' || split_part(split_part(email, '@', 1), 'd', 2) "
                           "from auth.users where email like 'paged%'").ok());
    struct Page { const char* query; int rows; };
    // No limit gives the default page size, limit=5000 gives the maximum, limit=7 gives 7, and
    // offset 1095 of the 1100 rows leaves 5.
    const Page pages[] = {
        {"", community_server::CommunityServer::defaultRows}, {"&limit=5000", community_server::CommunityServer::maximumRows}, {"&limit=7", 7}, {"&limit=7&offset=1095", 5},
    };
    for (const Page& page : pages) {
        // Two filters on handle both apply, giving a range from 'paged_' to 'paged_~' meant to
        // take only the 1100 handles made above.
        const Answer listed = send("GET", QStringLiteral("/rest/v1/profiles?select=id&handle=gte.paged_&handle=lt.paged_~%1").arg(QLatin1String(page.query)));
        EXPECT_EQ(listed.array().size(), page.rows) << "\"" << page.query << "\"";
    }
}

// The count of a question's visible answers and the time the developer first answered it follow
// every change of its answers, as a whole recount would find them.
TEST_F(CommunityServerTest, AnswerCountsFollowEachChange) {
    // The asker posts the question; the developer answers and moderates.
    const Session asker = writer(*server_, "count_asker");
    const Session developer = signIn(QStringLiteral("dev@example.com"));
    insertProfile(developer, {{"id", developer.userId}, {"handle", "the_dev"}}); // may exist already
    send("POST", "/rest/v1/rpc/accept_community_rules", R"({"p_version":1})", developer.access);
    ASSERT_EQ(send("POST", "/rest/v1/questions", R"({"title":"Counted?","body":""})", asker.access).status, 201);
    const QString question = send("GET", "/rest/v1/questions?select=id&author_id=eq." + asker.userId + "&title=eq.Counted?").array()[0].toObject().value("id").toString();
    const auto answer = [&](const Session& who, const char* body) {
        EXPECT_EQ(send("POST", "/rest/v1/answers", QJsonDocument(QJsonObject{{"question_id", question}, {"body", body}}).toJson(), who.access).status, 201);
        return send("GET", QStringLiteral("/rest/v1/answers?select=id&body=eq.%1&question_id=eq.%2").arg(QLatin1String(body), question), {}, who.access)
            .array()[0].toObject().value("id").toString();
    };
    const auto moderate = [&](const QString& id, const char* state) {
        EXPECT_EQ(send("POST", "/rest/v1/rpc/moderate_post",
                       QJsonDocument(QJsonObject{{"p_kind", "answer"}, {"p_id", id}, {"p_state", state}}).toJson(), developer.access).status, 204);
    };
    const auto owner = database(*server_);
    struct Step { const char* what; std::function<void()> act; int count; bool answered; };
    QString first, official, late;
    // Traced: the asker's answer gives 1, unanswered. The developer's gives 2, answered. A later
    // one gives 3. Hiding the first developer answer gives 2, still answered through the later
    // one. Putting that one under review gives 1, and no visible developer answer leaves it
    // unanswered. Both visible again gives 3. Deleting the asker's gives 2.
    const Step steps[] = {
        {"the asker's answer", [&] { first = answer(asker, "mine"); }, 1, false},
        {"the developer's answer", [&] { official = answer(developer, "official"); }, 2, true},
        {"a later answer of the developer", [&] { late = answer(developer, "later"); }, 3, true},
        {"the first of the developer's hidden", [&] { moderate(official, "hidden"); }, 2, true},
        {"the other under review", [&] { moderate(late, "under_review"); }, 1, false},
        {"both visible again", [&] { moderate(official, "visible"); moderate(late, "visible"); }, 3, true},
        {"the asker's answer deleted", [&] { send("DELETE", "/rest/v1/answers?id=eq." + first, {}, asker.access); }, 2, true},
    };
    for (const Step& step : steps) {
        step.act();
        // Four columns: the stored count, whether answered_at is set, and whether the count and
        // the time each equal a fresh recount. The booleans come back as "t" or "f".
        const community_server::DatabaseResult kept = owner->run(
            "select q.answers_count, q.answered_at is not null, "
            "q.answers_count = (select count(*) from public.answers a where a.question_id = q.id and a.moderation_state = 'visible'), "
            "q.answered_at is not distinct from (select min(a.created_at) from public.answers a join public.profiles p on p.id = a.author_id "
            "  where a.question_id = q.id and a.moderation_state = 'visible' and p.is_developer) "
            "from public.questions q where q.id = $1::uuid", {question.toUtf8()});
        ASSERT_TRUE(kept.ok() && kept.rows.size() == 1) << step.what;
        EXPECT_EQ(kept.rows[0][0], QByteArray::number(step.count)) << step.what;
        EXPECT_EQ(kept.rows[0][1], QByteArray(step.answered ? "t" : "f")) << step.what;
        EXPECT_EQ(kept.rows[0][2], QByteArray("t")) << step.what << ": the count is a recount's";
        EXPECT_EQ(kept.rows[0][3], QByteArray("t")) << step.what << ": the time is a recount's";
    }
}

// Anonymous writes are bounded (launches, new accounts), unused sign-in codes go, client mistakes are
// answered 4xx, and a NUL byte is refused rather than cut short.
TEST_F(CommunityServerTest, AnonymousWritesAreBoundedAndMistakesAre4xx) {
    // The owner connection fills and empties tables to reach the limits quickly.
    const auto owner = database(*server_);
    const QByteArray launch = QJsonDocument(QJsonObject{{"p_install", QUuid::createUuid().toString(QUuid::WithoutBraces)},
                                                        {"p_platform", "linux-direct"}, {"p_build", 9}}).toJson();
    // 600 launches ten seconds old fill the last minute, so the next launch is over the limit.
    ASSERT_TRUE(owner->run("insert into public.launches (install_id, platform, build, created_at) "
                           "select gen_random_uuid(), 'flood', 1, now() - interval '10 seconds' from generate_series(1, 600)").ok());
    EXPECT_EQ(send("POST", "/rest/v1/rpc/record_launch", launch).status, 429) << "six hundred launches a minute at most";
    ASSERT_TRUE(owner->run("delete from public.launches where platform = 'flood'").ok());
    EXPECT_EQ(send("POST", "/rest/v1/rpc/record_launch", launch).status, 204);

    // 120 accounts made just now fill the minute's allowance. A new address is refused 429 at
    // authorize, while flood7, which exists, still signs in.
    ASSERT_TRUE(owner->run("insert into auth.users (email) select 'flood' || g || '@example.com' from generate_series(1, 120) g").ok());
    const Answer tooMany = send("GET", authorizePath(QStringLiteral("one.more@example.com"), "a-verifier-that-is-long-enough-0123456789-abcdef"),
                                {}, {}, {}, false);
    EXPECT_EQ(tooMany.status, 429) << "a hundred and twenty new accounts a minute at most: " << tooMany.body.toStdString();
    EXPECT_EQ(signIn(QStringLiteral("flood7@example.com")).access.isEmpty(), false) << "those who have an account still sign in";
    ASSERT_TRUE(owner->run("delete from auth.users where email like 'flood%'").ok());

    // A sign-in code six minutes old, for any one existing user. After the next authorize request
    // it must be gone.
    ASSERT_TRUE(owner->run("insert into auth.flow_state (auth_code, user_id, code_challenge, created_at) "
                           "select 'stale-code', id, 'x', now() - interval '6 minutes' from auth.users limit 1").ok());
    send("GET", authorizePath(QStringLiteral("cleaner@example.com"), "a-verifier-that-is-long-enough-0123456789-abcdef"), {}, {}, {}, false);
    EXPECT_EQ(owner->run("select count(*) from auth.flow_state where auth_code = 'stale-code'").scalar(), QByteArray("0"));

    const Session session = writer(*server_, "mistakes");
    struct Case { const char* what; QByteArray method; QString path; QByteArray body; int status; };
    // A NUL byte reaches the server in a filter, in an in list, in a procedure's text, in a
    // sign-in code, in the login_hint address and in a row's body. Each must get 400, and so must
    // a refresh token that is a number.
    const Case cases[] = {
        {"a NUL in a filter", "GET", "/rest/v1/profiles?handle=eq.mistakes%00anything", {}, 400},
        {"a NUL in a list", "GET", "/rest/v1/profiles?handle=in.(a,b%00c)", {}, 400},
        {"a NUL in a procedure's text", "POST", "/rest/v1/rpc/record_launch",
         R"({"p_install":"0E0B1D6A-3C5F-4B8E-9A2D-1F0E3C4B5A69","p_platform":"linux\u0000direct","p_build":1})", 400},
        {"a NUL in a sign-in code", "POST", "/auth/v1/token?grant_type=pkce", R"({"auth_code":"a\u0000b","code_verifier":"v"})", 400},
        {"a NUL in an address", "GET",
         authorizePath(QStringLiteral("cut") + QChar(0) + QStringLiteral("@example.com"), "a-verifier-that-is-long-enough-0123456789-abcdef"),
         {}, 400},
        {"a NUL in a row", "POST", "/rest/v1/chat_messages", R"({"body":"a\u0000b"})", 400},
        {"a refresh token of the wrong type", "POST", "/auth/v1/token?grant_type=refresh_token", R"({"refresh_token":17})", 400},
    };
    for (const Case& c : cases) {
        const Answer answer = send(c.method, c.path, c.body, session.access);
        EXPECT_EQ(answer.status, c.status) << c.what << ": " << answer.body.left(300).toStdString();
    }
}

// A post the caller may not see answers as one that does not exist: a report of it is refused as a
// report of nothing, and a chat message made with its id is no conflict.
TEST_F(CommunityServerTest, AHiddenPostCannotBeFoundOut) {
    // A hidden message must look to others exactly like one that never existed.
    const Session author = writer(*server_, "hidden_author");
    const Session prober = writer(*server_, "hidden_prober");
    const Session developer = signIn(QStringLiteral("dev@example.com"));
    insertProfile(developer, {{"id", developer.userId}, {"handle", "the_dev"}}); // may exist already
    const QString hidden = QUuid::createUuid().toString(QUuid::WithoutBraces);
    ASSERT_EQ(send("POST", "/rest/v1/chat_messages", QJsonDocument(QJsonObject{{"id", hidden}, {"body", "soon hidden"}}).toJson(), author.access).status, 201);
    ASSERT_EQ(send("POST", "/rest/v1/rpc/moderate_post",
                   QJsonDocument(QJsonObject{{"p_kind", "message"}, {"p_id", hidden}, {"p_state", "hidden"}}).toJson(), developer.access).status, 204);
    const QString absent = QUuid::createUuid().toString(QUuid::WithoutBraces);
    // A hidden id and one that never existed get the same 403 and the same message, so a report
    // cannot tell them apart.
    for (const QString& id : {hidden, absent}) {
        const Answer report = send("POST", "/rest/v1/reports",
                                   QJsonDocument(QJsonObject{{"reason", "spam"}, {"details", ""}, {"message_id", id}}).toJson(), prober.access);
        EXPECT_EQ(report.status, 403) << (id == hidden ? "hidden" : "absent") << ": " << report.body.toStdString();
        EXPECT_EQ(report.message(), "No such post");
    }
    // The prober may post with the hidden message's id and gets 201. The developer's read
    // afterwards still shows the original body and author under that id.
    const Answer reuse = send("POST", "/rest/v1/chat_messages", QJsonDocument(QJsonObject{{"id", hidden}, {"body", "probe"}}).toJson(), prober.access);
    EXPECT_EQ(reuse.status, 201) << reuse.body.toStdString();
    const Answer kept = send("GET", "/rest/v1/chat_messages?select=body,moderation_state,author_id&id=eq." + hidden, {}, developer.access);
    ASSERT_EQ(kept.array().size(), 1);
    EXPECT_EQ(kept.array()[0].toObject().value("body").toString(), "soon hidden");
    // Compared in upper case, since uuid text may come back in either case.
    EXPECT_EQ(kept.array()[0].toObject().value("author_id").toString().toUpper(), author.userId.toUpper());
    // The author sees their own message, so for them the id is taken.
    EXPECT_EQ(send("POST", "/rest/v1/chat_messages", QJsonDocument(QJsonObject{{"id", hidden}, {"body", "again"}}).toJson(), author.access).status, 409);
}

// The command line: --help (or -h) prints the usage and every option with what it does, and quits
// with status 0 before starting anything; a mistake names itself and the usage on the error output,
// status 2.
TEST(CommunityServerCommandLine, HelpListsEveryOptionAndMistakesSayWhich) {
    // Runs the program with the given arguments and returns its exit code, or -1 when it did not
    // exit normally, along with both outputs.
    const auto run = [](const QStringList& arguments) {
        QProcess process;
        process.start(QStringLiteral(VL_COMMUNITY_SERVER), arguments);
        EXPECT_TRUE(process.waitForFinished(60000)) << arguments.join(' ').toStdString();
        struct Ran { int status; QString out, err; };
        return Ran{process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1,
                   QString::fromUtf8(process.readAllStandardOutput()), QString::fromUtf8(process.readAllStandardError())};
    };
    // Both spellings must print the same help, exit 0 and write nothing to the error output.
    for (const char* flag : {"--help", "-h"}) {
        const auto help = run({QLatin1String(flag)});
        EXPECT_EQ(help.status, 0) << flag << ": " << help.err.toStdString();
        EXPECT_EQ(help.err, QString()) << flag;
        ASSERT_TRUE(help.out.startsWith(QStringLiteral("usage: community-server --dir DIR"))) << help.out.toStdString();
        EXPECT_FALSE(help.out.contains(QRegularExpression(QStringLiteral("(^|\n)ready ")))) << "nothing is started";
        // Every option of the usage (the lines before the first blank one), and -h, has a line of its
        // own that says what it does.
        const QString usage = help.out.section(QStringLiteral("\n\n"), 0, 0);
        QStringList listed;
        // Split on whitespace and brackets, "[--port" becomes "--port", and the words starting
        // with -- are the options the synopsis names: 11 of them.
        for (const QString& word : usage.split(QRegularExpression(QStringLiteral("[\\s\\[\\]]+")), Qt::SkipEmptyParts))
            if (word.startsWith(QStringLiteral("--"))) listed << word;
        EXPECT_EQ(listed.size(), 11) << usage.toStdString();
        // -h, --help is added even though the synopsis does not name it.
        listed << QStringLiteral("-h, --help");
        for (const QString& option : listed) {
            // A line feed, two spaces, the escaped option, a space, then text containing at least
            // one word character: each option needs its own described line.
            const QRegularExpression line(QStringLiteral("\n  ") + QRegularExpression::escape(option) + QStringLiteral(" [^\n]*\\w"));
            EXPECT_TRUE(line.match(help.out).hasMatch()) << option.toStdString() << " is not described";
        }
    }
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    struct Mistake { QStringList arguments; const char* says; };
    // An unknown argument, a missing --dir, and port 70000, which is over 65535.
    const Mistake mistakes[] = {
        {{"--verbose"}, "unknown argument \"--verbose\""},
        {{"--port", "8080"}, "--dir is required"},
        {{"--dir", folder.path(), "--port", "70000"}, "a number is out of range"},
    };
    for (const Mistake& mistake : mistakes) {
        const auto refused = run(mistake.arguments);
        EXPECT_EQ(refused.status, 2) << mistake.says;
        EXPECT_EQ(refused.out, QString()) << mistake.says;
        // The error output must start with "community-server: ", the mistake, a line feed and the
        // synopsis, as usage() writes them, while standard output stays empty.
        EXPECT_TRUE(refused.err.startsWith(QStringLiteral("community-server: ") + QLatin1String(mistake.says) +
                                           QStringLiteral("\nusage: community-server --dir DIR")))
            << refused.err.toStdString();
    }
}
