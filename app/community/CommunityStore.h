// The community's one model: who is signed in and how far they have joined, the questions and their
// answers, the chat kept live, and for the developer the open reports and the bans; the drafts and
// selections of the community screens; and every operation on them. Each operation calls the
// backend and catches its failure itself: `error` then holds one line for people, and nothing escapes
// to a view. A field tells `changed` only when its new value differs (a change in place always tells).
//
// Threads: main thread. The operations are tasks that wait at each backend call; while one waits,
// others and the live chat may run. The last load to finish wins.
#pragma once

#include "app/community/CommunityBackend.h"
#include "platform/foundation/Task.h"

#include <QObject>

#include <map>
#include <memory>
#include <type_traits>

namespace vl {

class Settings;

class CommunityStore : public QObject {
    Q_OBJECT

public:
    enum class Stage { signedOut, needsName, needsRules, ready };
    enum class Field {
        account, questions, answers, messages, reports, bans, waitingOnly, error, loaded, chatLive,
        chatInterrupted, reporting, banning, chatDraft, askTitleDraft, askDetailsDraft, replyDrafts,
        showsChat, chatTask
    };
    Q_ENUM(Field)
    using AnswerMap = std::map<QUuid, std::vector<CommunityAnswer>, bool (*)(const QUuid&, const QUuid&)>;
    using DraftMap = std::map<QUuid, QString, bool (*)(const QUuid&, const QUuid&)>;

    // The store over the backend. The install id lives in `settings` ("app.installID"); `build` is the
    // application's build number as text (CMake writes it in; see applicationBuildText).
    CommunityStore(std::shared_ptr<CommunityBackend> backend, Settings& settings,
                   QString build = applicationBuildText(), QObject* parent = nullptr);
    ~CommunityStore() override;

    // The build number CMake wrote into this build.
    static QString applicationBuildText();
    // The platform text of the launch record.
    static QString launchPlatform() { return QStringLiteral("linux-direct"); }
    // The error set when the account to delete is not the one signed in.
    static QString differentAccountMessage();
    static QString chatServerLink();
    static QString videoChannelLink();

    CommunityBackend& backend() const { return *backend_; }
    // Whether there is a community server at all: without one nothing is loaded, the live chat does
    // not start, and the window says so rather than showing empty lists.
    bool hasServer() const { return backend_->hasServer(); }

    // ---- Fields ------------------------------------------------------------------------------
    const std::optional<CommunityAccount>& account() const { return account_; }
    const std::vector<CommunityQuestion>& questions() const { return questions_; }
    const AnswerMap& answers() const { return answers_; }
    const std::vector<ChatMessage>& messages() const { return messages_; }
    const std::vector<CommunityReport>& reports() const { return reports_; }
    const std::vector<BannedAccount>& bans() const { return bans_; }
    bool waitingOnly() const { return waitingOnly_; }
    const std::optional<QString>& error() const { return error_; }
    bool loaded() const { return loaded_; }
    bool chatLive() const { return chatLive_; }
    bool chatInterrupted() const { return chatInterrupted_; }
    const std::optional<PostRef>& reporting() const { return reporting_; }
    const std::optional<CommunityAuthor>& banning() const { return banning_; }
    const QString& chatDraft() const { return chatDraft_; }
    const QString& askTitleDraft() const { return askTitleDraft_; }
    const QString& askDetailsDraft() const { return askDetailsDraft_; }
    const DraftMap& replyDrafts() const { return replyDrafts_; }
    bool showsChat() const { return showsChat_; }
    // Whether a live-chat task runs.
    bool hasChatTask() const { return chatTask_ != nullptr; }
    Stage stage() const;

    void setAccount(std::optional<CommunityAccount> value) { assign(account_, std::move(value), Field::account); }
    void setQuestions(std::vector<CommunityQuestion> value) { assign(questions_, std::move(value), Field::questions); }
    void setAnswers(AnswerMap value) { assign(answers_, std::move(value), Field::answers); }
    void setMessages(std::vector<ChatMessage> value) { assign(messages_, std::move(value), Field::messages); }
    void setReports(std::vector<CommunityReport> value) { assign(reports_, std::move(value), Field::reports); }
    void setBans(std::vector<BannedAccount> value) { assign(bans_, std::move(value), Field::bans); }
    void setWaitingOnlyFlag(bool value) { assign(waitingOnly_, value, Field::waitingOnly); }
    void setError(std::optional<QString> value) { assign(error_, std::move(value), Field::error); }
    void setLoaded(bool value) { assign(loaded_, value, Field::loaded); }
    void setReporting(std::optional<PostRef> value) { assign(reporting_, std::move(value), Field::reporting); }
    void setBanning(std::optional<CommunityAuthor> value) { assign(banning_, std::move(value), Field::banning); }
    void setChatDraft(QString value) { assign(chatDraft_, std::move(value), Field::chatDraft); }
    void setAskTitleDraft(QString value) { assign(askTitleDraft_, std::move(value), Field::askTitleDraft); }
    void setAskDetailsDraft(QString value) { assign(askDetailsDraft_, std::move(value), Field::askDetailsDraft); }
    void setReplyDrafts(DraftMap value) { assign(replyDrafts_, std::move(value), Field::replyDrafts); }
    void setShowsChat(bool value) { assign(showsChat_, value, Field::showsChat); }

