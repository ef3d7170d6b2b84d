// The in-memory community: profiles, one signed-in account, every post, blocks, bans, reports and the
// live chat's listeners, with the server's rules applied in its own code (valid and free names, who
// may write, refused words, what each viewer sees, automatic review after reports, moderation, bans
// and deletion). It fails with the same messages as the hosted community.
//
// Its operations run one at a time on one executor, the main thread's event loop: each waits for a
// turn of the loop and then runs to its end without waiting. Whoever makes it supplies its whole
// state; it is made shared (the live chat's streams and its tasks hold it weakly or keep it alive).
//
// Threads: main thread.
#pragma once

#include "app/community/CommunityBackend.h"

#include <QRegularExpression>

#include <map>
#include <memory>
#include <set>
#include <utility>

namespace vl {

class FakeCommunity final : public CommunityBackend, public std::enable_shared_from_this<FakeCommunity> {
public:
    struct Post {
        PostRef ref;
        QUuid authorId;
        std::optional<QUuid> questionId; // an answer's question
        QString title;                   // a question's; empty otherwise
        QString body;
        ModerationState state = ModerationState::visible;
        CommunityDate createdAt;
    };
    struct Report {
        QUuid id;
        PostRef post;
        QUuid reporter;
        ReportReason reason = ReportReason::other;
        QString details;
        QString text;  // the post's words when it was reported
        QUuid author;  // the post's author
        bool open = true;
    };
    struct State {
        std::map<QUuid, CommunityProfile, bool (*)(const QUuid&, const QUuid&)> profiles{uuidTextLess};
        std::optional<CommunityAccount> signedIn;
        std::vector<Post> posts; // in the order made
        std::set<std::pair<QUuid, QUuid>, bool (*)(const std::pair<QUuid, QUuid>&, const std::pair<QUuid, QUuid>&)>
            blocks{pairLess}; // (blocker, blocked)
        std::set<QUuid, bool (*)(const QUuid&, const QUuid&)> bans{uuidTextLess};
        std::vector<Report> reports; // in the order made
        std::map<QUuid, QString, bool (*)(const QUuid&, const QUuid&)> banReasons{uuidTextLess};
        bool appleRevokes = false;
        QUuid me;
        std::map<QString, QUuid> emailAccounts;
        QUuid developerId;
        CommunityDate clock; // every new post moves it on a minute first
        std::vector<QString> blockedWords; // lower case; tested in order
        // Whom a browser sign-in signs in (the person the browser stands for); none: the browser
        // sign-in fails as the unreachable server would.
        std::optional<CommunityAccount> browserAccount;

        static bool pairLess(const std::pair<QUuid, QUuid>& a, const std::pair<QUuid, QUuid>& b) {
            if (a.first != b.first) return uuidTextLess(a.first, b.first);
            return uuidTextLess(a.second, b.second);
        }
    };

    // The community with the state given; each blocked word's expression is compiled here, once.
    static std::shared_ptr<FakeCommunity> make(State state);
    ~FakeCommunity() override;

    // The state as it stands, for tests and the probe (main thread, between operations).
    const State& state() const { return state_; }
    // Changes the state between operations (for tests and the probe): whatever the function does.
    // Blocked words set here are compiled again.
    void edit(const std::function<void(State&)>& change);
    // How many live-chat streams are registered.
    std::size_t listenerCount() const { return listeners_.size(); }

    CommunityTask<std::optional<CommunityAccount>> loadAccount() override;
    CommunityTask<CommunityAccount> signInOnWeb(WebSignInProvider provider) override;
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

    // The messages of the rules, for tests and the probe.
    static QString badNameMessage();       // "Names are 3–24 lower-case letters, digits or _."
    static QString nameTakenMessage();     // "That name is taken. Try another."
    static QString noNameMessage();        // "Choose a name before joining the community"
    static QString wordingMessage();       // "Please keep it friendly: that wording isn't allowed here."
    static QString noTitleMessage();       // "Give your question a title."
    static QString alreadyDoneMessage();   // "You've already done that."
    static QString nothingToModerateMessage(); // "Nothing to moderate"
    static QString noOpenReportMessage();  // "No open report with that id"

private:
    explicit FakeCommunity(State state);

    // Runs the body at the executor's next turn, keeping the community alive meanwhile.
    template <typename T, typename Body>
    CommunityTask<T> onExecutor(Body body);

    void compileBlockedWords();
    bool isDeveloper() const;
    std::optional<CommunityAuthor> author(const QUuid& userId) const;
    bool canSee(const Post& post) const;
    CommunityQuestion question(const Post& post) const;
    ChatMessage chatMessage(const Post& post) const;
    // The writer's id, or the refusal.
    CommunityResult<QUuid> requireWriter(const QString& text) const;
    CommunityReport communityReport(const Report& report) const;
    BannedAccount bannedAccount(const QUuid& userId) const;
    void sendToListeners(const ChatEvent& event);
    const Post* findPost(const PostRef& ref) const;

    State state_;
    std::vector<std::optional<QRegularExpression>> blockedExpressions_; // none: did not compile
    std::map<QUuid, std::shared_ptr<ChatChannel>, bool (*)(const QUuid&, const QUuid&)> listeners_{uuidTextLess};
};

} // namespace vl
