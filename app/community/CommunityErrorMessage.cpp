/*
 * Turns a CommunityFailure into the CommunityError shown to people. Database failures are sorted
 * by their code, and for code 23514 also by hint and constraint name; function failures by HTTP
 * status; sign-in failures keep their own message; network failures get the unreachable text;
 * anything else keeps its own description.
 */
#include "app/community/CommunityErrorMessage.h"

namespace vl {

QString communityTooLongMessage() { return QStringLiteral("That's too long. Shorten it and try again."); }
QString communityBadNameMessage() { return QStringLiteral("Names are 3–24 lower-case letters, digits or _."); }
QString communityNameTakenMessage() { return QStringLiteral("That name is taken. Try another."); }
QString communityAlreadyDoneMessage() { return QStringLiteral("You've already done that."); }

CommunityError communityErrorMessage(const CommunityFailure& failure) {
    switch (failure.kind) {
    case CommunityFailure::Kind::database: {
        const QString& message = failure.message;
        // A database failure without a code keeps the database's message unchanged.
        if (!failure.code) return {message};
        const QString& code = *failure.code;
        if (code == QLatin1String("PT429") || code == QLatin1String("P0002")) return {message};
        // A hint from the database's own list means the message is already worded for people, so
        // it passes through. Otherwise the constraint named in the message picks the text: for
        // example, a message containing "_length" becomes the too-long text.
        if (code == QLatin1String("23514")) {
            const QString hint = failure.hint.value_or(QString());
            if (hint == QLatin1String("community_words") || hint == QLatin1String("community_length") ||
                hint == QLatin1String("community_reserved"))
                return {message};
            if (message.contains(QLatin1String("_length"))) return {communityTooLongMessage()};
            if (message.contains(QLatin1String("profiles_handle"))) return {communityBadNameMessage()};
            return {message};
        }
        // Only the handle's unique key gets its own text; every other duplicate reads as an action
        // done twice.
        if (code == QLatin1String("23505")) {
            if (message.contains(QLatin1String("profiles_handle_key"))) return {communityNameTakenMessage()};
            return {communityAlreadyDoneMessage()};
        }
        if (code == QLatin1String("42501")) return CommunityError::notAllowed();
        return {message};
    }
    case CommunityFailure::Kind::function:
        // Status 403 asks for a fresh sign-in. Any other positive status is put into the text, so
        // a 500 reads "(error 500)".
        if (failure.status == 403) return {QStringLiteral("For your safety, sign in again before deleting your account.")};
        if (failure.status > 0)
            return {QStringLiteral("The account couldn't be fully deleted (error %1). Try again; it picks up where it "
                                   "stopped.").arg(failure.status)};
        break; // a relay failure: no status
    case CommunityFailure::Kind::signIn: return {failure.message};
    case CommunityFailure::Kind::network: return {communityUnreachableMessage()};
    case CommunityFailure::Kind::other: break;
    }
    // Its own description; the store words an empty one as the connection message.
    return {failure.message};
}

} // namespace vl