    // ---- Loading and the account -------------------------------------------------------------
    // The account (a failure dropped), then the posts (a failure sets `error`).
    QCoro::Task<> refresh();
    // The questions, the chat and, for the developer, the reports and the bans; the first failure
    // ends it and is handed back.
    CommunityTask<CommunityDone> loadPosts();
    // Merges messages into `messages`: a full page of the newest replaces the window it covers
    // (an empty page empties the list), single messages are put in by id; then chat order.
    void mergeMessages(const std::vector<ChatMessage>& incoming, bool fullPage);
    QCoro::Task<> loadAnswers(QUuid questionId);
    QCoro::Task<> recordLaunch();
    QCoro::Task<bool> signInOnWeb(WebSignInProvider provider);
    QCoro::Task<bool> chooseHandle(QString name);
    QCoro::Task<bool> acceptRules();
    QCoro::Task<> signOut();
    // Whether Apple access was revoked; none when refused or failed.
    QCoro::Task<std::optional<bool>> deleteAccount(std::optional<QString> appleAuthorizationCode, CommunityAccount account);

    // ---- Live chat ---------------------------------------------------------------------------
    void startChat();
    void stopChat();

    // ---- Posts, safety and moderation ---------------------------------------------------------
    QCoro::Task<bool> ask(QString title, QString details);
    QCoro::Task<bool> reply(QUuid questionId, QString text);
    QCoro::Task<bool> reply(CommunityQuestion question, QString text) { return reply(question.id, std::move(text)); }
    QCoro::Task<bool> sendChat(QString text);
    QCoro::Task<> deletePost(PostRef post);
    QCoro::Task<bool> report(PostRef post, ReportReason reason, QString details);
    QCoro::Task<> block(QUuid authorId);
    QCoro::Task<> block(CommunityAuthor author) { return block(author.id); }
    QCoro::Task<std::vector<CommunityAuthor>> loadBlocked();
    QCoro::Task<> unblock(QUuid userId);
    QCoro::Task<> unblock(CommunityAuthor author) { return unblock(author.id); }
    QCoro::Task<> setWaitingOnly(bool waitingOnly);
    QCoro::Task<> moderate(PostRef post, ModerationState state);
    QCoro::Task<> closeReport(QUuid reportId, bool actioned);
    QCoro::Task<> closeReport(CommunityReport report, bool actioned) { return closeReport(report.id, actioned); }
    QCoro::Task<> ban(QUuid userId);
    QCoro::Task<> unban(QUuid userId);
    // The store's latest copy of the question, else the question given.
    CommunityQuestion currentQuestion(const CommunityQuestion& question) const;

Q_SIGNALS:
    void changed(vl::CommunityStore::Field field);

private:
    template <typename T>
    void assign(T& slot, T value, Field field) {
        if (slot == value) return;
        slot = std::move(value);
        Q_EMIT changed(field);
    }
    void touch(Field field) { Q_EMIT changed(field); }
    // Awaits a call of the backend for a coroutine of the store, and ends that coroutine with
    // TaskCancelled, touching nothing, when the store went meanwhile: a backend that goes with the
    // store ends its pending calls with an error as it goes.
    template <typename T>
    QCoro::Task<T> guarded(QCoro::Task<T> call) {
        const std::weak_ptr<int> alive = alive_;
        if constexpr (std::is_void_v<T>) {
            co_await std::move(call);
            if (alive.expired()) throw TaskCancelled();
        } else {
            T result = co_await std::move(call);
            if (alive.expired()) throw TaskCancelled();
            co_return result;
        }
    }
    // The failure rule: the error's own message.
    void fail(const CommunityError& error);
    void setChatLive(bool value) { assign(chatLive_, value, Field::chatLive); }
    void setChatInterrupted(bool value) { assign(chatInterrupted_, value, Field::chatInterrupted); }
    void removeMessage(const QUuid& id);

    std::shared_ptr<CommunityBackend> backend_;
    Settings& settings_;
    QString build_;
    std::optional<CommunityAccount> account_;
    std::vector<CommunityQuestion> questions_;
    AnswerMap answers_{uuidTextLess};
    std::vector<ChatMessage> messages_;
    std::vector<CommunityReport> reports_;
    std::vector<BannedAccount> bans_;
    bool waitingOnly_ = false;
    std::optional<QString> error_;
    bool loaded_ = false;
    bool chatLive_ = false;
    bool chatInterrupted_ = false;
    std::optional<PostRef> reporting_;
    std::optional<CommunityAuthor> banning_;
    QString chatDraft_;
    QString askTitleDraft_;
    QString askDetailsDraft_;
    DraftMap replyDrafts_{uuidTextLess};
    bool showsChat_ = false;
    std::unique_ptr<Task> chatTask_; // compared by identity, through its serial number
    std::uint64_t chatTaskSerial_ = 0;
    std::shared_ptr<int> alive_ = std::make_shared<int>(0); // let go first when the store goes
};

// The random value the join screen keeps: 64 lower-case hexadecimal digits from 32 random bytes.
struct AppleNonce {
    AppleNonce();
    QString raw;
};

} // namespace vl
