/*
 * Converts community records between their C++ structs and JSON. Single rows are read from a
 * QJsonObject through CommunityTreeRow. Lists are parsed by JsonSpanDocument, and each row is read
 * from byte views through CommunitySpanRow. Both row types drive the same CommunityRowReader-based
 * readers, which stop at the first bad field and name it in *problem. Writing goes through
 * CommunityJsonWriter with keys in a fixed order, and the QJsonObject writers parse that output
 * back. Ids, dates and enum texts have their own parsers and formatters, shared by reading and
 * writing.
 */
#include "app/community/CommunityRecords.h"

#include "app/community/JsonSpans.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonParseError>
#include <QJsonValue>

#include <array>
#include <cstdio>
#include <cstring>
#include <functional>

namespace vl {

namespace {

// Wire texts indexed by enum value. The text and FromText functions depend on each array's order
// matching its enum, for example index 1 meaning under_review.
constexpr std::array<const char*, 3> communityModerationTexts = {"visible", "under_review", "hidden"};
constexpr std::array<const char*, 9> communityReasonTexts = {"spam",     "harassment", "hate",
                                                             "sexual",   "violence",   "self_harm",
                                                             "illegal",  "copyright",  "other"};
constexpr std::array<const char*, 2> communityProviderTexts = {"apple", "google"};

// Linear search: the index of the match is cast to the enum, and an unknown text gives nullopt.
template <typename Enum, std::size_t N>
std::optional<Enum> communityEnumFromText(const std::array<const char*, N>& texts, const QString& text) {
    for (std::size_t index = 0; index < N; ++index)
        if (text == QLatin1String(texts[index])) return Enum(index);
    return std::nullopt;
}

// The code unit of a text's character, for texts of QChar and of bytes alike.
char16_t communityUnit(QChar c) { return c.unicode(); }
// Cast through unsigned char so that bytes 0x80 and above become 128–255 rather than negative, and
// then fail the digit and hex tests.
char16_t communityUnit(char c) { return static_cast<unsigned char>(c); }

// Built at compile time: the value of each ASCII hex digit in either case, and -1 for every other
// character. Both 'b' and 'B' give 11.
constexpr std::array<signed char, 128> communityHexDigits = [] {
    std::array<signed char, 128> digits{};
    for (int c = 0; c < 128; ++c)
        digits[std::size_t(c)] = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
    return digits;
}();

// Units of 128 and above lie outside the table and count as non-digits.
int communityHexDigit(char16_t u) { return u < 128 ? communityHexDigits[u] : -1; }

// Reads `count` decimal digits at `at`; -1 when they are not all digits.
template <typename Text>
int communityDigits(Text text, qsizetype at, int count) {
    // A range running past the end is refused before any unit is read. "1234" at 0 with count 4
    // gives 1234, and "12a4" gives -1.
    if (at + count > text.size()) return -1;
    int value = 0;
    for (int i = 0; i < count; ++i) {
        const char16_t u = communityUnit(text[at + i]);
        if (u < '0' || u > '9') return -1;
        value = value * 10 + (u - '0');
    }
    return value;
}

template <typename Text>
std::optional<QUuid> communityUuidFrom(Text text) {
    // Only the 36-character hyphenated form is accepted. Hyphens must sit at 8, 13, 18 and 23, and
    // the other units are hex pairs in either case, filling 16 bytes in text order.
    if (text.size() != 36) return std::nullopt;
    std::array<unsigned char, 16> bytes{};
    int byte = 0;
    for (qsizetype at = 0; at < 36;) {
        if (at == 8 || at == 13 || at == 18 || at == 23) {
            if (communityUnit(text[at]) != '-') return std::nullopt;
            ++at;
            continue;
        }
        const int high = communityHexDigit(communityUnit(text[at]));
        const int low = communityHexDigit(communityUnit(text[at + 1]));
        if (high < 0 || low < 0) return std::nullopt;
        bytes[std::size_t(byte++)] = static_cast<unsigned char>(high * 16 + low);
        at += 2;
    }
    // The bytes are in text order, which is the order fromRfc4122 expects.
    return QUuid::fromRfc4122(QByteArrayView(reinterpret_cast<const char*>(bytes.data()), 16));
}

template <typename Text>
std::optional<CommunityDate> communityDateFrom(Text text) {
    using namespace std::chrono;
    const auto unit = [&](qsizetype at) { return communityUnit(text[at]); };
    // 20 is the length of the shortest accepted form, year-month-day, 'T', hours:minutes:seconds,
    // then 'Z'.
    if (text.size() < 20) return std::nullopt;
    const int yearValue = communityDigits(text, 0, 4), monthValue = communityDigits(text, 5, 2),
              dayValue = communityDigits(text, 8, 2), hourValue = communityDigits(text, 11, 2),
              minuteValue = communityDigits(text, 14, 2), secondValue = communityDigits(text, 17, 2);
    if (yearValue < 0 || monthValue < 0 || dayValue < 0 || hourValue < 0 || minuteValue < 0 || secondValue < 0)
        return std::nullopt;
    if (unit(4) != '-' || unit(7) != '-' || unit(10) != 'T' || unit(13) != ':' || unit(16) != ':') return std::nullopt;
    // ok() rejects impossible days such as February 30. Seconds stop at 59, so a leap second is
    // refused.
    const year_month_day ymd{year(yearValue), month(unsigned(monthValue)), day(unsigned(dayValue))};
    if (!ymd.ok() || hourValue > 23 || minuteValue > 59 || secondValue > 59) return std::nullopt;
    qsizetype at = 19;
    std::int64_t micros = 0;
    if (unit(at) == '.') {
        ++at;
        int digits = 0;
        // The first fraction digit is worth 100000 microseconds, so ".25" gives 250000. After six
        // digits the scale is 0, so further digits are consumed but add nothing.
        std::int64_t scale = 100000;
        while (at < text.size() && unit(at) >= '0' && unit(at) <= '9') {
            micros += (unit(at) - '0') * scale; // digits past the microsecond drop off
            scale /= 10;
            ++digits;
            ++at;
        }
        if (digits == 0) return std::nullopt;
    }
    // A zone is required; a time ending after its seconds or fraction is refused.
    if (at >= text.size()) return std::nullopt;
    minutes offset{0};
    if (unit(at) == 'Z') {
        ++at;
    } else if (unit(at) == '+' || unit(at) == '-') {
        const int sign = unit(at) == '+' ? 1 : -1;
        ++at;
        const int offsetHours = communityDigits(text, at, 2);
        if (offsetHours < 0 || offsetHours > 23) return std::nullopt;
        at += 2;
        int offsetMinutes = 0;
        // Offset minutes are optional, and so is their colon: "+05", "+0530" and "+05:30" are all
        // accepted.
        if (at < text.size()) {
            if (unit(at) == ':') ++at;
            offsetMinutes = communityDigits(text, at, 2);
            if (offsetMinutes < 0 || offsetMinutes > 59) return std::nullopt;
            at += 2;
        }
        // Subtracting the offset gives UTC: 10:00+02:00 becomes 08:00.
        offset = minutes(sign * (offsetHours * 60 + offsetMinutes));
    } else {
        return std::nullopt;
    }
    // Anything after the zone makes the text invalid.
    if (at != text.size()) return std::nullopt;
    return CommunityDate(sys_days(ymd)) + hours(hourValue) + minutes(minuteValue) + seconds(secondValue) +
           microseconds(micros) - offset;
}

// A row as a QJsonObject (single rows and the live chat's) or as views of the answer's text (lists).
struct CommunityTreeRow {
    // Both row types expose the same set of names, so CommunityRowReader and the record readers
    // compile for either one.
    QJsonObject object;
    using Value = QJsonValue;
    Value value(const char* key) const { return object.value(QLatin1String(key)); }
    static Value missing() { return QJsonValue(QJsonValue::Undefined); }
    static bool isMissing(const Value& value) { return value.isUndefined(); }
    static bool isNull(const Value& value) { return value.isNull(); }
    static bool isText(const Value& value) { return value.isString(); }
    static bool isFlag(const Value& value) { return value.isBool(); }
    static bool isNumber(const Value& value) { return value.isDouble(); }
    static bool isObject(const Value& value) { return value.isObject(); }
    static QString text(const Value& value) { return value.toString(); }
    static bool flag(const Value& value) { return value.toBool(); }
    // A QJsonValue number is always a double, so this never returns nullopt.
    static std::optional<double> number(const Value& value) { return value.toDouble(); }
    CommunityTreeRow object_(const Value& value) const { return {value.toObject()}; }
    // Ids and dates go through their text form, with the same parsers the span row uses.
    static std::optional<QUuid> uuid(const Value& value) { return uuidFromText(value.toString()); }
    static std::optional<CommunityDate> date(const Value& value) { return dateFromText(value.toString()); }
    static std::optional<ModerationState> moderation(const Value& value) { return moderationStateFromText(value.toString()); }
};

struct CommunitySpanRow {
    const JsonSpanDocument* document;
    JsonSpan object;
    using Value = JsonSpan;
    // The key is looked up in the parsed document as a byte view of its strlen length.
    Value value(const char* key) const { return document->member(object, QByteArrayView(key, qsizetype(std::strlen(key)))); }
    static Value missing() { return {}; }
    static bool isMissing(const Value& value) { return value.type == JsonSpan::Type::missing; }
    static bool isNull(const Value& value) { return value.type == JsonSpan::Type::null; }
    static bool isText(const Value& value) { return value.type == JsonSpan::Type::string; }
    static bool isFlag(const Value& value) { return value.type == JsonSpan::Type::boolean; }
    static bool isNumber(const Value& value) { return value.type == JsonSpan::Type::number; }
    static bool isObject(const Value& value) { return value.type == JsonSpan::Type::object; }
    static QString text(const Value& value) { return JsonSpanDocument::text(value); }
    static bool flag(const Value& value) { return value.truth; }
    static std::optional<double> number(const Value& value) { return JsonSpanDocument::number(value); }
    CommunitySpanRow object_(const Value& value) const { return {document, value}; }
    // Ids, dates and states are read from the bytes themselves unless they hold escapes.
    static std::optional<QUuid> uuid(const Value& value) {
        return value.escaped ? uuidFromText(text(value)) : communityUuidFrom(value.raw);
    }
    static std::optional<CommunityDate> date(const Value& value) {
        return value.escaped ? dateFromText(text(value)) : communityDateFrom(value.raw);
    }
    static std::optional<ModerationState> moderation(const Value& value) {
        // Unescaped bytes are matched directly against the wire texts, without building a QString.
        if (value.escaped) return moderationStateFromText(text(value));
        for (std::size_t index = 0; index < communityModerationTexts.size(); ++index)
            if (value.raw == QByteArrayView(communityModerationTexts[index], qsizetype(std::strlen(communityModerationTexts[index]))))
                return ModerationState(index);
        return std::nullopt;
    }
};

// Reading one row: each step looks up a key and fails the row with its name.
template <typename Row>
class CommunityRowReader {
public:
    using Value = typename Row::Value;
    // Holds a reference to the row, so the reader must not outlive it. After the first failure
    // every read returns a default without touching the row, so *problem keeps the first failing
    // key.
    CommunityRowReader(const Row& row, QString* problem) : row_(row), problem_(problem) {}

