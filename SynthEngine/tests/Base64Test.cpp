/*
 * Checks the base64 helpers: text written from bytes reads back to the same bytes with padding,
 * and reading refuses anything outside the standard alphabet and its padding.
 */
#include "SynthEngine/json/Base64.h"

#include <gtest/gtest.h>

namespace vl {
namespace {

TEST(Base64, WritesPaddedTextAndReadsItBack) {
    Bytes everyByte;
    for (int i = 0; i < 256; ++i) everyByte.push_back(std::uint8_t(i));
    EXPECT_EQ(base64Bytes(base64Text(everyByte)), everyByte);
    // Each output group is four characters: one byte gives two characters and two padding signs,
    // two bytes give three and one.
    EXPECT_EQ(base64Text({}), "");
    EXPECT_EQ(base64Text({'a'}), "YQ==");
    EXPECT_EQ(base64Text({'a', 'b'}), "YWI=");
    EXPECT_EQ(base64Text({0xfb, 0xff}), "+/8=");
}

TEST(Base64, RefusesTextOutsideTheAlphabet) {
    struct Case {
        const char* text;
        std::optional<Bytes> bytes;
    };
    const Case cases[] = {
        {"YWJj", Bytes{'a', 'b', 'c'}},
        {"YWI", Bytes{'a', 'b'}}, // padding left off
        {"", Bytes{}},
        {"YW I=", std::nullopt},
        {"YWI=\n", std::nullopt},
        {"YW*=", std::nullopt},
        {"YWI==", std::nullopt},
        {"-_8=", std::nullopt}, // the URL-safe alphabet is another format
    };
    for (const Case& c : cases) EXPECT_EQ(base64Bytes(c.text), c.bytes) << c.text;
}

} // namespace
} // namespace vl
