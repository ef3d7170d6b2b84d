/*
 * Exercises reading and writing whole sounds as JSON through Patch::decode and Patch::encoded.
 * Small helpers wrap each case's extra text in the required keys. A table drives documents either
 * to a successful read or to an invalidJSON or futureSchemaVersion refusal with a message that
 * locates the fault. A full sample document checks field reading, round trips, sorted two-space
 * output, bit-exact floats and independence from the process locale. Further tests cover the
 * schema version chosen for writing, the finite-number guard on setters, the size and depth
 * limits, and hashing of link endpoints.
 */
#include "SynthEngine/json/JsonDocument.h"
#include "SynthEngine/patch/Patch.h"
#include "SynthEngine/patch/PatchError.h"
#include "testsupport/CommaDecimalLocale.h"

#include <bit>
#include <cmath>
#include <cstdint>
#include <gtest/gtest.h>
#include <limits>
#include <optional>
#include <string>
#include <unordered_set>

namespace vl {
namespace {

// A document with the four required keys and whatever else a case adds.
std::string document(std::string_view more = "", std::string_view nodes = "[]",
                     std::string_view version = "1") {
    // The required keys come in a fixed order, and the version is spliced in as raw text. This
    // lets a case pass a fraction or a negative number: document("", "[]", "3.5") yields a
    // schemaVersion of 3.5.
    std::string out = R"({"schemaVersion": )" + std::string(version) +
                      R"(, "id": "p", "name": "P", "nodes": )" + std::string(nodes);
    // Extra keys follow after a comma. With none, the object closes straight after nodes, so no
    // trailing comma appears.
    if (!more.empty()) out += ", " + std::string(more);
    return out + "}";
}

// A list of one node with the required keys, its settings and extra keys.
std::string nodes(std::string_view more, std::string_view params = "{}") {
    // params is spliced in as raw text, so a case can pass a string, null or an out-of-range
    // number as a setting.
    std::string out = R"([{"id": "n", "type": "osc.sine@1", "params": )" + std::string(params) +
                      R"(, "rack": {"order": 0})";
    // Extra node keys such as plugin, group or name join only when given, exactly as in document.
    if (!more.empty()) out += ", " + std::string(more);
    return out + "}]";
}

// A schema version 2 document touching every field: a module with members, a plugin with knobs, a
// panel, images, meta and macros. Unknown keys are mixed in at each level, and reading must ignore
// them and writing must drop them. Links are listed l2 before l1 and macros m2 before m1, so a
// reader that sorted them would fail the order checks.
const char* const fullPatch = R"({
  "schemaVersion": 2, "id": "full", "name": "Everything", "unknownTop": 1,
  "nodes": [
    {"id": "z", "type": "group@1", "params": {"b": 0.1, "a": -0.0, "c": 3}, "rack": {"order": 7, "x": 1},
     "name": "My module", "extra": true,
     "group": {
       "nodes": [{"id": "bass", "type": "port.in@1", "params": {}, "rack": {"order": 0}},
                 {"id": "au", "type": "au.effect@1", "params": {}, "rack": {"order": 1},
                  "plugin": {"type": "aufx", "subtype": "0x00000001", "manufacturer": "Appl", "name": "Delay",
                             "maker": "Apple", "state": "AAEC/w==", "zzz": 0,
                             "knobs": [{"param": "p42", "name": "Mix", "min": 0, "max": 100, "unit": 13,
                                        "unitName": "%", "options": ["dry", "wet"], "logarithmic": false,
                                        "value": 33.3, "extra": []}]}}],
       "links": [{"id": "g1", "from": {"node": "bass", "port": "out", "q": 1}, "to": {"node": "au", "port": "in"}}],
       "panel": {"id": "root", "view": "VStack", "spacing": 4, "children": [
                   {"id": "k", "view": "Knob", "text": "Mix", "value": 0.25, "size": 48, "image": "strip", "states": 3,
                    "targets": [{"node": "au", "param": "p42", "from": 0, "to": 100}],
                    "modifiers": [{"padding": 2}, {"frame": {"width": 60}}, {"opacity": 0.5}]}]},
       "images": [{"id": "strip", "name": "Strip", "data": "iVBORw0KGgo=", "width": 48, "height": 4800,
                   "frames": 100, "slice": [1, 2, 3, 4], "origin": {"set": "s", "setName": "Set", "control": "c"}}],
       "more": 1}},
    {"id": "a/b", "type": "out@1", "params": {}, "rack": {"order": 1}, "code": ""}
  ],
  "links": [{"id": "l2", "from": {"node": "z", "port": "bass"}, "to": {"node": "a/b", "port": "in"}},
            {"id": "l1", "from": {"node": "z/au", "port": "out"}, "to": {"node": "a/b", "port": "in"}}],
  "meta": {"author": "Ada", "created": "2024-02-29T23:59:59+01:00", "remixOf": "init", "tags": ["warm", "bass"],
           "rating": 5},
  "macros": [{"id": "m2", "name": "Open", "value": 0.75, "extra": 0,
              "targets": [{"node": "z", "param": "b", "from": 0.1, "to": 0.9}, {"node": "z", "param": "a", "from": 1, "to": 0}]},
             {"id": "m1", "name": "Close", "value": 0, "targets": []}]
})";