    bool failed() const { return failed_; }

    QString text(const char* key) {
        const Value value = required(key);
        if (failed_) return {};
        if (!Row::isText(value)) return fail(key, "is not a text"), QString();
        return Row::text(value);
    }
    std::optional<QString> optionalText(const char* key) {
        const Value value = optional(key);
        // Missing and null both give nullopt; only a present value of the wrong type fails the
        // row.
        if (failed_ || Row::isMissing(value)) return std::nullopt;
        if (!Row::isText(value)) return fail(key, "is not a text"), std::nullopt;
        return Row::text(value);
    }
    bool flag(const char* key) {
        const Value value = required(key);
        if (failed_) return false;
        if (!Row::isFlag(value)) return fail(key, "is not a boolean"), false;
        return Row::flag(value);
    }
    std::int64_t integer(const char* key) {
        const Value value = required(key);
        if (failed_) return 0;
        if (!Row::isNumber(value)) return fail(key, "is not a number"), 0;
        const std::optional<double> number = Row::number(value);
        // Whole numbers only, within what a double carries exactly.
        if (!number || *number != double(std::int64_t(*number)) || *number > 9007199254740992.0 ||
            *number < -9007199254740992.0)
            return fail(key, "is not a whole number"), 0;
        return std::int64_t(*number);
    }
    QUuid uuid(const char* key) {
        const Value value = required(key);
        if (failed_) return {};
        if (!Row::isText(value)) return fail(key, "is not a text"), QUuid();
        const std::optional<QUuid> id = Row::uuid(value);
        if (!id) return fail(key, "is not a UUID"), QUuid();
        return *id;
    }
    CommunityDate date(const char* key) {
        const Value value = required(key);
        if (failed_) return {};
        if (!Row::isText(value)) return fail(key, "is not a text"), CommunityDate();
        const std::optional<CommunityDate> when = Row::date(value);
        if (!when) return fail(key, "is not a date"), CommunityDate();
        return *when;
    }
    std::optional<CommunityDate> optionalDate(const char* key) {
        const Value value = optional(key);
        if (failed_ || Row::isMissing(value)) return std::nullopt;
        if (!Row::isText(value)) return fail(key, "is not a text"), std::nullopt;
        const std::optional<CommunityDate> when = Row::date(value);
        if (!when) return fail(key, "is not a date"), std::nullopt;
        return when;
    }
    ModerationState moderation(const char* key) {
        const Value value = required(key);
        // On failure the visible default only fills a record that communityFinish then discards.
        if (failed_) return ModerationState::visible;
        if (!Row::isText(value)) return fail(key, "is not a text"), ModerationState::visible;
        const std::optional<ModerationState> state = Row::moderation(value);
        if (!state) return fail(key, "is not a moderation state"), ModerationState::visible;
        return *state;
    }
    std::optional<CommunityAuthor> author(const char* key);

private:
    Value required(const char* key) {
        // Once the row has failed, no more lookups happen.
        if (failed_) return Row::missing();
        const Value value = row_.value(key);
        if (Row::isMissing(value)) return fail(key, "is missing"), Row::missing();
        if (Row::isNull(value)) return fail(key, "is null"), Row::missing();
        return value;
    }
    // Missing when missing or null.
    Value optional(const char* key) {
        if (failed_) return Row::missing();
        const Value value = row_.value(key);
        // Null is folded into missing, so optional fields accept both.
        if (Row::isNull(value)) return Row::missing();
        return value;
    }
    void fail(const char* key, const char* what) {
        failed_ = true;
        // The message has the form "key: what", for example "created_at: is not a date".
        if (problem_ != nullptr) *problem_ = QStringLiteral("%1: %2").arg(QLatin1String(key), QString::fromUtf8(what));
    }

