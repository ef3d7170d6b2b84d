/*
 * Checks that a refusal from a patch operation acts as a value. Two refusals are equal only when
 * both the message and the optional sentence for people match. When one is thrown, it can still be
 * caught and read as a std::exception.
 */
#include "SynthEngine/patch/PatchOperationError.h"

#include <gtest/gtest.h>

namespace vl {
namespace {

TEST(PatchOperationError, IsAValueThatCarriesItsMessageWhenThrown) {
    const PatchOperationError plain("A macro's value is 0…1.");
    EXPECT_EQ(plain.forPeople, std::nullopt);
    EXPECT_STREQ(plain.what(), "A macro's value is 0…1.");
    EXPECT_EQ(plain, PatchOperationError("A macro's value is 0…1."));
    EXPECT_FALSE(plain == PatchOperationError("A macro's value is 0…1.", "Turn it less far."))
        << "the sentence for people counts";
    EXPECT_FALSE(plain == PatchOperationError("Names are 3–24 lower-case letters, digits or _."));
    try {
        throw PatchOperationError("Refused.", "Try again.");
    } catch (const std::exception& error) {
        EXPECT_STREQ(error.what(), "Refused.");
        // The cast shows that the thrown object keeps its own type behind the std::exception
        // reference, so a catcher can still reach forPeople.
        const auto* refusal = dynamic_cast<const PatchOperationError*>(&error);
        ASSERT_NE(refusal, nullptr);
        EXPECT_EQ(refusal->forPeople, "Try again.");
    }
}

} // namespace
} // namespace vl
