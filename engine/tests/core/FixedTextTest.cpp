#include "core/FixedText.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace se {
namespace {

// Texts cut into the C records' fixed fields end on a whole UTF-8 character and always close.
TEST(FixedText, CutsToFitOnAWholeCharacter) {
    struct Case {
        const char* name;
        std::string text;
        std::string kept;
    };
    // A field of 8 bytes holds 7 and the closing zero.
    const Case cases[] = {
        {"short", "osc", "osc"},
        {"exactly full", "abcdefg", "abcdefg"},
        {"one too many", "abcdefgh", "abcdefg"},
        {"two-byte letter across the end", "abcdef\xC3\xA9", "abcdef"},
        {"two-byte letter just fits", "abcde\xC3\xA9z", "abcde\xC3\xA9"},
        {"three-byte sign across the end", "abcde\xE2\x82\xAC", "abcde"},
        {"four-byte sign across the end", "abcd\xF0\x9F\x8E\xB5", "abcd"},
        {"nothing but a long sign", "\xF0\x9F\x8E\xB5\xF0\x9F\x8E\xB5", "\xF0\x9F\x8E\xB5"},
        {"empty", "", ""},
    };
    for (const Case& c : cases) {
        char field[8];
        std::memset(field, 'x', sizeof field);
        copyText(field, sizeof field, c.text);
        ASSERT_NE(std::memchr(field, '\0', sizeof field), nullptr) << c.name;
        EXPECT_EQ(std::string(field), c.kept) << c.name;
    }
}

} // namespace
} // namespace se
