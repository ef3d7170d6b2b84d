/*
 * Builds the JSON bodies the hosted community sends (new posts, blocks, reports, moderation, bans,
 * rules and account deletion) by splicing escaped JSON texts into fixed templates, and reads the
 * server's row lists back into records. Each reader takes the answer bytes and an optional problem
 * pointer, and the first bad row ends the whole read with no list. Report rows are read first;
 * reportedAuthorIds then gives the sorted, unique author ids a caller can turn into handles, and
 * reportFromRow joins one row with such a map.
 */
#include "app/community/HostedRecords.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>

namespace vl {

namespace {

// The id's text from uuidText as a quoted JSON string.
QByteArray uuidJson(const QUuid& id) { return communityJsonString(uuidText(id)); }

// Sets the problem only when a pointer was given, and always returns false so a caller can write
// `return fail(...)`.
bool fail(QString* problem, const QString& what) {
    if (problem) *problem = what;
    return false;
}

// The whole body must parse and be a top-level array. A parse error or a top-level object fails
// with one problem text, and an empty array gives an empty list.
std::optional<QJsonArray> rowsOf(QByteArrayView json, QString* problem) {
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(json.toByteArray(), &error);
    if (error.error != QJsonParseError::NoError || !document.isArray()) {
        fail(problem, QStringLiteral("not a list of rows"));
        return std::nullopt;
    }
    return document.array();
}

// A required UUID text; a missing, null or unreadable one fails.
bool requiredUuid(const QJsonObject& row, const char* key, QUuid& out, QString* problem) {
    const QJsonValue value = row.value(QLatin1String(key));
    // A value that is not a string, such as a number, fails the same way as a text that
    // uuidFromText cannot read.
    const std::optional<QUuid> id = value.isString() ? uuidFromText(value.toString()) : std::nullopt;
    if (!id) return fail(problem, QStringLiteral("%1 is not a UUID").arg(QLatin1String(key)));
    out = *id;
    return true;
}

// An optional UUID: missing and null are absent; anything else must read.
bool optionalUuid(const QJsonObject& row, const char* key, std::optional<QUuid>& out, QString* problem) {
    const QJsonValue value = row.value(QLatin1String(key));
    // Here `out` keeps whatever it already held.
    if (value.isUndefined() || value.isNull()) return true;
    const std::optional<QUuid> id = value.isString() ? uuidFromText(value.toString()) : std::nullopt;
    if (!id) return fail(problem, QStringLiteral("%1 is not a UUID").arg(QLatin1String(key)));
    out = id;
    return true;
}

// Missing or null leaves `out` as it was, and any non-string value fails. An empty string still
// counts as a text.
bool optionalText(const QJsonObject& row, const char* key, std::optional<QString>& out, QString* problem) {
    const QJsonValue value = row.value(QLatin1String(key));
    if (value.isUndefined() || value.isNull()) return true;
    if (!value.isString()) return fail(problem, QStringLiteral("%1 is not a text").arg(QLatin1String(key)));
    out = value.toString();
    return true;
}

} // namespace

QByteArray communityJsonString(const QString& text) {
    // Escapes by writing a one-element array in compact form and stripping its brackets, so the
    // quotes stay: `say "hi"` becomes `["say \"hi\""]`, then `"say \"hi\""`.
    return QJsonDocument(QJsonArray{text}).toJson(QJsonDocument::Compact).mid(1).chopped(1);
}

QByteArray communityNewQuestion(const QString& title, const QString& body) {
    return "{\"title\":" + communityJsonString(title) + ",\"body\":" + communityJsonString(body) + '}';
}
QByteArray communityNewAnswer(const QUuid& questionId, const QString& body) {
    return "{\"question_id\":" + uuidJson(questionId) + ",\"body\":" + communityJsonString(body) + '}';
}
QByteArray communityNewMessage(const QUuid& id, const QString& body) {
    return "{\"id\":" + uuidJson(id) + ",\"body\":" + communityJsonString(body) + '}';
}
QByteArray communityBlockBody(const QUuid& blockedId) { return "{\"blocked_id\":" + uuidJson(blockedId) + '}'; }
// The target's key is the kind's text followed by `_id`, so one body shape serves every kind of
// post.
QByteArray communityReportBody(const PostRef& post, ReportReason reason, const QString& details) {
    return "{\"reason\":" + communityJsonString(reportReasonText(reason)) + ",\"details\":" + communityJsonString(details) +
           ",\"" + postKindText(post.kind).toLatin1() + "_id\":" + uuidJson(post.id) + '}';
}

QByteArray communityModerateParams(const PostRef& post, ModerationState state) {
    return "{\"p_kind\":" + communityJsonString(postKindText(post.kind)) + ",\"p_id\":" + uuidJson(post.id) +
           ",\"p_state\":" + communityJsonString(moderationStateText(state)) + '}';
}
QByteArray communityCloseReportParams(const QUuid& reportId, bool actioned) {
    // The status is one of two fixed literals, so it needs no escaping.
    return "{\"p_report\":" + uuidJson(reportId) + ",\"p_status\":" + (actioned ? "\"actioned\"" : "\"dismissed\"") + '}';
}
QByteArray communityBanParams(const QUuid& userId, const QString& reason) {
    return "{\"p_user\":" + uuidJson(userId) + ",\"p_reason\":" + communityJsonString(reason) + '}';
}
QByteArray communityUnbanParams(const QUuid& userId) { return "{\"p_user\":" + uuidJson(userId) + '}'; }
QByteArray communityAcceptRulesParams(std::int64_t version) {
    return "{\"p_version\":" + QByteArray::number(qint64(version)) + '}';
}

QByteArray communityDeleteAccountBody(const std::optional<QString>& appleAuthorizationCode) {
    // With no code the key is left out entirely rather than sent as null.
    if (!appleAuthorizationCode) return QByteArrayLiteral("{}");
    return "{\"apple_authorization_code\":" + communityJsonString(*appleAuthorizationCode) + '}';
}

bool communityAppleRevoked(QByteArrayView answer) {
    // A body that is not JSON, not an object, lacks the key or holds a non-bool gives false,
    // because fromJson then yields an empty document whose object() is empty.
    const QJsonValue revoked = QJsonDocument::fromJson(answer.toByteArray()).object().value(QStringLiteral("apple_revoked"));
    return revoked.isBool() && revoked.toBool();
}

std::optional<std::vector<QUuid>> readBlockRows(QByteArrayView json, QString* problem) {
    const std::optional<QJsonArray> rows = rowsOf(json, problem);
    if (!rows) return std::nullopt;
    std::vector<QUuid> blocked;
    for (const QJsonValue& row : *rows) {
        QUuid id;
        // A row that is not an object, or that lacks a readable blocked_id, ends the read rather
        // than being skipped.
        if (!row.isObject() || !requiredUuid(row.toObject(), "blocked_id", id, problem)) return std::nullopt;
        blocked.push_back(id);
    }
    return blocked;
}

std::optional<std::vector<CommunityReportRow>> readReportRows(QByteArrayView json, QString* problem) {
    const std::optional<QJsonArray> rows = rowsOf(json, problem);
    if (!rows) return std::nullopt;
    std::vector<CommunityReportRow> reports;
    for (const QJsonValue& value : *rows) {
        // The comma operator records the problem and then returns no list.
        if (!value.isObject()) return fail(problem, QStringLiteral("a row is not an object")), std::nullopt;
        const QJsonObject row = value.toObject();
        CommunityReportRow report;
        // The required fields are checked in order (id, reason, details, created_at), so the
        // problem text names the first one that fails.
        if (!requiredUuid(row, "id", report.id, problem)) return std::nullopt;
        const QJsonValue reason = row.value(QStringLiteral("reason"));
        const std::optional<ReportReason> readReason = reason.isString() ? reportReasonFromText(reason.toString()) : std::nullopt;
        if (!readReason) return fail(problem, QStringLiteral("reason is not a report reason")), std::nullopt;
        report.reason = *readReason;
        const QJsonValue details = row.value(QStringLiteral("details"));
        if (!details.isString()) return fail(problem, QStringLiteral("details is not a text")), std::nullopt;
        report.details = details.toString();
        const QJsonValue created = row.value(QStringLiteral("created_at"));
        const std::optional<CommunityDate> createdAt = created.isString() ? dateFromText(created.toString()) : std::nullopt;
        if (!createdAt) return fail(problem, QStringLiteral("created_at is not a time")), std::nullopt;
        report.createdAt = *createdAt;
        // Optional fields that are missing or null stay absent, but a present value of the wrong
        // type fails the whole read.
        if (!optionalText(row, "target_kind", report.targetKind, problem) ||
            !optionalUuid(row, "question_id", report.questionId, problem) ||
            !optionalUuid(row, "answer_id", report.answerId, problem) ||
            !optionalUuid(row, "message_id", report.messageId, problem) ||
            !optionalText(row, "reported_text", report.reportedText, problem) ||
            !optionalUuid(row, "reported_author_id", report.reportedAuthorId, problem))
            return std::nullopt;
        reports.push_back(std::move(report));
    }
    return reports;
}

std::vector<QUuid> reportedAuthorIds(const std::vector<CommunityReportRow>& rows) {
    std::vector<QUuid> ids;
    for (const CommunityReportRow& row : rows)
        if (row.reportedAuthorId) ids.push_back(*row.reportedAuthorId);
    // std::unique only drops adjacent repeats, so the sort must come first: [B, A, B] sorts to [A,
    // B, B] and becomes [A, B].
    std::sort(ids.begin(), ids.end(), uuidTextLess);
    ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
    return ids;
}

CommunityReport reportFromRow(const CommunityReportRow& row,
                              const std::map<QUuid, QString, bool (*)(const QUuid&, const QUuid&)>& handles) {
    CommunityReport report;
    report.id = row.id;
    // If a row carries more than one post id, the question wins, then the answer, then the
    // message.
    if (row.questionId) report.post = PostRef::question(*row.questionId);
    else if (row.answerId) report.post = PostRef::answer(*row.answerId);
    else if (row.messageId) report.post = PostRef::message(*row.messageId);
    // The kind comes from target_kind when given; otherwise from the chosen post's kind, and with
    // neither it is "post".
    if (row.targetKind) report.kind = *row.targetKind;
    else report.kind = report.post ? postKindText(report.post->kind) : QStringLiteral("post");
    report.reason = row.reason;
    report.details = row.details;
    report.createdAt = row.createdAt;
    // A missing reported text becomes an empty string.
    report.text = row.reportedText.value_or(QString());
    report.authorId = row.reportedAuthorId;
    // The handle is set only when the author id is present and found in the map; otherwise
    // authorHandle keeps its default.
    if (row.reportedAuthorId)
        if (const auto handle = handles.find(*row.reportedAuthorId); handle != handles.end()) report.authorHandle = handle->second;
    return report;
}

} // namespace vl
