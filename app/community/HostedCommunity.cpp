/*
 * Connects the app to the hosted community server through a shared CommunityClient: REST calls for
 * profiles, questions, answers, chat, blocks, reports and moderation, session calls for sign-in
 * and sign-out, one server function for account deletion, and a WebSocket link for the live chat.
 * Each operation is a coroutine that awaits the client and then maps a failed reply through
 * communityErrorMessage, or a body that does not parse into the "couldn't be read" error. List
 * reads share readRows and plain writes share write. The live chat is a LiveChatLink that the
 * stream's termination handler keeps alive until the stream ends.
 */
#include "app/community/HostedCommunity.h"

#include "app/community/CommunityErrorMessage.h"
#include "app/community/HostedRecords.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QPointer>
#include <QTimer>
#include <QWebSocket>

#include <algorithm>
#include <deque>
#include <map>

namespace vl {

namespace {

// The columns asked for whenever a whole profile is read: by makeAccount, and for the row that
// setHandle asks the server to send back.
constexpr char profileColumns[] = "id,handle,is_developer,rules_version";

QByteArray jsonString(const QString& text) { return communityJsonString(text); }

// Built as a sign-in failure and passed through communityErrorMessage, the same path that server
// failures take, so a missing session reads like any other sign-in refusal.
CommunityError notSignedIn() {
    return communityErrorMessage(CommunityFailure::signIn(QStringLiteral("You're not signed in. Sign in and try again.")));
}

// Used when a reply arrived but its body was not what the reader expected; the problem goes inside
// the parentheses, e.g. "(not a list of rows)".
CommunityError unreadable(const QString& problem) {
    return {QStringLiteral("The community sent an answer that couldn't be read (%1).").arg(problem)};
}

} // namespace

// Gives nullopt only when the user has no id that parses as a uuid. Email is kept only when it is
// a non-empty string, and usesApple becomes true if any provider entry is "apple". The name comes
// from full_name, or else from name, in user_metadata. A missing metadata object reads as empty,
// so the name stays unset.
std::optional<CommunityAccount> communityAccountFromUser(const QJsonObject& user, std::optional<CommunityProfile> profile) {
    const std::optional<QUuid> id = uuidFromText(user.value(QStringLiteral("id")).toString());
    if (!id) return std::nullopt;
    CommunityAccount account;
    account.userId = *id;
    if (const QJsonValue email = user.value(QStringLiteral("email")); email.isString() && !email.toString().isEmpty())
        account.email = email.toString();
    const QJsonValue providers = user.value(QStringLiteral("app_metadata")).toObject().value(QStringLiteral("providers"));
    if (providers.isArray())
        for (const QJsonValue& provider : providers.toArray())
            if (provider.isString() && provider.toString() == QLatin1String("apple")) account.usesApple = true;
    const QJsonObject metadata = user.value(QStringLiteral("user_metadata")).toObject();
    if (const QJsonValue fullName = metadata.value(QStringLiteral("full_name")); fullName.isString())
        account.name = fullName.toString();
    else if (const QJsonValue name = metadata.value(QStringLiteral("name")); name.isString())
        account.name = name.toString();
    account.profile = std::move(profile);
    return account;
}

// The build goes in as a bare JSON number, e.g. 42 ends the record with ,"p_build":42}, while the
// install id and the platform are quoted through communityJsonString.
QByteArray communityLaunchParams(const QUuid& installId, const QString& platform, std::int64_t build) {
    // Written by hand to keep the record's key order.
    return "{\"p_install\":" + jsonString(uuidText(installId)) + ",\"p_platform\":" + jsonString(platform) +
           ",\"p_build\":" + QByteArray::number(qint64(build)) + '}';
}

// The row that setHandle inserts carries only the id and the handle, so every other column of the
// profile is left to the server.
QByteArray communityNewProfile(const QUuid& userId, const QString& handle) {
    return "{\"id\":" + jsonString(uuidText(userId)) + ",\"handle\":" + jsonString(handle) + '}';
}

HostedCommunity::HostedCommunity(std::shared_ptr<CommunityClient> client) : client_(std::move(client)) {}
HostedCommunity::~HostedCommunity() = default;

bool HostedCommunity::hasServer() const { return client_->hasAddress(); }

// Reads the user's profile row by id. An empty list is not an error: it gives an account with no
// profile yet. A row that fails to parse, or a reply that is not a JSON array, gives the
// unreadable error.
CommunityTask<CommunityAccount> HostedCommunity::makeAccount(QJsonObject user) {
    const std::optional<QUuid> id = uuidFromText(user.value(QStringLiteral("id")).toString());
    if (!id) co_return unreadable(QStringLiteral("the user has no id"));
    // (Literals are kept out of co_await expressions: GCC 12 cannot keep them in the frame.)
    const QByteArray get = QByteArrayLiteral("GET");
    const QString path = QStringLiteral("profiles?select=%1&id=eq.%2").arg(QLatin1String(profileColumns), uuidText(*id));
    const ClientReply reply = co_await client_->rest(get, path);
    if (!reply.ok()) co_return communityErrorMessage(*reply.failure);
    QJsonParseError parse;
    const QJsonDocument rows = QJsonDocument::fromJson(reply.body, &parse);
    if (parse.error != QJsonParseError::NoError || !rows.isArray()) co_return unreadable(QStringLiteral("not a list of rows"));
    std::optional<CommunityProfile> profile;
    if (!rows.array().isEmpty()) {
        QString problem;
        profile = readCommunityProfile(rows.array().first().toObject(), &problem);
        if (!profile) co_return unreadable(problem);
    }
    std::optional<CommunityAccount> account = communityAccountFromUser(user, std::move(profile));
    if (!account) co_return unreadable(QStringLiteral("the user has no id"));
    co_return std::move(*account);
}

// Only a network failure is reported as an error. Any other failure that comes without a session
// gives an empty optional, the same answer as being signed out.
CommunityTask<std::optional<CommunityAccount>> HostedCommunity::loadAccount() {
    const SessionOutcome current = co_await client_->session();
    if (current.failure && current.failure->kind == CommunityFailure::Kind::network)
        co_return CommunityError{communityUnreachableMessage()};
    if (!current.session) co_return std::optional<CommunityAccount>();
    CommunityResult<CommunityAccount> account = co_await makeAccount(current.session->user);
    if (!account.ok()) co_return account.error();
    co_return std::optional<CommunityAccount>(std::move(account.value()));
}

CommunityTask<CommunityAccount> HostedCommunity::signInOnWeb(WebSignInProvider provider) {
    return signInOnWeb(provider, {});
}

// If the browser sign-in gives neither a session nor a failure, the error is built from an empty
// "other" failure.
CommunityTask<CommunityAccount> HostedCommunity::signInOnWeb(WebSignInProvider provider, QString loginHint) {
    const SessionOutcome signedIn = co_await client_->signInWithBrowser(webSignInProviderText(provider), loginHint);
    if (!signedIn.session) co_return communityErrorMessage(signedIn.failure.value_or(CommunityFailure::other({})));
    co_return co_await makeAccount(signedIn.session->user);
}

QCoro::Task<> HostedCommunity::recordLaunch(QUuid installId, QString platform, std::int64_t build) {
    // Best effort: a refusal (one launch a minute) or no answer is dropped.
    const QByteArray post = QByteArrayLiteral("POST");
    const QString path = QStringLiteral("rpc/record_launch");
    co_await client_->rest(post, path, communityLaunchParams(installId, platform, build));
}

CommunityTask<CommunityDone> HostedCommunity::signOut() {
    const std::optional<CommunityFailure> failure = co_await client_->signOut();
    if (failure) co_return communityErrorMessage(*failure);
    co_return CommunityDone{};
}

// Unlike loadAccount, any session failure is reported here. The Prefer header makes the server
// send the inserted row back, and the Accept header asks for it as a single object rather than a
// one-element array, which is why the body is read with object().
CommunityTask<CommunityProfile> HostedCommunity::setHandle(QString handle) {
    const SessionOutcome current = co_await client_->session();
    if (current.failure) co_return communityErrorMessage(*current.failure);
    if (!current.session) co_return notSignedIn();
    const std::optional<QUuid> id = uuidFromText(current.session->userId());
    if (!id) co_return unreadable(QStringLiteral("the user has no id"));
    std::vector<std::pair<QByteArray, QByteArray>> headers{
        {QByteArrayLiteral("Prefer"), QByteArrayLiteral("return=representation")},
        {QByteArrayLiteral("Accept"), QByteArrayLiteral("application/vnd.pgrst.object+json")}};
    const QByteArray post = QByteArrayLiteral("POST");
    const QString path = QStringLiteral("profiles?select=%1").arg(QLatin1String(profileColumns));
    const ClientReply reply = co_await client_->rest(post, path, communityNewProfile(*id, handle), std::move(headers));
    if (!reply.ok()) co_return communityErrorMessage(*reply.failure);
    QString problem;
    const std::optional<CommunityProfile> profile = readCommunityProfile(QJsonDocument::fromJson(reply.body).object(), &problem);
    if (!profile) co_return unreadable(problem);
    co_return *profile;
}

// The parameters come from communityAcceptRulesParams; a successful reply's body is not read.
CommunityTask<CommunityDone> HostedCommunity::acceptRules(std::int64_t version) {
    const QByteArray params = communityAcceptRulesParams(version);
    const QByteArray post = QByteArrayLiteral("POST");
    const QString path = QStringLiteral("rpc/accept_community_rules");
    const ClientReply reply = co_await client_->rest(post, path, params);
    if (!reply.ok()) co_return communityErrorMessage(*reply.failure);
    co_return CommunityDone{};
}

// ---- Questions, answers and the chat ------------------------------------------------------------

namespace {

// How many posts a list reads: the newest questions and chat messages, a question's first answers.
constexpr int listLimit = 100;
// The cap on how many answers are read for one question, oldest first.
constexpr int answerLimit = 200;

// The return after the switch gives the function a value on every path, even for a kind outside
// the enum.
const char* tableOf(PostRef::Kind kind) {
    switch (kind) {
    case PostRef::Kind::question: return "questions";
    case PostRef::Kind::answer: return "answers";
    case PostRef::Kind::message: return "chat_messages";
    }
    return "questions";
}

} // namespace

// Shared by the list reads: a GET on the path, a failed reply mapped through
// communityErrorMessage, then the read callback, which must fill the problem text whenever it
// returns nullopt.
template <typename T, typename Read>
CommunityTask<T> HostedCommunity::readRows(QString path, Read read) {
    const QByteArray get = QByteArrayLiteral("GET");
    const ClientReply reply = co_await client_->rest(get, path);
    if (!reply.ok()) co_return communityErrorMessage(*reply.failure);
    QString problem;
    std::optional<T> rows = read(reply.body, &problem);
    if (!rows) co_return unreadable(problem);
    co_return std::move(*rows);
}

// Shared by the plain writes: only success or the failure's message matters, and the reply's body
// is never read.
CommunityTask<CommunityDone> HostedCommunity::write(QByteArray method, QString path, QByteArray body) {
    const ClientReply reply = co_await client_->rest(method, path, body);
    if (!reply.ok()) co_return communityErrorMessage(*reply.failure);
    co_return CommunityDone{};
}

CommunityTask<std::vector<CommunityQuestion>> HostedCommunity::loadQuestions(bool waitingOnly) {
    // With waitingOnly the query gains two filters, e.g.
    // "question_feed?order=created_at.desc&limit=100&answered_at=is.null&moderation_state=eq.visible",
    // so only unanswered, visible questions come back.
    QString path = QStringLiteral("question_feed?order=created_at.desc&limit=%1").arg(listLimit);
    if (waitingOnly) path += QStringLiteral("&answered_at=is.null&moderation_state=eq.visible");
    co_return co_await readRows<std::vector<CommunityQuestion>>(
        path, [](const QByteArray& json, QString* problem) { return readCommunityQuestions(json, problem); });
}

CommunityTask<std::vector<CommunityAnswer>> HostedCommunity::loadAnswers(QUuid questionId) {
    // Answers come oldest first, so the first 200 in the order they were posted are read.
    const QString path =
        QStringLiteral("answer_feed?question_id=eq.%1&order=created_at.asc&limit=%2").arg(uuidText(questionId)).arg(answerLimit);
    co_return co_await readRows<std::vector<CommunityAnswer>>(
        path, [](const QByteArray& json, QString* problem) { return readCommunityAnswers(json, problem); });
}

CommunityTask<std::vector<ChatMessage>> HostedCommunity::loadChat() {
    // The newest, read newest first and turned round.
    const QString path = QStringLiteral("chat_feed?order=created_at.desc&limit=%1").arg(listLimit);
    CommunityResult<std::vector<ChatMessage>> messages = co_await readRows<std::vector<ChatMessage>>(
        path, [](const QByteArray& json, QString* problem) { return readChatMessages(json, problem); });
    if (!messages.ok()) co_return messages.error();
    // Messages at 10:00, 10:01 and 10:02 arrive as 10:02, 10:01, 10:00; after the reversal the
    // oldest of the 100 newest comes first.
    std::reverse(messages.value().begin(), messages.value().end());
    co_return std::move(messages.value());
}

CommunityTask<CommunityDone> HostedCommunity::postQuestion(QString title, QString details) {
    const QByteArray post = QByteArrayLiteral("POST");
    co_return co_await write(post, QStringLiteral("questions"), communityNewQuestion(title, details));
}

CommunityTask<CommunityDone> HostedCommunity::postAnswer(QUuid questionId, QString body) {
    const QByteArray post = QByteArrayLiteral("POST");
    co_return co_await write(post, QStringLiteral("answers"), communityNewAnswer(questionId, body));
}

CommunityTask<CommunityDone> HostedCommunity::postMessage(QString body, QUuid id) {
    const QByteArray post = QByteArrayLiteral("POST");
    co_return co_await write(post, QStringLiteral("chat_messages"), communityNewMessage(id, body));
}

CommunityTask<CommunityDone> HostedCommunity::deletePost(PostRef post) {
    // Only one's own: the database deletes nothing else (and answers all the same).
    const QByteArray method = QByteArrayLiteral("DELETE");
    // The kind picks the table, e.g. a message gives "chat_messages?id=eq.<its id>"; the body is
    // empty.
    const QString path = QStringLiteral("%1?id=eq.%2").arg(QLatin1String(tableOf(post.kind)), uuidText(post.id));
    co_return co_await write(method, path, {});
}

CommunityTask<CommunityDone> HostedCommunity::block(QUuid userId) {
    const QByteArray post = QByteArrayLiteral("POST");
    co_return co_await write(post, QStringLiteral("blocks"), communityBlockBody(userId));
}

CommunityTask<CommunityDone> HostedCommunity::unblock(QUuid userId) {
    const QByteArray method = QByteArrayLiteral("DELETE");
    co_return co_await write(method, QStringLiteral("blocks?blocked_id=eq.%1").arg(uuidText(userId)), {});
}

// The session is checked first, so a reader who is not signed in gets notSignedIn. The ids come
// from a first read of block rows, and their profiles from a second read sorted by handle. With no
// blocks the second read is skipped, so no query with an empty id list is sent.
CommunityTask<std::vector<CommunityAuthor>> HostedCommunity::loadBlocked() {
    const SessionOutcome current = co_await client_->session();
    if (current.failure) co_return communityErrorMessage(*current.failure);
    if (!current.session) co_return notSignedIn();
    CommunityResult<std::vector<QUuid>> blocked = co_await readRows<std::vector<QUuid>>(
        QStringLiteral("blocks?select=blocked_id"),
        [](const QByteArray& json, QString* problem) { return readBlockRows(json, problem); });
    if (!blocked.ok()) co_return blocked.error();
    std::vector<CommunityAuthor> authors;
    if (blocked.value().empty()) co_return authors;
    QStringList ids;
    for (const QUuid& id : blocked.value()) ids << uuidText(id);
    const QByteArray get = QByteArrayLiteral("GET");
    const ClientReply reply = co_await client_->rest(
        get, QStringLiteral("profiles?select=id,handle,is_developer&id=in.(%1)&order=handle.asc").arg(ids.join(QLatin1Char(','))));
    if (!reply.ok()) co_return communityErrorMessage(*reply.failure);
    // By name; people without a profile any more are left out.
    for (const QJsonValue& row : QJsonDocument::fromJson(reply.body).array()) {
        QString problem;
        std::optional<CommunityAuthor> author = readCommunityAuthor(row.toObject(), &problem);
        if (!author) co_return unreadable(problem);
        authors.push_back(std::move(*author));
    }
    co_return authors;
}

// ---- Reports, moderation, bans and account deletion ---------------------------------------------

CommunityTask<CommunityDone> HostedCommunity::report(PostRef post, ReportReason reason, QString details) {
    const QByteArray method = QByteArrayLiteral("POST");
    co_return co_await write(method, QStringLiteral("reports"), communityReportBody(post, reason, details));
}

// Reads open reports that have no item_id, oldest first, up to 200. Then one profile read for the
// ids that reportedAuthorIds gives names each reported author. With no such ids the second read is
// skipped.
CommunityTask<std::vector<CommunityReport>> HostedCommunity::loadOpenReports() {
    const QString path = QStringLiteral(
        "reports?select=id,reason,details,created_at,target_kind,question_id,answer_id,message_id,reported_text,"
        "reported_author_id&status=eq.open&item_id=is.null&order=created_at.asc&limit=200");
    CommunityResult<std::vector<CommunityReportRow>> rows = co_await readRows<std::vector<CommunityReportRow>>(
        path, [](const QByteArray& json, QString* problem) { return readReportRows(json, problem); });
    if (!rows.ok()) co_return rows.error();
    // Ordered by uuidTextLess, the same ordering the other uuid maps use. An author with no
    // profile row has no entry, and reportFromRow receives the map as it is.
    std::map<QUuid, QString, bool (*)(const QUuid&, const QUuid&)> handles(uuidTextLess);
    const std::vector<QUuid> authors = reportedAuthorIds(rows.value());
    if (!authors.empty()) {
        QStringList ids;
        for (const QUuid& id : authors) ids << uuidText(id);
        CommunityResult<std::vector<CommunityAuthor>> profiles = co_await readRows<std::vector<CommunityAuthor>>(
            QStringLiteral("profiles?select=id,handle,is_developer&id=in.(%1)").arg(ids.join(QLatin1Char(','))),
            [](const QByteArray& json, QString* problem) -> std::optional<std::vector<CommunityAuthor>> {
                // Unlike the read in loadBlocked, a body that is not a JSON array is refused here
                // instead of being read as empty.
                const QJsonDocument document = QJsonDocument::fromJson(json);
                if (!document.isArray()) {
                    if (problem != nullptr) *problem = QStringLiteral("not a list of rows");
                    return std::nullopt;
                }
                std::vector<CommunityAuthor> read;
                for (const QJsonValue& row : document.array()) {
                    std::optional<CommunityAuthor> author = readCommunityAuthor(row.toObject(), problem);
                    if (!author) return std::nullopt;
                    read.push_back(std::move(*author));
                }
                return read;
            });
        if (!profiles.ok()) co_return profiles.error();
        // emplace keeps the first handle if the same id comes back twice.
        for (const CommunityAuthor& author : profiles.value()) handles.emplace(author.id, author.handle);
    }
    std::vector<CommunityReport> reports;
    for (const CommunityReportRow& row : rows.value()) reports.push_back(reportFromRow(row, handles));
    co_return reports;
}

CommunityTask<CommunityDone> HostedCommunity::moderatePost(PostRef post, ModerationState state) {
    const QByteArray method = QByteArrayLiteral("POST");
    co_return co_await write(method, QStringLiteral("rpc/moderate_post"), communityModerateParams(post, state));
}

CommunityTask<CommunityDone> HostedCommunity::closeReport(QUuid reportId, bool actioned) {
    const QByteArray method = QByteArrayLiteral("POST");
    co_return co_await write(method, QStringLiteral("rpc/moderate_close_report"), communityCloseReportParams(reportId, actioned));
}

CommunityTask<CommunityDone> HostedCommunity::ban(QUuid userId, QString reason) {
    const QByteArray method = QByteArrayLiteral("POST");
    co_return co_await write(method, QStringLiteral("rpc/moderate_ban"), communityBanParams(userId, reason));
}

CommunityTask<CommunityDone> HostedCommunity::unban(QUuid userId) {
    const QByteArray method = QByteArrayLiteral("POST");
    co_return co_await write(method, QStringLiteral("rpc/moderate_unban"), communityUnbanParams(userId));
}

// The server call takes an empty JSON object; the reply must parse as banned accounts, or the
// unreadable error is given.
CommunityTask<std::vector<BannedAccount>> HostedCommunity::loadBanned() {
    const QByteArray method = QByteArrayLiteral("POST");
    const ClientReply reply = co_await client_->rest(method, QStringLiteral("rpc/moderate_banned"), QByteArrayLiteral("{}"));
    if (!reply.ok()) co_return communityErrorMessage(*reply.failure);
    QString problem;
    std::optional<std::vector<BannedAccount>> banned = readBannedAccounts(reply.body, &problem);
    if (!banned) co_return unreadable(problem);
    co_return std::move(*banned);
}

// The server function deletes the account, and communityAppleRevoked reads from its reply whether
// the Apple authorization was revoked. The local session is then ended. Whatever signOut gives
// back is ignored, and the result is only the revoked flag.
CommunityTask<bool> HostedCommunity::deleteAccount(std::optional<QString> appleAuthorizationCode) {
    const ClientReply reply =
        co_await client_->function(QStringLiteral("delete-account"), communityDeleteAccountBody(appleAuthorizationCode));
    if (!reply.ok()) co_return communityErrorMessage(*reply.failure);
    const bool revoked = communityAppleRevoked(reply.body);
    co_await client_->signOut(); // the account is gone: a failure here changes nothing
    co_return revoked;
}

// ---- The live chat --------------------------------------------------------------------------------

namespace {

// One live chat subscription: a WebSocket that joins a channel of its own, with the access token when
// someone is signed in and without one for a reader who is not (the chat is public), and turns each
// change the server announces into an event. Changes are taken one at a time, each finished before
// the next, so events keep the changes' order; a changed message is read again as the reader (so
// that the database decides what they see): an added message that does not come back is dropped, a
// changed one that does not come back (or whose read fails) is removed. Heartbeats every 25 s; a new
// access token is pushed after a refresh or a sign-in, and a sign-out rejoins without one; a dropped
// socket is joined again up to three times (after 1, 2 and 4 s), each join giving `connected`, and
// then the stream ends. Ending the stream leaves the channel.
class LiveChatLink : public std::enable_shared_from_this<LiveChatLink> {
public:
    // The topic is "realtime:chat-" followed by a fresh uuid, so each link joins a channel of its
    // own, and received ignores frames for any other topic.
    LiveChatLink(std::shared_ptr<CommunityClient> client, std::shared_ptr<ChatChannel> channel)
        : client_(std::move(client)), channel_(std::move(channel)),
          topic_(QStringLiteral("realtime:chat-") + QUuid::createUuid().toString(QUuid::WithoutBraces)) {}