struct ReadCase {
    const char* name;
    std::string json;
    std::optional<PatchError::Case> outcome; // none: the document reads
    // Used only when outcome is future. The whole error, version included, must then equal
    // futureSchemaVersion(version).
    std::int64_t version;     // for futureSchemaVersion
    const char* messagePart;  // for invalidJSON: a part of the text that says where
};

// An empty optional. It is the outcome for documents that must read without throwing.
const std::optional<PatchError::Case> reads;
const PatchError::Case invalid = PatchError::Case::invalidJSON;
const PatchError::Case future = PatchError::Case::futureSchemaVersion;

TEST(PatchJson, ReadsOrRefusesEachDocumentAsItShould) {
    // The rows pin the order of checks. schemaVersion is read first, so any version above 3 is
    // futureSchemaVersion even when other keys are missing or mistyped, while 3, 0 and negative
    // versions read. A version that overflows int64, or is fractional, text or absent, is
    // invalidJSON. A setting must fit a float: 3.4e38 reads but 1e39 is refused. Even an unknown
    // key fails on a number beyond the double range. Names may not hold control characters, DEL
    // included, though other characters pass.
    const ReadCase cases[] = {
        {"minimal", document(), reads, 0, ""},
        {"version 3", document("", "[]", "3"), reads, 0, ""},
        {"version 0", document("", "[]", "0"), reads, 0, ""},
        {"version -5", document("", "[]", "-5"), reads, 0, ""},
        {"version 4 alone", R"({"schemaVersion": 4})", future, 4, ""},
        {"version 4 with wrong types", R"({"schemaVersion": 4, "id": 1, "nodes": "x"})", future, 4, ""},
        {"largest version", R"({"schemaVersion": 9223372036854775807})", future, INT64_MAX, ""},
        {"version past 64 bits", R"({"schemaVersion": 9223372036854775808})", invalid, 0, "schemaVersion"},
        {"version as text", R"({"schemaVersion": "1", "id": "p", "name": "P", "nodes": []})", invalid, 0,
         "schemaVersion: expected an integer"},
        {"fractional version", document("", "[]", "3.5"), invalid, 0, "schemaVersion"},
        {"no version", R"({"id": "p", "name": "P", "nodes": []})", invalid, 0, "schemaVersion"},
        {"not JSON", "schemaVersion: 4", invalid, 0, "parse error"},
        {"empty", "", invalid, 0, "parse error"},
        {"trailing text", document() + "x", invalid, 0, "parse error"},
        {"comment", "/* c */" + document(), invalid, 0, "parse error"},
        {"top level array", "[]", invalid, 0, "The document: expected an object"},
        {"nodes null", R"({"schemaVersion": 1, "id": "p", "name": "P", "nodes": null})", invalid, 0,
         "nodes: a value is required"},
        {"links null", document(R"("links": null)"), reads, 0, ""},
        {"meta null", document(R"("meta": null)"), reads, 0, ""},
        {"macros null", document(R"("macros": null)"), reads, 0, ""},
        {"node without rack", document("", R"([{"id": "n", "type": "t", "params": {}}])"), invalid, 0,
         R"(nodes[0]: the key "rack" is missing.)"},
        {"rack without order", document("", R"([{"id": "n", "type": "t", "params": {}, "rack": {}}])"),
         invalid, 0, R"(nodes[0].rack: the key "order" is missing.)"},
        {"fractional order",
         document("", R"([{"id": "n", "type": "t", "params": {}, "rack": {"order": 1.5}}])"), invalid, 0,
         "nodes[0].rack.order"},
        {"node without params", document("", R"([{"id": "n", "type": "t", "rack": {"order": 0}}])"), invalid,
         0, "params"},
        {"setting as text", document("", nodes("", R"({"gain": "1"})")), invalid, 0,
         "nodes[0].params.gain: expected a number, found string."},
        {"null setting", document("", nodes("", R"({"gain": null})")), invalid, 0, "nodes[0].params.gain"},
        {"setting beyond the float range", document("", nodes("", R"({"a": 1e39})")), invalid, 0, "1e39"},
        {"setting at the float range", document("", nodes("", R"({"a": 3.4e38})")), reads, 0, ""},
        {"huge integer setting", document("", nodes("", R"({"a": 123456789012345678901234567890})")), reads,
         0, ""},
        {"huge number in an unknown key", document(R"("future": 1e400)"), invalid, 0, "1e400"},
        {"NaN", document("", nodes("", R"({"a": NaN})")), invalid, 0, "parse error"},
        {"node name null", document("", nodes(R"("name": null)")), reads, 0, ""},
        {"meta without tags", document(R"("meta": {"author": "A"})"), invalid, 0, R"(meta: the key "tags")"},
        {"macro without targets", document(R"("macros": [{"id": "m", "name": "M", "value": 0}])"), invalid, 0,
         R"(macros[0]: the key "targets")"},
        {"empty macros", document(R"("macros": [])"), reads, 0, ""},
        {"knob without unit",
         document("",
                  nodes(R"("plugin": {"type": "aumu", "subtype": "abcd", "manufacturer": "Appl", "name": "N",
                                "maker": "M", "knobs": [{"param": "p1", "name": "K", "min": 0, "max": 1, "value": 0}]})")),
         invalid, 0, R"(nodes[0].plugin.knobs[0]: the key "unit")"},
        {"unit below zero",
         document("",
                  nodes(R"("plugin": {"type": "aumu", "subtype": "abcd", "manufacturer": "Appl", "name": "N",
                                "maker": "M", "knobs": [{"param": "p1", "name": "K", "min": 0, "max": 1, "unit": -1,
                                "value": 0}]})")),
         invalid, 0, "unit"},
        {"unit past 32 bits",
         document("",
                  nodes(R"("plugin": {"type": "aumu", "subtype": "abcd", "manufacturer": "Appl", "name": "N",
                                "maker": "M", "knobs": [{"param": "p1", "name": "K", "min": 0, "max": 1,
                                "unit": 4294967296, "value": 0}]})")),
         invalid, 0, "unit"},
        {"state not Base64",
         document("",
                  nodes(R"("plugin": {"type": "aumu", "subtype": "abcd", "manufacturer": "Appl", "name": "N",
                                "maker": "M", "state": "not base64!"})")),
         invalid, 0, "nodes[0].plugin.state"},
        {"logarithmic as a number",
         document("",
                  nodes(R"("plugin": {"type": "aumu", "subtype": "abcd", "manufacturer": "Appl", "name": "N",
                                "maker": "M", "knobs": [{"param": "p1", "name": "K", "min": 0, "max": 1, "unit": 0,
                                "logarithmic": 1, "value": 0}]})")),
         invalid, 0, "logarithmic"},
        {"created with a fraction", document(R"("meta": {"tags": [], "created": "2024-01-01T00:00:00.5Z"})"),
         invalid, 0, "meta.created"},
        {"created as a number", document(R"("meta": {"tags": [], "created": 0})"), invalid, 0,
         "meta.created"},
        {"created with an offset",
         document(R"("meta": {"tags": [], "created": "2024-01-01T00:00:00-05:30"})"), reads, 0, ""},
        {"group without links", document("", nodes(R"("group": {"nodes": []})")), invalid, 0,
         R"(nodes[0].group: the key "links")"},
        {"group with a bad member", document("", nodes(R"("group": {"nodes": [{"id": "x"}], "links": []})")),
         invalid, 0, "nodes[0].group.nodes[0]"},
        {"picture without frames",
         document("",
                  nodes(R"("group": {"nodes": [], "links": [], "images": [{"id": "i", "name": "I", "data": "",
                                "width": 1, "height": 1}]})")),
         invalid, 0, R"(nodes[0].group.images[0]: the key "frames")"},
        {"path endpoints and ids with a slash",
         document(
             R"("links": [{"id": "l", "from": {"node": "g/x", "port": "out"}, "to": {"node": "a/b", "port": "in"}}])",
             R"([{"id": "a/b", "type": "out@1", "params": {}, "rack": {"order": 0}}])"),
         reads, 0, ""},
        // Names reach the engine as C texts, which end at a NUL: "vca\u0000x" would be the node vca.
        {"NUL in a node id", document("", R"([{"id": "vca\u0000x", "type": "vca@1", "params": {}, "rack": {"order": 0}}])"),
         invalid, 0, "nodes[0].id: a name here cannot hold control characters"},
        {"tab in a link id", document(R"("links": [{"id": "l\t", "from": {"node": "a", "port": "out"}, "to": {"node": "b", "port": "in"}}])"),
         invalid, 0, "links[0].id: a name here cannot hold control characters"},
        {"NUL in a link end", document(R"("links": [{"id": "l", "from": {"node": "a\u0000b", "port": "out"}, "to": {"node": "b", "port": "in"}}])"),
         invalid, 0, "links[0].from.node: a name here cannot hold control characters"},
        {"DEL in a port", document(R"("links": [{"id": "l", "from": {"node": "a", "port": "out"}, "to": {"node": "b", "port": "in\u007f"}}])"),
         invalid, 0, "links[0].to.port: a name here cannot hold control characters"},
        {"NUL in a member's id", document("", nodes(R"("group": {"nodes": [{"id": "\u0000", "type": "vca@1", "params": {}, "rack": {"order": 0}}], "links": []})")),
         invalid, 0, "nodes[0].group.nodes[0].id: a name here cannot hold control characters"},
        {"other characters in names", document(R"("links": [{"id": "l é→ ", "from": {"node": "a b", "port": "out"}, "to": {"node": "b", "port": "in"}}])"),
         reads, 0, ""},
        {"link without to", document(R"("links": [{"id": "l", "from": {"node": "a", "port": "out"}}])"),
         invalid, 0, R"(links[0]: the key "to")"},
        {"odd key named in quotes", document("", nodes("", "{\"a.b\\n\": true}")), invalid, 0,
         R"(nodes[0].params."a.b\n": expected a number)"},
        {"everything", fullPatch, reads, 0, ""},
    };
    // Each row runs under SCOPED_TRACE, so a failure names its case.
    for (const ReadCase& c : cases) {
        SCOPED_TRACE(c.name);
        try {
            // A read that returns without throwing passes only for rows whose outcome is reads.
            Patch::decode(c.json);
            EXPECT_EQ(c.outcome, reads) << "read, though it should not";
        } catch (const PatchError& error) {
            // ASSERT ends the whole test on a wrong case, because the checks below assume the case
            // matched.
            ASSERT_EQ(error.errorCase(), c.outcome) << error.what();
            if (c.outcome == future) {
                EXPECT_EQ(error, PatchError::futureSchemaVersion(c.version));
            }
            if (c.outcome == invalid) {
                // The message must locate the fault, for example nodes[0].rack for a rack without
                // an order. It must also stay on one line.
                EXPECT_NE(error.text().find(c.messagePart), std::string::npos) << error.text();
                EXPECT_EQ(error.text().find('\n'), std::string::npos) << error.text();
            }
        }
    }
}

