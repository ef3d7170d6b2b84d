// The one seam between the community store and a server: 25 operations, each a main-thread task
// ending in its value or a CommunityError, but the live chat, which returns its stream at once.
// The store holds one backend for its whole life and never knows which implementation it holds;
// FakeCommunity keeps the whole community in memory and applies the server's rules itself.
//
// Threads: called from the main thread; an implementation accepts overlapping calls.
//
// Implementing: a task's `co_return x` with `x` a named value of another type than the task's
// (a CommunityError member, say) moves from `x`; return a copy of what must stay.
#pragma once

#include "app/community/ChatStream.h"
#include "app/community/CommunityRecords.h"

#include <QCoro/QCoroTask>

#include <optional>
#include <vector>

namespace vl {

template <typename T>
using CommunityTask = QCoro::Task<CommunityResult<T>>;

class CommunityBackend {
public:
    virtual ~CommunityBackend();

    // Whether there is a server to talk to (a hosted community without an address has none).
    virtual bool hasServer() const { return true; }

    // The signed-in account, or none when nobody is signed in.
    virtual CommunityTask<std::optional<CommunityAccount>> loadAccount() = 0;
    // Signs in through the browser. By default there is no browser sign-in: it fails at once with
    // the unreachable message.
    virtual CommunityTask<CommunityAccount> signInOnWeb(WebSignInProvider provider);
    // Records one launch; best effort, never fails. By default it does nothing.
    virtual QCoro::Task<> recordLaunch(QUuid installId, QString platform, std::int64_t build);
    virtual CommunityTask<CommunityDone> signOut() = 0;
    virtual CommunityTask<CommunityProfile> setHandle(QString handle) = 0;
    virtual CommunityTask<CommunityDone> acceptRules(std::int64_t version) = 0;
    // Newest first; with `waitingOnly`, only visible questions without an answer.
    virtual CommunityTask<std::vector<CommunityQuestion>> loadQuestions(bool waitingOnly) = 0;
    // Oldest first.
    virtual CommunityTask<std::vector<CommunityAnswer>> loadAnswers(QUuid questionId) = 0;
    virtual CommunityTask<CommunityDone> postQuestion(QString title, QString details) = 0;
    virtual CommunityTask<CommunityDone> postAnswer(QUuid questionId, QString body) = 0;
    // The newest messages, oldest first.
    virtual CommunityTask<std::vector<ChatMessage>> loadChat() = 0;
    // Posts a message under the id the caller made, so that its live copy is recognised.
    virtual CommunityTask<CommunityDone> postMessage(QString body, QUuid id) = 0;
    // A new stream of the chat's live events, returned at once; `connected` comes first once the
    // subscription stands. Dropping or cancelling the stream releases the subscription.
    virtual ChatStream liveChat() = 0;
    virtual CommunityTask<CommunityDone> deletePost(PostRef post) = 0;
    virtual CommunityTask<CommunityDone> report(PostRef post, ReportReason reason, QString details) = 0;
    virtual CommunityTask<CommunityDone> block(QUuid userId) = 0;
    virtual CommunityTask<CommunityDone> unblock(QUuid userId) = 0;
    virtual CommunityTask<std::vector<CommunityAuthor>> loadBlocked() = 0;
    // The developer's: oldest first.
    virtual CommunityTask<std::vector<CommunityReport>> loadOpenReports() = 0;
    virtual CommunityTask<CommunityDone> moderatePost(PostRef post, ModerationState state) = 0;
    virtual CommunityTask<CommunityDone> closeReport(QUuid reportId, bool actioned) = 0;
    virtual CommunityTask<CommunityDone> ban(QUuid userId, QString reason) = 0;
    virtual CommunityTask<CommunityDone> unban(QUuid userId) = 0;
    virtual CommunityTask<std::vector<BannedAccount>> loadBanned() = 0;
    // Deletes the signed-in account with everything it posted and signs out; whether the account's
    // Apple sign-in access was revoked.
    virtual CommunityTask<bool> deleteAccount(std::optional<QString> appleAuthorizationCode) = 0;
};

} // namespace vl
