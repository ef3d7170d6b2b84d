/*
 * Tests how JSONValue reads, writes, compares and hashes values through decodeJSONValue,
 * encodedData, jsonText, member and hashValue. Most cases decode text, write it back and decode
 * again, so one round trip checks both directions. Malformed input, input nested too deep and
 * values that are not finite must throw JSONValueError rather than yield a result. Values decoded
 * from text are compared with values built from the Object and Array initialisers, so the two ways
 * of building a value have to agree on equality and on hashes.
 */
#include "SynthAI/JSONValue.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <unordered_set>

namespace vl {
namespace {

using Object = JSONValue::Object;
using Array = JSONValue::Array;

// One round-trip case: the text given to decodeJSONValue, and the exact text that both writers
// must produce from it.
struct JsonTextCase {
    const char* read;
    const char* written;
};

// What is read comes back out compact, with sorted keys, "/" unescaped and whole numbers whole, and
// what was written reads back to the same writing.
TEST(JSONValue, WritesWhatItReadsInItsOwnForm) {
    // Each row pins one rule of the written form. Keys sort by their bytes, so "A" and "B" come
    // before "a". A repeated key keeps its last value. Whole numbers lose their fraction and
    // exponent, so 5.12e2 is written 512. Integers beyond 2^53 round to the nearest double, so
    // 9007199254740993 becomes 9007199254740992.
    const JsonTextCase cases[] = {
        {R"({"b":1,"a":[true,null,"x/y"]})", R"({"a":[true,null,"x/y"],"b":1})"},
        {" { \"z\" : { \"y\" : 2 , \"x\" : [ ] } , \"a\" : { } } ", R"({"a":{},"z":{"x":[],"y":2}})"},
        {"{}", "{}"},
        {"[]", "[]"},
        {"512.0", "512"},
        {"5.12e2", "512"},
        {"0.7", "0.7"},
        {"-3", "-3"},
        {"-0.0", "0"}, // equal to 0, and written so: "-0" would read back as 0 and write differently
        {"[-0.0e3,-0]", "[0,0]"},
        {"1e300", "1e+300"},
        {"0.1", "0.1"},
        {"1.5e-7", "1.5e-07"},
        {"9007199254740993", "9007199254740992"}, // integers are doubles: exact up to 2^53
        {"18446744073709551615", "18446744073709551616"},
        {R"("a\/b")", R"("a/b")"},
        {R"("q\"b\\s")", R"("q\"b\\s")"},
        {R"("\b\f\n\r\t")", R"("\b\f\n\r\t")"},
        {R"("\u0001\u001f\u007f")", "\"\\u0001\\u001f\x7f\""},
        {R"("\u00e9\u266b\ud83c\udfb9")", "\"\xC3\xA9\xE2\x99\xAB\xF0\x9F\x8E\xB9\""},
        {R"({"B":1,"a":2,"\u00e9":3,"A":4})", "{\"A\":4,\"B\":1,\"a\":2,\"\xC3\xA9\":3}"},
        {R"({"k":1,"k":2})", R"({"k":2})"},
        {"true", "true"},
        {"false", "false"},
        {"null", "null"},
    };
    // Four checks per case: both writers agree, the written text decodes to an equal value, and
    // the expected text writes itself again unchanged.
    for (const auto& [read, written] : cases) {
        SCOPED_TRACE(read);
        const JSONValue value = decodeJSONValue(read);
        EXPECT_EQ(value.jsonText(), written);
        EXPECT_EQ(value.encodedData(), written);
        EXPECT_EQ(decodeJSONValue(value.encodedData()), value);
        EXPECT_EQ(decodeJSONValue(written).encodedData(), written) << "what is written writes the same again";
    }
}

// The Kind follows JSON syntax, not content, so the quoted texts "1", "true" and "null" stay
// strings.
TEST(JSONValue, DecodesEachTextToItsOneCase) {
    const struct {
        const char* text;
        JSONValue::Kind kind;
    } cases[] = {
        {"null", JSONValue::Kind::null},     {"true", JSONValue::Kind::boolean},
        {"false", JSONValue::Kind::boolean}, {"1", JSONValue::Kind::number},
        {"0", JSONValue::Kind::number},      {"-2.5e3", JSONValue::Kind::number},
        {"\"1\"", JSONValue::Kind::string},  {"\"true\"", JSONValue::Kind::string},
        {"\"null\"", JSONValue::Kind::string}, {"[1]", JSONValue::Kind::array},
        {"{\"a\":1}", JSONValue::Kind::object},
    };
    for (const auto& [text, kind] : cases) {
        SCOPED_TRACE(text);
        EXPECT_EQ(decodeJSONValue(text).kind(), kind);
    }
    const JSONValue read = decodeJSONValue(R"({"b":1,"a":[true,null,"x/y"]})");
    // The initialiser puts "b" before "a", yet the value equals the decoded one, so object
    // equality ignores member order. member("b") then yields the number as a double.
    EXPECT_EQ(read, JSONValue(Object{{"b", 1}, {"a", Array{true, nullptr, "x/y"}}}));
    EXPECT_EQ(read.member("b")->numberValue(), 1.0);
}

TEST(JSONValue, RefusesAnythingButOneWellFormedValue) {
    // Each text must throw: empty or blank input, trailing commas, content after one complete
    // value, unquoted or single-quoted text, a leading zero, NaN, a number that overflows a
    // double, and broken UTF-8 or surrogates.
    const std::string cases[] = {
        "",
        "   ",
        "[1,]",
        "{\"a\":1,}",
        "tru",
        "1 2",
        "{} x",
        "{\"a\"}",
        "{a:1}",
        "'x'",
        "01",
        "NaN",
        "1e400",
        "\"\xC3\"",              // a cut UTF-8 sequence
        "\"\xED\xA0\x80\"",      // an encoded surrogate
        "\"a\nb\"",              // a raw control character in a text
        "\"\\ud800\"",           // an escaped lone surrogate
        "[" + std::string(100000, '[') , // unclosed and far too deep: refused, never a stack overflow
    };
    for (const std::string& text : cases) {
        // The substring keeps the trace short for the case of more than 100000 bytes.
        SCOPED_TRACE(text.substr(0, 40));
        EXPECT_THROW(decodeJSONValue(text), JSONValueError);
    }
}

TEST(JSONValue, ReadsNestingUpTo512LevelsAndNoDeeper) {
    // nested(3) gives "[[[]]]", so depth counts the opening brackets. maximumReadDepth levels must
    // read and write back, and one more must throw.
    const auto nested = [](int depth) { return std::string(std::size_t(depth), '[') + std::string(std::size_t(depth), ']'); };
    const JSONValue deepest = decodeJSONValue(nested(JSONValue::maximumReadDepth));
    EXPECT_EQ(deepest.encodedData(), nested(JSONValue::maximumReadDepth));
    EXPECT_THROW(decodeJSONValue(nested(JSONValue::maximumReadDepth + 1)), JSONValueError);
    std::string deepObjects;
    // Objects count toward the same limit: 513 levels of {"a": throw just as arrays do.
    for (int i = 0; i < 513; ++i) deepObjects += "{\"a\":";
    deepObjects += "1" + std::string(513, '}');
    EXPECT_THROW(decodeJSONValue(deepObjects), JSONValueError);
}

TEST(JSONValue, WritesEveryDoubleSoThatItReadsBackTheSame) {
    // The cases include the smallest subnormal, the largest finite double and values just above
    // 2^53. Each must come back exactly equal, so the writer must emit enough digits to recover
    // every bit.
    const double cases[] = {1.0 / 3,     0.1 + 0.2,    1e-7,        5e-324, std::numeric_limits<double>::max(),
                            -1.0 / 7,    0x1p53 + 2,   0x1p63,      0x1p64, 123456789.125,
                            -1e15,       1e21,         2.5e-308};
    for (const double number : cases) {
        SCOPED_TRACE(number);
        const JSONValue read = decodeJSONValue(JSONValue(number).encodedData());
        EXPECT_EQ(read.numberValue(), number);
    }
}

TEST(JSONValue, RefusesToWriteANumberThatIsNotFinite) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    // A NaN or an infinity anywhere, even nested in an array inside an object, makes both writers
    // throw.
    const JSONValue cases[] = {
        JSONValue(nan),
        JSONValue(-inf),
        JSONValue(Array{1, "x", Object{{"deep", Array{inf}}}}),
        JSONValue(Object{{"a", 1}, {"z", nan}}),
    };
    for (const JSONValue& value : cases) {
        EXPECT_THROW((void)value.encodedData(), JSONValueError);
        EXPECT_THROW((void)value.jsonText(), JSONValueError);
    }
    // The same shape holding a finite number writes normally, so the failure comes from the value
    // and not from the nesting.
    EXPECT_EQ(JSONValue(Object{{"a", 1}, {"z", 2.5}}).encodedData(), R"({"a":1,"z":2.5})");
}

TEST(JSONValue, GivesWholeNumbersBelow10To15AsIntegers) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // integerValue gives an int64 only for a finite whole number whose magnitude is below 10^15.
    // So 999999999999999 passes and 1e15 does not. Strings, booleans, null and a number inside an
    // array give nullopt.
    const struct {
        JSONValue value;
        std::optional<std::int64_t> integer;
    } cases[] = {
        {3.0, 3},
        {-999999999999999.0, -999999999999999},
        {999999999999999.0, 999999999999999},
        {-0.0, 0},
        {2.5, std::nullopt},
        {-2.5, std::nullopt},
        {1e15, std::nullopt},
        {-1e15, std::nullopt},
        {nan, std::nullopt},
        {std::numeric_limits<double>::infinity(), std::nullopt},
        {"3", std::nullopt},
        {true, std::nullopt},
        {nullptr, std::nullopt},
        {Array{3}, std::nullopt},
    };
    for (const auto& [value, integer] : cases) {
        // numberValue is dereferenced only after the kind check, because other kinds have no
        // number to give.
        SCOPED_TRACE(value.kind() == JSONValue::Kind::number ? std::to_string(*value.numberValue()) : "other case");
        EXPECT_EQ(value.integerValue(), integer);
    }
}

