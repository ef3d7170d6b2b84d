/*
 * An in-memory community backend that keeps every user, post, block, report and ban in `state_`
 * and answers each backend call from it. Each operation hands its body to onExecutor, which runs
 * the body in one turn of the main thread and delivers the result at a later turn. Writes pass
 * requireWriter, and reads filter through canSee for the signed-in viewer. Live-chat streams are
 * registered in `listeners_`, and postMessage and deletePost push events to all of them. The
 * blocked-word expressions are rebuilt on construction and after every edit, so they stay in step
 * with `state_.blockedWords`.
 */
#include "app/community/FakeCommunity.h"

#include "app/community/CommunityText.h"
#include "platform/foundation/MainThread.h"
#include "platform/foundation/TextUtilities.h"

#include <algorithm>

namespace vl {

namespace {

// What an operation awaits for its turn on the executor: the main thread's next turn.
struct FakeCommunityTurn {
    // Always suspends, even on the main thread, so an operation's body never runs inside the call
    // that started it.
    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> awaiting) const {
        // The handle is resumed from the posted closure on the main thread's next turn, after
        // whatever is already queued there.
        postToMain([awaiting] { awaiting.resume(); });
    }
    void await_resume() const noexcept {}
};

// Lower case (full Unicode), every run of white space one blank.
QString fakeCommunityPreparedText(const QString& text) {
    // Leading and trailing white space is kept as one blank, not trimmed. For example, "
    // Hi\t\nTHERE" becomes " hi there".
    const QString lower = text.toLower();
    QString prepared;
    prepared.reserve(lower.size());
    bool inSpace = false;
    for (const QChar c : lower) {
        if (c.isSpace()) {
            if (!inSpace) prepared += QLatin1Char(' ');
            inSpace = true;
        } else {
            prepared += c;
            inSpace = false;
        }
    }
    return prepared;
}

// size() counts UTF-16 units, but only ASCII is accepted, so the bounds are character counts. For
// example, "ab" is too short, "a_1" passes, and "Abc" fails on the upper-case letter.
bool fakeCommunityHandleIsValid(const QString& handle) {
    if (handle.size() < 3 || handle.size() > 24) return false;
    return std::all_of(handle.begin(), handle.end(), [](QChar c) {
        const char16_t u = c.unicode();
        return (u >= 'a' && u <= 'z') || (u >= '0' && u <= '9') || u == '_';
    });
}

} // namespace

// Built under a shared_ptr because onExecutor and liveChat call shared_from_this and
// weak_from_this, which need shared ownership.
std::shared_ptr<FakeCommunity> FakeCommunity::make(State state) {
    return std::shared_ptr<FakeCommunity>(new FakeCommunity(std::move(state)));
}

// Compiled at once, so requireWriter sees the words from the first operation on.
FakeCommunity::FakeCommunity(State state) : state_(std::move(state)) { compileBlockedWords(); }

// Each handler is dropped before its stream is finished, so finishing schedules no removal for a
// community that is going away.
FakeCommunity::~FakeCommunity() {
    for (auto& [id, channel] : listeners_) {
        channel->setTerminationHandler(nullptr);
        channel->finish();
    }
}

// Recompiling after the change keeps `blockedExpressions_` matching any change to blockedWords. A
// change made to `state_` by any other route is not recompiled.
void FakeCommunity::edit(const std::function<void(State&)>& change) {
    change(state_);
    compileBlockedWords();
}

// Builds one slot per word, in the same order. A word whose pattern does not compile gets an empty
// slot and never matches. The word is spliced in as raw pattern text. It must stand between the
// text's ends or non-alphanumeric characters, with an optional suffix. With the word "foo", the
// text "foos!" matches and "food" does not.
void FakeCommunity::compileBlockedWords() {
    blockedExpressions_.clear();
    for (const QString& word : state_.blockedWords) {
        QRegularExpression expression(QStringLiteral("(^|[^[:alnum:]])") + word +
                                          QStringLiteral("(s|es|ed|er|ers|ing|in)?($|[^[:alnum:]])"),
                                      QRegularExpression::UseUnicodePropertiesOption);
        if (expression.isValid()) {
            // Compiles the pattern now rather than at its first match in requireWriter.
            expression.optimize();
            blockedExpressions_.emplace_back(std::move(expression));
        } else {
            blockedExpressions_.emplace_back(std::nullopt);
        }
    }
}