TEST(PatchJson, MinimalDocumentTakesTheDefaultsAndIsWrittenWithLinksAndMeta) {
    // Only the four required keys are given, so every optional part takes its default.
    const Patch patch = Patch::decode(document());
    EXPECT_TRUE(patch.nodes.empty());
    EXPECT_TRUE(patch.links.empty());
    EXPECT_TRUE(patch.macros.empty());
    EXPECT_EQ(patch.meta, Patch::Meta{});
    // Writing adds links as [] and meta with an empty tags list, even though the document had
    // neither. It leaves macros out, sorts the keys and writes version 1, because nothing in the
    // sound needs a newer one.
    EXPECT_EQ(patch.encoded(), R"({
  "id": "p",
  "links": [],
  "meta": {
    "tags": []
  },
  "name": "P",
  "nodes": [],
  "schemaVersion": 1
})");
}

TEST(PatchJson, NullsReadAsAbsentAndAreNotWrittenBack) {
    // name and code are given as null, links is null and macros is an empty list.
    const Patch patch =
        Patch::decode(document(R"("macros": [], "links": null)", nodes(R"("name": null, "code": null)")));
    ASSERT_EQ(patch.nodes.size(), 1u);
    // A null optional field reads as having no value, not as an empty text.
    EXPECT_FALSE(patch.nodes[0].name().has_value());
    EXPECT_FALSE(patch.nodes[0].code().has_value());
    const std::string written = patch.encoded();
    EXPECT_EQ(written.find("\"name\": null"), std::string::npos);
    // No null appears anywhere in the output. links comes back as [] and the null node fields are
    // left out.
    EXPECT_EQ(written.find("null"), std::string::npos);
    // An empty macros list is not written at all.
    EXPECT_EQ(written.find("\"macros\""), std::string::npos);
}

