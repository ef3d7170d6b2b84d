#include "app/community/CommunityRecords.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonParseError>
#include <QJsonValue>

#include <array>
#include <cstdio>
#include <functional>

namespace vl {

namespace {

constexpr std::array<const char*, 3> communityModerationTexts = {"visible", "under_review", "hidden"};
constexpr std::array<const char*, 9> communityReasonTexts = {"spam",     "harassment", "hate",
                                                             "sexual",   "violence",   "self_harm",
                                                             "illegal",  "copyright",  "other"};
constexpr std::array<const char*, 2> communityProviderTexts = {"apple", "google"};

template <typename Enum, std::size_t N>
std::optional<Enum> communityEnumFromText(const std::array<const char*, N>& texts, const QString& text) {
    for (std::size_t index = 0; index < N; ++index)
        if (text == QLatin1String(texts[index])) return Enum(index);
    return std::nullopt;
}

int communityHexDigit(QChar c) {
    const char16_t u = c.unicode();
    if (u >= '0' && u <= '9') return u - '0';
    if (u >= 'a' && u <= 'f') return u - 'a' + 10;
    if (u >= 'A' && u <= 'F') return u - 'A' + 10;
    return -1;
}

// Reads `count` decimal digits at `at`; -1 when they are not all digits.
int communityDigits(QStringView text, qsizetype at, int count) {
    if (at + count > text.size()) return -1;
    int value = 0;
    for (int i = 0; i < count; ++i) {
        const char16_t u = text[at + i].unicode();
        if (u < '0' || u > '9') return -1;
        value = value * 10 + (u - '0');
    }
    return value;
}

// Reading one row: each step looks up a key and fails the row with its name.
class CommunityRowReader {
public:
    CommunityRowReader(const QJsonObject& row, QString* problem) : row_(row), problem_(problem) {}

    bool failed() const { return failed_; }

    QString text(const char* key) {
        const QJsonValue value = required(key);
        if (failed_) return {};
        if (!value.isString()) return fail(key, "is not a text"), QString();
        return value.toString();
    }
    std::optional<QString> optionalText(const char* key) {
        const QJsonValue value = optional(key);
        if (failed_ || value.isUndefined()) return std::nullopt;
        if (!value.isString()) return fail(key, "is not a text"), std::nullopt;
        return value.toString();
    }
    bool flag(const char* key) {
        const QJsonValue value = required(key);
        if (failed_) return false;
        if (!value.isBool()) return fail(key, "is not a boolean"), false;
        return value.toBool();
    }
    std::int64_t integer(const char* key) {
        const QJsonValue value = required(key);
        if (failed_) return 0;
        if (!value.isDouble()) return fail(key, "is not a number"), 0;
        const double number = value.toDouble();
        // Whole numbers only, within what a double carries exactly.
        if (number != double(std::int64_t(number)) || number > 9007199254740992.0 || number < -9007199254740992.0)
            return fail(key, "is not a whole number"), 0;
        return std::int64_t(number);
    }
    QUuid uuid(const char* key) {
        const QString value = text(key);
        if (failed_) return {};
        const std::optional<QUuid> id = uuidFromText(value);
        if (!id) return fail(key, "is not a UUID"), QUuid();
        return *id;
    }
    CommunityDate date(const char* key) {
        const QString value = text(key);
        if (failed_) return {};
        const std::optional<CommunityDate> when = dateFromText(value);
        if (!when) return fail(key, "is not a date"), CommunityDate();
        return *when;
    }
    std::optional<CommunityDate> optionalDate(const char* key) {
        const std::optional<QString> value = optionalText(key);
        if (failed_ || !value) return std::nullopt;
        const std::optional<CommunityDate> when = dateFromText(*value);
        if (!when) return fail(key, "is not a date"), std::nullopt;
        return when;
    }
    ModerationState moderation(const char* key) {
        const QString value = text(key);
        if (failed_) return ModerationState::visible;
        const std::optional<ModerationState> state = moderationStateFromText(value);
        if (!state) return fail(key, "is not a moderation state"), ModerationState::visible;
        return *state;
    }
    std::optional<CommunityAuthor> author(const char* key) {
        const QJsonValue value = optional(key);
        if (failed_ || value.isUndefined()) return std::nullopt;
        if (!value.isObject()) return fail(key, "is not an object"), std::nullopt;
        QString inner;
        std::optional<CommunityAuthor> author = readCommunityAuthor(value.toObject(), &inner);
        if (!author) fail(key, inner.toUtf8().constData());
        return author;
    }

private:
    QJsonValue required(const char* key) {
        if (failed_) return {};
        const QJsonValue value = row_.value(QLatin1String(key));
        if (value.isUndefined()) return fail(key, "is missing"), QJsonValue();
        if (value.isNull()) return fail(key, "is null"), QJsonValue();
        return value;
    }
    // Undefined when missing or null.
    QJsonValue optional(const char* key) {
        if (failed_) return QJsonValue(QJsonValue::Undefined);
        const QJsonValue value = row_.value(QLatin1String(key));
        if (value.isNull()) return QJsonValue(QJsonValue::Undefined);
        return value;
    }
    void fail(const char* key, const char* what) {
        failed_ = true;
        if (problem_ != nullptr) *problem_ = QStringLiteral("%1: %2").arg(QLatin1String(key), QString::fromUtf8(what));
    }