// Each of these texts is returned as the message of a CommunityError by the operations below.
QString FakeCommunity::badNameMessage() { return QStringLiteral("Names are 3–24 lower-case letters, digits or _."); }
QString FakeCommunity::nameTakenMessage() { return QStringLiteral("That name is taken. Try another."); }
QString FakeCommunity::noNameMessage() { return QStringLiteral("Choose a name before joining the community"); }
QString FakeCommunity::wordingMessage() {
    return QStringLiteral("Please keep it friendly: that wording isn't allowed here.");
}
QString FakeCommunity::noTitleMessage() { return QStringLiteral("Give your question a title."); }
QString FakeCommunity::alreadyDoneMessage() { return QStringLiteral("You've already done that."); }
QString FakeCommunity::nothingToModerateMessage() { return QStringLiteral("Nothing to moderate"); }
QString FakeCommunity::noOpenReportMessage() { return QStringLiteral("No open report with that id"); }

template <typename T, typename Body>
CommunityTask<T> FakeCommunity::onExecutor(Body body) {
    // Holding the community to the end of the coroutine keeps the `this` captured by body valid
    // across both turns.
    const std::shared_ptr<FakeCommunity> keep = shared_from_this();
    co_await FakeCommunityTurn{};
    // The body runs whole within one turn, so no other operation's body interleaves with it.
    CommunityResult<T> result = body();
    // The answer comes back at a later turn, after what the operation sent to the live chat.
    co_await FakeCommunityTurn{};
    co_return result;
}

// False when signed out or when the signed-in user has no profile.
bool FakeCommunity::isDeveloper() const {
    if (!state_.signedIn) return false;
    const auto profile = state_.profiles.find(state_.signedIn->userId);
    return profile != state_.profiles.end() && profile->second.isDeveloper;
}

// None for a user without a profile, such as one whose account was deleted.
std::optional<CommunityAuthor> FakeCommunity::author(const QUuid& userId) const {
    const auto profile = state_.profiles.find(userId);
    if (profile == state_.profiles.end()) return std::nullopt;
    return CommunityAuthor{profile->second.id, profile->second.handle, profile->second.isDeveloper};
}

// The order of checks matters. Authors always see their own posts, even hidden ones, and a
// developer sees everything, blocked authors included. Next the viewer's blocks apply. Then a
// question or message needs to be visible itself. An answer needs both itself and its question to
// be visible, so a visible answer under an underReview or missing question is hidden from others.
bool FakeCommunity::canSee(const Post& post) const {
    if (state_.signedIn && post.authorId == state_.signedIn->userId) return true;
    if (isDeveloper()) return true;
    if (state_.signedIn && state_.blocks.count({state_.signedIn->userId, post.authorId}) != 0) return false;
    if (!post.questionId) return post.state == ModerationState::visible;
    if (post.state != ModerationState::visible) return false;
    const Post* question = findPost(PostRef::question(*post.questionId));
    return question != nullptr && question->state == ModerationState::visible;
}

// Linear search by ref. The pointer is only good until `state_.posts` next grows or shrinks.
const FakeCommunity::Post* FakeCommunity::findPost(const PostRef& ref) const {
    const auto found = std::find_if(state_.posts.begin(), state_.posts.end(), [&](const Post& p) { return p.ref == ref; });
    return found == state_.posts.end() ? nullptr : &*found;
}

// answersCount counts only visible answers. answeredAt is the time of the first visible developer
// answer in the order of `state_.posts`.
CommunityQuestion FakeCommunity::question(const Post& post) const {
    CommunityQuestion question;
    question.id = post.ref.id;
    question.authorId = post.authorId;
    question.title = post.title;
    question.body = post.body;
    question.moderationState = post.state;
    question.createdAt = post.createdAt;
    question.author = author(post.authorId);
    for (const Post& answer : state_.posts) {
        if (answer.questionId != post.ref.id || answer.state != ModerationState::visible) continue;
        ++question.answersCount;
        if (!question.answeredAt) {
            const std::optional<CommunityAuthor> answerer = author(answer.authorId);
            if (answerer && answerer->isDeveloper) question.answeredAt = answer.createdAt;
        }
    }
    return question;
}