TEST(PatchJson, ReadsEveryFieldAndKeepsTheOrderOfLists) {
    const Patch patch = Patch::decode(fullPatch);
    // The file says version 2, yet the decoded sound holds 1.
    EXPECT_EQ(patch.schemaVersion, 1);
    ASSERT_EQ(patch.nodes.size(), 2u);
    const Patch::Node& module = patch.nodes[0];
    // Settings come out ordered by name whatever their order in the file.
    EXPECT_EQ(module.params, (std::map<std::string, FiniteFloat>{{"a", -0.0f}, {"b", 0.1f}, {"c", 3.0f}}));
    EXPECT_EQ(module.rack.order, 7);
    ASSERT_TRUE(module.group().has_value());
    const Patch::Plugin& plugin = *module.group()->nodes[1].plugin();
    // The state text is read as Base64 into the plugin's raw bytes.
    EXPECT_EQ(plugin.state, (Bytes{0x00, 0x01, 0x02, 0xff}));
    ASSERT_TRUE(plugin.knobs.has_value());
    EXPECT_EQ((*plugin.knobs)[0].options, (std::vector<std::string>{"dry", "wet"}));
    EXPECT_EQ((*plugin.knobs)[0].logarithmic, false);
    EXPECT_EQ(module.group()->panel->children[0].modifiers.size(), 3u);
    // An empty code text stays a present value, distinct from absent code.
    EXPECT_EQ(patch.nodes[1].code(), "");
    // Links keep the file's order: l2 stays first even though l1 sorts earlier. Node names with
    // slashes pass through as plain text.
    EXPECT_EQ(patch.links[0].id, "l2");
    EXPECT_EQ(patch.links[1].from, (Patch::Link::Endpoint{"z/au", "out"}));
    // A created time with an offset becomes a count of seconds in UTC.
    EXPECT_EQ(patch.meta.created, std::chrono::sys_seconds(std::chrono::seconds(1709247599)));
    EXPECT_EQ(patch.meta.tags, (std::vector<std::string>{"warm", "bass"}));
    // Macros keep the file's order, and so do their targets.
    EXPECT_EQ(patch.macros[0].id, "m2");
    EXPECT_EQ(patch.macros[0].targets[1].param, "a");
}

