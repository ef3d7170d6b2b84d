/*
 * Checks that isoDate turns internet date-times with whole seconds and an explicit zone into
 * sys_seconds, refusing every other form. It also checks that isoDateText writes UTC text that
 * isoDate reads back to the same instant.
 */
#include "SynthEngine/json/IsoDate.h"

#include <gtest/gtest.h>
#include <limits>

namespace vl {
namespace {

using std::chrono::seconds;
using std::chrono::sys_seconds;

TEST(IsoDate, ReadsInternetDateTimeWithWholeSeconds) {
    struct Case {
        const char* text;
        std::optional<std::int64_t> seconds; // since 1970 in UTC
    };
    // The three 2024-02-29 cases name one instant. 23:59:59+01:00 less one hour gives 22:59:59Z,
    // and so does 17:29:59-05:30 plus five and a half hours. Years past 9999 take a leading +, so
    // +10000 starts one second after 253402300799; -0001-12-31T23:59:59Z is one second before year
    // 0000.
    const Case cases[] = {
        {"1970-01-01T00:00:00Z", 0},
        {"2024-02-29T22:59:59Z", 1709247599},
        {"2024-02-29T23:59:59+01:00", 1709247599},
        {"2024-02-29T17:29:59-05:30", 1709247599},
        {"1969-12-31T23:59:59Z", -1},
        {"0000-01-01T00:00:00Z", -62167219200},
        {"9999-12-31T23:59:59Z", 253402300799},
        {"+10000-01-01T00:00:00Z", 253402300800},
        {"-0001-12-31T23:59:59Z", -62167219201},
        {"2024-01-01T00:00:00.5Z", std::nullopt}, // a fraction of a second
        {"2024-01-01T00:00:00", std::nullopt},    // no zone
        {"2024-01-01 00:00:00Z", std::nullopt},
        {"2024-01-01t00:00:00z", std::nullopt},
        {"2023-02-29T00:00:00Z", std::nullopt}, // not a leap year
        {"2024-13-01T00:00:00Z", std::nullopt},
        {"2024-00-01T00:00:00Z", std::nullopt},
        {"2024-01-01T24:00:00Z", std::nullopt},
        {"2024-01-01T23:60:00Z", std::nullopt},
        {"2024-01-01T23:59:60Z", std::nullopt}, // no leap seconds
        {"2024-01-01T00:00:00+0100", std::nullopt},
        {"2024-01-01T00:00:00+24:00", std::nullopt},
        {"24-01-01T00:00:00Z", std::nullopt},
        {"2024-1-01T00:00:00Z", std::nullopt},
        {"2024-01-01T00:00:00Zx", std::nullopt},
        {"+999999999999999999-01-01T00:00:00Z", std::nullopt}, // beyond the range of sys_seconds
        {"", std::nullopt},
    };
    // An empty expected value means the text must be refused rather than read into any instant.
    for (const Case& c : cases) {
        const auto date = isoDate(c.text);
        if (c.seconds)
            EXPECT_EQ(date, sys_seconds(seconds(*c.seconds))) << c.text;
        else
            EXPECT_EQ(date, std::nullopt) << c.text;
    }
}

// Each case is checked both ways, so the form written for negative and five-digit years is one the
// reader accepts.
TEST(IsoDate, WritesUtcWithWholeSecondsAndReadsItBack) {
    struct Case {
        std::int64_t seconds;
        const char* text;
    };
    const Case cases[] = {
        {0, "1970-01-01T00:00:00Z"},
        {1709247599, "2024-02-29T22:59:59Z"},
        {-1, "1969-12-31T23:59:59Z"},
        {-62167219200, "0000-01-01T00:00:00Z"},
        {253402300800, "+10000-01-01T00:00:00Z"},
        {-62167219201, "-0001-12-31T23:59:59Z"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(isoDateText(sys_seconds(seconds(c.seconds))), c.text);
        EXPECT_EQ(isoDate(c.text), sys_seconds(seconds(c.seconds)));
    }
    // The int64 extremes need only survive a round trip: their text is not fixed here, but isoDate
    // must read it back to the same instant.
    for (const std::int64_t extreme :
         {std::numeric_limits<std::int64_t>::min(), std::numeric_limits<std::int64_t>::max()}) {
        const sys_seconds date{seconds(extreme)};
        EXPECT_EQ(isoDate(isoDateText(date)), date) << isoDateText(date);
    }
}

} // namespace
} // namespace vl