ChatMessage FakeCommunity::chatMessage(const Post& post) const {
    return ChatMessage{post.ref.id, post.authorId, post.body, post.state, post.createdAt, author(post.authorId)};
}

// Gives the writer's id, or notAllowed when signed out, without a profile, with rules never
// accepted (rulesVersion below 1), or banned. Only then is the text checked, on its prepared form,
// against each compiled word.
CommunityResult<QUuid> FakeCommunity::requireWriter(const QString& text) const {
    if (!state_.signedIn) return CommunityError::notAllowed();
    const QUuid writer = state_.signedIn->userId;
    const auto profile = state_.profiles.find(writer);
    if (profile == state_.profiles.end() || profile->second.rulesVersion < 1 || state_.bans.count(writer) != 0)
        return CommunityError::notAllowed();
    const QString prepared = fakeCommunityPreparedText(text);
    for (const std::optional<QRegularExpression>& expression : blockedExpressions_)
        if (expression && expression->match(prepared).hasMatch()) return CommunityError{wordingMessage()};
    return writer;
}

// Sends to every registered stream, in the map's order.
void FakeCommunity::sendToListeners(const ChatEvent& event) {
    for (auto& [id, channel] : listeners_) channel->send(event);
}

// The profile copy on the signed-in account is refreshed from `state_.profiles` on each load, so a
// handle chosen or rules accepted after sign-in appear. Signed out is a success carrying no
// account.
CommunityTask<std::optional<CommunityAccount>> FakeCommunity::loadAccount() {
    return onExecutor<std::optional<CommunityAccount>>([this]() -> CommunityResult<std::optional<CommunityAccount>> {
        if (!state_.signedIn) return std::optional<CommunityAccount>();
        const auto profile = state_.profiles.find(state_.signedIn->userId);
        state_.signedIn->profile = profile == state_.profiles.end() ? std::nullopt
                                                                     : std::optional<CommunityProfile>(profile->second);
        return state_.signedIn;
    });
}

// The provider is ignored: `browserAccount` is who gets signed in, and without one the call fails
// as unreachable.
CommunityTask<CommunityAccount> FakeCommunity::signInOnWeb(WebSignInProvider) {
    return onExecutor<CommunityAccount>([this]() -> CommunityResult<CommunityAccount> {
        if (!state_.browserAccount) return CommunityError{communityUnreachableMessage()};
        state_.signedIn = state_.browserAccount;
        const auto profile = state_.profiles.find(state_.signedIn->userId);
        state_.signedIn->profile = profile == state_.profiles.end() ? std::nullopt
                                                                     : std::optional<CommunityProfile>(profile->second);
        return *state_.signedIn;
    });
}

// Succeeds even when no one is signed in.
CommunityTask<CommunityDone> FakeCommunity::signOut() {
    return onExecutor<CommunityDone>([this]() -> CommunityResult<CommunityDone> {
        state_.signedIn.reset();
        return CommunityDone{};
    });
}

// Uniqueness is checked against every profile, the caller's own included, so choosing one's
// current handle again fails as taken. The new profile replaces the old one with the developer
// flag off and rulesVersion 0, so the rules must be accepted again.
CommunityTask<CommunityProfile> FakeCommunity::setHandle(QString handle) {
    return onExecutor<CommunityProfile>([this, handle]() -> CommunityResult<CommunityProfile> {
        if (!state_.signedIn) return CommunityError::notAllowed();
        if (!fakeCommunityHandleIsValid(handle)) return CommunityError{badNameMessage()};
        for (const auto& [id, profile] : state_.profiles)
            if (profile.handle == handle) return CommunityError{nameTakenMessage()};
        const QUuid user = state_.signedIn->userId;
        CommunityProfile profile{user, handle, false, 0};
        state_.profiles.insert_or_assign(user, profile);
        return profile;
    });
}