    // The socket is deleted later rather than at once because this may run while it is still
    // emitting; the QPointer is null if it is already gone. The token connection lives on the
    // client, which outlives the link, so it must be cut here.
    ~LiveChatLink() {
        if (socket_) socket_->deleteLater();
        QObject::disconnect(tokenWatch_);
    }

    // Each call holds the link across the await. With no server address the stream ends at once. A
    // session failure with no session counts as a drop and goes through the retries, while a
    // failure that still came with a session connects anyway.
    QCoro::Task<> open() {
        const std::shared_ptr<LiveChatLink> keep = shared_from_this();
        if (!client_->hasAddress()) {
            channel_->finish();
            co_return;
        }
        const SessionOutcome current = co_await client_->session();
        if (channel_->hasEnded()) co_return;
        if (current.failure && !current.session) {
            // The server could not be asked (it may come back).
            dropped();
            co_return;
        }
        token_ = current.session ? current.session->accessToken : QByteArray();
        connectSocket();
    }

    // Setting closing_ first stops dropped and the retry timer's handler from opening again. The
    // leave frame is sent only while the socket is connected.
    void close() {
        closing_ = true;
        heartbeat_.stop();
        retry_.stop();
        if (socket_ && socket_->state() == QAbstractSocket::ConnectedState) {
            send(QStringLiteral("phx_leave"), topic_, {});
            socket_->close();
        }
    }

private:
    // The join's payload: the reader's token, or nothing for a reader who is not signed in.
    QJsonObject joinPayload() const {
        // An empty token means the join carries an empty payload, the same one used to rejoin
        // after a sign-out.
        if (token_.isEmpty()) return {};
        return {{QStringLiteral("access_token"), QString::fromUtf8(token_)}};
    }

