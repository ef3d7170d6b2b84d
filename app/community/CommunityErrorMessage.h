// The one place that turns a failed request to the hosted community into one line for people.
#pragma once

#include "app/community/CommunityClient.h"
#include "app/community/CommunityRecords.h"

namespace vl {

// The error to show for a failure: the database's refusals by their SQLSTATE (and for checks, by
// the hint the database gave or the constraint it names), the sign-in service's own words, the
// connection message for every failure without an answer, and any other failure's own description.
CommunityError communityErrorMessage(const CommunityFailure& failure);

// Texts of the messages above.
QString communityTooLongMessage();   // "That's too long. Shorten it and try again."
QString communityBadNameMessage();   // "Names are 3–24 lower-case letters, digits or _."
QString communityNameTakenMessage(); // "That name is taken. Try another."
QString communityAlreadyDoneMessage(); // "You've already done that."

} // namespace vl