// Any version is stored as given. A handle must exist first, since the rules version lives on the
// profile.
CommunityTask<CommunityDone> FakeCommunity::acceptRules(std::int64_t version) {
    return onExecutor<CommunityDone>([this, version]() -> CommunityResult<CommunityDone> {
        if (!state_.signedIn) return CommunityError::notAllowed();
        const auto profile = state_.profiles.find(state_.signedIn->userId);
        if (profile == state_.profiles.end()) return CommunityError{noNameMessage()};
        profile->second.rulesVersion = version;
        return CommunityDone{};
    });
}

// Keeps only questions the viewer may see. With waitingOnly, answered or not-visible ones are
// dropped as well. The list is newest first, and the stable sort keeps equal times in state order.
CommunityTask<std::vector<CommunityQuestion>> FakeCommunity::loadQuestions(bool waitingOnly) {
    return onExecutor<std::vector<CommunityQuestion>>([this, waitingOnly]() -> CommunityResult<std::vector<CommunityQuestion>> {
        std::vector<CommunityQuestion> questions;
        for (const Post& post : state_.posts) {
            if (post.ref.kind != PostRef::Kind::question || !canSee(post)) continue;
            CommunityQuestion built = question(post);
            if (waitingOnly && (built.answeredAt || built.moderationState != ModerationState::visible)) continue;
            questions.push_back(std::move(built));
        }
        std::stable_sort(questions.begin(), questions.end(),
                         [](const CommunityQuestion& a, const CommunityQuestion& b) { return a.createdAt > b.createdAt; });
        return questions;
    });
}

// Answers keep the order of `state_.posts`. The question's own visibility reaches them through
// canSee.
CommunityTask<std::vector<CommunityAnswer>> FakeCommunity::loadAnswers(QUuid questionId) {
    return onExecutor<std::vector<CommunityAnswer>>([this, questionId]() -> CommunityResult<std::vector<CommunityAnswer>> {
        std::vector<CommunityAnswer> answers;
        for (const Post& post : state_.posts)
            if (post.questionId == questionId && canSee(post))
                answers.push_back(CommunityAnswer{post.ref.id, questionId, post.authorId, post.body, post.state,
                                                  post.createdAt, author(post.authorId)});
        return answers;
    });
}

// Every message the viewer may see, in state order and unpaged.
CommunityTask<std::vector<ChatMessage>> FakeCommunity::loadChat() {
    return onExecutor<std::vector<ChatMessage>>([this]() -> CommunityResult<std::vector<ChatMessage>> {
        std::vector<ChatMessage> messages;
        for (const Post& post : state_.posts)
            if (post.ref.kind == PostRef::Kind::message && canSee(post)) messages.push_back(chatMessage(post));
        return messages;
    });
}

CommunityTask<CommunityDone> FakeCommunity::postQuestion(QString title, QString details) {
    return onExecutor<CommunityDone>([this, title, details]() -> CommunityResult<CommunityDone> {
        // Title and details are checked for wording in one string, joined by a blank.
        const CommunityResult<QUuid> writer = requireWriter(title + QLatin1Char(' ') + details);
        if (!writer.ok()) return writer.error();
        // The title must keep at least 3 scalars after spaces and tabs are trimmed. For example, "
        // ab " leaves 2 and fails. This is checked only after the account and wording checks.
        if (unicodeScalarCount(trimSpaceSeparatorsAndTabs(title)) < 3)
            return CommunityError{noTitleMessage()};
        // Each post moves the clock on by 60 seconds, so creation times strictly rise and
        // newest-first order is determined.
        state_.clock += std::chrono::seconds(60);
        state_.posts.push_back(Post{PostRef::question(QUuid::createUuid()), writer.value(), std::nullopt, title, details,
                                    ModerationState::visible, state_.clock});
        return CommunityDone{};
    });
}

