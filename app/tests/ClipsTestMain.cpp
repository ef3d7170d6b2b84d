// The clip tests run with a process locale whose decimal separator is a comma, as Qt sets it on
// many machines: no number a clip writes may depend on it.
#include "testsupport/CommaDecimalLocale.h"

#include <clocale>
#include <cstdio>
#include <gtest/gtest.h>

namespace {

const char* localeName = nullptr;

TEST(ClipsSuite, RunsUnderACommaDecimalLocale) {
    ASSERT_NE(localeName, nullptr)
        << "no comma-decimal locale on this machine; scripts/setup installs de_DE.UTF-8";
    EXPECT_STREQ(std::localeconv()->decimal_point, ",");
    char text[16];
    std::snprintf(text, sizeof text, "%g", 12.5);
    EXPECT_STREQ(text, "12,5"); // what the C library would have written into a clip
}

} // namespace

int main(int argc, char** argv) {
    testing::InitGoogleTest(&argc, argv);
    const vltest::CommaDecimalLocale comma;
    localeName = comma.name();
    return RUN_ALL_TESTS();
}