    // Each reconnect makes a fresh socket, and the socket is the context of each of its handlers,
    // so the old socket's handlers go with it. The token watch is made once per link, while the
    // heartbeat connection is made again so its context is the new socket.
    void connectSocket() {
        if (socket_) socket_->deleteLater();
        socket_ = new QWebSocket();
        const std::weak_ptr<LiveChatLink> weak = weak_from_this();
        QObject::connect(socket_, &QWebSocket::connected, socket_, [weak] {
            // joined_ is cleared so that the next phx_reply on the topic is taken as the answer to
            // this join.
            if (auto link = weak.lock()) link->joined_ = false, link->send(QStringLiteral("phx_join"), link->topic_, link->joinPayload());
        });
        QObject::connect(socket_, &QWebSocket::textMessageReceived, socket_, [weak](const QString& text) {
            if (auto link = weak.lock()) link->received(text);
        });
        QObject::connect(socket_, &QWebSocket::disconnected, socket_, [weak] {
            if (auto link = weak.lock()) link->dropped();
        });
        if (!tokenWatch_) {
            tokenWatch_ = QObject::connect(client_.get(), &CommunityClient::accessTokenChanged, client_.get(), [weak](QByteArray token) {
                auto link = weak.lock();
                // A token equal to the one held is ignored. Before the join is answered, a new
                // token is only stored, and joinPayload uses it on the next join.
                if (!link || token == link->token_) return;
                link->token_ = token;
                if (!link->joined_) return;
                // Signed out: the channel is joined again as a reader who is not signed in.
                if (token.isEmpty()) link->send(QStringLiteral("phx_join"), link->topic_, {});
                else link->send(QStringLiteral("access_token"), link->topic_, link->joinPayload());
            });
        }
        heartbeat_.setInterval(std::chrono::seconds(25));
        QObject::disconnect(heartbeatWatch_);
        heartbeatWatch_ = QObject::connect(&heartbeat_, &QTimer::timeout, socket_, [weak] {
            if (auto link = weak.lock()) link->send(QStringLiteral("heartbeat"), QStringLiteral("phoenix"), {});
        });
        QString base = client_->url().toString(QUrl::FullyEncoded);
        while (base.endsWith(QLatin1Char('/'))) base.chop(1);
        if (base.startsWith(QLatin1String("https:"))) base.replace(0, 6, QStringLiteral("wss:"));
        else if (base.startsWith(QLatin1String("http:"))) base.replace(0, 5, QStringLiteral("ws:"));
        socket_->open(QUrl(base + QStringLiteral("/realtime/v1/websocket?vsn=1.0.0&apikey=") +
                           QString::fromLatin1(QUrl::toPercentEncoding(QString::fromUtf8(client_->key())))));
    }