// The question id is not checked, and the answer is stored under whatever id is given.
CommunityTask<CommunityDone> FakeCommunity::postAnswer(QUuid questionId, QString body) {
    return onExecutor<CommunityDone>([this, questionId, body]() -> CommunityResult<CommunityDone> {
        const CommunityResult<QUuid> writer = requireWriter(body);
        if (!writer.ok()) return writer.error();
        state_.clock += std::chrono::seconds(60);
        state_.posts.push_back(Post{PostRef::answer(QUuid::createUuid()), writer.value(), questionId, QString(), body,
                                    ModerationState::visible, state_.clock});
        return CommunityDone{};
    });
}

// The message keeps the caller's id. Its added event reaches listeners in the body's turn, before
// the call's answer.
CommunityTask<CommunityDone> FakeCommunity::postMessage(QString body, QUuid id) {
    return onExecutor<CommunityDone>([this, body, id]() -> CommunityResult<CommunityDone> {
        const CommunityResult<QUuid> writer = requireWriter(body);
        if (!writer.ok()) return writer.error();
        state_.clock += std::chrono::seconds(60);
        state_.posts.push_back(Post{PostRef::message(id), writer.value(), std::nullopt, QString(), body,
                                    ModerationState::visible, state_.clock});
        sendToListeners(ChatEvent::added(chatMessage(state_.posts.back())));
        return CommunityDone{};
    });
}

// The stream is returned at once, but it joins `listeners_` only at the next main turn. Events
// sent before then do not reach it, and a stream ended by then is never added. The weak pointer
// lets a community already gone skip both registration and removal.
ChatStream FakeCommunity::liveChat() {
    auto [stream, channel] = ChatStream::make();
    const QUuid listener = QUuid::createUuid();
    const std::weak_ptr<FakeCommunity> community = weak_from_this();
    // Registered, and told it is connected, on the executor; removed there once the stream ends.
    channel->setTerminationHandler([community, listener] {
        postToMain([community, listener] {
            if (const std::shared_ptr<FakeCommunity> held = community.lock()) held->listeners_.erase(listener);
        });
    });
    postToMain([community, listener, channel = channel] {
        const std::shared_ptr<FakeCommunity> held = community.lock();
        if (held == nullptr || channel->hasEnded()) return;
        held->listeners_.insert_or_assign(listener, channel);
        channel->send(ChatEvent::connection());
    });
    return std::move(stream);
}

// Only the author may delete. Someone else's post, or an unknown ref, succeeds and changes
// nothing. Deleting a question also erases every post whose questionId is its id, that is, its
// answers. Only a deleted message sends a removal to the chat.
CommunityTask<CommunityDone> FakeCommunity::deletePost(PostRef post) {
    return onExecutor<CommunityDone>([this, post]() -> CommunityResult<CommunityDone> {
        if (!state_.signedIn) return CommunityError::notAllowed();
        const QUuid user = state_.signedIn->userId;
        const bool own = std::any_of(state_.posts.begin(), state_.posts.end(),
                                     [&](const Post& p) { return p.ref == post && p.authorId == user; });
        if (!own) return CommunityDone{};
        std::erase_if(state_.posts, [&](const Post& p) { return p.ref == post || p.questionId == post.id; });
        if (post.kind == PostRef::Kind::message) sendToListeners(ChatEvent::removal(post.id));
        return CommunityDone{};
    });
}