TEST(PatchJson, RoundTripKeepsTheValueAndDropsUnknownKeys) {
    const Patch patch = Patch::decode(fullPatch);
    const std::string written = patch.encoded();
    // Decoding the written text gives back an equal sound, and writing that sound again yields the
    // same bytes.
    EXPECT_EQ(Patch::decode(written), patch);
    EXPECT_EQ(Patch::decode(written).encoded(), written);
    // Each unknown key of fullPatch must be absent from the output. "x" and "q" are quoted so that
    // they match only as keys and not as letters inside other texts.
    for (const char* unknown : {"unknownTop", "\"x\"", "extra", "zzz", "more", "rating", "\"q\""})
        EXPECT_EQ(written.find(unknown), std::string::npos) << unknown;
    // created is written in UTC with a Z suffix, with the offset folded into the time.
    EXPECT_NE(written.find(R"("created": "2024-02-29T22:59:59Z")"), std::string::npos);
    // The plugin state is written back as the same Base64 text it was read from.
    EXPECT_NE(written.find(R"("state": "AAEC/w==")"), std::string::npos);
}

// Checks that every object of a written document lists its keys in ascending order.
void expectSortedKeys(const nlohmann::ordered_json& value, const std::string& where) {
    // Walks objects and arrays recursively, building a path such as .nodes[0].group for failure
    // messages. The strict < also flags a repeated key.
    if (value.is_object()) {
        std::string previous;
        bool first = true;
        for (const auto& [key, member] : value.items()) {
            EXPECT_TRUE(first || previous < key) << where << ": " << previous << " before " << key;
            previous = key;
            first = false;
            expectSortedKeys(member, where + "." + key);
        }
    } else if (value.is_array()) {
        for (std::size_t i = 0; i < value.size(); ++i)
            expectSortedKeys(value[i], where + "[" + std::to_string(i) + "]");
    }
}