    void send(const QString& event, const QString& topic, const QJsonObject& payload) {
        if (!socket_) return;
        // ref_ goes up by one for each frame sent on this link, so the first frame has ref "1".
        const QJsonObject frame{{QStringLiteral("topic"), topic}, {QStringLiteral("event"), event},
                                {QStringLiteral("payload"), payload}, {QStringLiteral("ref"), QString::number(++ref_)}};
        socket_->sendTextMessage(QString::fromUtf8(QJsonDocument(frame).toJson(QJsonDocument::Compact)));
    }

    // Frames for other topics are dropped, heartbeat replies on "phoenix" among them. While not
    // joined, a phx_reply is the answer to the join: a status other than "ok" ends the stream for
    // good, and closing_ stops any retry. An "ok" resets the attempts, starts the heartbeat and
    // sends a connection event.
    void received(const QString& text) {
        if (channel_->hasEnded()) return;
        const QJsonObject frame = QJsonDocument::fromJson(text.toUtf8()).object();
        const QString event = frame.value(QStringLiteral("event")).toString();
        const QJsonObject payload = frame.value(QStringLiteral("payload")).toObject();
        if (frame.value(QStringLiteral("topic")).toString() != topic_) return;
        if (event == QLatin1String("phx_reply") && !joined_) {
            if (payload.value(QStringLiteral("status")).toString() != QLatin1String("ok")) {
                closing_ = true;
                channel_->finish();
                return;
            }
            joined_ = true;
            attempts_ = 0;
            heartbeat_.start();
            channel_->send(ChatEvent::connection());
        } else if (event == QLatin1String("system") && joined_) {
            // The server may have missed changes (its database came back): the chat is read again.
            channel_->send(ChatEvent::connection());
        } else if (event == QLatin1String("postgres_changes")) {
            // A change with no readable id is dropped. Any type other than DELETE or INSERT is
            // taken as an update.
            const std::optional<QUuid> id = uuidFromText(payload.value(QStringLiteral("id")).toString());
            if (!id) return;
            const QString type = payload.value(QStringLiteral("type")).toString();
            const Change change = type == QLatin1String("DELETE")   ? Change::deleted
                                  : type == QLatin1String("INSERT") ? Change::inserted
                                                                    : Change::updated;
            changes_.push_back({change, *id});
            // A new drain is started only when none is running; one that is already running takes
            // the queued change in its loop.
            if (!draining_) auto draining = drain();
        }
    }

