// Dates as documents store them: ISO 8601 internet date-time text with whole seconds, such as
// "2025-03-14T09:26:53Z". Any thread.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

namespace vl {

// The text of a date in UTC with the zone designator Z. Years from 0 to 9999 take four digits;
// others are written in the expanded form with a sign ("+10000-01-01T00:00:00Z"), which
// isoDate reads back.
std::string isoDateText(std::chrono::sys_seconds date);

// The date of a text "YYYY-MM-DDTHH:MM:SS" followed by "Z" or an offset "+HH:MM" / "-HH:MM"; the
// year may also be a sign and four or more digits. None for anything else: fractions of a second,
// lower-case "t" or "z", missing parts, a day that the month does not have, a leap second, or a
// date beyond the range of sys_seconds.
std::optional<std::chrono::sys_seconds> isoDate(std::string_view text);

} // namespace vl
