/*
 * Tests reading JSON into a library tree with parseJson and into a compact tree with
 * CompactJson::read, under JsonLimits of bytes, nesting depth and value count. Both must refuse
 * the same texts with the same message and build the same tree as Json::parse. JsonField reads
 * typed fields over either tree and names their path in errors. readJsonTree can pass over chosen
 * keys while still counting them, and writeJson writes indented text.
 */
#include "SynthEngine/json/JsonDocument.h"

#include "SynthEngine/json/CompactJson.h"
#include "SynthEngine/json/JsonField.h"
#include "SynthEngine/json/JsonTreeReader.h"

#include <gtest/gtest.h>

namespace vl {
namespace {

// Returns the tree reader's message, or "read" on success; a compact reader that differs fails the
// test, but the tree's outcome is still returned.
std::string refusal(std::string_view text, const JsonLimits& limits) {
    std::string outcome = "read";
    try {
        parseJson(text, limits);
    } catch (const JsonReadError& error) {
        outcome = error.what();
    }
    // The compact form refuses what the tree refuses, with the same words.
    std::string compact = "read";
    try {
        CompactJson::read(text, limits);
    } catch (const JsonReadError& error) {
        compact = error.what();
    }
    EXPECT_EQ(compact, outcome) << text;
    return outcome;
}

// What a reader makes of a document read as a Json tree and as a CompactJson, or the message it
// fails with: the two must be the same.
template <class Read>
void expectSameFromBothTrees(std::string_view text, Read read) {
    // Turns a refusal into its message so success and failure compare as one type, which means
    // read must itself return std::string.
    const auto outcome = [&](const JsonField& root) {
        try {
            return read(root);
        } catch (const JsonReadError& error) {
            return std::string(error.what());
        }
    };
    const JsonLimits limits{1000, 10, 1000};
    // These reads are not guarded, so every text given must be well-formed and within the limits;
    // only the field reads may fail.
    const Json tree = parseJson(text, limits);
    const CompactJson compact = CompactJson::read(text, limits);
    EXPECT_EQ(outcome(JsonField(compact)), outcome(JsonField(tree))) << text;
}

TEST(JsonDocument, RefusesDocumentsPastEachLimit) {
    // The messages show the order: 20 bytes, 3 levels, 6 values. Object, object, array, object
    // makes four levels. Nineteen spaces and a digit make 20 bytes.
    const JsonLimits limits{20, 3, 6};
    struct Case {
        const char* text;
        const char* outcome;
    };
    const Case cases[] = {
        {"[[[]]]", "read"},
        {"[[[[]]]]", "The document nests deeper than 3 levels."},
        {R"({"a": {"b": [1]}})", "read"},
        {R"({"a": {"b": [{}]}})", "The document nests deeper than 3 levels."},
        {"[1, 2, 3, 4, 5]", "read"}, // six values: the array and its five numbers
        {"[1, 2, 3, 4, 5, 6]", "The document holds more than 6 values."},
        {"                   1", "read"},
        {"                    1", "The document is 21 bytes long; at most 20 are read."},
    };
    for (const Case& c : cases) EXPECT_EQ(refusal(c.text, limits), c.outcome) << c.text;
}

TEST(JsonDocument, ReadsTheTreeTheLibraryReads) {
    const JsonLimits limits{1000, 10, 1000};
    const char* const texts[] = {
        "7",
        "\"text\"",
        "null",
        "[]",
        "{}",
        R"([{"a": 1}, {"b": [true, false, null]}, {}, [[], [{}]]])",
        R"({"a": {"b": {"c": [1, -2, 3.5, 18446744073709551615]}}, "d": "\u00e9\n"})",
        R"({"k": 1, "k": {"x": [1]}, "z": 2, "k": [3]})", // a key given twice keeps its last value
        R"({"list": [{"x": {"y": 1}}, {"x": {"y": 2}}], "after": {"n": 0}})",
    };
    for (const char* text : texts) {
        EXPECT_EQ(parseJson(text, limits), Json::parse(text)) << text;
        EXPECT_EQ(CompactJson::read(text, limits).tree(), Json::parse(text)) << text;
    }
}

// A compact document keeps each text it is given, short texts met again kept once, and keys given
// twice keep their last value whatever lies between.
TEST(JsonDocument, CompactDocumentsKeepEveryTextApart) {
    const JsonLimits limits{100000, 10, 100000};
    // Each object adds a shared type text and a key k given twice, the second time with a
    // 42-character text unique to i. The tail adds empty texts, and n1 again long after it first
    // appeared.
    std::string text = "[";
    for (int i = 0; i < 600; ++i) // more texts than the table of recent ones holds
        text += "{\"id\":\"n" + std::to_string(i) + "\",\"type\":\"vca@1\",\"k\":1,\"k\":\"" + std::string(40, 'x') +
                std::to_string(i) + "\"},";
    text += "\"\",\"n1\",{\"\":{\"\":\"\"}}]";
    EXPECT_EQ(CompactJson::read(text, limits).tree(), Json::parse(text));
}

TEST(JsonDocument, FieldsReadTheSameFromBothTrees) {
    const auto node = [](const JsonField& root) {
        std::string out;
        root.required("nodes").list([&](const JsonField& node) {
            out += node.required("id").string() + " " + std::to_string(node.required("order").int64()) + " " +
                   std::to_string(node.required("unit").uint32()) + " " +
                   std::to_string(node.required("level").float32()) + " ";
            node.required("params").forEachMember(
                [&](const JsonField& value, std::string_view name) {
                    out += std::string(name) + "=" + std::to_string(value.float32()) + " ";
                });
            if (const auto on = node.optional("on")) out += on->boolean() ? "on " : "off ";
            return 0;
        });
        return out;
    };
    // After the first two texts, each one breaks a single read. The causes are a unit of -1 or
    // 2^32, an order of 2^63 past int64, a fractional order, a text level, params as an array, on
    // as 0, a null id, nodes as an object, a repeated nodes key whose last value holds a list, and
    // a root array.
    const char* const texts[] = {
        R"({"nodes": [{"id": "a", "order": -3, "unit": 7, "level": 0.25, "params": {"z": 1, "a": 2, "z": 3}, "on": true}]})",
        R"({"nodes": [{"id": "a", "order": 1, "unit": 1, "level": 1, "params": {}, "on": null}, {"id": 2}]})",
        R"({"nodes": [{"id": "a", "order": 1, "unit": -1, "level": 1, "params": {}}]})",
        R"({"nodes": [{"id": "a", "order": 9223372036854775808, "unit": 1, "level": 1, "params": {}}]})",
        R"({"nodes": [{"id": "a", "order": 1, "unit": 4294967296, "level": 1, "params": {}}]})",
        R"({"nodes": [{"id": "a", "order": 1.5, "unit": 1, "level": 1, "params": {}}]})",
        R"({"nodes": [{"id": "a", "order": 1, "unit": 1, "level": "x", "params": {}}]})",
        R"({"nodes": [{"id": "a", "order": 1, "unit": 1, "level": 1, "params": {"b": 1, "a\n": []}}]})",
        R"({"nodes": [{"id": "a", "order": 1, "unit": 1, "level": 1, "params": []}]})",
        R"({"nodes": [{"id": "a", "order": 1, "unit": 1, "level": 1, "params": {}, "on": 0}]})",
        R"({"nodes": [{"id": null}]})",
        R"({"nodes": {"id": "a"}})",
        R"({"nodes": [], "nodes": [[]]})",
        R"([])",
    };
    for (const char* text : texts) expectSameFromBothTrees(text, node);
    const CompactJson compact = CompactJson::read("{}", {10, 2, 2});
    // A field over a CompactJson has no library Json behind it, so value() throws
    // std::logic_error, not JsonReadError.
    EXPECT_THROW((void)JsonField(compact).value(), std::logic_error); // no Json to give
}

// A reader may pass over the values of some keys: the rest of the tree is the library's, and what
// is passed over still counts against the limits, so a document is refused whatever is kept.
TEST(JsonDocument, PassedOverValuesAreLeftOutButCounted) {
    // Counting the root as depth 1, this skips key s only in objects at depth 2. The root's own s
    // stays, and so does the s inside u's list.
    const JsonPassOver skipAtTwo = [](std::size_t depth, std::string_view key) { return depth == 2 && key == "s"; };
    struct Case {
        const char* text;
        const char* kept; // the tree without what is passed over, or the refusal
    };
    // In the last three cases the passed-over array still counts. Its four nested arrays reach
    // depth 6 > 5. Seven numbers plus the root, a and the array make 10 > 9 values, while six make
    // exactly 9.
    const Case cases[] = {
        {R"({"s": 1, "a": {"s": [1, {"x": 2}], "t": 3}})", R"({"s": 1, "a": {"t": 3}})"},
        {R"([{"s": {"s": {}}, "u": [{"s": 4}]}, {"s": null}])", R"([{"u": [{"s": 4}]}, {}])"},
        {R"({"a": {"t": 1, "s": 2, "s": 3}})", R"({"a": {"t": 1}})"},
        {R"({"a": {"s": 1, "t": 2, "s": {"x": 3}}})", R"({"a": {"t": 2}})"},
        {R"({"a": {"s": [[[[]]]]}})", "The document nests deeper than 5 levels."},
        {R"({"a": {"s": [1, 2, 3, 4, 5, 6, 7]}})", "The document holds more than 9 values."},
        {R"({"a": {"s": [1, 2, 3, 4, 5, 6]}})", R"({"a": {}})"},
    };
    const JsonLimits limits{1000, 5, 9};
    for (const Case& c : cases) {
        std::string outcome;
        try {
            outcome = readJsonTree<nlohmann::json>(c.text, limits, skipAtTwo).dump();
        } catch (const JsonReadError& error) {
            outcome = error.what();
        }
        // A kept tree goes through the library's dump so it compares byte for byte; a refusal is
        // compared as written.
        const std::string expected =
            c.kept[0] == '{' || c.kept[0] == '[' ? nlohmann::json::parse(c.kept).dump() : c.kept;
        EXPECT_EQ(outcome, expected) << c.text;
    }
}

TEST(JsonDocument, DescribesSyntaxErrorsWithoutTheLibrarysPrefix) {
    const JsonLimits limits{1000, 10, 1000};
    const std::string message = refusal("{\"a\": }", limits);
    // rfind from position 0 matches only at the start, so the message must begin with the
    // position.
    EXPECT_EQ(message.rfind("parse error at line 1, column 7", 0), 0u) << message;
    EXPECT_EQ(refusal("1e39", limits).find("number overflow"), 0u);
}

TEST(JsonDocument, FieldsNameTheirPathInErrors) {
    const Json json = Json::parse(R"({"list": [{"x": 1}, {"x": "two"}], "odd key": null})");
    const JsonField root(json);
    // A path names array indices in brackets and members after dots, and the key with a space is
    // quoted. Null counts as absent for optional but is refused by required.
    try {
        root.required("list").list([](const JsonField& item) { return item.required("x").int64(); });
        ADD_FAILURE() << "read";
    } catch (const JsonReadError& error) {
        EXPECT_STREQ(error.what(), "list[1].x: expected an integer, found string.");
    }
    EXPECT_FALSE(root.optional("odd key").has_value());
    try {
        root.required("odd key");
        ADD_FAILURE() << "read";
    } catch (const JsonReadError& error) {
        EXPECT_STREQ(error.what(), R"("odd key": a value is required, found null.)");
    }
}

TEST(JsonDocument, NumbersReadIntoTheirFieldsOnlyWhenTheyFit) {
    // 2^64 - 1 exceeds int64 but converts to float, -1 is no uint32, 0.5 is no integer and true is
    // no number. 16777217 is 2^24 + 1, which a float's 24-bit significand cannot hold.
    const Json json =
        Json::parse(R"({"big": 18446744073709551615, "neg": -1, "half": 0.5, "int": 16777217, "yes": true})");
    const JsonField root(json);
    EXPECT_THROW(root.required("big").int64(), JsonReadError);
    EXPECT_EQ(root.required("big").float32(), 18446744073709551615.0f);
    EXPECT_THROW(root.required("neg").uint32(), JsonReadError);
    EXPECT_EQ(root.required("neg").int64(), -1);
    EXPECT_THROW(root.required("half").int64(), JsonReadError);
    EXPECT_EQ(root.required("int").float32(), 16777216.0f); // the nearest float
    EXPECT_THROW(root.required("yes").float32(), JsonReadError);
    EXPECT_THROW(root.required("half").boolean(), JsonReadError);
}

TEST(JsonDocument, WritesSortedKeysAndKeepsUnicode) {
    // Expects keys in order, two-space indentation, an empty object as {}, and non-ASCII UTF-8 and
    // the slash left unescaped.
    Json json = Json::object({{"b", 1}, {"a", Json::array({"é/ü", Json::object()})}});
    EXPECT_EQ(writeJson(json), "{\n  \"a\": [\n    \"é/ü\",\n    {}\n  ],\n  \"b\": 1\n}");
    json["c"] = std::string("\xff");
    EXPECT_NE(writeJson(json).find("\"c\": \"\xEF\xBF\xBD\""),
              std::string::npos); // invalid UTF-8 becomes U+FFFD
}

} // namespace
} // namespace vl
