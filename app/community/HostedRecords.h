// The records the hosted community sends and reads on its wire, beyond the ones the community's
// rows already have: the rows it inserts, the parameters of its procedures, the rows of blocks and
// open reports (with a report row made into the CommunityReport the developer sees), and the body
// and answer of account deletion. Sent records keep their keys in order, UUIDs in upper case; an
// absent optional value is left out, never null. A received list fails whole when one row does.
#pragma once

#include "app/community/CommunityRecords.h"

#include <QByteArray>
#include <QByteArrayView>

#include <map>
#include <optional>
#include <vector>

namespace vl {

// A JSON string with its quotes.
QByteArray communityJsonString(const QString& text);

// Rows inserted.
QByteArray communityNewQuestion(const QString& title, const QString& body);        // title, body
QByteArray communityNewAnswer(const QUuid& questionId, const QString& body);       // question_id, body
QByteArray communityNewMessage(const QUuid& id, const QString& body);              // id, body
QByteArray communityBlockBody(const QUuid& blockedId);                             // blocked_id
// reason, details and the post's "KIND_id" (no target_kind).
QByteArray communityReportBody(const PostRef& post, ReportReason reason, const QString& details);

// Procedure parameters.
QByteArray communityModerateParams(const PostRef& post, ModerationState state);   // p_kind, p_id, p_state
QByteArray communityCloseReportParams(const QUuid& reportId, bool actioned);      // p_report, p_status
QByteArray communityBanParams(const QUuid& userId, const QString& reason);        // p_user, p_reason
QByteArray communityUnbanParams(const QUuid& userId);                             // p_user
QByteArray communityAcceptRulesParams(std::int64_t version);                      // p_version

// Account deletion: {} without a code, else {"apple_authorization_code": CODE}; and whether the
// answer says Apple access was revoked (only "apple_revoked": true does).
QByteArray communityDeleteAccountBody(const std::optional<QString>& appleAuthorizationCode);
bool communityAppleRevoked(QByteArrayView answer);

// A row of blocks: the blocked user's id.
std::optional<std::vector<QUuid>> readBlockRows(QByteArrayView json, QString* problem = nullptr);

// A row of open reports, as read with the columns
// "id,reason,details,created_at,target_kind,question_id,answer_id,message_id,reported_text,reported_author_id".
struct CommunityReportRow {
    QUuid id;
    ReportReason reason = ReportReason::other;
    QString details;
    CommunityDate createdAt;
    std::optional<QString> targetKind;
    std::optional<QUuid> questionId;
    std::optional<QUuid> answerId;
    std::optional<QUuid> messageId;
    std::optional<QString> reportedText;
    std::optional<QUuid> reportedAuthorId;
};
std::optional<std::vector<CommunityReportRow>> readReportRows(QByteArrayView json, QString* problem = nullptr);
// The distinct authors the rows name (none: no profiles need reading).
std::vector<QUuid> reportedAuthorIds(const std::vector<CommunityReportRow>& rows);
// The report as the developer sees it: the post from the first id present (question, answer,
// message), the kind from target_kind, else from the post, else "post"; the author's handle from
// the table when it has one.
CommunityReport reportFromRow(const CommunityReportRow& row,
                              const std::map<QUuid, QString, bool (*)(const QUuid&, const QUuid&)>& handles);

} // namespace vl
