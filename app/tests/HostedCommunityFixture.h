// The hosted community's test fixture: the stand-in server (one for each suite that uses it), the
// stand-in browser that signs in through the code exchange, and a client launched as the application
// would be, on secrets that outlive it (a restart, in effect).
#pragma once

#include "app/community/CommunityStore.h"
#include "app/community/HostedCommunity.h"
#include "platform/secrets/SecretStore.h"
#include "testsupport/CommunityServerProcess.h"

#include <QCoro/QCoroTask>
#include <QEventLoop>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QUrlQuery>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

// Texts in failure messages as texts.
inline void PrintTo(const QString& text, std::ostream* out) { *out << '"' << text.toStdString() << '"'; }

namespace vl {

template <typename T>
T finish(QCoro::Task<T> task) {
    return QCoro::waitFor(std::move(task));
}
inline void finish(QCoro::Task<> task) { QCoro::waitFor(std::move(task)); }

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

    inline static test::CommunityServerProcess* server_ = nullptr;
    std::shared_ptr<InMemorySecretStore> secrets_ = std::make_shared<InMemorySecretStore>();
    CommunityClient* currentClient_ = nullptr;
    std::vector<std::shared_ptr<CommunityClient>> clients_;
};

} // namespace vl