    enum class Change { inserted, updated, deleted };

    // Takes the changes one at a time, in the order they came.
    QCoro::Task<> drain() {
        const std::shared_ptr<LiveChatLink> keep = shared_from_this();
        draining_ = true;
        // Only an insert or an update reads the message again, so a deletion is sent at once and
        // never waits on the server.
        while (!changes_.empty() && !channel_->hasEnded()) {
            const auto [change, id] = changes_.front();
            changes_.pop_front();
            if (change == Change::deleted) {
                channel_->send(ChatEvent::removal(id));
                continue;
            }
            // Read again as the reader: a row is the message as they may see it.
            const QByteArray get = QByteArrayLiteral("GET");
            const ClientReply reply = co_await client_->rest(get, QStringLiteral("chat_feed?id=eq.%1").arg(uuidText(id)));
            // The stream may have ended during the read, and nothing is sent after it has.
            if (channel_->hasEnded()) break;
            std::optional<std::vector<ChatMessage>> rows;
            if (reply.ok()) rows = readChatMessages(reply.body);
            if (rows && !rows->empty()) channel_->send(ChatEvent::added(std::move(rows->front())));
            else if (change == Change::updated) channel_->send(ChatEvent::removal(id));
        }
        // Changes still queued when the stream ends are discarded.
        changes_.clear();
        draining_ = false;
    }

