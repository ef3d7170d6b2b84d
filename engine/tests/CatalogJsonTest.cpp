/*
 * Checks the catalogue text that se_catalog_json returns. It compares the text to a stored file
 * byte for byte, requires every call to return one unchanged buffer, and parses it to check the
 * shape of each kind, port and setting. It also checks how the engine writes port lists, including
 * number formatting and unknown enum codes, and that a rebuild under a comma-decimal locale gives
 * the same bytes.
 */
#include <gtest/gtest.h>

#include <clocale>
#include <cstring>
#include <fstream>
#include <locale>
#include <nlohmann/json.hpp>
#include <set>
#include <sstream>
#include <string>

#include "core/Engine.h"
#include "synthengine.h"
#include "testsupport/CommaDecimalLocale.h"

namespace {

// Reads in binary mode, so line ends reach the comparison untranslated. A file that cannot be
// opened gives an empty string, which the caller's ASSERT_FALSE stops on.
std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// The expected catalogue, written out kind by kind from the table of module kinds.
TEST(CatalogJson, MatchesTheExpectedTextByteForByte) {
    const std::string expected = readFile(VL_ENGINE_TEST_DATA "/catalog.json");
    ASSERT_FALSE(expected.empty());
    EXPECT_EQ(std::string(se_catalog_json()), expected);
}

TEST(CatalogJson, IsOneStableText) {
    // The pointer comparison requires the text to be built once and kept, not rebuilt on each
    // call.
    const char* first = se_catalog_json();
    EXPECT_EQ(se_catalog_json(), first);
    // No whitespace outside strings: names and options such as "1 bar" hold the only blanks.
    bool inString = false;
    // Every quote toggles the state. This works because names and options hold no quote or
    // backslash, which ModuleRegistryTest checks.
    for (const char* c = first; *c; ++c) {
        if (*c == '"') {
            inString = !inString;
        } else if (!inString) {
            ASSERT_EQ(std::strchr(" \n\t\r", *c), nullptr) << "at " << (c - first);
        }
    }
}

TEST(CatalogJson, ParsesIntoTheKindsInRegistryOrder) {
    const auto kinds = nlohmann::json::parse(se_catalog_json());
    ASSERT_TRUE(kinds.is_array());
    ASSERT_EQ(kinds.size(), 59u);
    EXPECT_EQ(kinds.front()["type"], "voice@1");
    EXPECT_EQ(kinds.back()["type"], "body.cello@1");

    const std::set<std::string> sections = {"voice", "global", "notes", "any"};
    const std::set<std::string> portTypes = {"signal", "midi", "notes", "value", "visual"};
    std::set<std::string> wired;
    for (const auto& kind : kinds) {
        const std::string type = kind["type"];
        // Six keys per kind and four per port, so a new key fails here. A setting marked "wire"
        // must have step 0 and no options, and the kinds that have one must be exactly the eleven
        // listed.
        ASSERT_EQ(kind.size(), 6u) << type;
        EXPECT_TRUE(sections.count(kind["section"])) << type;
        for (const char* list : {"inputs", "outputs"})
            for (const auto& port : kind[list]) {
                EXPECT_EQ(port.size(), 4u) << type;
                EXPECT_TRUE(portTypes.count(port["type"])) << type;
                EXPECT_TRUE(port["default"].is_number()) << type;
            }
        for (const auto& param : kind["params"]) {
            EXPECT_TRUE(param["options"].is_array()) << type;
            if (param.contains("wire")) {
                EXPECT_EQ(param["wire"], true);
                EXPECT_EQ(param["step"], 0);
                EXPECT_TRUE(param["options"].empty());
                wired.insert(type);
            }
        }
    }
    const std::set<std::string> expectedWired = {"lfo.global@1", "fx.delay@1",   "fx.chorus@1",   "fx.tremolo@1",
                                                 "fx.phaser@1",  "fx.reverb@1",  "fx.granular@1", "soundboard@1",
                                                 "fx.reverb@2",  "master@1",     "body.cello@1"};
    EXPECT_EQ(wired, expectedWired);
}

TEST(CatalogJson, MasterElement) {
    const std::string text = se_catalog_json();
    const std::string master =
        R"({"type":"master@1","title":"Master","section":"global","inputs":[{"name":"left","type":"signal","role":"audio","default":0},{"name":"right","type":"signal","role":"audio","default":0}],"outputs":[{"name":"left","type":"signal","role":"audio","default":0},{"name":"right","type":"signal","role":"audio","default":0}],"params":[{"name":"volume","default":0.8,"min":0,"max":1,"step":0,"options":[],"wire":true}]})";
    // Found as a substring, so key order, the default written as 0.8 and the trailing "wire" key
    // must all match exactly.
    EXPECT_NE(text.find(master), std::string::npos);
}

TEST(CatalogJson, PortsWriteNumbersAsPercentG) {
    struct Case {
        float value;
        const char* text;
    };
    // Numbers follow %g with six significant digits: 1e6 becomes "1e+06" and 123456789 becomes
    // "1.23457e+08", while 0.0005 stays plain. The float nearest 0.1 still prints "0.1" because
    // six digits round its error away, and -0 keeps its sign.
    const Case cases[] = {
        {0.0f, "0"},         {0.1f, "0.1"},         {440.0f, "440"},      {20000.0f, "20000"},
        {1e6f, "1e+06"},     {1e-5f, "1e-05"},      {1.0f / 3, "0.333333"}, {-0.0f, "-0"},
        {261.63f, "261.63"}, {-3.1416f, "-3.1416"}, {0.0005f, "0.0005"},  {123456789.0f, "1.23457e+08"},
    };
    for (const Case& c : cases) {
        const std::string json = se::Engine::writePortsJson({{"p", se::graph::PortType::Signal, c.value}});
        EXPECT_EQ(json, std::string(R"([{"name":"p","type":"signal","role":"","default":)") + c.text + "}]")
            << c.text;
    }
}

TEST(CatalogJson, UnknownCodesWriteSignalAndAnEmptyRole) {
    // Type code 9 and role code 8 are outside the enums, so they are written as "signal" and an
    // empty role; an empty list is "[]".
    const std::string json = se::Engine::writePortsJson(
        {{"a", se::graph::PortType(9), 1, se::graph::PortRole(8)}, {"b", se::graph::PortType::Value, 0.5f,
                                                                     se::graph::PortRole::Trigger}});
    EXPECT_EQ(json, R"([{"name":"a","type":"signal","role":"","default":1},)"
                    R"({"name":"b","type":"value","role":"trigger","default":0.5}])");
    EXPECT_EQ(se::Engine::writePortsJson({}), "[]");
}

// Qt sets the process locale from the environment; a comma decimal separator must not reach the text.
TEST(CatalogJson, IsTheSameUnderACommaDecimalLocale) {
    const std::string before = se_catalog_json();
    std::string rebuilt;
    {
        const vltest::CommaDecimalLocale comma;
        ASSERT_NE(comma.name(), nullptr) << "no comma-decimal locale on this machine; scripts/setup installs de_DE.UTF-8";
        ASSERT_STREQ(std::localeconv()->decimal_point, ",");
        se::Engine::buildCatalogJson(rebuilt);
    }
    EXPECT_EQ(rebuilt, before);
}

} // namespace
