/*
 * Gives the two optional operations their defaults: browser sign-in fails at once with the
 * unreachable message, and launch recording does nothing.
 */
#include "app/community/CommunityBackend.h"

namespace vl {

CommunityBackend::~CommunityBackend() = default;

CommunityTask<CommunityAccount> CommunityBackend::signInOnWeb(WebSignInProvider) {
    co_return CommunityError{communityUnreachableMessage()};
}

QCoro::Task<> CommunityBackend::recordLaunch(QUuid, QString, std::int64_t) { co_return; }

} // namespace vl