    // Delays are 1000 << attempts: attempts 0, 1 and 2 wait 1000, 2000 and 4000 ms, and a fourth
    // drop with attempts at 3 ends the stream. A successful join sets attempts back to 0. Each
    // retry calls open, which reads the session and token again.
    void dropped() {
        heartbeat_.stop();
        joined_ = false;
        if (closing_ || channel_->hasEnded()) return;
        if (attempts_ >= 3) {
            channel_->finish();
            return;
        }
        const int delay = 1000 << attempts_++;
        retry_.setSingleShot(true);
        const std::weak_ptr<LiveChatLink> weak = weak_from_this();
        QObject::disconnect(retryWatch_);
        retryWatch_ = QObject::connect(&retry_, &QTimer::timeout, &retry_, [weak] {
            auto link = weak.lock();
            if (!link || link->closing_ || link->channel_->hasEnded()) return;
            auto opening = link->open();
        });
        retry_.start(delay);
    }

    struct PendingChange {
        Change change;
        QUuid id;
    };

    std::shared_ptr<CommunityClient> client_;
    std::shared_ptr<ChatChannel> channel_;
    QString topic_;
    QByteArray token_;
    QPointer<QWebSocket> socket_;
    QTimer heartbeat_;
    QTimer retry_;
    QMetaObject::Connection tokenWatch_, retryWatch_, heartbeatWatch_;
    std::deque<PendingChange> changes_;
    int attempts_ = 0;
    int ref_ = 0;
    bool joined_ = false;
    bool closing_ = false;
    bool draining_ = false;
};

} // namespace

// The termination handler holds the only lasting reference to the link. Moving the link into a
// zero-delay single shot releases that reference on a later turn of the event loop rather than
// inside the handler, after close has stopped the timers and left the channel.
ChatStream HostedCommunity::liveChat() {
    auto [stream, channel] = ChatStream::make();
    auto link = std::make_shared<LiveChatLink>(client_, channel);
    // The link lives until the stream ends, whichever end ends it.
    channel->setTerminationHandler([link]() mutable {
        link->close();
        QTimer::singleShot(0, [held = std::move(link)] {});
    });
    // open runs with its own reference to the link, so the task can be dropped here.
    auto opening = link->open();
    return std::move(stream);
}


} // namespace vl