CommunityTask<CommunityDone> FakeCommunity::report(PostRef post, ReportReason reason, QString details) {
    return onExecutor<CommunityDone>([this, post, reason, details]() -> CommunityResult<CommunityDone> {
        // Empty text, so only the account checks of requireWriter apply here.
        const CommunityResult<QUuid> writer = requireWriter(QString());
        if (!writer.ok()) return writer.error();
        const QUuid reporter = writer.value();
        for (const Report& earlier : state_.reports)
            if (earlier.post == post && earlier.reporter == reporter) return CommunityError{alreadyDoneMessage()};
        const Post* held = findPost(post);
        if (held == nullptr) return CommunityError::notAllowed();
        QStringList parts;
        // The report keeps the post's text as it was, with title and body joined by a line break,
        // so the report outlives later edits or deletion.
        if (!held->title.isEmpty()) parts << held->title;
        if (!held->body.isEmpty()) parts << held->body;
        state_.reports.push_back(
            Report{QUuid::createUuid(), post, reporter, reason, details, parts.join(QLatin1Char('\n')), held->authorId, true});
        const std::optional<CommunityAuthor> postAuthor = author(held->authorId);
        // A developer's post is recorded but never put under review by reports.
        if (postAuthor && postAuthor->isDeveloper) return CommunityDone{};
        std::set<QUuid, bool (*)(const QUuid&, const QUuid&)> reporters(uuidTextLess);
        for (const Report& open : state_.reports)
            if (open.open && open.post == post) reporters.insert(open.reporter);
        // Counts distinct reporters with open reports on the post, so the third one triggers
        // review: with A and B the post stays visible, and with C it becomes underReview. Only a
        // visible post changes, and a hidden one stays hidden. The find always succeeds, since the
        // post was found above.
        if (reporters.size() > 2) {
            Post& target = *std::find_if(state_.posts.begin(), state_.posts.end(), [&](const Post& p) { return p.ref == post; });
            if (target.state == ModerationState::visible) target.state = ModerationState::underReview;
        }
        return CommunityDone{};
    });
}

CommunityTask<CommunityDone> FakeCommunity::block(QUuid userId) {
    return onExecutor<CommunityDone>([this, userId]() -> CommunityResult<CommunityDone> {
        if (!state_.signedIn) return CommunityError::notAllowed();
        // Stored as a (blocker, user) pair in a set, so blocking twice is harmless. The user need
        // not exist.
        state_.blocks.insert({state_.signedIn->userId, userId});
        return CommunityDone{};
    });
}

CommunityTask<CommunityDone> FakeCommunity::unblock(QUuid userId) {
    return onExecutor<CommunityDone>([this, userId]() -> CommunityResult<CommunityDone> {
        if (!state_.signedIn) return CommunityError::notAllowed();
        // Unblocking a pair that is not there still succeeds.
        state_.blocks.erase({state_.signedIn->userId, userId});
        return CommunityDone{};
    });
}

CommunityTask<std::vector<CommunityAuthor>> FakeCommunity::loadBlocked() {
    return onExecutor<std::vector<CommunityAuthor>>([this]() -> CommunityResult<std::vector<CommunityAuthor>> {
        if (!state_.signedIn) return CommunityError::notAllowed();
        std::vector<CommunityAuthor> blocked;
        // Only the signed-in user's blocks count, and users without a profile are left out.
        for (const auto& [blocker, user] : state_.blocks)
            if (blocker == state_.signedIn->userId)
                if (std::optional<CommunityAuthor> found = author(user)) blocked.push_back(std::move(*found));
        return blocked;
    });
}

// `post` is left unset once the reported post is gone. createdAt is the current clock, not the
// filing time, and authorHandle is set only when the author still has a profile.
CommunityReport FakeCommunity::communityReport(const Report& report) const {
    CommunityReport built;
    built.id = report.id;
    if (findPost(report.post) != nullptr) built.post = report.post;
    built.kind = postKindText(report.post.kind);
    built.reason = report.reason;
    built.details = report.details;
    built.createdAt = state_.clock;
    built.text = report.text;
    built.authorId = report.author;
    const auto profile = state_.profiles.find(report.author);
    if (profile != state_.profiles.end()) built.authorHandle = profile->second.handle;
    return built;
}

BannedAccount FakeCommunity::bannedAccount(const QUuid& userId) const {
    BannedAccount banned;
    banned.userId = userId;
    const auto profile = state_.profiles.find(userId);
    if (profile != state_.profiles.end()) banned.handle = profile->second.handle;
    const auto reason = state_.banReasons.find(userId);
    if (reason != state_.banReasons.end()) banned.reason = reason->second;
    // The ban's time is the current clock, not when the ban was made.
    banned.createdAt = state_.clock;
    return banned;
}