TEST(JSONValue, FindsMembersOfObjectsOnly) {
    // member returns a pointer. A key that is present but holds null still gives a non-null
    // pointer, to a null value.
    const JSONValue object = decodeJSONValue(R"({"a":{"b":[1]},"c":null})");
    ASSERT_NE(object.member("a"), nullptr);
    EXPECT_EQ(*object.member("a")->member("b"), JSONValue(Array{1}));
    ASSERT_NE(object.member("c"), nullptr);
    EXPECT_TRUE(object.member("c")->isNull());
    // An array containing "a", the string "a", and an object without that key all give nullptr.
    for (const JSONValue& other : {decodeJSONValue("[\"a\"]"), JSONValue("a"), decodeJSONValue(R"({"b":1})"),
                                   JSONValue(nullptr), JSONValue(1)})
        EXPECT_EQ(other.member("a"), nullptr);
}

// "é" written as one code point and as "e" with a combining acute accent.
constexpr const char* precomposedE = "caf\xC3\xA9";
constexpr const char* combiningE = "cafe\xCC\x81";

TEST(JSONValue, ComparesTextsUnderCanonicalEquivalence) {
    // Strings compare under canonical equivalence. The two spellings are therefore equal, hash
    // alike and match each other as object keys, while "cafe" without the accent stays different.
    EXPECT_EQ(JSONValue(precomposedE), JSONValue(combiningE));
    EXPECT_EQ(JSONValue(precomposedE).hashValue(), JSONValue(combiningE).hashValue());
    EXPECT_NE(JSONValue("cafe"), JSONValue(precomposedE));
    const JSONValue object(Object{{combiningE, 1}});
    ASSERT_NE(object.member(precomposedE), nullptr);
    EXPECT_EQ(object, JSONValue(Object{{precomposedE, 1}}));
    EXPECT_EQ(object.hashValue(), JSONValue(Object{{precomposedE, 1}}).hashValue());
}

