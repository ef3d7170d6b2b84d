// The community's records: the people, the three kinds of post, reports, bans, the live chat's
// events and the one error type, with their JSON rows as the community server sends them. Plain
// values, copied in and out of the backend and the store; safe to hand between threads.
//
// JSON: keys matched exactly; a required key must be present and not null, an optional one is absent
// when missing or null and left out when written. UUIDs are read in either letter case and written
// upper case; dates are read with or without fractional seconds and written with them.
#pragma once

#include <QByteArrayView>
#include <QJsonObject>
#include <QString>
#include <QUuid>

#include <chrono>
#include <cstdint>
#include <optional>
#include <variant>
#include <vector>

namespace vl {

// A moment in time, to the microsecond (the server's precision).
using CommunityDate = std::chrono::sys_time<std::chrono::microseconds>;

enum class ModerationState { visible, underReview, hidden };
enum class ReportReason { spam, harassment, hate, sexual, violence, selfHarm, illegal, copyright, other };
enum class WebSignInProvider { apple, google };

// Every reason, in the order the report form offers them.
const std::vector<ReportReason>& allReportReasons();

// The texts of the enumerations ("under_review", "self_harm", "google"), and back: only an exact
// match gives a case.
QString moderationStateText(ModerationState state);
std::optional<ModerationState> moderationStateFromText(const QString& text);
QString reportReasonText(ReportReason reason);
std::optional<ReportReason> reportReasonFromText(const QString& text);
QString webSignInProviderText(WebSignInProvider provider);
std::optional<WebSignInProvider> webSignInProviderFromText(const QString& text);

// A UUID in its standard 36-character form, upper case; and read from that form in either case
// (none for anything else, braces included).
QString uuidText(const QUuid& id);
std::optional<QUuid> uuidFromText(QStringView text);
// Orders ids as their upper-case texts compare.
bool uuidTextLess(const QUuid& a, const QUuid& b);

// "2026-03-01T12:00:00.250000Z"; and read from year-month-day, "T", hours:minutes:seconds, optional
// fractional seconds and a zone ("Z" or ±hh:mm / ±hhmm / ±hh). None for anything else.
QString dateText(CommunityDate date);
std::optional<CommunityDate> dateFromText(QStringView text);

struct CommunityAuthor {
    QUuid id;
    QString handle;
    bool isDeveloper = false;
    bool operator==(const CommunityAuthor&) const = default;
};

struct CommunityProfile {
    QUuid id;
    QString handle;
    bool isDeveloper = false;
    std::int64_t rulesVersion = 0; // below 1: the rules are not accepted yet
    bool operator==(const CommunityProfile&) const = default;
};

// The signed-in account, assembled by the backend; never JSON.
struct CommunityAccount {
    QUuid userId;
    std::optional<QString> email;
    bool usesApple = false;
    std::optional<CommunityProfile> profile; // none until a name is chosen
    std::optional<QString> name;             // the sign-in provider's full name
    bool operator==(const CommunityAccount&) const = default;
};

struct CommunityQuestion {
    QUuid id;
    QUuid authorId;
    QString title;
    QString body;
    std::optional<CommunityDate> answeredAt;
    std::int64_t answersCount = 0;
    ModerationState moderationState = ModerationState::visible;
    CommunityDate createdAt;
    std::optional<CommunityAuthor> author;
    bool operator==(const CommunityQuestion&) const = default;
};

struct CommunityAnswer {
    QUuid id;
    QUuid questionId;
    QUuid authorId;
    QString body;
    ModerationState moderationState = ModerationState::visible;
    CommunityDate createdAt;
    std::optional<CommunityAuthor> author;
    bool operator==(const CommunityAnswer&) const = default;
};

struct ChatMessage {
    QUuid id;
    QUuid authorId;
    QString body;
    ModerationState moderationState = ModerationState::visible;
    CommunityDate createdAt;
    std::optional<CommunityAuthor> author; // none when the author's profile is gone
    bool operator==(const ChatMessage&) const = default;
};

struct BannedAccount {
    QUuid userId;
    std::optional<QString> handle; // none once the account is deleted
    QString reason;
    CommunityDate createdAt;
    bool operator==(const BannedAccount&) const = default;
};

// One post of any kind; equal when kind and id are.
struct PostRef {
    enum class Kind { question, answer, message };
    Kind kind = Kind::question;
    QUuid id;
    static PostRef question(const QUuid& id) { return {Kind::question, id}; }
    static PostRef answer(const QUuid& id) { return {Kind::answer, id}; }
    static PostRef message(const QUuid& id) { return {Kind::message, id}; }
    bool operator==(const PostRef&) const = default;
};
// "question", "answer" or "message".
QString postKindText(PostRef::Kind kind);

// An open report as the developer sees it, assembled by the backend; never JSON.
struct CommunityReport {
    QUuid id;
    std::optional<PostRef> post; // none once the post is gone
    QString kind;                // "question", "answer", "message", or "post" when unknown
    ReportReason reason = ReportReason::other;
    QString details;
    CommunityDate createdAt;
    QString text;
    std::optional<QUuid> authorId;
    std::optional<QString> authorHandle;
    bool operator==(const CommunityReport&) const = default;
};

// One event of the live chat: a message added or changed, a message removed, or the connection made.
struct ChatEvent {
    enum class Kind { message, removed, connected };
    Kind kind = Kind::connected;
    ChatMessage message; // for `message`
    QUuid removedId;     // for `removed`
    static ChatEvent added(ChatMessage message) { return {Kind::message, std::move(message), {}}; }
    static ChatEvent removal(const QUuid& id) { return {Kind::removed, {}, id}; }
    static ChatEvent connection() { return {Kind::connected, {}, {}}; }
};

// The community's one error: a finished sentence for people.
struct CommunityError {
    QString message;
    bool operator==(const CommunityError&) const = default;
    // The refusal for lack of rights, shared by both backends; built once.
    static const CommunityError& notAllowed();
};

// The support address that ends the not-allowed message.
inline constexpr const char* communitySupportAddress = "support@vellora.app";
// "Couldn't reach the community. Check your connection and try again."
QString communityUnreachableMessage();
// The one line for a copy with no community server set: that none is, and where to set one.
QString communityNoServerMessage();

// A value, or the error that stood in its way.
// The value of an operation that gives none. A type of its own: a task's promise keeps std::monostate
// for "no result yet".
struct CommunityDone {
    bool operator==(const CommunityDone&) const = default;
};
template <typename T>
class CommunityResult {
public:
    // An error without a message (the failure rule shows the unreachable message for it).
    CommunityResult() : outcome_(std::in_place_index<1>, CommunityError{}) {}
    CommunityResult(T value) : outcome_(std::in_place_index<0>, std::move(value)) {}
    CommunityResult(CommunityError error) : outcome_(std::in_place_index<1>, std::move(error)) {}
    bool ok() const { return outcome_.index() == 0; }
    const T& value() const { return std::get<0>(outcome_); }
    T& value() { return std::get<0>(outcome_); }
    const CommunityError& error() const { return std::get<1>(outcome_); }

private:
    std::variant<T, CommunityError> outcome_;
};

// Reading rows. Each returns none and sets `problem` (when given) to what failed; a list fails
// whole when one of its rows does.
std::optional<CommunityAuthor> readCommunityAuthor(const QJsonObject& row, QString* problem = nullptr);
std::optional<CommunityProfile> readCommunityProfile(const QJsonObject& row, QString* problem = nullptr);
std::optional<CommunityQuestion> readCommunityQuestion(const QJsonObject& row, QString* problem = nullptr);
std::optional<CommunityAnswer> readCommunityAnswer(const QJsonObject& row, QString* problem = nullptr);
std::optional<ChatMessage> readChatMessage(const QJsonObject& row, QString* problem = nullptr);
std::optional<BannedAccount> readBannedAccount(const QJsonObject& row, QString* problem = nullptr);

// A JSON array of rows (the bytes of a server's answer).
std::optional<std::vector<CommunityQuestion>> readCommunityQuestions(QByteArrayView json, QString* problem = nullptr);
std::optional<std::vector<CommunityAnswer>> readCommunityAnswers(QByteArrayView json, QString* problem = nullptr);
std::optional<std::vector<ChatMessage>> readChatMessages(QByteArrayView json, QString* problem = nullptr);
std::optional<std::vector<BannedAccount>> readBannedAccounts(QByteArrayView json, QString* problem = nullptr);

// Writing rows, keys in the server's order (QJsonObject itself keeps keys sorted; the byte forms
// below keep the order).
QJsonObject writeCommunityAuthor(const CommunityAuthor& author);
QJsonObject writeCommunityProfile(const CommunityProfile& profile);
QJsonObject writeCommunityQuestion(const CommunityQuestion& question);
QJsonObject writeCommunityAnswer(const CommunityAnswer& answer);
QJsonObject writeChatMessage(const ChatMessage& message);
// One compact JSON object with its keys in the record's order.
QByteArray communityRowJson(const CommunityAuthor& author);
QByteArray communityRowJson(const CommunityProfile& profile);
QByteArray communityRowJson(const CommunityQuestion& question);
QByteArray communityRowJson(const CommunityAnswer& answer);
QByteArray communityRowJson(const ChatMessage& message);

} // namespace vl
