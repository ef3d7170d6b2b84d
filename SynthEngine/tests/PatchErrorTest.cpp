/*
 * Checks PatchError, a value that pairs a case with its payload: two errors compare equal only
 * when the case and every payload field match, and what() renders the case name and its fields as
 * one line of text. The first test covers equality, including default arguments and the order of
 * list payloads. The second pairs each factory call with the case errorCase() must report and the
 * exact text what() must return.
 */
#include "SynthEngine/patch/PatchError.h"

#include <gtest/gtest.h>

namespace vl {
namespace {

// Equal payloads under the same case compare equal. Changing any single field, even to an empty
// text, makes the errors differ.
TEST(PatchError, EqualWhenTheCaseAndThePayloadAreEqual) {
    EXPECT_EQ(PatchError::futureSchemaVersion(4), PatchError::futureSchemaVersion(4));
    EXPECT_NE(PatchError::futureSchemaVersion(4), PatchError::futureSchemaVersion(5));
    EXPECT_NE(PatchError::invalidJSON("a"), PatchError::invalidJSON("b"));
    EXPECT_EQ(PatchError::busy(), PatchError::busy());
    // The same texts under different cases are different errors.
    EXPECT_NE(PatchError::duplicateId("x"), PatchError::noOutput("x"));
    // Both errors carry the same node and link texts, and unknownPort only adds an empty detail.
    // The case alone is enough to keep them apart.
    EXPECT_NE(PatchError::missingNode("n", "l"), PatchError::unknownPort("n", "l", ""));
    EXPECT_NE(PatchError::tooLarge("g"), PatchError::unknownType("g", ""));
    // An empty node text is a payload value of its own and does not match "g".
    EXPECT_NE(PatchError::tooLarge("g"), PatchError::tooLarge(""));
    // How a link crosses sections, and the node it goes into, count.
    using Crossing = PatchError::Crossing;
    // sectionMismatch given only a link equals one given Crossing::voicesToEffects and an empty
    // node. So those are the values it takes when they are left out.
    EXPECT_EQ(PatchError::sectionMismatch("l"), PatchError::sectionMismatch("l", Crossing::voicesToEffects, ""));
    EXPECT_NE(PatchError::sectionMismatch("l"), PatchError::sectionMismatch("l", Crossing::noteModule, ""));
    EXPECT_NE(PatchError::sectionMismatch("l", Crossing::trackNotes, "a"),
              PatchError::sectionMismatch("l", Crossing::trackNotes, "b"));
    // Cycle node lists compare element by element in order, so the same names reversed make a
    // different error.
    EXPECT_EQ(PatchError::cycle({"a", "b"}), PatchError::cycle({"a", "b"}));
    EXPECT_NE(PatchError::cycle({"a", "b"}), PatchError::cycle({"b", "a"}));
}

// Each row holds the error, the case errorCase() must report and the exact text what() must
// return.
TEST(PatchError, DescribesItselfOnOneLine) {
    struct Case {
        PatchError error;
        PatchError::Case errorCase;
        const char* description;
    };
    // Payload texts appear in quotes, with inner quotes and newlines escaped, so the description
    // stays on one line. Single-text cases such as invalidJSON, duplicateId and noOutput print the
    // text bare, and the other cases label their fields. busy has no parentheses. sectionMismatch
    // with its defaults prints only the link, and tooLarge("") still prints an empty node field.
    const Case cases[] = {
        {PatchError::invalidJSON("nodes[0]: the key \"rack\" is missing.\nmore"),
         PatchError::Case::invalidJSON, R"(invalidJSON("nodes[0]: the key \"rack\" is missing.\nmore"))"},
        {PatchError::futureSchemaVersion(4), PatchError::Case::futureSchemaVersion, "futureSchemaVersion(4)"},
        {PatchError::unknownType("osc", "osc.saw@9"), PatchError::Case::unknownType,
         R"(unknownType(node: "osc", type: "osc.saw@9"))"},
        {PatchError::missingNode("n", "l1"), PatchError::Case::missingNode,
         R"(missingNode(node: "n", link: "l1"))"},
        {PatchError::unknownPort("n", "l1", "no port x"), PatchError::Case::unknownPort,
         R"(unknownPort(node: "n", link: "l1", detail: "no port x"))"},
        {PatchError::portTypeMismatch("l1", "notes into signal"), PatchError::Case::portTypeMismatch,
         R"(portTypeMismatch(link: "l1", detail: "notes into signal"))"},
        {PatchError::cycle({"a", "b"}), PatchError::Case::cycle, R"(cycle(nodes: ["a", "b"]))"},
        {PatchError::loopRefused("d", "too short"), PatchError::Case::loopRefused,
         R"(loopRefused(node: "d", reason: "too short"))"},
        {PatchError::duplicateId("x"), PatchError::Case::duplicateId, R"(duplicateId("x"))"},
        {PatchError::noOutput("no out@1"), PatchError::Case::noOutput, R"(noOutput("no out@1"))"},
        {PatchError::unknownParam("f", "q"), PatchError::Case::unknownParam,
         R"(unknownParam(node: "f", param: "q"))"},
        {PatchError::sectionMismatch("l9"), PatchError::Case::sectionMismatch,
         R"(sectionMismatch(link: "l9"))"},
        {PatchError::sectionMismatch("w", PatchError::Crossing::settingFromVoice, "master"),
         PatchError::Case::sectionMismatch, R"(sectionMismatch(link: "w", crossing: "settingFromVoice", node: "master"))"},
        {PatchError::sectionMismatch("w", PatchError::Crossing::trackNotes, "c"), PatchError::Case::sectionMismatch,
         R"(sectionMismatch(link: "w", crossing: "trackNotes", node: "c"))"},
        {PatchError::sectionMismatch("w", PatchError::Crossing::noteModule, "g/e"), PatchError::Case::sectionMismatch,
         R"(sectionMismatch(link: "w", crossing: "noteModule", node: "g/e"))"},
        {PatchError::sectionMismatch("w", PatchError::Crossing::visualModule, "xy"),
         PatchError::Case::sectionMismatch, R"(sectionMismatch(link: "w", crossing: "visualModule", node: "xy"))"},
        {PatchError::sectionMismatch("w", PatchError::Crossing::voicesToEffects, "m"),
         PatchError::Case::sectionMismatch, R"(sectionMismatch(link: "w", crossing: "voicesToEffects", node: "m"))"},
        {PatchError::busy(), PatchError::Case::busy, "busy"},
        {PatchError::tooLarge("g42"), PatchError::Case::tooLarge, R"(tooLarge(node: "g42"))"},
        {PatchError::tooLarge(""), PatchError::Case::tooLarge, R"(tooLarge(node: ""))"},
    };
    // The description must match in full, not just contain the expected text.
    for (const Case& c : cases) {
        EXPECT_EQ(c.error.errorCase(), c.errorCase);
        // EXPECT_STREQ compares the C strings by content, not by pointer.
        EXPECT_STREQ(c.error.what(), c.description);
    }
}

} // namespace
} // namespace vl
