// The small text helpers the patch-text reader is built on.
#include "patchtext/TextUtilities.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

// Only space, tab, newline, vertical tab, form feed and carriage return are trimmed. The non-ASCII
// byte pair in front of "a" stays, so a multi-byte blank is not treated as white space.
TEST(TextUtilities, TrimTakesAsciiWhiteSpaceOnly) {
    const std::pair<std::string, std::string> cases[] = {
        {"", ""},
        {" \t\n\v\f\r", ""},
        {"  a b  ", "a b"},
        {"\ta\r", "a"},
        {"\xC2\xA0"
         "a",
         "\xC2\xA0"
         "a"},
    };
    for (const auto& [text, trimmed] : cases) EXPECT_EQ(se::patchtext::trim(text), trimmed) << text;
}

// The first character must be a letter or an underscore, and later ones letters, digits or
// underscores. Non-ASCII bytes, an empty name and any punctuation are refused.
TEST(TextUtilities, NamesAreLettersDigitsAndUnderscores) {
    for (const char* name : {"a", "_", "osc2", "Filter_B", "_9"})
        EXPECT_TRUE(se::patchtext::isValidName(name)) << name;
    for (const char* name : {"", "2osc", "a b", "a.b", "a-b", "caf\xC3\xA9", "a\""})
        EXPECT_FALSE(se::patchtext::isValidName(name)) << name;
}

// Two commas give three pieces: empty pieces are kept and pieces are not trimmed. A comma between
// double quotes does not split. An unclosed quote keeps everything after it in one piece.
TEST(TextUtilities, SplitsAtCommasOutsideQuotes) {
    struct Case {
        std::string text;
        std::vector<std::string> pieces;
    };
    const Case cases[] = {
        {"", {""}},
        {"a", {"a"}},
        {"a, b", {"a", " b"}},
        {"a,", {"a", ""}},
        {",,", {"", "", ""}},
        {"m: \"x, y\", n: 1", {"m: \"x, y\"", " n: 1"}},
        {"\"unclosed, still one", {"\"unclosed, still one"}},
    };
    for (const Case& c : cases) {
        // The pieces are views into c.text, which lives for the whole loop step, so copying them
        // into strings here is safe.
        const std::vector<std::string_view> pieces = se::patchtext::splitTopLevel(c.text);
        EXPECT_EQ(std::vector<std::string>(pieces.begin(), pieces.end()), c.pieces) << c.text;
    }
}

// Text that has been put in is not searched again: "aaa" with a → aa gives six a's, not an endless
// loop, and "abab" with ab → b gives "bb". An empty search text leaves the text unchanged.
TEST(TextUtilities, ReplacesEveryOccurrenceOnce) {
    struct Case {
        std::string text;
        const char* from;
        const char* to;
        std::string result;
    };
    const Case cases[] = {
        {"a\r\nb\r\n", "\r", "", "a\nb\n"},
        {"a\xE2\x86\x92"
         "b",
         "\xE2\x86\x92", "->", "a->b"},
        {"aaa", "a", "aa", "aaaaaa"},
        {"abc", "", "x", "abc"},
        {"abab", "ab", "b", "bb"},
    };
    for (const Case& c : cases) {
        std::string text = c.text;
        se::patchtext::replaceAll(text, c.from, c.to);
        EXPECT_EQ(text, c.result) << c.text;
    }
}

} // namespace