TEST(PatchJson, WritesKeysSortedAtEveryLevelWithTwoSpaceIndentation) {
    const std::string written = Patch::decode(fullPatch).encoded();
    // ordered_json keeps keys in the order the text lists them. A plain json would sort them on
    // parse and hide any disorder.
    expectSortedKeys(nlohmann::ordered_json::parse(written), "");
    // Every line is indented by whole steps of two, one step deeper than an opening line at most.
    std::size_t previousIndent = 0;
    // Steps through the output line by line. The std::min turns a missing final newline (npos)
    // into the end of the text.
    for (std::size_t start = 0; start < written.size();) {
        const std::size_t end = std::min(written.find('\n', start), written.size());
        const std::string_view line(written.data() + start, end - start);
        const std::size_t indent = line.find_first_not_of(' ');
        EXPECT_EQ(indent % 2, 0u) << line;
        // A line may open at most one level deeper than the line before it. Closing lines may drop
        // back any number of levels.
        EXPECT_LE(indent, previousIndent + 2) << line;
        previousIndent = indent;
        start = end + 1;
    }
}

TEST(PatchJson, EveryFloatSurvivesWritingAndReadingBitForBit) {
    // A spread of bit patterns over every exponent and sign, denormals included, plus the values
    // that double-based writers get wrong.
    std::vector<float> values = {0.005f,
                                 0.008f,
                                 0.1f,
                                 1.0f / 3.0f,
                                 -0.0f,
                                 16777217.0f,
                                 std::numeric_limits<float>::max(),
                                 std::numeric_limits<float>::lowest(),
                                 std::numeric_limits<float>::min(),
                                 std::numeric_limits<float>::denorm_min()};
    // bits is 64-bit so that the loop ends; a 32-bit counter would wrap and stay at or below
    // 0xFFFFFFFF forever. With a step of 65519, 65554 patterns are sampled, from 0 up to 65553 ×
    // 65519. The infinities and NaNs among them are skipped, since a sound cannot hold them.
    for (std::uint64_t bits = 0; bits <= 0xFFFFFFFFu; bits += 65519) {
        const float value = std::bit_cast<float>(std::uint32_t(bits));
        if (std::isfinite(value)) values.push_back(value);
    }
    Patch patch;
    Patch::Node holder;
    // Each value gets its own key (p0, p1 and so on), so the size check after reading shows that
    // none were merged.
    for (std::size_t i = 0; i < values.size(); ++i) holder.params["p" + std::to_string(i)] = values[i];
    patch.nodes.push_back(holder);
    // The macro holds values[0] as its value and values[1] and values[2] as its target range. This
    // sends macro numbers through the same writing path as settings.
    Patch::Macro macro{"m", "M", values[0], {{"n", "p0", values[1], values[2]}}};
    patch.macros.push_back(macro);

    const Patch back = Patch::decode(patch.encoded());
    // Checking the size first means at() below cannot throw for a key that went missing.
    ASSERT_EQ(back.nodes[0].params.size(), values.size());
    // Bit patterns are compared rather than values, so -0.0 coming back as 0.0 or any last-bit
    // rounding fails.
    for (std::size_t i = 0; i < values.size(); ++i)
        ASSERT_EQ(std::bit_cast<std::uint32_t>(float(back.nodes[0].params.at("p" + std::to_string(i)))),
                  std::bit_cast<std::uint32_t>(values[i]))
            << values[i];
    // The macro must survive the round trip as well.
    EXPECT_EQ(back.macros, patch.macros);
}

// The writer must emit the shortest text that reads back as the same float. The digits of the
// float widened to a double would be longer.
TEST(PatchJson, WritesFloatsAsTheirShortestSinglePrecisionText) {
    Patch patch;
    Patch::Node holder;
    holder.params = {{"a", 0.005f}, {"b", 0.1f}, {"c", 0.25f}};
    patch.nodes.push_back(holder);
    const std::string written = patch.encoded();
    // The trailing commas show that a and b are followed by further keys while c ends the object,
    // as sorted keys require.
    EXPECT_NE(written.find(R"("a": 0.005,)"), std::string::npos) << written;
    EXPECT_NE(written.find(R"("b": 0.1,)"), std::string::npos) << written;
    EXPECT_NE(written.find(R"("c": 0.25)"), std::string::npos) << written;
}

