// The community on a hosted server, over CommunityClient: the account (the signed-in user and their
// profile), browser sign-in, sign-out, choosing a name, accepting the rules and the launch record.
// Every failure becomes one line through communityErrorMessage. It keeps no state of its own: the
// sign-in lives in the client.
//
// Questions (the newest 100), a question's answers (the first 200), the chat (the newest 100),
// deleting one's own posts, blocking, reports, the developer's moderation and bans, deleting the
// account (the "delete-account" function) and the live chat, for readers signed in or not; the
// database decides who sees and writes what. Posts are read from the server's `*_feed` views, which
// carry each post's author under the tables' own viewing rules.
//
// Threads: main thread.
#pragma once

#include "app/community/CommunityBackend.h"
#include "app/community/CommunityClient.h"

#include <QJsonObject>

#include <memory>

namespace vl {

// The account of a signed-in user (the sign-in service's user object) with their profile, if any: the
// Apple flag from app_metadata.providers (a list holding "apple"), the display name from
// user_metadata's "full_name", else its "name" (texts only). None when the user has no readable id.
std::optional<CommunityAccount> communityAccountFromUser(const QJsonObject& user, std::optional<CommunityProfile> profile);

// The parameters of record_launch: p_install (upper-case UUID), p_platform, p_build.
QByteArray communityLaunchParams(const QUuid& installId, const QString& platform, std::int64_t build);
// The new row of profiles: id (upper-case UUID) and handle.
QByteArray communityNewProfile(const QUuid& userId, const QString& handle);

class HostedCommunity final : public CommunityBackend {
public:
    explicit HostedCommunity(std::shared_ptr<CommunityClient> client);
    ~HostedCommunity() override;

    CommunityClient& client() const { return *client_; }
    // Whether a community address is set at all.
    bool hasServer() const override;

    CommunityTask<std::optional<CommunityAccount>> loadAccount() override;
    CommunityTask<CommunityAccount> signInOnWeb(WebSignInProvider provider) override;
    // Signs in with the given address as the sign-in page's login hint (the probe and tests use it).
    CommunityTask<CommunityAccount> signInOnWeb(WebSignInProvider provider, QString loginHint);
    QCoro::Task<> recordLaunch(QUuid installId, QString platform, std::int64_t build) override;
    CommunityTask<CommunityDone> signOut() override;
    CommunityTask<CommunityProfile> setHandle(QString handle) override;
    CommunityTask<CommunityDone> acceptRules(std::int64_t version) override;

    CommunityTask<std::vector<CommunityQuestion>> loadQuestions(bool waitingOnly) override;
    CommunityTask<std::vector<CommunityAnswer>> loadAnswers(QUuid questionId) override;
    CommunityTask<CommunityDone> postQuestion(QString title, QString details) override;
    CommunityTask<CommunityDone> postAnswer(QUuid questionId, QString body) override;
    CommunityTask<std::vector<ChatMessage>> loadChat() override;
    CommunityTask<CommunityDone> postMessage(QString body, QUuid id) override;
    ChatStream liveChat() override;
    CommunityTask<CommunityDone> deletePost(PostRef post) override;
    CommunityTask<CommunityDone> report(PostRef post, ReportReason reason, QString details) override;
    CommunityTask<CommunityDone> block(QUuid userId) override;
    CommunityTask<CommunityDone> unblock(QUuid userId) override;
    CommunityTask<std::vector<CommunityAuthor>> loadBlocked() override;
    CommunityTask<std::vector<CommunityReport>> loadOpenReports() override;
    CommunityTask<CommunityDone> moderatePost(PostRef post, ModerationState state) override;
    CommunityTask<CommunityDone> closeReport(QUuid reportId, bool actioned) override;
    CommunityTask<CommunityDone> ban(QUuid userId, QString reason) override;
    CommunityTask<CommunityDone> unban(QUuid userId) override;
    CommunityTask<std::vector<BannedAccount>> loadBanned() override;
    CommunityTask<bool> deleteAccount(std::optional<QString> appleAuthorizationCode) override;

private:
    CommunityTask<CommunityAccount> makeAccount(QJsonObject user);
    // A GET of rows read by `read` (the bytes and a problem text to an optional list).
    template <typename T, typename Read>
    CommunityTask<T> readRows(QString path, Read read);
    // A request that answers nothing to read.
    CommunityTask<CommunityDone> write(QByteArray method, QString path, QByteArray body);

    std::shared_ptr<CommunityClient> client_;
};

} // namespace vl
