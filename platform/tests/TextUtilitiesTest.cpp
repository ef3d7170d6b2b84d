// The shared text helpers: ASCII case folding that leaves every other byte (UTF-8 sequences, the
// characters beside A to Z) alone, Unicode lower-casing, and each trim taking exactly its own set of
// blanks.
#include "platform/foundation/TextUtilities.h"

#include <QString>
#include <gtest/gtest.h>

namespace {

TEST(TextUtilities, CaseFoldingTouchesOnlyTheAsciiLetters) {
    // The neighbours of A to Z and a to z, and a UTF-8 text whose bytes a Latin-1 case table would change.
    EXPECT_EQ(vl::toLowerAscii("@AZ[`az{ Fm.Op@1 \u00C9T\u00C9 \u00DF"),
              "@az[`az{ fm.op@1 \u00C9t\u00C9 \u00DF");
    std::string upper;
    for (const char c : std::string_view("@AZ[`az{ \u00E9t\u00E9")) upper += vl::toUpperAscii(c);
    EXPECT_EQ(upper, "@AZ[`AZ{ \u00E9T\u00E9");
    EXPECT_EQ(vl::toLowerAscii(""), "");

    struct Case {
        std::string_view a, b;
        bool equal;
    };
    const Case cases[] = {
        {"VLPATCH", "vlpatch", true},
        {"Sound", "sOUND", true},
        {"", "", true},
        {"sound", "sounds", false},
        {"\u00C9", "\u00E9", false}, // only ASCII letters fold
        {"[", "{", false},
        {"@", "`", false}, // 0x20 apart, but no letters
    };
    for (const Case& c : cases)
        EXPECT_EQ(vl::equalsIgnoringAsciiCase(c.a, c.b), c.equal) << c.a << " / " << c.b;
}

TEST(TextUtilities, UnicodeLowerCasingFoldsEveryScriptWhateverTheLocale) {
    // Names compared without case: accented capitals, Greek and Cyrillic fold; digits, symbols and
    // characters without case stay; the process locale (a comma-decimal one in some runs) plays no part.
    EXPECT_EQ(vl::toLowerUnicode("\u00C9T\u00C9 Fm.Op@1 \u0394\u0416 \u00DF \u266A"), "\u00E9t\u00E9 fm.op@1 \u03B4\u0436 \u00DF \u266A");
    EXPECT_EQ(vl::toLowerUnicode(""), "");
}

TEST(TextUtilities, EachTrimTakesItsOwnBlanksFromBothEndsOnly) {
    const std::string_view text = "\r\n\t \v\fa \t\r\nb\f\v \t\n\r";
    struct Case {
        const char* what;
        std::string_view trimmed;
        std::string_view expected;
    };
    const Case cases[] = {
        {"white space", vl::trimAsciiWhiteSpace(text), "a \t\r\nb"},
        {"spaces and tabs", vl::trimSpacesAndTabs(std::string_view(" \t\r a \t")), "\r a"},
        {"spaces, tabs and returns", vl::trimSpacesTabsAndReturns("\r\t a b \r\n \r"), "a b \r\n"},
        {"named characters", vl::trimCharacters("--a-b--", "-"), "a-b"},
        {"only blanks", vl::trimAsciiWhiteSpace(" \t\r\n\v\f"), ""},
        {"nothing", vl::trimSpacesAndTabs(std::string_view()), ""},
        {"a no-break space is no ASCII blank", vl::trimAsciiWhiteSpace("\u00A0a\u00A0"), "\u00A0a\u00A0"},
    };
    for (const Case& c : cases) EXPECT_EQ(c.trimmed, c.expected) << c.what;
    const std::string_view inner = vl::trimAsciiWhiteSpace(text);
    EXPECT_EQ(inner.data(), text.data() + 6) << "a view into the text";
}

TEST(TextUtilities, QtTextsAreTrimmedOfSpacesAndTabsOrOfSpaceSeparatorsAndTabs) {
    const QString text = QStringLiteral("\t \u00A0\u2003a b\u3000 \t\n");
    EXPECT_EQ(vl::trimSpacesAndTabs(text), QStringLiteral("\u00A0\u2003a b\u3000 \t\n"));
    EXPECT_EQ(vl::trimSpacesAndTabs(QStringLiteral(" \t a\u00A0\t ")), QStringLiteral("a\u00A0"));
    EXPECT_EQ(vl::trimSpaceSeparatorsAndTabs(text), QStringLiteral("a b\u3000 \t\n")) << "a line break stays";
    EXPECT_EQ(vl::trimSpaceSeparatorsAndTabs(QStringLiteral("\u2003\tword\u202F")), QStringLiteral("word"));
    EXPECT_EQ(vl::trimSpaceSeparatorsAndTabs(QStringLiteral("\u200Bx\u2029")),
              QStringLiteral("\u200Bx\u2029"))
        << "neither a zero-width space nor a paragraph separator is a space separator";
    EXPECT_TRUE(vl::trimSpaceSeparatorsAndTabs(QStringLiteral(" \t\u00A0")).isEmpty());
}

} // namespace