// Qt sets the process locale from the environment; a comma decimal separator must change nothing.
TEST(PatchJson, IsTheSameUnderACommaDecimalLocale) {
    const Patch patch = Patch::decode(fullPatch);
    const std::string before = patch.encoded();
    std::string written;
    std::optional<Patch> read;
    {
        // The comma locale is in force only while this object lives inside the block, so the
        // comparisons below run after it is gone.
        const vltest::CommaDecimalLocale comma;
        // ASSERT ends the test when no such locale exists, rather than letting it pass without
        // testing anything.
        ASSERT_NE(comma.name(), nullptr) << "no comma-decimal locale on this machine; scripts/setup installs de_DE.UTF-8";
        written = patch.encoded();
        // Reads text written under the default locale, so both writing and reading are exercised
        // under the comma locale.
        read = Patch::decode(before);
    }
    // The text written under the comma locale must match the text written before it, byte for
    // byte.
    EXPECT_EQ(written, before);
    EXPECT_EQ(read, patch);
}

TEST(PatchJson, NonFiniteNumbersAreRefusedWhereTheyEnterTheSound) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    Patch::Node node;
    // Assigning through operator[] throws NonFiniteNumber for NaN and for both infinities.
    EXPECT_THROW(node.params["cutoff"] = nan, NonFiniteNumber);
    EXPECT_THROW(node.params["cutoff"] = -inf, NonFiniteNumber);
    Patch::Macro macro;
    EXPECT_THROW(macro.value = inf, NonFiniteNumber);
    PanelView view;
    EXPECT_THROW(view.spacing = nan, NonFiniteNumber);
    // Factory functions check their numbers too. The initFromParameter call below passes infinity
    // in one argument.
    EXPECT_THROW(PanelModifier::opacity(nan), NonFiniteNumber);
    EXPECT_THROW(
        Patch::Plugin::Knob::initFromParameter(1, "K", 0, std::nullopt, 0, inf, 0, std::nullopt, false),
        NonFiniteNumber);
    try {
        node.params["cutoff"] = nan;
    } catch (const NonFiniteNumber& error) {
        // The message names the refused value.
        EXPECT_STREQ(error.what(), "A sound holds finite numbers only; NaN was refused.");
    }
    // What was there before stays, so the sound can still be written.
    node.params["cutoff"] = 0.5f;
    // A refused assignment leaves the earlier 0.5 in place.
    EXPECT_THROW(node.params["cutoff"] = nan, NonFiniteNumber);
    EXPECT_EQ(node.params.at("cutoff"), 0.5f);
}

TEST(PatchJson, KnobsAbsentAndEmptyStayDifferent) {
    const std::string plugin =
        R"("plugin": {"type": "aumu", "subtype": "abcd", "manufacturer": "Appl", "name": "N",
                                  "maker": "M")";
    const Patch absent = Patch::decode(document("", nodes(plugin + "}")));
    const Patch empty = Patch::decode(document("", nodes(plugin + R"(, "knobs": []})")));
    EXPECT_FALSE(absent.nodes[0].plugin()->knobs.has_value());
    ASSERT_TRUE(empty.nodes[0].plugin()->knobs.has_value());
    EXPECT_TRUE(empty.nodes[0].plugin()->knobs->empty());
    // An absent knob list and an empty one compare unequal, and each survives a round trip
    // unchanged.
    EXPECT_NE(absent, empty);
    EXPECT_EQ(Patch::decode(absent.encoded()), absent);
    EXPECT_EQ(Patch::decode(empty.encoded()), empty);
    // An empty knob list is written as [] rather than left out.
    EXPECT_NE(empty.encoded().find(R"("knobs": [])"), std::string::npos);
}