    const Row& row_;
    QString* problem_;
    bool failed_ = false;
};

template <typename Row>
std::optional<CommunityAuthor> communityAuthorFrom(const Row& row, QString* problem);

// A nested author is read with the same row type. Its own failure text is appended to this key,
// giving for example "author: handle: is missing".
template <typename Row>
std::optional<CommunityAuthor> CommunityRowReader<Row>::author(const char* key) {
    const Value value = optional(key);
    if (failed_ || Row::isMissing(value)) return std::nullopt;
    if (!Row::isObject(value)) return fail(key, "is not an object"), std::nullopt;
    QString inner;
    std::optional<CommunityAuthor> author = communityAuthorFrom(row_.object_(value), &inner);
    if (!author) fail(key, inner.toUtf8().constData());
    return author;
}

// Returns the record only if every read on the reader succeeded.
template <typename Row, typename Record>
std::optional<Record> communityFinish(const CommunityRowReader<Row>& reader, Record record) {
    if (reader.failed()) return std::nullopt;
    return record;
}

// An ordered JSON object, written key by key.
class CommunityJsonWriter {
public:
    // Starts with '{'. From then on a size above 1 means a key has already been written and the
    // next one needs a comma.
    CommunityJsonWriter() { bytes_ += '{'; }
    void text(const char* key, const QString& value) {
        this->key(key);
        appendString(value);
    }
    // The value must already be valid JSON; it is used for literals, numbers and nested rows.
    void raw(const char* key, const QByteArray& value) {
        this->key(key);
        bytes_ += value;
    }
    void flag(const char* key, bool value) { raw(key, value ? "true" : "false"); }
    void integer(const char* key, std::int64_t value) { raw(key, QByteArray::number(qlonglong(value))); }
    // Closes the object; no more keys may be written after this.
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

// Built once, in the enum's order, so the reference stays valid for the program's life.
const std::vector<ReportReason>& allReportReasons() {
    static const std::vector<ReportReason> reasons = {
        ReportReason::spam,     ReportReason::harassment, ReportReason::hate,
        ReportReason::sexual,   ReportReason::violence,   ReportReason::selfHarm,
        ReportReason::illegal,  ReportReason::copyright,  ReportReason::other};
    return reasons;
}

// Indexes the wire text by the enum's numeric value, so it relies on the value being within the
// array.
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

// Falls back to "post" for a value outside the three kinds.
QString postKindText(PostRef::Kind kind) {
    switch (kind) {
    case PostRef::Kind::question: return QStringLiteral("question");
    case PostRef::Kind::answer: return QStringLiteral("answer");
    case PostRef::Kind::message: return QStringLiteral("message");
    }
    return QStringLiteral("post");
}

// Upper case, hyphenated, without braces; the readers accept hex digits in either case.
QString uuidText(const QUuid& id) { return id.toString(QUuid::WithoutBraces).toUpper(); }

std::optional<QUuid> uuidFromText(QStringView text) { return communityUuidFrom(text); }

// Orders ids as their fixed-width hex text would sort: data1, data2 and data3 as unsigned numbers,
// then data4 byte by byte. '0'–'9' sort before 'A'–'F', just as 0–9 sort before 10–15.
bool uuidTextLess(const QUuid& a, const QUuid& b) {
    if (a.data1 != b.data1) return a.data1 < b.data1;
    if (a.data2 != b.data2) return a.data2 < b.data2;
    if (a.data3 != b.data3) return a.data3 < b.data3;
    return std::lexicographical_compare(std::begin(a.data4), std::end(a.data4), std::begin(b.data4), std::end(b.data4));
}

QString dateText(CommunityDate date) {
    using namespace std::chrono;
    // Rounding down to whole days keeps the time of day non-negative for dates before 1970.
    const sys_days day = floor<days>(date);
    const year_month_day ymd(day);
    const auto inDay = date - day;
    const hh_mm_ss<microseconds> time(inDay);
    char buffer[40];
    // Always six fraction digits and 'Z', for example "T08:00:00.250000Z", which communityDateFrom
    // reads back to the same microsecond.
    std::snprintf(buffer, sizeof buffer, "%04d-%02u-%02uT%02d:%02d:%02d.%06dZ", int(ymd.year()), unsigned(ymd.month()),
                  unsigned(ymd.day()), int(time.hours().count()), int(time.minutes().count()),
                  int(time.seconds().count()), int(time.subseconds().count()));
    return QString::fromLatin1(buffer);
}

std::optional<CommunityDate> dateFromText(QStringView text) { return communityDateFrom(text); }

const CommunityError& CommunityError::notAllowed() {
    // Built once, so the returned reference stays valid for the program's life.
    static const CommunityError error{
        QStringLiteral("You can't do that right now. Are you signed in, with a name and the community rules "
                       "accepted? If your account was banned, write to ") +
        QLatin1String(communitySupportAddress) + QLatin1Char('.')};
    return error;
}

QString communityUnreachableMessage() {
    return QStringLiteral("Couldn't reach the community. Check your connection and try again.");
}

QString communityNoServerMessage() {
    return QStringLiteral("No community server is set. Set its address and key in the settings community.url and "
                          "community.key, or run your own with tools/community-server, as the README's section "
                          "\u201cThe community server\u201d says.");
}

namespace {

template <typename Row>
std::optional<CommunityAuthor> communityAuthorFrom(const Row& row, QString* problem) {
    // Every field is read even after a failure; the reader turns the later reads into no-ops and
    // keeps the first problem.
    CommunityRowReader<Row> read(row, problem);
    CommunityAuthor author;
    author.id = read.uuid("id");
    author.handle = read.text("handle");
    author.isDeveloper = read.flag("is_developer");
    return communityFinish(read, std::move(author));
}

template <typename Row>
std::optional<CommunityProfile> communityProfileFrom(const Row& row, QString* problem) {
    CommunityRowReader<Row> read(row, problem);
    CommunityProfile profile;
    profile.id = read.uuid("id");
    profile.handle = read.text("handle");
    profile.isDeveloper = read.flag("is_developer");
    profile.rulesVersion = read.integer("rules_version");
    return communityFinish(read, std::move(profile));
}

template <typename Row>
std::optional<CommunityQuestion> communityQuestionFrom(const Row& row, QString* problem) {
    CommunityRowReader<Row> read(row, problem);
    CommunityQuestion question;
    question.id = read.uuid("id");
    question.title = read.text("title");
    question.body = read.text("body");
    question.author = read.author("author");
    question.authorId = read.uuid("author_id");
    // answered_at may be absent or null, while created_at is required.
    question.answeredAt = read.optionalDate("answered_at");
    question.answersCount = read.integer("answers_count");
    question.moderationState = read.moderation("moderation_state");
    question.createdAt = read.date("created_at");
    return communityFinish(read, std::move(question));
}

template <typename Row>
std::optional<CommunityAnswer> communityAnswerFrom(const Row& row, QString* problem) {
    CommunityRowReader<Row> read(row, problem);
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

template <typename Row>
std::optional<ChatMessage> communityMessageFrom(const Row& row, QString* problem) {
    CommunityRowReader<Row> read(row, problem);
    ChatMessage message;
    message.id = read.uuid("id");
    message.body = read.text("body");
    message.author = read.author("author");
    message.authorId = read.uuid("author_id");
    message.moderationState = read.moderation("moderation_state");
    message.createdAt = read.date("created_at");
    return communityFinish(read, std::move(message));
}

template <typename Row>
std::optional<BannedAccount> communityBannedFrom(const Row& row, QString* problem) {
    CommunityRowReader<Row> read(row, problem);
    BannedAccount banned;
    // The handle may be absent or null; reason, user_id and created_at are required.
    banned.handle = read.optionalText("handle");
    banned.reason = read.text("reason");
    banned.userId = read.uuid("user_id");
    banned.createdAt = read.date("created_at");
    return communityFinish(read, std::move(banned));
}

// A list of rows, each read from its views as soon as it is parsed. The whole text is checked: an
// error of JSON anywhere is the problem, else the first row that does not read.
template <typename Record>
std::optional<std::vector<Record>> communityReadList(QByteArrayView json, QString* problem,
                                                     std::optional<Record> (*readRow)(const CommunitySpanRow&, QString*)) {
    JsonSpanDocument document;
    std::vector<Record> records;
    std::optional<QString> rowProblem;
    // Rows are handed over as the parser reaches them; after the first bad row the later rows are
    // skipped.
    const bool read = document.read(json, problem, [&](const JsonSpan& row) {
        if (rowProblem) return;
        QString what;
        std::optional<Record> record;
        // A row that is not an object fails with its own text instead of going through a reader.
        if (row.type == JsonSpan::Type::object) record = readRow(CommunitySpanRow{&document, row}, &what);
        else what = QStringLiteral("not an object");
        // The row number is the count of rows already read, so a failure in the third row reads
        // "row 2: …".
        if (!record) rowProblem = QStringLiteral("row %1: %2").arg(records.size()).arg(what);
        else records.push_back(std::move(*record));
    });
    if (!read) return std::nullopt;
    if (rowProblem) {
        if (problem != nullptr) *problem = *rowProblem;
        return std::nullopt;
    }
    return records;
}

} // namespace

// Single rows are read through the QJsonObject view.
std::optional<CommunityAuthor> readCommunityAuthor(const QJsonObject& row, QString* problem) {
    return communityAuthorFrom(CommunityTreeRow{row}, problem);
}
std::optional<CommunityProfile> readCommunityProfile(const QJsonObject& row, QString* problem) {
    return communityProfileFrom(CommunityTreeRow{row}, problem);
}
std::optional<CommunityQuestion> readCommunityQuestion(const QJsonObject& row, QString* problem) {
    return communityQuestionFrom(CommunityTreeRow{row}, problem);
}
std::optional<CommunityAnswer> readCommunityAnswer(const QJsonObject& row, QString* problem) {
    return communityAnswerFrom(CommunityTreeRow{row}, problem);
}
std::optional<ChatMessage> readChatMessage(const QJsonObject& row, QString* problem) {
    return communityMessageFrom(CommunityTreeRow{row}, problem);
}
std::optional<BannedAccount> readBannedAccount(const QJsonObject& row, QString* problem) {
    return communityBannedFrom(CommunityTreeRow{row}, problem);
}

// Lists are read by the span reader straight from the answer's bytes.
std::optional<std::vector<CommunityQuestion>> readCommunityQuestions(QByteArrayView json, QString* problem) {
    return communityReadList<CommunityQuestion>(json, problem, communityQuestionFrom<CommunitySpanRow>);
}
std::optional<std::vector<CommunityAnswer>> readCommunityAnswers(QByteArrayView json, QString* problem) {
    return communityReadList<CommunityAnswer>(json, problem, communityAnswerFrom<CommunitySpanRow>);
}
std::optional<std::vector<ChatMessage>> readChatMessages(QByteArrayView json, QString* problem) {
    return communityReadList<ChatMessage>(json, problem, communityMessageFrom<CommunitySpanRow>);
}
std::optional<std::vector<BannedAccount>> readBannedAccounts(QByteArrayView json, QString* problem) {
    return communityReadList<BannedAccount>(json, problem, communityBannedFrom<CommunitySpanRow>);
}

// Keys follow a fixed order. A nested author is written as raw JSON and left out when absent, and
// the same goes for answered_at in questions.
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
// A parse failure gives an empty object, since object() of a document that is not an object is
// empty.
QJsonObject communityObject(const QByteArray& json) { return QJsonDocument::fromJson(json).object(); }
} // namespace

// Going through the byte writer gives the tree form exactly the same fields and texts as the byte
// form.
QJsonObject writeCommunityAuthor(const CommunityAuthor& author) { return communityObject(communityRowJson(author)); }
QJsonObject writeCommunityProfile(const CommunityProfile& profile) { return communityObject(communityRowJson(profile)); }
QJsonObject writeCommunityQuestion(const CommunityQuestion& question) {
    return communityObject(communityRowJson(question));
}
QJsonObject writeCommunityAnswer(const CommunityAnswer& answer) { return communityObject(communityRowJson(answer)); }
QJsonObject writeChatMessage(const ChatMessage& message) { return communityObject(communityRowJson(message)); }

} // namespace vl
