#include "SynthEngine/patch/FourCharCode.h"
#include "SynthEngine/patch/Patch.h"

#include <gtest/gtest.h>
#include <limits>

namespace vl {
namespace {

TEST(PluginRecords, FourCharCodesBecomeTextAndBack) {
    struct Case {
        std::uint32_t code;
        const char* text;
    };
    const Case cases[] = {
        {0x61756678, "aufx"},                          // printable: the four characters
        {0x20202020, "    "},                          // blanks are printable
        {0x7E7E7E7E, "~~~~"},       {1, "0x00000001"}, // a byte below 32
        {0x6175667F, "0x6175667F"},                    // a byte above 126
        {0xFFFFFFFF, "0xFFFFFFFF"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(fourCharCodeText(c.code), c.text);
        EXPECT_EQ(fourCharCode(c.text), c.code) << c.text;
    }
    // A printable code that starts with "0x" reads back as a number, not as itself.
    EXPECT_EQ(fourCharCodeText(0x30784142), "0xAB");
    EXPECT_EQ(fourCharCode("0xAB"), 0xABu);
}

TEST(PluginRecords, FourCharCodeTextsReadAsTheStandardParseAllows) {
    struct Case {
        const char* text;
        std::optional<std::uint32_t> code;
    };
    const Case cases[] = {
        {"0x", std::nullopt},
        {"0xG1", std::nullopt},
        {"0x123456789", std::nullopt},
        {"0x100000000", std::nullopt},
        {"0xab", 171},
        {"0xAB", 171},
        {"0x+1F", 31},
        {"0x-0", 0},
        {"0x-1", std::nullopt},
        {"0x+-1", std::nullopt},
        {"0x 1", std::nullopt},
        {"0x1 ", std::nullopt},
        {"abc", std::nullopt},
        {"abcde", std::nullopt},
        {"", std::nullopt},
        {"ab\xC3\xA9", 0x6162C3A9}, // two ASCII characters and one two-byte character
        {"0X12", 0x30583132},       // only a lower-case x makes a number
    };
    for (const Case& c : cases) EXPECT_EQ(fourCharCode(c.text), c.code) << c.text;
}

TEST(PluginRecords, KnobKeysNameParameterAddresses) {
    EXPECT_EQ(Patch::Plugin::Knob::paramKey(42), "p42");
    EXPECT_EQ(Patch::Plugin::Knob::paramKey(std::numeric_limits<std::uint64_t>::max()),
              "p18446744073709551615");
    struct Case {
        const char* param;
        std::optional<std::uint64_t> address;
    };
    const Case cases[] = {
        {"p0", 0},
        {"p+7", 7},
        {"p-0", 0},
        {"p", std::nullopt},
        {"q7", std::nullopt},
        {"p-1", std::nullopt},
        {"p18446744073709551615", std::numeric_limits<std::uint64_t>::max()},
        {"p18446744073709551616", std::nullopt},
        {"p 1", std::nullopt},
        {"p1x", std::nullopt},
        {"P1", std::nullopt},
    };
    for (const Case& c : cases) {
        Patch::Plugin::Knob knob;
        knob.param = c.param;
        EXPECT_EQ(knob.address(), c.address) << c.param;
    }
}

TEST(PluginRecords, KnobRangeRunsFromTheLowerEndToTheHigher) {
    const auto range = [](float min, float max) {
        Patch::Plugin::Knob knob;
        knob.min = min;
        knob.max = max;
        return knob.range();
    };
    EXPECT_EQ(range(0, 10), (std::pair<float, float>(0, 10)));
    EXPECT_EQ(range(10, 2), (std::pair<float, float>(2, 10)));
    EXPECT_EQ(range(-1, -1), (std::pair<float, float>(-1, -1)));
}

TEST(PluginRecords, KnobFromAParameterKeepsTheValuesGiven) {
    const auto knob = Patch::Plugin::Knob::initFromParameter(42, "Mix", 13, "%", 0, 100, 150,
                                                             std::vector<std::string>{"a", "b", "c"}, true);
    const Patch::Plugin::Knob expected{
        "p42", "Mix", 0.0f, 100.0f, 13, "%", std::vector<std::string>{"a", "b", "c"}, true, 150.0f};
    EXPECT_EQ(knob, expected);
    EXPECT_EQ(knob.address(), 42u);
}

} // namespace
} // namespace vl