// The version a sound is written with is derived from what it holds, through usesCode and
// usesGroups. It is not taken from the in-memory schemaVersion.
TEST(PatchJson, WritesTheVersionThatTheContentNeeds) {
    const auto make = [](std::vector<Patch::Node> nodes, std::int64_t schemaVersion = 1) {
        Patch patch;
        patch.schemaVersion = schemaVersion;
        patch.nodes = std::move(nodes);
        return patch;
    };
    const auto plain = [](std::string type) {
        Patch::Node node;
        node.type = std::move(type);
        return node;
    };
    // Sets a group on a node of any type, so a case can put members under types other than
    // group@1.
    const auto holding = [](std::string type, std::vector<Patch::Node> members) {
        Patch::Node node;
        node.type = std::move(type);
        node.setGroup(Patch::Group{std::move(members), {}, std::nullopt, std::nullopt});
        return node;
    };
    // Code set to an empty text still counts as using code.
    Patch::Node withEmptyCode = plain("osc.sine@1");
    withEmptyCode.setCode("");

    struct Case {
        const char* name;
        Patch patch;
        bool usesCode;
        bool usesGroups;
        std::int64_t written;
    };
    // In these cases the written version is 3 when any node holds code or a code@1 node sits at
    // any depth. Otherwise it is 2 when the top level holds group@1, port.in@1 or port.out@1, and
    // otherwise 1. A group@1 reached only through a node of another type does not raise it.
    // Neither the version a file was read with nor a larger in-memory version carries over.
    const Case cases[] = {
        {"empty", make({}), false, false, 1},
        {"plain", make({plain("osc.sine@1")}), false, false, 1},
        {"read from a version 3 file without code", Patch::decode(document("", nodes(""), "3")), false, false,
         1},
        {"module of your own", make({holding("group@1", {plain("osc.sine@1")})}), false, true, 2},
        {"only a top-level input member", make({plain("port.in@1")}), false, true, 2},
        {"only a top-level output member", make({plain("port.out@1")}), false, true, 2},
        {"code node inside a module", make({holding("group@1", {plain("code@1")})}), true, true, 3},
        {"empty code on another kind", make({withEmptyCode}), true, false, 3},
        {"group nodes only inside another kind", make({holding("osc.sine@1", {holding("group@1", {})})}),
         false, false, 1},
        {"code nested two levels deep", make({holding("osc.sine@1", {holding("x@1", {plain("code@1")})})}),
         true, false, 3},
        {"in-memory version above the newest", make({plain("code@1")}, 9), true, false, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.patch.usesCode(), c.usesCode);
        EXPECT_EQ(c.patch.usesGroups(), c.usesGroups);
        EXPECT_EQ(c.patch.schemaVersionToWrite(), c.written);
        const Patch back = Patch::decode(c.patch.encoded());
        // Whatever version was written, the decoded sound holds 1.
        EXPECT_EQ(back.schemaVersion, 1);
        // The number in the written text is the derived version, checked through a separate JSON
        // parse.
        EXPECT_EQ(nlohmann::json::parse(c.patch.encoded())["schemaVersion"], c.written);
    }
}

TEST(PatchJson, RefusesDocumentsTooLargeOrTooDeepToBeASound) {
    // The document is one byte past the limit and all spaces, which would otherwise fail as a
    // parse error. The "bytes long" message therefore shows that the size is checked before
    // parsing.
    const std::string tooLong(Patch::maxFileBytes + 1, ' ');
    try {
        Patch::decode(tooLong);
        ADD_FAILURE() << "read a document past the size limit";
    } catch (const PatchError& error) {
        EXPECT_EQ(error.errorCase(), PatchError::Case::invalidJSON);
        EXPECT_NE(error.text().find("bytes long"), std::string::npos) << error.text();
    }
    // The future key holds depth - 1 nested empty arrays, and the enclosing object adds one level.
    // So depth 3 gives "future": [[]] inside the top object, three levels in all.
    const auto nested = [](int depth) {
        return document(R"("future": )" + std::string(std::size_t(depth - 1), '[') +
                        std::string(std::size_t(depth - 1), ']'));
    };
    // Exactly maxFileDepth levels still read, and one more is refused.
    EXPECT_NO_THROW(Patch::decode(nested(Patch::maxFileDepth)));
    EXPECT_THROW(Patch::decode(nested(Patch::maxFileDepth + 1)), PatchError);
}

TEST(PatchJson, EndpointsHashByNodeAndPort) {
    // The repeated {a, out} collapses, leaving three entries. Swapping node and port gives a
    // different endpoint.
    const std::unordered_set<Patch::Link::Endpoint> endpoints = {
        {"a", "out"}, {"a", "in"}, {"b", "out"}, {"a", "out"}};
    EXPECT_EQ(endpoints.size(), 3u);
    EXPECT_TRUE(endpoints.contains({"b", "out"}));
    EXPECT_FALSE(endpoints.contains({"out", "b"}));
}

} // namespace
} // namespace vl