TEST(JSONValue, EqualsAndHashesAsTheValuesItHolds) {
    // The texts differ in member order and in writing 1 as 1.0, yet they decode to equal values
    // with equal hashes.
    const JSONValue a = decodeJSONValue(R"({"x":1,"y":[true,"s"],"z":{"p":null}})");
    const JSONValue b = decodeJSONValue(R"({"z":{"p":null},"y":[true,"s"],"x":1.0})");
    EXPECT_EQ(a, b);
    EXPECT_EQ(a.hashValue(), b.hashValue());

    const double nan = std::numeric_limits<double>::quiet_NaN();
    // NaN is unequal to itself, as with double comparison. 0.0 and -0.0 are equal and must hash
    // alike to keep hashing consistent with equality.
    EXPECT_NE(JSONValue(nan), JSONValue(nan));
    EXPECT_EQ(JSONValue(-0.0), JSONValue(0.0));
    EXPECT_EQ(JSONValue(-0.0).hashValue(), JSONValue(0.0).hashValue());

    // Values of different cases, or differing anywhere, are unequal; a set keeps each of them.
    const JSONValue distinct[] = {
        nullptr, false, true, 0, 1, "", "1", "true", Array{}, Array{nullptr}, Array{1, 2}, Array{2, 1},
        Object{}, Object{{"a", nullptr}}, Object{{"a", 1}}, Object{{"b", 1}}, Object{{"a", 1}, {"b", 1}},
    };
    std::unordered_set<JSONValue> set;
    // Equality must hold only on the diagonal of all 17 by 17 pairs. A set size of 17 shows that
    // hashing plus equality keeps every value.
    for (std::size_t i = 0; i < std::size(distinct); ++i) {
        for (std::size_t j = 0; j < std::size(distinct); ++j)
            EXPECT_EQ(distinct[i] == distinct[j], i == j) << i << " " << j;
        set.insert(distinct[i]);
    }
    EXPECT_EQ(set.size(), std::size(distinct));
}

} // namespace
} // namespace vl
