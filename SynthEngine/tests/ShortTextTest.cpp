// A short text holds and answers exactly what a std::string of the same bytes does, at every length
// around its inline room, and allocates only past it.
#include "SynthEngine/patch/ShortText.h"

#include "testsupport/AllocationTrap.h"

#include <compare>
#include <functional>
#include <gtest/gtest.h>
#include <sstream>
#include <string>
#include <string_view>
#include <unordered_set>
#include <utility>
#include <vector>

namespace vl {
namespace {

using namespace std::string_literals;

// Texts of the lengths around the inline room, some holding NUL bytes (in the middle and at the end).
std::vector<std::string> edgeTexts() {
    // Lengths 14 to 17 sit around the inline room, and 1000 is far past it. Each non-empty text
    // also appears with a NUL in the middle, and again with NULs in the middle and at the end, so
    // no NUL may be taken as the end. For length 1, the middle and the end are the same byte.
    std::vector<std::string> texts;
    for (const std::size_t length : {0, 1, 14, 15, 16, 17, 1000}) {
        std::string text;
        for (std::size_t i = 0; i < length; ++i) text += char('a' + i % 26);
        texts.push_back(text);
        if (length > 0) {
            std::string withNul = text;
            withNul[length / 2] = '\0';
            texts.push_back(withNul);
            withNul.back() = '\0';
            texts.push_back(withNul);
        }
    }
    texts.push_back("\xff\x80 bytes past ASCII"s);
    return texts;
}

// Traces show only the length, because the texts hold NUL and non-ASCII bytes.
std::string shown(const std::string& text) { return std::to_string(text.size()) + " bytes"; }

TEST(ShortText, HoldsEveryTextAsAStdStringDoes) {
    for (const std::string& text : edgeTexts()) {
        SCOPED_TRACE(shown(text));
        const ShortText fromString(text);
        const ShortText fromView{std::string_view(text)};
        // Starts with a long text, so the assignment also covers replacing a heap text with a text
        // of each length.
        ShortText assigned = "placeholder that is long enough for the heap";
        const ShortText& assignedRef = assigned;
        assigned = text;
        for (const ShortText* held : {&fromString, &fromView, &assignedRef}) {
            EXPECT_EQ(held->size(), text.size());
            EXPECT_EQ(held->empty(), text.empty());
            EXPECT_EQ(held->str(), text);
            EXPECT_EQ(std::string_view(*held), text);
            EXPECT_EQ(held->view(), text);
            EXPECT_EQ(std::string(held->data(), held->size()), text);
            // The terminating NUL must be present even when the text holds NULs of its own.
            EXPECT_EQ(held->c_str()[text.size()], '\0');
            EXPECT_EQ(*held, text);
        }
        // Only a text past the inline room allocates, once.
        const vltest::AllocationTrap trap;
        // The trap counts only this copy. Texts of up to inlineCapacity bytes must not allocate;
        // longer ones allocate exactly once.
        const ShortText copy(text);
        EXPECT_EQ(trap.allocations(), text.size() > ShortText::inlineCapacity ? 1u : 0u);
    }
    EXPECT_EQ(ShortText("a literal").view(), "a literal");
    EXPECT_TRUE(ShortText().empty());
    // The whole object fits in 16 bytes, which bounds the inline room.
    EXPECT_EQ(sizeof(ShortText), 16u);
}

TEST(ShortText, CopiesMovesAndSelfAssignmentKeepTheBytes) {
    const std::vector<std::string> texts = edgeTexts();
    for (const std::string& text : texts) {
        SCOPED_TRACE(shown(text));
        const ShortText original(text);

        ShortText copied(original);
        EXPECT_EQ(copied, text);
        EXPECT_EQ(original, text);
        if (text.size() > ShortText::inlineCapacity) {
            // A heap text is copied into storage of its own, never shared.
            EXPECT_NE(copied.data(), original.data()); // a copy of its own, not a shared one
        }

        // A moved-from text is checked to be empty with size zero.
        ShortText moved(std::move(copied));
        EXPECT_EQ(moved, text);
        EXPECT_TRUE(copied.empty()); // NOLINT(bugprone-use-after-move): moved-from is empty
        EXPECT_EQ(copied.size(), 0u);

        // Assigned over every other length, both ways, by copy and by move.
        for (const std::string& other : texts) {
            // Every pair of lengths is tried, so inline over heap, heap over inline, and both
            // alike are each covered, by copy and by move.
            ShortText target(other);
            target = original;
            EXPECT_EQ(target, text) << "over " << shown(other);
            ShortText source(original);
            ShortText movedOver(other);
            movedOver = std::move(source);
            EXPECT_EQ(movedOver, text) << "moved over " << shown(other);
            EXPECT_TRUE(source.empty()); // NOLINT(bugprone-use-after-move)
        }

        ShortText self(text);
        ShortText& alias = self;
        self = alias;
        EXPECT_EQ(self, text);
        self = std::move(alias);
        EXPECT_EQ(self, text);
        // A view into its own bytes: copied before the old text goes.
        self = self.view();
        EXPECT_EQ(self, text);
        if (text.size() > 2) {
            self = self.view().substr(1);
            EXPECT_EQ(self, text.substr(1));
        }
    }
}

TEST(ShortText, ComparesAndOrdersAsStdStringDoes) {
    std::vector<std::string> texts = edgeTexts();
    // These extras share long prefixes, differ only in the fifteenth byte, or are prefixes of one
    // another, to test ordering at the boundaries.
    for (const std::string extra : {"a", "b", "ab", "abc", "abcdefghijklmno", "abcdefghijklmnp", "z"}) texts.push_back(extra);
    for (const std::string& a : texts) {
        for (const std::string& b : texts) {
            SCOPED_TRACE(shown(a) + " against " + shown(b));
            const ShortText x(a), y(b);
            const std::strong_ordering expected = a <=> b;
            EXPECT_EQ(x <=> y, expected);
            EXPECT_EQ(x <=> b, expected);
            EXPECT_EQ(x <=> std::string_view(b), expected);
            EXPECT_EQ(x == y, a == b);
            EXPECT_EQ(x == b, a == b);
            EXPECT_EQ(b == x, a == b);
            EXPECT_EQ(std::string_view(b) == x, a == b);
            EXPECT_EQ(x != std::string_view(b), a != b);
            EXPECT_EQ(x < y, a < b);
            EXPECT_EQ(b < x, b < a);
        }
    }
    const ShortText id = "l1";
    EXPECT_TRUE(id == "l1");
    EXPECT_TRUE("l1" == id);
    EXPECT_TRUE(id != "l10");
    EXPECT_TRUE(id < "l2");
    EXPECT_FALSE(ShortText("a\0b"s) == "a"); // a literal reads up to its NUL; the text holds three bytes
}

TEST(ShortText, HashesAsAStringViewSoEitherFindsTheOther) {
    for (const std::string& text : edgeTexts()) {
        // The hash equals std::hash of the same bytes as a string_view, so a hashed set keyed by
        // either type can be searched with the other.
        EXPECT_EQ(std::hash<ShortText>()(ShortText(text)), std::hash<std::string_view>()(text)) << shown(text);
    }
    const std::unordered_set<ShortText> ids{"a", "a long id that lives on the heap", "b"};
    EXPECT_TRUE(ids.contains("a long id that lives on the heap"));
    EXPECT_FALSE(ids.contains("c"));
    std::unordered_set<std::string_view> views{"m1", "m2"};
    const ShortText m2 = "m2";
    EXPECT_TRUE(views.contains(m2));
}

TEST(ShortText, PrintsItsBytes) {
    std::ostringstream out;
    out << ShortText("osc.sine@1") << '|' << ShortText("a\0b"s);
    EXPECT_EQ(out.str(), "osc.sine@1|a\0b"s);
    // gtest printing writes the quote, the newline and the NUL as \x escapes and keeps the bytes
    // after the NUL.
    EXPECT_EQ(testing::PrintToString(ShortText("say \"hi\"\n\0"s)), R"("say \x22hi\x22\x0A\x00")");
}

} // namespace
} // namespace vl
