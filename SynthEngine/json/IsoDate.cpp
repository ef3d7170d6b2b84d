/*
 * Formats and parses ISO 8601 date-times with whole seconds, both through a day count since
 * 1970-01-01. isoDateText splits the seconds into days and a time of day, then turns the days into
 * a civil date with civilFromDays. isoDate reads each field strictly and checks its range,
 * converts the date to days with daysFromCivil, and applies the zone offset. It works in 128-bit
 * integers so that years of up to eighteen digits cannot overflow before the final range check.
 */
#include "SynthEngine/json/IsoDate.h"

#include <charconv>
#include <cstdint>
#include <limits>

namespace vl {

namespace {

using Int128 = __int128;

// Days since 1970-01-01 of a date in the proleptic Gregorian calendar, and back (Howard Hinnant's
// algorithms, valid for every year that fits the types used here).
Int128 daysFromCivil(std::int64_t year, unsigned month, unsigned day) {
    // Counting years from March puts the leap day at the end of a year, so January and February
    // belong to the year before.
    const Int128 y = Int128(year) - (month <= 2 ? 1 : 0);
    // era is floor(y / 400) for negative years too; a 400-year era has 146097 days.
    const Int128 era = (y >= 0 ? y : y - 399) / 400;
    const Int128 yearOfEra = y - era * 400;
    const Int128 dayOfYear = (153 * (month > 2 ? month - 3 : month + 9) + 2) / 5 + day - 1;
    const Int128 dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
    return era * 146097 + dayOfEra - 719468;
}

struct Civil {
    std::int64_t year;
    unsigned month;
    unsigned day;
};

Civil civilFromDays(std::int64_t days) {
    const std::int64_t z = days + 719468;
    const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const std::int64_t dayOfEra = z - era * 146097;
    const std::int64_t yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
    const std::int64_t dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
    const std::int64_t mp = (5 * dayOfYear + 2) / 153;
    const auto day = unsigned(dayOfYear - (153 * mp + 2) / 5 + 1);
    const auto month = unsigned(mp < 10 ? mp + 3 : mp - 9);
    return {yearOfEra + era * 400 + (month <= 2 ? 1 : 0), month, day};
}

bool isLeapYear(std::int64_t year) {
    return year % 4 == 0 && (year % 100 != 0 || year % 400 == 0);
}

unsigned daysInMonth(std::int64_t year, unsigned month) {
    static constexpr unsigned days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return month == 2 && isLeapYear(year) ? 29 : days[month - 1];
}

// Reads exactly `count` decimal digits at `at`, moving past them.
bool readDigits(std::string_view text, std::size_t& at, std::size_t count, unsigned& value) {
    // at never passes the end of the text, so this subtraction cannot wrap.
    if (text.size() - at < count) return false;
    value = 0;
    for (std::size_t i = 0; i < count; ++i) {
        const char c = text[at + i];
        if (c < '0' || c > '9') return false;
        value = value * 10 + unsigned(c - '0');
    }
    at += count;
    return true;
}

bool readChar(std::string_view text, std::size_t& at, char expected) {
    if (at >= text.size() || text[at] != expected) return false;
    ++at;
    return true;
}

void appendPadded(std::string& out, std::uint64_t value, int width) {
    // 24 characters hold any 64-bit value, which has at most 20 digits.
    char buffer[24];
    const auto end = std::to_chars(buffer, buffer + sizeof buffer, value).ptr;
    for (int pad = width - int(end - buffer); pad > 0; --pad) out += '0';
    out.append(buffer, end);
}

} // namespace

std::string isoDateText(std::chrono::sys_seconds date) {
    const std::int64_t seconds = date.time_since_epoch().count();
    std::int64_t days = seconds / 86400;
    std::int64_t secondOfDay = seconds % 86400;
    // Division truncates toward zero, so a negative remainder moves one day back: -1 second gives
    // day -1 and second 86399, which is 1969-12-31T23:59:59Z.
    if (secondOfDay < 0) {
        secondOfDay += 86400;
        --days;
    }
    const Civil civil = civilFromDays(days);
    std::string out;
    if (civil.year < 0) {
        out += '-';
        // The magnitude is taken as -(year + 1) + 1 so that negating the smallest int64 cannot
        // overflow; year -1 is written -0001.
        appendPadded(out, std::uint64_t(-(civil.year + 1)) + 1, 4);
    } else {
        // A year of more than four digits needs the sign, because isoDate reads extra digits only
        // after a sign.
        if (civil.year > 9999) out += '+';
        appendPadded(out, std::uint64_t(civil.year), 4);
    }
    out += '-';
    appendPadded(out, civil.month, 2);
    out += '-';
    appendPadded(out, civil.day, 2);
    out += 'T';
    appendPadded(out, std::uint64_t(secondOfDay / 3600), 2);
    out += ':';
    appendPadded(out, std::uint64_t(secondOfDay / 60 % 60), 2);
    out += ':';
    appendPadded(out, std::uint64_t(secondOfDay % 60), 2);
    out += 'Z';
    return out;
}

std::optional<std::chrono::sys_seconds> isoDate(std::string_view text) {
    std::size_t at = 0;
    // The year: four digits, or a sign and four to eighteen digits.
    bool negative = false;
    std::size_t yearDigits = 4;
    if (!text.empty() && (text[0] == '+' || text[0] == '-')) {
        negative = text[0] == '-';
        at = 1;
        yearDigits = 0;
        // After a sign, every consecutive digit belongs to the year; a limit of eighteen digits
        // keeps the value inside int64.
        while (at + yearDigits < text.size() && text[at + yearDigits] >= '0' && text[at + yearDigits] <= '9')
            ++yearDigits;
        if (yearDigits < 4 || yearDigits > 18) return std::nullopt;
    }
    std::int64_t year = 0;
    for (std::size_t i = 0; i < yearDigits; ++i) {
        // Without a sign, this loop is also what checks that the four year characters are digits.
        if (at >= text.size() || text[at] < '0' || text[at] > '9') return std::nullopt;
        year = year * 10 + (text[at++] - '0');
    }
    if (negative) year = -year;

    unsigned month = 0, day = 0, hour = 0, minute = 0, second = 0;
    if (!readChar(text, at, '-') || !readDigits(text, at, 2, month) || !readChar(text, at, '-') ||
        !readDigits(text, at, 2, day) || !readChar(text, at, 'T') || !readDigits(text, at, 2, hour) ||
        !readChar(text, at, ':') || !readDigits(text, at, 2, minute) || !readChar(text, at, ':') ||
        !readDigits(text, at, 2, second))
        return std::nullopt;
    // month is range-checked before daysInMonth indexes its table, and the left-to-right ||
    // evaluation ensures that order. February 29 needs a leap year.
    if (month < 1 || month > 12 || day < 1 || day > daysInMonth(year, month) || hour > 23 || minute > 59 ||
        second > 59)
        return std::nullopt;

    // The zone: Z, or an offset east (+) or west (-) of UTC.
    Int128 offset = 0;
    if (at < text.size() && (text[at] == '+' || text[at] == '-')) {
        const int sign = text[at] == '-' ? -1 : 1;
        ++at;
        unsigned offsetHours = 0, offsetMinutes = 0;
        if (!readDigits(text, at, 2, offsetHours) || !readChar(text, at, ':') ||
            !readDigits(text, at, 2, offsetMinutes) || offsetHours > 23 || offsetMinutes > 59)
            return std::nullopt;
        // The offset is at most 23 hours and 59 minutes, so the unsigned sum stays small.
        offset = sign * Int128(offsetHours * 3600 + offsetMinutes * 60);
    } else if (!readChar(text, at, 'Z')) {
        return std::nullopt;
    }
    // Any text after the zone refuses the whole text.
    if (at != text.size()) return std::nullopt;

    // A local time east of UTC is later than UTC, so the offset is subtracted: 10:00:00+02:00 is
    // 08:00:00Z.
    const Int128 seconds =
        daysFromCivil(year, month, day) * 86400 + hour * 3600 + minute * 60 + second - offset;
    // Very large years give seconds outside int64; these are refused, not truncated.
    if (seconds < std::numeric_limits<std::int64_t>::min() ||
        seconds > std::numeric_limits<std::int64_t>::max())
        return std::nullopt;
    return std::chrono::sys_seconds(std::chrono::seconds(std::int64_t(seconds)));
}

} // namespace vl
