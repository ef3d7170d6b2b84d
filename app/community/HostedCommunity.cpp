#include "app/community/HostedCommunity.h"

#include "app/community/CommunityErrorMessage.h"
#include "app/community/HostedRecords.h"

#include <QJsonArray>
#include <QJsonDocument>

namespace vl {

namespace {

constexpr char profileColumns[] = "id,handle,is_developer,rules_version";

QByteArray jsonString(const QString& text) { return communityJsonString(text); }

CommunityError notSignedIn() {
    return communityErrorMessage(CommunityFailure::signIn(QStringLiteral("You're not signed in. Sign in and try again.")));
}

CommunityError unreadable(const QString& problem) {
    return {QStringLiteral("The community sent an answer that couldn't be read (%1).").arg(problem)};
}

} // namespace

QString hostedCommunityNotYetMessage() {
    return QStringLiteral("This part of the community isn't available yet.");
}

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

QByteArray communityLaunchParams(const QUuid& installId, const QString& platform, std::int64_t build) {
    // Written by hand to keep the record's key order.
    return "{\"p_install\":" + jsonString(uuidText(installId)) + ",\"p_platform\":" + jsonString(platform) +
           ",\"p_build\":" + QByteArray::number(qint64(build)) + '}';
}

QByteArray communityNewProfile(const QUuid& userId, const QString& handle) {
    return "{\"id\":" + jsonString(uuidText(userId)) + ",\"handle\":" + jsonString(handle) + '}';
}

HostedCommunity::HostedCommunity(std::shared_ptr<CommunityClient> client) : client_(std::move(client)) {}
HostedCommunity::~HostedCommunity() = default;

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

CommunityTask<CommunityDone> HostedCommunity::acceptRules(std::int64_t version) {
    const QByteArray params = communityAcceptRulesParams(version);
    const QByteArray post = QByteArrayLiteral("POST");
    const QString path = QStringLiteral("rpc/accept_community_rules");
    const ClientReply reply = co_await client_->rest(post, path, params);
    if (!reply.ok()) co_return communityErrorMessage(*reply.failure);
    co_return CommunityDone{};
}

// ---- Not served yet ------------------------------------------------------------------------------

CommunityTask<std::vector<CommunityQuestion>> HostedCommunity::loadQuestions(bool) { co_return std::vector<CommunityQuestion>{}; }
CommunityTask<std::vector<CommunityAnswer>> HostedCommunity::loadAnswers(QUuid) { co_return std::vector<CommunityAnswer>{}; }
CommunityTask<std::vector<ChatMessage>> HostedCommunity::loadChat() { co_return std::vector<ChatMessage>{}; }
CommunityTask<std::vector<CommunityAuthor>> HostedCommunity::loadBlocked() { co_return std::vector<CommunityAuthor>{}; }
CommunityTask<std::vector<CommunityReport>> HostedCommunity::loadOpenReports() { co_return std::vector<CommunityReport>{}; }
CommunityTask<std::vector<BannedAccount>> HostedCommunity::loadBanned() { co_return std::vector<BannedAccount>{}; }

ChatStream HostedCommunity::liveChat() {
    auto [stream, channel] = ChatStream::make();
    channel->finish();
    return std::move(stream);
}

#define VL_NOT_YET(signature, type)                                                                         \
    CommunityTask<type> HostedCommunity::signature { co_return CommunityError{hostedCommunityNotYetMessage()}; }
VL_NOT_YET(postQuestion(QString, QString), CommunityDone)
VL_NOT_YET(postAnswer(QUuid, QString), CommunityDone)
VL_NOT_YET(postMessage(QString, QUuid), CommunityDone)
VL_NOT_YET(deletePost(PostRef), CommunityDone)
VL_NOT_YET(report(PostRef, ReportReason, QString), CommunityDone)
VL_NOT_YET(block(QUuid), CommunityDone)
VL_NOT_YET(unblock(QUuid), CommunityDone)
VL_NOT_YET(moderatePost(PostRef, ModerationState), CommunityDone)
VL_NOT_YET(closeReport(QUuid, bool), CommunityDone)
VL_NOT_YET(ban(QUuid, QString), CommunityDone)
VL_NOT_YET(unban(QUuid), CommunityDone)
VL_NOT_YET(deleteAccount(std::optional<QString>), bool)
#undef VL_NOT_YET

} // namespace vl
