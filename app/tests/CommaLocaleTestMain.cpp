// A main for tests of text that must not follow the process locale (knob texts, control-set checks):
// under a QGuiApplication (picture readers), with a process locale whose decimal separator is a
// comma, as Qt sets it on many machines.
#include "testsupport/CommaDecimalLocale.h"

#include <QGuiApplication>
#include <clocale>
#include <gtest/gtest.h>

namespace {

const char* localeName = nullptr;

TEST(Suite, RunsUnderACommaDecimalLocale) {
    ASSERT_NE(localeName, nullptr) << "no comma-decimal locale on this machine; scripts/setup installs de_DE.UTF-8";
    EXPECT_STREQ(std::localeconv()->decimal_point, ",");
}

} // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication application(argc, argv); // sets the locale from the environment: comma comes after
    testing::InitGoogleTest(&argc, argv);
    const vltest::CommaDecimalLocale comma;
    localeName = comma.name();
    return RUN_ALL_TESTS();
}
