#include "SynthAI/Utf8Repair.h"

#include <gtest/gtest.h>

namespace vl {
namespace {

#define REPLACEMENT "\xEF\xBF\xBD"

TEST(Utf8Repair, ReplacesEachIllFormedSequenceByOneReplacementCharacter) {
    const struct {
        const char* bytes;
        const char* repaired;
    } cases[] = {
        {"plain", "plain"},
        {"\xC3\xA9\xE2\x99\xAB\xF0\x9F\x8E\xB9", "\xC3\xA9\xE2\x99\xAB\xF0\x9F\x8E\xB9"},
        {"a\xFF" "b", "a" REPLACEMENT "b"},
        {"\xE2\x82" "A", REPLACEMENT "A"},                   // a cut three-byte sequence: one replacement
        {"\xF0\x9F\x8E", REPLACEMENT},                        // cut at the end
        {"\xC0\xAF", REPLACEMENT REPLACEMENT},                // an overlong "/"
        {"\xE0\x80\xAF", REPLACEMENT REPLACEMENT REPLACEMENT}, // an overlong form of three bytes
        {"\xED\xA0\x80", REPLACEMENT REPLACEMENT REPLACEMENT}, // a surrogate
        {"\xF4\x90\x80\x80", REPLACEMENT REPLACEMENT REPLACEMENT REPLACEMENT}, // past U+10FFFF
        {"\x80\x80", REPLACEMENT REPLACEMENT},
        {"\xC3", REPLACEMENT},
    };
    for (const auto& [bytes, repaired] : cases) {
        SCOPED_TRACE(bytes);
        EXPECT_EQ(repairedUtf8(bytes), repaired);
        EXPECT_EQ(isValidUtf8(bytes), std::string(bytes) == repaired);
    }
}

} // namespace
} // namespace vl