CommunityTask<std::vector<CommunityReport>> FakeCommunity::loadOpenReports() {
    return onExecutor<std::vector<CommunityReport>>([this]() -> CommunityResult<std::vector<CommunityReport>> {
        // Developer only. All open reports, in filing order.
        if (!isDeveloper()) return CommunityError::notAllowed();
        std::vector<CommunityReport> reports;
        for (const Report& report : state_.reports)
            if (report.open) reports.push_back(communityReport(report));
        return reports;
    });
}

// Sets the state as given, even back to visible, and closes every report on that post. An unknown
// post fails with nothingToModerateMessage.
CommunityTask<CommunityDone> FakeCommunity::moderatePost(PostRef post, ModerationState state) {
    return onExecutor<CommunityDone>([this, post, state]() -> CommunityResult<CommunityDone> {
        if (!isDeveloper()) return CommunityError::notAllowed();
        const auto target = std::find_if(state_.posts.begin(), state_.posts.end(), [&](const Post& p) { return p.ref == post; });
        if (target == state_.posts.end()) return CommunityError{nothingToModerateMessage()};
        target->state = state;
        for (Report& report : state_.reports)
            if (report.post == post) report.open = false;
        return CommunityDone{};
    });
}

// `actioned` is not used. A report that is already closed or unknown fails, so closing twice gives
// noOpenReportMessage the second time.
CommunityTask<CommunityDone> FakeCommunity::closeReport(QUuid reportId, bool) {
    return onExecutor<CommunityDone>([this, reportId]() -> CommunityResult<CommunityDone> {
        if (!isDeveloper()) return CommunityError::notAllowed();
        const auto report = std::find_if(state_.reports.begin(), state_.reports.end(),
                                         [&](const Report& r) { return r.id == reportId && r.open; });
        if (report == state_.reports.end()) return CommunityError{noOpenReportMessage()};
        report->open = false;
        return CommunityDone{};
    });
}

// A later ban replaces the reason. Every existing post by the user becomes hidden, and
// requireWriter refuses new ones while the ban lasts.
CommunityTask<CommunityDone> FakeCommunity::ban(QUuid userId, QString reason) {
    return onExecutor<CommunityDone>([this, userId, reason]() -> CommunityResult<CommunityDone> {
        if (!isDeveloper()) return CommunityError::notAllowed();
        state_.bans.insert(userId);
        state_.banReasons.insert_or_assign(userId, reason);
        for (Post& post : state_.posts)
            if (post.authorId == userId) post.state = ModerationState::hidden;
        return CommunityDone{};
    });
}

// Lifting a ban leaves the user's hidden posts hidden.
CommunityTask<CommunityDone> FakeCommunity::unban(QUuid userId) {
    return onExecutor<CommunityDone>([this, userId]() -> CommunityResult<CommunityDone> {
        if (!isDeveloper()) return CommunityError::notAllowed();
        state_.bans.erase(userId);
        state_.banReasons.erase(userId);
        return CommunityDone{};
    });
}

CommunityTask<std::vector<BannedAccount>> FakeCommunity::loadBanned() {
    return onExecutor<std::vector<BannedAccount>>([this]() -> CommunityResult<std::vector<BannedAccount>> {
        if (!isDeveloper()) return CommunityError::notAllowed();
        std::vector<BannedAccount> banned;
        for (const QUuid& user : state_.bans) banned.push_back(bannedAccount(user));
        return banned;
    });
}

// The authorization code is ignored. Only the user's own posts are erased: others' answers under
// their questions stay in `state_`, but canSee hides them from non-developers once the question is
// gone. The result is true only for an account that used Apple when `appleRevokes` is set.
CommunityTask<bool> FakeCommunity::deleteAccount(std::optional<QString>) {
    return onExecutor<bool>([this]() -> CommunityResult<bool> {
        if (!state_.signedIn) return CommunityError::notAllowed();
        const bool usesApple = state_.signedIn->usesApple;
        const QUuid user = state_.signedIn->userId;
        std::erase_if(state_.posts, [&](const Post& p) { return p.authorId == user; });
        state_.profiles.erase(user);
        state_.signedIn.reset();
        return usesApple && state_.appleRevokes;
    });
}

} // namespace vl