    const QJsonObject& row_;
    QString* problem_;
    bool failed_ = false;
};

template <typename Record>
std::optional<Record> communityFinish(const CommunityRowReader& reader, Record record) {
    if (reader.failed()) return std::nullopt;
    return record;
}

template <typename Record>
std::optional<std::vector<Record>> communityReadList(QByteArrayView json, QString* problem,
                                                     std::optional<Record> (*readRow)(const QJsonObject&, QString*)) {
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(json.toByteArray(), &parseError);
    if (parseError.error != QJsonParseError::NoError || !document.isArray()) {
        if (problem != nullptr)
            *problem = parseError.error != QJsonParseError::NoError ? parseError.errorString()
                                                                    : QStringLiteral("not a list of rows");
        return std::nullopt;
    }
    const QJsonArray rows = document.array();
    std::vector<Record> records;
    records.reserve(std::size_t(rows.size()));
    for (qsizetype index = 0; index < rows.size(); ++index) {
        const QJsonValue row = rows.at(index);
        QString rowProblem;
        std::optional<Record> record;
        if (row.isObject()) record = readRow(row.toObject(), &rowProblem);
        else rowProblem = QStringLiteral("not an object");
        if (!record) {
            if (problem != nullptr) *problem = QStringLiteral("row %1: %2").arg(index).arg(rowProblem);
            return std::nullopt;
        }
        records.push_back(std::move(*record));
    }
    return records;
}

// An ordered JSON object, written key by key.
class CommunityJsonWriter {
public:
    CommunityJsonWriter() { bytes_ += '{'; }
    void text(const char* key, const QString& value) {
        this->key(key);
        appendString(value);
    }
    void raw(const char* key, const QByteArray& value) {
        this->key(key);
        bytes_ += value;
    }
    void flag(const char* key, bool value) { raw(key, value ? "true" : "false"); }
    void integer(const char* key, std::int64_t value) { raw(key, QByteArray::number(qlonglong(value))); }
    QByteArray finish() {
        bytes_ += '}';
        return bytes_;
    }

private:
    void key(const char* name) {
        if (bytes_.size() > 1) bytes_ += ',';
        bytes_ += '"';
        bytes_ += name;
        bytes_ += "\":";
    }
    // Escapes the UTF-8 bytes: multi-byte sequences pass whole, since none of their bytes is below 0x80.
    void appendString(const QString& value) {
        bytes_ += '"';
        for (const char c : value.toUtf8()) {
            const auto u = static_cast<unsigned char>(c);
            switch (u) {
            case '"': bytes_ += "\\\""; break;
            case '\\': bytes_ += "\\\\"; break;
            case '\n': bytes_ += "\\n"; break;
            case '\r': bytes_ += "\\r"; break;
            case '\t': bytes_ += "\\t"; break;
            default:
                if (u < 0x20) {
                    char escaped[8];
                    std::snprintf(escaped, sizeof escaped, "\\u%04x", unsigned(u));
                    bytes_ += escaped;
                } else {
                    bytes_ += c;
                }
            }
        }
        bytes_ += '"';
    }
    QByteArray bytes_;
};

} // namespace

const std::vector<ReportReason>& allReportReasons() {
    static const std::vector<ReportReason> reasons = {
        ReportReason::spam,     ReportReason::harassment, ReportReason::hate,
        ReportReason::sexual,   ReportReason::violence,   ReportReason::selfHarm,
        ReportReason::illegal,  ReportReason::copyright,  ReportReason::other};
    return reasons;
}

QString moderationStateText(ModerationState state) { return QLatin1String(communityModerationTexts[std::size_t(state)]); }
std::optional<ModerationState> moderationStateFromText(const QString& text) {
    return communityEnumFromText<ModerationState>(communityModerationTexts, text);
}
QString reportReasonText(ReportReason reason) { return QLatin1String(communityReasonTexts[std::size_t(reason)]); }
std::optional<ReportReason> reportReasonFromText(const QString& text) {
    return communityEnumFromText<ReportReason>(communityReasonTexts, text);
}
QString webSignInProviderText(WebSignInProvider provider) {
    return QLatin1String(communityProviderTexts[std::size_t(provider)]);
}
std::optional<WebSignInProvider> webSignInProviderFromText(const QString& text) {
    return communityEnumFromText<WebSignInProvider>(communityProviderTexts, text);
}

QString postKindText(PostRef::Kind kind) {
    switch (kind) {
    case PostRef::Kind::question: return QStringLiteral("question");
    case PostRef::Kind::answer: return QStringLiteral("answer");
    case PostRef::Kind::message: return QStringLiteral("message");
    }
    return QStringLiteral("post");
}

QString uuidText(const QUuid& id) { return id.toString(QUuid::WithoutBraces).toUpper(); }

std::optional<QUuid> uuidFromText(QStringView text) {
    if (text.size() != 36) return std::nullopt;
    std::array<unsigned char, 16> bytes{};
    int byte = 0;
    for (qsizetype at = 0; at < 36;) {
        if (at == 8 || at == 13 || at == 18 || at == 23) {
            if (text[at] != QLatin1Char('-')) return std::nullopt;
            ++at;
            continue;
        }
        const int high = communityHexDigit(text[at]);
        const int low = communityHexDigit(text[at + 1]);
        if (high < 0 || low < 0) return std::nullopt;
        bytes[std::size_t(byte++)] = static_cast<unsigned char>(high * 16 + low);
        at += 2;
    }
    return QUuid::fromRfc4122(QByteArrayView(reinterpret_cast<const char*>(bytes.data()), 16));
}

bool uuidTextLess(const QUuid& a, const QUuid& b) {
    if (a.data1 != b.data1) return a.data1 < b.data1;
    if (a.data2 != b.data2) return a.data2 < b.data2;
    if (a.data3 != b.data3) return a.data3 < b.data3;
    return std::lexicographical_compare(std::begin(a.data4), std::end(a.data4), std::begin(b.data4), std::end(b.data4));
}

QString dateText(CommunityDate date) {
    using namespace std::chrono;
    const sys_days day = floor<days>(date);
    const year_month_day ymd(day);
    const auto inDay = date - day;
    const hh_mm_ss<microseconds> time(inDay);
    char buffer[40];
    std::snprintf(buffer, sizeof buffer, "%04d-%02u-%02uT%02d:%02d:%02d.%06dZ", int(ymd.year()), unsigned(ymd.month()),
                  unsigned(ymd.day()), int(time.hours().count()), int(time.minutes().count()),
                  int(time.seconds().count()), int(time.subseconds().count()));
    return QString::fromLatin1(buffer);
}

std::optional<CommunityDate> dateFromText(QStringView text) {
    using namespace std::chrono;
    if (text.size() < 20) return std::nullopt;
    const int yearValue = communityDigits(text, 0, 4), monthValue = communityDigits(text, 5, 2),
              dayValue = communityDigits(text, 8, 2), hourValue = communityDigits(text, 11, 2),
              minuteValue = communityDigits(text, 14, 2), secondValue = communityDigits(text, 17, 2);
    if (yearValue < 0 || monthValue < 0 || dayValue < 0 || hourValue < 0 || minuteValue < 0 || secondValue < 0)
        return std::nullopt;
    if (text[4] != QLatin1Char('-') || text[7] != QLatin1Char('-') || text[10] != QLatin1Char('T') ||
        text[13] != QLatin1Char(':') || text[16] != QLatin1Char(':'))
        return std::nullopt;
    const year_month_day ymd{year(yearValue), month(unsigned(monthValue)), day(unsigned(dayValue))};
    if (!ymd.ok() || hourValue > 23 || minuteValue > 59 || secondValue > 59) return std::nullopt;
    qsizetype at = 19;
    std::int64_t micros = 0;
    if (text[at] == QLatin1Char('.')) {
        ++at;
        int digits = 0;
        std::int64_t scale = 100000;
        while (at < text.size() && text[at].unicode() >= '0' && text[at].unicode() <= '9') {
            micros += (text[at].unicode() - '0') * scale; // digits past the microsecond drop off
            scale /= 10;
            ++digits;
            ++at;
        }
        if (digits == 0) return std::nullopt;
    }
    if (at >= text.size()) return std::nullopt;
    minutes offset{0};
    if (text[at] == QLatin1Char('Z')) {
        ++at;
    } else if (text[at] == QLatin1Char('+') || text[at] == QLatin1Char('-')) {
        const int sign = text[at] == QLatin1Char('+') ? 1 : -1;
        ++at;
        const int offsetHours = communityDigits(text, at, 2);
        if (offsetHours < 0 || offsetHours > 23) return std::nullopt;
        at += 2;
        int offsetMinutes = 0;
        if (at < text.size()) {
            if (text[at] == QLatin1Char(':')) ++at;
            offsetMinutes = communityDigits(text, at, 2);
            if (offsetMinutes < 0 || offsetMinutes > 59) return std::nullopt;
            at += 2;
        }
        offset = minutes(sign * (offsetHours * 60 + offsetMinutes));
    } else {
        return std::nullopt;
    }
    if (at != text.size()) return std::nullopt;
    return CommunityDate(sys_days(ymd)) + hours(hourValue) + minutes(minuteValue) + seconds(secondValue) +
           microseconds(micros) - offset;
}

const CommunityError& CommunityError::notAllowed() {
    static const CommunityError error{
        QStringLiteral("You can't do that right now. Are you signed in, with a name and the community rules "
                       "accepted? If your account was banned, write to ") +
        QLatin1String(communitySupportAddress) + QLatin1Char('.')};
    return error;
}

QString communityUnreachableMessage() {
    return QStringLiteral("Couldn't reach the community. Check your connection and try again.");
}

std::optional<CommunityAuthor> readCommunityAuthor(const QJsonObject& row, QString* problem) {
    CommunityRowReader read(row, problem);
    CommunityAuthor author;
    author.id = read.uuid("id");
    author.handle = read.text("handle");
    author.isDeveloper = read.flag("is_developer");
    return communityFinish(read, std::move(author));
}

std::optional<CommunityProfile> readCommunityProfile(const QJsonObject& row, QString* problem) {
    CommunityRowReader read(row, problem);
    CommunityProfile profile;
    profile.id = read.uuid("id");
    profile.handle = read.text("handle");
    profile.isDeveloper = read.flag("is_developer");
    profile.rulesVersion = read.integer("rules_version");
    return communityFinish(read, std::move(profile));
}

std::optional<CommunityQuestion> readCommunityQuestion(const QJsonObject& row, QString* problem) {
    CommunityRowReader read(row, problem);
    CommunityQuestion question;
    question.id = read.uuid("id");
    question.title = read.text("title");
    question.body = read.text("body");
    question.author = read.author("author");
    question.authorId = read.uuid("author_id");
    question.answeredAt = read.optionalDate("answered_at");
    question.answersCount = read.integer("answers_count");
    question.moderationState = read.moderation("moderation_state");
    question.createdAt = read.date("created_at");
    return communityFinish(read, std::move(question));
}

std::optional<CommunityAnswer> readCommunityAnswer(const QJsonObject& row, QString* problem) {
    CommunityRowReader read(row, problem);
    CommunityAnswer answer;
    answer.id = read.uuid("id");
    answer.body = read.text("body");
    answer.author = read.author("author");
    answer.questionId = read.uuid("question_id");
    answer.authorId = read.uuid("author_id");
    answer.moderationState = read.moderation("moderation_state");
    answer.createdAt = read.date("created_at");
    return communityFinish(read, std::move(answer));
}

std::optional<ChatMessage> readChatMessage(const QJsonObject& row, QString* problem) {
    CommunityRowReader read(row, problem);
    ChatMessage message;
    message.id = read.uuid("id");
    message.body = read.text("body");
    message.author = read.author("author");
    message.authorId = read.uuid("author_id");
    message.moderationState = read.moderation("moderation_state");
    message.createdAt = read.date("created_at");
    return communityFinish(read, std::move(message));
}

std::optional<BannedAccount> readBannedAccount(const QJsonObject& row, QString* problem) {
    CommunityRowReader read(row, problem);
    BannedAccount banned;
    banned.handle = read.optionalText("handle");
    banned.reason = read.text("reason");
    banned.userId = read.uuid("user_id");
    banned.createdAt = read.date("created_at");
    return communityFinish(read, std::move(banned));
}

std::optional<std::vector<CommunityQuestion>> readCommunityQuestions(QByteArrayView json, QString* problem) {
    return communityReadList<CommunityQuestion>(json, problem, readCommunityQuestion);
}
std::optional<std::vector<CommunityAnswer>> readCommunityAnswers(QByteArrayView json, QString* problem) {
    return communityReadList<CommunityAnswer>(json, problem, readCommunityAnswer);
}
std::optional<std::vector<ChatMessage>> readChatMessages(QByteArrayView json, QString* problem) {
    return communityReadList<ChatMessage>(json, problem, readChatMessage);
}
std::optional<std::vector<BannedAccount>> readBannedAccounts(QByteArrayView json, QString* problem) {
    return communityReadList<BannedAccount>(json, problem, readBannedAccount);
}

QByteArray communityRowJson(const CommunityAuthor& author) {
    CommunityJsonWriter write;
    write.text("id", uuidText(author.id));
    write.text("handle", author.handle);
    write.flag("is_developer", author.isDeveloper);
    return write.finish();
}

QByteArray communityRowJson(const CommunityProfile& profile) {
    CommunityJsonWriter write;
    write.text("id", uuidText(profile.id));
    write.text("handle", profile.handle);
    write.flag("is_developer", profile.isDeveloper);
    write.integer("rules_version", profile.rulesVersion);
    return write.finish();
}

QByteArray communityRowJson(const CommunityQuestion& question) {
    CommunityJsonWriter write;
    write.text("id", uuidText(question.id));
    write.text("title", question.title);
    write.text("body", question.body);
    if (question.author) write.raw("author", communityRowJson(*question.author));
    write.text("author_id", uuidText(question.authorId));
    if (question.answeredAt) write.text("answered_at", dateText(*question.answeredAt));
    write.integer("answers_count", question.answersCount);
    write.text("moderation_state", moderationStateText(question.moderationState));
    write.text("created_at", dateText(question.createdAt));
    return write.finish();
}

QByteArray communityRowJson(const CommunityAnswer& answer) {
    CommunityJsonWriter write;
    write.text("id", uuidText(answer.id));
    write.text("body", answer.body);
    if (answer.author) write.raw("author", communityRowJson(*answer.author));
    write.text("question_id", uuidText(answer.questionId));
    write.text("author_id", uuidText(answer.authorId));
    write.text("moderation_state", moderationStateText(answer.moderationState));
    write.text("created_at", dateText(answer.createdAt));
    return write.finish();
}

QByteArray communityRowJson(const ChatMessage& message) {
    CommunityJsonWriter write;
    write.text("id", uuidText(message.id));
    write.text("body", message.body);
    if (message.author) write.raw("author", communityRowJson(*message.author));
    write.text("author_id", uuidText(message.authorId));
    write.text("moderation_state", moderationStateText(message.moderationState));
    write.text("created_at", dateText(message.createdAt));
    return write.finish();
}

namespace {
QJsonObject communityObject(const QByteArray& json) { return QJsonDocument::fromJson(json).object(); }
} // namespace

QJsonObject writeCommunityAuthor(const CommunityAuthor& author) { return communityObject(communityRowJson(author)); }
QJsonObject writeCommunityProfile(const CommunityProfile& profile) { return communityObject(communityRowJson(profile)); }
QJsonObject writeCommunityQuestion(const CommunityQuestion& question) {
    return communityObject(communityRowJson(question));
}
QJsonObject writeCommunityAnswer(const CommunityAnswer& answer) { return communityObject(communityRowJson(answer)); }
QJsonObject writeChatMessage(const ChatMessage& message) { return communityObject(communityRowJson(message)); }

} // namespace vl
