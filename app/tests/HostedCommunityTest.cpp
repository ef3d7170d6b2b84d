// The hosted community's account against the stand-in server: browser sign-in through the code
// exchange, the account and its name, the rules, the launch record, the sign-in kept across restarts
// and dropped when the server refuses it, the server gone, and refused deletions worded.
#include "HostedCommunityFixture.h"
#include "app/community/CommunityErrorMessage.h"
#include "platform/foundation/MemorySettings.h"
#include "testsupport/ClosedPort.h"

#include <QTimer>

namespace vl {
namespace {

// One account goes through the stages the store reports: needsName right after the browser
// sign-in, needsRules once a name is taken, and ready after the rules are accepted and read back.
// Before any sign-in, loadAccount gives an empty optional, and setHandle is refused with the
// not-signed-in wording.
TEST_F(HostedCommunityTest, ANewAccountChoosesANameAndAcceptsTheRules) {
    auto community = launch();
    MemorySettings settings;
    CommunityStore store(community, settings);
    EXPECT_EQ(finish(community->loadAccount()).value(), std::nullopt) << "nobody is signed in yet";
    const CommunityResult<CommunityProfile> early = finish(community->setHandle("early_bird"));
    ASSERT_FALSE(early.ok());
    EXPECT_EQ(early.error().message, "You're not signed in. Sign in and try again.");

    // The store's error text is streamed with the assertion, so a failed sign-in shows its reason
    // and not only false.
    ASSERT_TRUE(finish(store.signInOnWeb(WebSignInProvider::apple))) << store.error().value_or("").toStdString();
    ASSERT_TRUE(store.account());
    EXPECT_FALSE(store.account()->profile) << "no name chosen yet";
    EXPECT_TRUE(store.account()->usesApple);
    EXPECT_EQ(store.stage(), CommunityStore::Stage::needsName);
    // The rules cannot be accepted while the account has no profile, and the store words this
    // refusal itself.
    EXPECT_FALSE(finish(store.acceptRules()));
    EXPECT_EQ(store.error(), "Choose a name before joining the community");

    // A one-letter name and a reserved one are refused with different messages. The name with
    // spaces around it and capitals is accepted and comes back trimmed and lower-cased.
    EXPECT_FALSE(finish(store.chooseHandle("x")));
    EXPECT_EQ(store.error(), communityBadNameMessage());
    EXPECT_FALSE(finish(store.chooseHandle("admin")));
    EXPECT_EQ(store.error(), "That name is reserved. Try another.");
    ASSERT_TRUE(finish(store.chooseHandle("  New_Player ")));
    EXPECT_EQ(store.account()->profile->handle, "new_player");
    EXPECT_EQ(store.stage(), CommunityStore::Stage::needsRules);
    ASSERT_TRUE(finish(store.acceptRules()));
    // refresh reads the account again, so the rules version checked next is the server's and not
    // the store's own copy.
    finish(store.refresh());
    ASSERT_TRUE(store.account() && store.account()->profile);
    EXPECT_EQ(store.account()->profile->rulesVersion, 1) << "read back from the server";
    EXPECT_EQ(store.stage(), CommunityStore::Stage::ready);

    // Another person wants the same name.
    secrets_ = std::make_shared<InMemorySecretStore>();
    // secrets_ was replaced just above, so this launch starts with no sign-in and creates a second
    // account. Its attempt at the first person's name is refused with the name-taken message.
    auto other = launch();
    CommunityStore otherStore(other, settings);
    ASSERT_TRUE(finish(otherStore.signInOnWeb(WebSignInProvider::google)));
    EXPECT_FALSE(finish(otherStore.chooseHandle("new_player")));
    EXPECT_EQ(otherStore.error(), communityNameTakenMessage());
}

TEST_F(HostedCommunityTest, TheSignInSurvivesARestartUntilSignOut) {
    // The sign-in is written to secrets_, and each later launch reads it there. That is how a
    // fresh launch finds the same user and email without signing in again.
    const CommunityAccount first = signIn(*launch(), QStringLiteral("restart@example.com"));
    ASSERT_TRUE(stored()) << "kept in the secret store";
    const CommunityResult<std::optional<CommunityAccount>> again = finish(launch()->loadAccount());
    ASSERT_TRUE(again.ok() && again.value());
    EXPECT_EQ(again.value()->userId, first.userId);
    EXPECT_EQ(again.value()->email, "restart@example.com");

    auto community = launch();
    // The refresh token is copied before signing out, because stored() is empty afterwards and the
    // token is still needed to check the server side.
    const QByteArray refreshToken = stored()->refreshToken;
    ASSERT_TRUE(finish(community->signOut()).ok());
    EXPECT_FALSE(stored()) << "signing out deletes the stored sign-in";
    EXPECT_EQ(finish(community->loadAccount()).value(), std::nullopt);
    EXPECT_EQ(useUpRefreshToken(refreshToken), 400) << "the server ended the session too";
    // With the sign-in gone, acceptRules reaches the server with no user, and the refusal comes
    // back as the generic notAllowed message.
    const auto refused = finish(community->acceptRules(1));
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error().message, CommunityError::notAllowed().message) << "anonymous: the database's 42501";
    EXPECT_EQ(finish(launch()->loadAccount()).value(), std::nullopt);
}

TEST_F(HostedCommunityTest, AnExpiredTokenIsRefreshedOnceForCallsAtTheSameTime) {
    // Writing the session back with expiresAt 0 makes the next launch treat its token as expired.
    // Both loadAccount calls are started before either is finished, so both see the expired token
    // at once. Both can succeed only if a single refresh serves them.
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
    // A new refresh token and a later expiry in the secret store show that the refresh happened
    // and was saved.
    EXPECT_NE(stored()->refreshToken, session.refreshToken);
    EXPECT_GT(stored()->expiresAt, 0);
}

TEST_F(HostedCommunityTest, ARefusedRefreshTokenSignsOut) {
    // The refresh token is spent directly against the server (200) before the session is marked
    // expired, so the launch's own refresh is refused. loadAccount then succeeds with nobody
    // signed in, and the stored session is deleted. Compare this with the unreachable server
    // below, which keeps it.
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
    // The store is given "42" as its third argument. The test only checks that the repeat leaves
    // no error and that an install ID was written to the settings.
    CommunityStore store(community, settings, QStringLiteral("42"));
    finish(store.recordLaunch());
    finish(store.recordLaunch()); // the server refuses a second within the minute: nothing to see
    EXPECT_EQ(store.error(), std::nullopt);
    EXPECT_TRUE(settings.string("app.installID").has_value());
}

TEST_F(HostedCommunityTest, WithTheServerGoneTheAccountSaysSoAndTheLaunchCompletes) {
    signIn(*launch(), QStringLiteral("offline@example.com"));
    // ClosedPort supplies an address where nothing listens. A port of 0 would mean no such port
    // was found, so the test stops there.
    const vltest::ClosedPort closed;
    ASSERT_NE(closed.port(), 0);
    const QUrl nowhere(QString::fromStdString(closed.url()));

    // Every launch(nowhere) keeps the sign-in from secrets_ but sends its calls to the closed
    // port. Both the plain load and the expired-token load report the unreachable message.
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
    // recordLaunch's result is not checked: the launch only has to complete with the server gone.
    finish(launch(nowhere)->recordLaunch(QUuid::createUuid(), "linux-direct", 1));
    const auto signOut = finish(launch(nowhere)->signOut());
    EXPECT_FALSE(signOut.ok());
    EXPECT_FALSE(stored()) << "signing out forgets the sign-in here even when the server cannot be told";
}

TEST_F(HostedCommunityTest, ASignInThatNeverComesBackOrIsRefusedSaysSo) {
    // Each client gets its own Options, with openBrowser standing in for the browser. There are
    // three cases: no redirect ever comes, the redirect carries an error, and the browser cannot
    // be opened.
    CommunityClient::Options options;
    options.url = server_->url();
    options.key = server_->key();
    options.openBrowser = [](const QUrl&) { return true; }; // the user closes the browser
    // With a 100 ms wait and a browser that never redirects back, the sign-in gives up with the
    // timed-out message.
    options.signInWait = std::chrono::milliseconds(100);
    auto waiting = std::make_shared<CommunityClient>(options);
    HostedCommunity community(waiting);
    const auto timedOut = finish(community.signInOnWeb(WebSignInProvider::google));
    ASSERT_FALSE(timedOut.ok());
    EXPECT_EQ(timedOut.error().message, "The sign-in took too long. Try again.");

    options.signInWait = std::chrono::seconds(10);
    // self is filled in only after the client exists, because the lambda must reach the client it
    // belongs to. The single-shot timer delivers the error redirect on a later turn of the event
    // loop, after openBrowser has returned true. The error_description, once URL-decoded, becomes
    // the message.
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
    // This https address is not the app's redirect, and no sign-in is waiting any more, so
    // handleRedirect reports false.
    EXPECT_FALSE(refused->handleRedirect(QUrl("https://example.com/auth?code=x")));

    // An openBrowser that returns false ends the sign-in at once with its own message.
    options.openBrowser = [](const QUrl&) { return false; };
    const auto noBrowser = finish(HostedCommunity(std::make_shared<CommunityClient>(options)).signInOnWeb(WebSignInProvider::google));
    ASSERT_FALSE(noBrowser.ok());
    EXPECT_EQ(noBrowser.error().message, "The browser couldn't be opened to sign in.");
}

// The server's refusals of account deletion, in words: a sign-in too old (403) and a failure (500).
TEST(HostedDeletionTest, RefusedDeletionsAreWorded) {
    // Each case runs its own server, started with --dev-sign-in and with --delete-status set to
    // the case's status. Each deletion is then refused with that status.
    struct Case { int status; QString expected; };
    const Case cases[] = {
        {403, QStringLiteral("For your safety, sign in again before deleting your account.")},
        {500, QStringLiteral("The account couldn't be fully deleted (error 500). Try again; it picks up where it stopped.")},
    };
    for (const Case& c : cases) {
        test::CommunityServerProcess server;
        // start gives back nothing on success, so ASSERT_FALSE stops the case when the server did
        // not come up.
        ASSERT_FALSE(server.start(QStringLiteral(VL_COMMUNITY_SERVER), {QStringLiteral("--dev-sign-in"), QStringLiteral("--delete-status"),
                                                                    QString::number(c.status)}));
        // current is set once the HostedCommunity exists, because openBrowser must hand the
        // redirect to that community's client.
        CommunityClient* current = nullptr;
        QNetworkAccessManager network;
        CommunityClient::Options options;
        options.url = server.url();
        options.key = server.key();
        // This openBrowser plays the browser. It adds a login_hint to the sign-in page, fetches
        // the page without following redirects, and passes the reply's Location header to
        // handleRedirect, which completes the code exchange with the dev server.
        options.openBrowser = [&](QUrl page) {
            QUrlQuery query(page);
            query.addQueryItem(QStringLiteral("login_hint"), QStringLiteral("deleting@example.com"));
            page.setQuery(query);
            QNetworkRequest request(page);
            // Under the manual redirect policy the reply stops at the redirect, so its Location
            // header can be read.
            request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
            QNetworkReply* reply = network.get(request);
            QObject::connect(reply, &QNetworkReply::finished, reply, [reply, &current] {
                // deleteLater defers the reply's deletion until control is back in the event loop,
                // so the reply is still valid for the rawHeader read below.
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
