/*
 * Holds the community's state (the account, the question list, answers cached per question, the
 * chat, reports and bans) and drives the backend through coroutines. Each operation awaits a
 * guarded backend call, sends a failure to fail and, on success, updates its fields through the
 * setters or touch. Most moderation actions end with refresh, which reloads the account and then
 * the posts. The live chat runs as a separate task that merges each event into messages_. Because
 * merges insert with upper_bound, messages_ must stay sorted in chat order, and both merge paths
 * keep it so.
 */
#include "app/community/CommunityStore.h"

#include "app/community/CommunityText.h"
#include "platform/foundation/Settings.h"
#include "platform/foundation/SettingsKeys.h"
#include "platform/foundation/TextUtilities.h"

#include <QPointer>
#include <QRandomGenerator>

#include <algorithm>
#include <charconv>

#ifndef VL_BUILD_NUMBER
// When no build number is given at build time, "1" is used, so communityBuildNumber reads it as 1
// and launches are still recorded.
#define VL_BUILD_NUMBER "1"
#endif

namespace vl {

namespace {

// Chat order is by creation time, and the upper-case id text breaks ties. Two messages from the
// same microsecond therefore always sort the same way, which the upper_bound and sort calls in
// mergeMessages rely on.
bool communityChatOrderLess(const ChatMessage& a, const ChatMessage& b) {
    if (a.createdAt != b.createdAt) return a.createdAt < b.createdAt;
    return uuidTextLess(a.id, b.id);
}

// A whole decimal number above 0: an optional sign, digits and nothing else, within 64 bits.
std::optional<std::int64_t> communityBuildNumber(const QString& text) {
    const QByteArray bytes = text.toLatin1();
    const char* begin = bytes.constData();
    const char* end = begin + bytes.size();
    // std::from_chars does not accept a leading '+', so it is skipped here. A text of just "+"
    // leaves nothing to read and gives none.
    if (begin != end && *begin == '+') ++begin;
    if (begin == end) return std::nullopt;
    std::int64_t number = 0;
    const auto [stop, problem] = std::from_chars(begin, end, number);
    // For example, "+42" gives 42. "42a" stops before "a" and gives none, "0" and "-5" fail the
    // test for above 0, and a 20-digit number overflows and gives none.
    if (problem != std::errc() || stop != end || number <= 0) return std::nullopt;
    if (text.size() != bytes.size()) return std::nullopt;
    return number;
}

} // namespace

// The settings are held by reference, so they must outlive the store; the backend is shared.
CommunityStore::CommunityStore(std::shared_ptr<CommunityBackend> backend, Settings& settings, QString build,
                               QObject* parent)
    : QObject(parent), backend_(std::move(backend)), settings_(settings), build_(std::move(build)) {}

// The backend may go with the store and end its pending calls as it goes: their coroutines of the
// store then end without touching it.
CommunityStore::~CommunityStore() { alive_.reset(); }

QString CommunityStore::applicationBuildText() { return QStringLiteral(VL_BUILD_NUMBER); }

QString CommunityStore::differentAccountMessage() {
    return QStringLiteral("That was a different account. To delete your account, sign in with the same Apple ID "
                          "(or email) as before.");
}
QString CommunityStore::chatServerLink() { return QStringLiteral("https://discord.gg/vellora"); }
QString CommunityStore::videoChannelLink() { return QStringLiteral("https://www.youtube.com/@vellora"); }

// The sign-up steps are checked in order. For example, an account whose profile has rulesVersion 0
// is at needsRules, and one with no profile is at needsName whatever its rules.
CommunityStore::Stage CommunityStore::stage() const {
    if (!account_) return Stage::signedOut;
    if (!account_->profile) return Stage::needsName;
    if (account_->profile->rulesVersion < 1) return Stage::needsRules;
    return Stage::ready;
}

// A default-constructed CommunityResult carries an error with an empty message, and it is shown as
// the unreachable message.
void CommunityStore::fail(const CommunityError& error) {
    setError(error.message.isEmpty() ? communityUnreachableMessage() : error.message);
}

// ---- Loading ------------------------------------------------------------------------------------

QCoro::Task<> CommunityStore::refresh() {
    // A failed account load is not reported and keeps the account held before. The account is set
    // before the posts load because loadPosts checks whether it is a developer's.
    if (!hasServer()) co_return;
    CommunityResult<std::optional<CommunityAccount>> loaded = co_await guarded(backend_->loadAccount());
    if (loaded.ok()) setAccount(std::move(loaded.value()));
    const CommunityResult<CommunityDone> posts = co_await loadPosts();
    if (!posts.ok()) fail(posts.error());
}

// Steps run in order and stop at the first failure, returning its error. Lists loaded before that
// failure stay applied. Reports and bans are cleared for anyone who is not a developer, so none
// are left over after a developer signs out.
CommunityTask<CommunityDone> CommunityStore::loadPosts() {
    CommunityResult<std::vector<CommunityQuestion>> questions = co_await guarded(backend_->loadQuestions(waitingOnly_));
    if (!questions.ok()) co_return questions.error();
    setQuestions(std::move(questions.value()));
    const CommunityResult<std::vector<ChatMessage>> chat = co_await guarded(backend_->loadChat());
    if (!chat.ok()) co_return chat.error();
    mergeMessages(chat.value(), true);
    if (account_ && account_->profile && account_->profile->isDeveloper) {
        CommunityResult<std::vector<CommunityReport>> reports = co_await guarded(backend_->loadOpenReports());
        if (!reports.ok()) co_return reports.error();
        setReports(std::move(reports.value()));
        CommunityResult<std::vector<BannedAccount>> bans = co_await guarded(backend_->loadBanned());
        if (!bans.ok()) co_return bans.error();
        setBans(std::move(bans.value()));
    } else {
        setReports({});
        setBans({});
    }
    co_return CommunityDone{};
}

// There are two modes. Live events update single messages in place, while a full page from
// loadChat replaces everything from its earliest message on.
void CommunityStore::mergeMessages(const std::vector<ChatMessage>& incoming, bool fullPage) {
    if (!fullPage) {
        // One by one from the live chat, in place: replace by id, then move into chat order. Nothing
        // is told when every message was already there as it is.
        bool changedAny = false;
        for (const ChatMessage& message : incoming) {
            const auto held = std::find_if(messages_.begin(), messages_.end(),
                                           [&](const ChatMessage& m) { return m.id == message.id; });
            if (held != messages_.end()) {
                if (*held == message) continue;
                messages_.erase(held);
            }
            // upper_bound places the message after any message that orders equal, which keeps
            // messages_ sorted without a full sort.
            messages_.insert(std::upper_bound(messages_.begin(), messages_.end(), message, communityChatOrderLess), message);
            changedAny = true;
        }
        if (changedAny) touch(Field::messages);
        return;
    }
    // An empty page leaves merged empty, so every held message is dropped.
    std::vector<ChatMessage> merged;
    if (!incoming.empty()) {
        // The page covers everything from its earliest message on; what is older stays.
        const CommunityDate earliest =
            std::min_element(incoming.begin(), incoming.end(), [](const ChatMessage& a, const ChatMessage& b) {
                return a.createdAt < b.createdAt;
            })->createdAt;
        std::vector<QUuid> pageIds;
        pageIds.reserve(incoming.size());
        for (const ChatMessage& message : incoming) pageIds.push_back(message.id);
        // The ids are sorted with the same ordering that binary_search uses below, as it requires.
        std::sort(pageIds.begin(), pageIds.end(), uuidTextLess);
        const auto inPage = [&](const QUuid& id) {
            return std::binary_search(pageIds.begin(), pageIds.end(), id, uuidTextLess);
        };
        for (const ChatMessage& held : messages_)
            if (held.createdAt < earliest && !inPage(held.id)) merged.push_back(held);
        // Where the page repeats an id, its later copy wins.
        for (auto message = incoming.rbegin(); message != incoming.rend(); ++message)
            if (std::none_of(incoming.rbegin(), message, [&](const ChatMessage& later) { return later.id == message->id; }))
                merged.push_back(*message);
    }
    // The page's own order need not be chat order, so the merged list is sorted once here.
    std::sort(merged.begin(), merged.end(), communityChatOrderLess);
    setMessages(std::move(merged));
}

// This replaces the cached list for that question only; other questions' answers stay.
QCoro::Task<> CommunityStore::loadAnswers(QUuid questionId) {
    CommunityResult<std::vector<CommunityAnswer>> loaded = co_await guarded(backend_->loadAnswers(questionId));
    if (!loaded.ok()) {
        fail(loaded.error());
        co_return;
    }
    answers_.insert_or_assign(questionId, std::move(loaded.value()));
    touch(Field::answers);
}

// A stored install id is reused if it parses, otherwise a new one is made. Either way it is
// written back in upper case. A build text that is not a whole number above 0 skips the record,
// and the call's result is not reported.
QCoro::Task<> CommunityStore::recordLaunch() {
    std::optional<QUuid> installId;
    if (const std::optional<QString> stored = settings_.string(SettingsKey::installID)) installId = uuidFromText(*stored);
    if (!installId) installId = QUuid::createUuid();
    settings_.set(SettingsKey::installID, uuidText(*installId));
    if (const std::optional<std::int64_t> build = communityBuildNumber(build_))
        co_await guarded(backend_->recordLaunch(*installId, launchPlatform(), *build));
}

QCoro::Task<bool> CommunityStore::signInOnWeb(WebSignInProvider provider) {
    CommunityResult<CommunityAccount> signedIn = co_await guarded(backend_->signInOnWeb(provider));
    if (!signedIn.ok()) {
        fail(signedIn.error());
        co_return false;
    }
    setAccount(std::move(signedIn.value()));
    co_await recordLaunch();
    co_return true;
}

// The name is lower-cased and trimmed before sending. If the account went away meanwhile, the
// profile is not stored but the call still returns true.
QCoro::Task<bool> CommunityStore::chooseHandle(QString name) {
    const CommunityResult<CommunityProfile> profile =
        co_await guarded(backend_->setHandle(trimSpaceSeparatorsAndTabs(name.toLower())));
    if (!profile.ok()) {
        fail(profile.error());
        co_return false;
    }
    if (account_) {
        account_->profile = profile.value();
        touch(Field::account);
    }
    co_return true;
}

QCoro::Task<bool> CommunityStore::acceptRules() {
    // Version 1 matches the rulesVersion < 1 test in stage, so a successful accept moves the
    // account to ready.
    const CommunityResult<CommunityDone> accepted = co_await guarded(backend_->acceptRules(1));
    if (!accepted.ok()) {
        fail(accepted.error());
        co_return false;
    }
    if (account_ && account_->profile) {
        account_->profile->rulesVersion = 1;
        touch(Field::account);
    }
    co_return true;
}

// The account is cleared even when the backend sign-out failed. refresh may then set whatever
// account the backend still reports.
QCoro::Task<> CommunityStore::signOut() {
    const CommunityResult<CommunityDone> done = co_await guarded(backend_->signOut());
    if (!done.ok()) fail(done.error());
    setAccount(std::nullopt);
    co_await refresh();
}

// Gives none on an account mismatch or a failure, and otherwise the backend's answer. The check
// compares user ids, so the account passed in must be the one signed in.
QCoro::Task<std::optional<bool>> CommunityStore::deleteAccount(std::optional<QString> appleAuthorizationCode,
                                                               CommunityAccount account) {
    if (!account_ || account_->userId != account.userId) {
        setError(differentAccountMessage());
        co_return std::nullopt;
    }
    const CommunityResult<bool> deleted = co_await guarded(backend_->deleteAccount(std::move(appleAuthorizationCode)));
    if (!deleted.ok()) {
        fail(deleted.error());
        co_return std::nullopt;
    }
    setAccount(std::nullopt);
    co_await refresh();
    co_return deleted.value();
}

// ---- Live chat ----------------------------------------------------------------------------------

void CommunityStore::startChat() {
    // At most one chat task runs at a time. Each start gets a new serial, so an ending task can
    // tell whether the handle is still its own.
    if (chatTask_ != nullptr || !hasServer()) return;
    setChatInterrupted(false);
    const std::uint64_t serial = ++chatTaskSerial_;
    // The task holds the store weakly and the backend strongly, so a reload in flight may finish.
    auto body = [stream = backend_->liveChat(), backend = backend_, store = QPointer<CommunityStore>(this),
                 serial](TaskContext<CommunityStore> task) mutable -> QCoro::Task<> {
        while (std::optional<ChatEvent> event = co_await stream.next(task.cancellation())) {
            // The store is checked after every await, because it can be destroyed while the stream
            // waits.
            if (store == nullptr) co_return;
            switch (event->kind) {
            case ChatEvent::Kind::message: store->mergeMessages({event->message}, false); break;
            case ChatEvent::Kind::removed: store->removeMessage(event->removedId); break;
            // On each connection the whole page is reloaded, picking up messages missed while
            // disconnected. This load calls the backend directly, not through guarded.
            case ChatEvent::Kind::connected: {
                store->setChatLive(true);
                const CommunityResult<std::vector<ChatMessage>> page = co_await backend->loadChat();
                // The store may have gone during the reload, so it is checked again before
                // merging.
                if (store != nullptr && page.ok()) store->mergeMessages(page.value(), true);
                break;
            }
            }
        }
        // Read before touching the store, so whether the stream was stopped on purpose is known
        // when the store is updated.
        const bool cancelled = task.isCancelled();
        if (store == nullptr) co_return;
        store->setChatLive(false);
        // A newer task may hold the handle by now: only this task's own handle is cleared.
        if (store->chatTaskSerial_ == serial && store->chatTask_ != nullptr) {
            // The handle is moved out first, so chatTask_ is null, and startChat can start again,
            // before detach is called on it.
            std::unique_ptr<Task> ending = std::move(store->chatTask_);
            store->touch(Field::chatTask);
            ending->detach();
        }
        // Interrupted is set only when the stream ended without cancellation. stopChat cancels, so
        // a deliberate stop never shows as interrupted.
        if (!cancelled) store->setChatInterrupted(true);
    };
    chatTask_ = std::make_unique<Task>(Task::start(this, std::move(body)));
    touch(Field::chatTask);
}

void CommunityStore::stopChat() {
    if (chatTask_ != nullptr) {
        chatTask_->cancel();
        chatTask_.reset();
        touch(Field::chatTask);
    }
    setChatLive(false);
}

// Listeners are told even when no message had that id.
void CommunityStore::removeMessage(const QUuid& id) {
    std::erase_if(messages_, [&](const ChatMessage& message) { return message.id == id; });
    touch(Field::messages);
}

// ---- Posts, safety and moderation -------------------------------------------------------------

QCoro::Task<bool> CommunityStore::ask(QString title, QString details) {
    // The question list is reloaded after posting. A failed reload is not reported, and the post
    // still counts as done.
    const CommunityResult<CommunityDone> posted =
        co_await guarded(backend_->postQuestion(trimCommunityText(title), trimCommunityText(details)));
    if (!posted.ok()) {
        fail(posted.error());
        co_return false;
    }
    CommunityResult<std::vector<CommunityQuestion>> reloaded = co_await guarded(backend_->loadQuestions(waitingOnly_));
    if (reloaded.ok()) setQuestions(std::move(reloaded.value()));
    co_return true;
}

// Both the question's answers and the question list are reloaded, since the question's answer
// count and answered state may change.
QCoro::Task<bool> CommunityStore::reply(QUuid questionId, QString text) {
    const CommunityResult<CommunityDone> posted = co_await guarded(backend_->postAnswer(questionId, trimCommunityText(text)));
    if (!posted.ok()) {
        fail(posted.error());
        co_return false;
    }
    CommunityResult<std::vector<CommunityAnswer>> answers = co_await guarded(backend_->loadAnswers(questionId));
    if (answers.ok()) {
        answers_.insert_or_assign(questionId, std::move(answers.value()));
        touch(Field::answers);
    }
    CommunityResult<std::vector<CommunityQuestion>> reloaded = co_await guarded(backend_->loadQuestions(waitingOnly_));
    if (reloaded.ok()) setQuestions(std::move(reloaded.value()));
    co_return true;
}

QCoro::Task<bool> CommunityStore::sendChat(QString text) {
    // An empty text after trimming is refused without calling the backend.
    const QString trimmed = trimCommunityText(text);
    if (trimmed.isEmpty()) co_return false;
    // The id is chosen here, so the live chat's copy of this message can be recognized by it
    // below.
    const QUuid id = QUuid::createUuid();
    const CommunityResult<CommunityDone> posted = co_await guarded(backend_->postMessage(trimmed, id));
    if (!posted.ok()) {
        fail(posted.error());
        co_return false;
    }
    // The live chat may have delivered it while the post was under way.
    if (std::any_of(messages_.begin(), messages_.end(), [&](const ChatMessage& message) { return message.id == id; }))
        co_return true;
    const CommunityResult<std::vector<ChatMessage>> page = co_await guarded(backend_->loadChat());
    if (page.ok()) mergeMessages(page.value(), true);
    co_return true;
}

QCoro::Task<> CommunityStore::deletePost(PostRef post) {
    const CommunityResult<CommunityDone> deleted = co_await guarded(backend_->deletePost(post));
    if (!deleted.ok()) {
        fail(deleted.error());
        co_return;
    }
    switch (post.kind) {
    case PostRef::Kind::question: {
        // The list is copied, filtered and handed to setQuestions, so changes go through the
        // setter. The question's cached answers go with it.
        std::vector<CommunityQuestion> questions = questions_;
        std::erase_if(questions, [&](const CommunityQuestion& question) { return question.id == post.id; });
        setQuestions(std::move(questions));
        if (answers_.erase(post.id) != 0) touch(Field::answers);
        break;
    }
    case PostRef::Kind::answer:
        // An answer's question is not known from its PostRef, so every cached list is searched,
        // and listeners are always told.
        for (auto& [question, answers] : answers_)
            std::erase_if(answers, [&](const CommunityAnswer& answer) { return answer.id == post.id; });
        touch(Field::answers);
        break;
    case PostRef::Kind::message: removeMessage(post.id); break;
    }
}

QCoro::Task<bool> CommunityStore::report(PostRef post, ReportReason reason, QString details) {
    const CommunityResult<CommunityDone> reported = co_await guarded(backend_->report(post, reason, std::move(details)));
    if (!reported.ok()) {
        fail(reported.error());
        co_return false;
    }
    co_return true;
}

QCoro::Task<> CommunityStore::block(QUuid authorId) {
    const CommunityResult<CommunityDone> blocked = co_await guarded(backend_->block(authorId));
    if (!blocked.ok()) {
        fail(blocked.error());
        co_return;
    }
    // The blocked author's posts leave all three held lists at once, without a reload.
    std::vector<CommunityQuestion> questions = questions_;
    std::erase_if(questions, [&](const CommunityQuestion& question) { return question.authorId == authorId; });
    setQuestions(std::move(questions));
    std::vector<ChatMessage> messages = messages_;
    std::erase_if(messages, [&](const ChatMessage& message) { return message.authorId == authorId; });
    setMessages(std::move(messages));
    for (auto& [question, answers] : answers_)
        std::erase_if(answers, [&](const CommunityAnswer& answer) { return answer.authorId == authorId; });
    touch(Field::answers);
}

// On failure an empty list is returned, the same as when no one is blocked; only the error shown
// tells the two apart.
QCoro::Task<std::vector<CommunityAuthor>> CommunityStore::loadBlocked() {
    CommunityResult<std::vector<CommunityAuthor>> blocked = co_await guarded(backend_->loadBlocked());
    if (!blocked.ok()) {
        fail(blocked.error());
        co_return std::vector<CommunityAuthor>();
    }
    co_return std::move(blocked.value());
}

QCoro::Task<> CommunityStore::unblock(QUuid userId) {
    const CommunityResult<CommunityDone> done = co_await guarded(backend_->unblock(userId));
    if (!done.ok()) fail(done.error());
    co_await refresh();
}

QCoro::Task<> CommunityStore::setWaitingOnly(bool waitingOnly) {
    // The flag is set before the load, so after a failed load it may name a filter the shown list
    // was not loaded with.
    setWaitingOnlyFlag(waitingOnly);
    CommunityResult<std::vector<CommunityQuestion>> loaded = co_await guarded(backend_->loadQuestions(waitingOnly));
    if (!loaded.ok()) {
        fail(loaded.error());
        co_return;
    }
    setQuestions(std::move(loaded.value()));
}

// refresh runs even when moderation failed. For an answer, only a question whose cached list holds
// it is reloaded; an answer in no cached list reloads nothing.
QCoro::Task<> CommunityStore::moderate(PostRef post, ModerationState state) {
    const CommunityResult<CommunityDone> done = co_await guarded(backend_->moderatePost(post, state));
    if (!done.ok()) fail(done.error());
    co_await refresh();
    if (post.kind == PostRef::Kind::question) {
        co_await loadAnswers(post.id);
    } else if (post.kind == PostRef::Kind::answer) {
        std::optional<QUuid> holder;
        for (const auto& [question, answers] : answers_)
            if (std::any_of(answers.begin(), answers.end(), [&](const CommunityAnswer& a) { return a.id == post.id; })) {
                holder = question;
                break;
            }
        if (holder) co_await loadAnswers(*holder);
    }
}

QCoro::Task<> CommunityStore::closeReport(QUuid reportId, bool actioned) {
    const CommunityResult<CommunityDone> done = co_await guarded(backend_->closeReport(reportId, actioned));
    if (!done.ok()) fail(done.error());
    co_await refresh();
}

QCoro::Task<> CommunityStore::ban(QUuid userId) {
    // The ban is sent with an empty reason. Every cached answer list is reloaded afterwards, since
    // the user's answers may be under any question.
    const CommunityResult<CommunityDone> done = co_await guarded(backend_->ban(userId, QString()));
    if (!done.ok()) fail(done.error());
    co_await refresh();
    // The keys are copied first, because answers_ may change while each load is awaited.
    std::vector<QUuid> loadedQuestions;
    for (const auto& [question, answers] : answers_) loadedQuestions.push_back(question);
    for (const QUuid& question : loadedQuestions) co_await loadAnswers(question);
}

QCoro::Task<> CommunityStore::unban(QUuid userId) {
    const CommunityResult<CommunityDone> done = co_await guarded(backend_->unban(userId));
    if (!done.ok()) fail(done.error());
    co_await refresh();
}

// Returns the store's copy with the same id, which may be newer, or the given question when the
// store no longer holds it.
CommunityQuestion CommunityStore::currentQuestion(const CommunityQuestion& question) const {
    const auto found = std::find_if(questions_.begin(), questions_.end(),
                                    [&](const CommunityQuestion& held) { return held.id == question.id; });
    return found == questions_.end() ? question : *found;
}

AppleNonce::AppleNonce() {
    static constexpr char digits[] = "0123456789abcdef";
    raw.reserve(64);
    // This makes 32 random bytes from the system generator, each written as two lower-case hex
    // digits, for 64 characters. For example, byte 167 gives 167 >> 4 = 10 ("a") and 167 & 15 = 7
    // ("7"), so "a7".
    for (int i = 0; i < 32; ++i) {
        const auto byte = static_cast<unsigned>(QRandomGenerator::system()->bounded(256));
        raw += QLatin1Char(digits[byte >> 4]);
        raw += QLatin1Char(digits[byte & 15]);
    }
}

} // namespace vl
