// The settings' account section over the real community store and the stand-in server (one for the
// program), in an offscreen window: signing in through the browser shows the account, "Sign out"
// ends it, and a refusal shows in red.
#include "app/community/CommunityStore.h"
#include "app/community/HostedCommunity.h"
#include "app/settings/AccountSection.h"
#include "app/shell/StoreSettingsCommunity.h"
#include "app/ui/UiHarness.h"
#include "platform/foundation/MemorySettings.h"
#include "platform/secrets/SecretStore.h"
#include "testsupport/CommunityServerProcess.h"

#include <QCoreApplication>
#include <QLabel>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPushButton>
#include <QUrlQuery>

#include <gtest/gtest.h>

#include <chrono>

namespace {

// Runs the event loop until the condition holds or a minute passes (far above the moments it takes).
bool settleUntil(const std::function<bool()>& done) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    while (!done() && std::chrono::steady_clock::now() < until) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    return done();
}

TEST(HostedAccountViewTest, SigningInShowsTheAccountAndSigningOutEndsIt) {
    vl::test::CommunityServerProcess server;
    const auto problem = server.start(QStringLiteral(VL_COMMUNITY_SERVER), {QStringLiteral("--dev-sign-in")});
    ASSERT_FALSE(problem) << problem->toStdString();

    QNetworkAccessManager network;
    vl::CommunityClient* client = nullptr;
    vl::CommunityClient::Options options;
    options.url = server.url();
    options.key = server.key();
    options.secrets = std::make_shared<vl::InMemorySecretStore>();
    // The browser: the person types their address and name into the sign-in page.
    options.openBrowser = [&](QUrl page) {
        QUrlQuery query(page);
        query.addQueryItem(QStringLiteral("login_hint"), QStringLiteral("grace@example.com"));
        query.addQueryItem(QStringLiteral("full_name"), QStringLiteral("Grace Hopper"));
        page.setQuery(query);
        QNetworkRequest request(page);
        request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
        QNetworkReply* reply = network.get(request);
        QObject::connect(reply, &QNetworkReply::finished, reply, [reply, &client] {
            reply->deleteLater();
            client->handleRedirect(QUrl(QString::fromUtf8(reply->rawHeader("Location"))));
        });
        return true;
    };
    auto hosted = std::make_shared<vl::HostedCommunity>(std::make_shared<vl::CommunityClient>(std::move(options)));
    client = &hosted->client();
    vl::MemorySettings settings;
    vl::CommunityStore store(hosted, settings);
    vl::StoreSettingsCommunity community(store);
    vl::AccountSection section(community);
    ASSERT_TRUE(vl::harness::show(section, {460, 260}));
    ASSERT_TRUE(settleUntil([&] { return section.signInButton("google")->isVisible(); }));
    EXPECT_EQ(section.shown(), "signIn");
    vl::harness::save(vl::harness::render(section), "hosted-account-signed-out");

    section.signInButton("google")->click();
    ASSERT_TRUE(settleUntil([&] { return section.shown() == "account"; })) << store.error().value_or("").toStdString();
    EXPECT_EQ(section.findChild<QLabel*>("account.name")->text(), "Grace Hopper");
    EXPECT_EQ(section.findChild<QLabel*>("account.email")->text(), "grace@example.com");
    EXPECT_FALSE(section.errorLabel().isVisible());
    vl::harness::save(vl::harness::render(section), "hosted-account-signed-in");

    // A refusal from the database, in red under the account.
    EXPECT_FALSE(QCoro::waitFor(store.chooseHandle(QStringLiteral("support"))));
    EXPECT_TRUE(section.errorLabel().isVisible());
    EXPECT_EQ(section.errorLabel().text(), "That name is reserved. Try another.");
    vl::harness::save(vl::harness::render(section), "hosted-account-refusal");

    section.signOutButton()->click();
    ASSERT_TRUE(settleUntil([&] { return section.shown() == "signIn"; }));
    EXPECT_FALSE(section.errorLabel().isVisible()) << "signing out went well";
    EXPECT_EQ(QCoro::waitFor(hosted->loadAccount()).value(), std::nullopt);
}

} // namespace
