// Settings given on the command line: "-Key value", a bare "-Key" as true, and what is not a key.
#include "platform/foundation/LaunchArguments.h"

#include <gtest/gtest.h>

namespace {

// One case: the arguments as a program receives them, the key asked for, and the value expected.
struct ArgumentsCase {
    const char* name;
    QStringList arguments; // the program's name first
    QString key;
    // An invalid value means the key must be absent.
    QVariant expected;     // invalid: the key is not given
};

void PrintTo(const ArgumentsCase& c, std::ostream* out) { *out << c.name; }

class LaunchArgumentsCases : public testing::TestWithParam<ArgumentsCase> {};

// Whether the key is present must agree with the validity of the expected value.
TEST_P(LaunchArgumentsCases, ReadsTheKeysValue) {
    const ArgumentsCase& c = GetParam();
    const vl::LaunchArguments arguments(c.arguments);
    EXPECT_EQ(arguments.value(c.key), c.expected);
    EXPECT_EQ(arguments.contains(c.key), c.expected.isValid());
}

// A bare key last or before another key reads as true; "NO" stays text; "-5" is taken as the value
// although it starts with a dash; the later of two values holds; the first argument is the
// program's name and never a key; an argument without a dash, or with two, is no key.
INSTANTIATE_TEST_SUITE_P(
    Cases, LaunchArgumentsCases,
    testing::Values(
        ArgumentsCase{"KeyAndValue", {"vellora", "-VLLibraryDirectory", "/tmp/Sounds"}, "VLLibraryDirectory",
                      QString("/tmp/Sounds")},
        ArgumentsCase{"BareKeyLast", {"vellora", "-VLClassicRuntime"}, "VLClassicRuntime", true},
        ArgumentsCase{"BareKeyBeforeAnother",
                      {"vellora", "-VLClassicRuntime", "-VLLibraryDirectory", "/tmp/Sounds"}, "VLClassicRuntime", true},
        ArgumentsCase{"ValueAfterABareKey",
                      {"vellora", "-VLClassicRuntime", "-VLLibraryDirectory", "/tmp/Sounds"}, "VLLibraryDirectory",
                      QString("/tmp/Sounds")},
        ArgumentsCase{"TextValueNotReadAsABoolean", {"vellora", "-VLShowsCode", "NO"}, "VLShowsCode", QString("NO")},
        ArgumentsCase{"NegativeNumberIsAValue", {"vellora", "-offset", "-5"}, "offset", QString("-5")},
        ArgumentsCase{"LaterValueHolds", {"vellora", "-key", "one", "-key", "two"}, "key", QString("two")},
        ArgumentsCase{"ValueWithSpaces", {"vellora", "-VLLibraryDirectory", "/tmp/My Sounds"}, "VLLibraryDirectory",
                      QString("/tmp/My Sounds")},
        ArgumentsCase{"ProgramNameIsNoKey", {"-VLClassicRuntime"}, "VLClassicRuntime", QVariant()},
        ArgumentsCase{"PlainArgumentIsNoKey", {"vellora", "VLClassicRuntime"}, "VLClassicRuntime", QVariant()},
        ArgumentsCase{"DoubleDashIsNoKey", {"vellora", "--VLClassicRuntime"}, "-VLClassicRuntime", QVariant()},
        ArgumentsCase{"AbsentKey", {"vellora", "-VLClassicRuntime"}, "VLShowsCode", QVariant()}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
