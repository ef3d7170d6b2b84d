// Designs read from the probe's JSON form: the worked lead reads to the design written in code, the
// wired voice reads as a sound file's nodes, and faults are refused by the field at fault.
#include "app/designs/DesignJson.h"

#include "SynthEngine/bridge/SynthEngine.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

namespace {

using vl::SoundDesign;

// Reads the worked example from the probe's examples folder, whole, into a string. A file that
// fails to open gives an empty string here rather than stopping, so the failure shows up in the
// read that follows.
std::string exampleDesign() {
    std::ifstream file(std::string(SE_PROBE_EXAMPLES) + "/glide-lead.design.json");
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

// The example must read to the design it describes: legato play, two oscillators with the second
// one's fine at 7, and a ladder filter at version 1. Its patch then has 14 nodes and 20 links.
// Node 5 is typed with the ladder version after the '@', and the tags gain "synth:ladder".
TEST(DesignJson, TheGlideLeadReadsToTheDesignItDescribes) {
    const SoundDesign design = vl::readDesignJson(exampleDesign());
    EXPECT_EQ(design.slug, "glide-lead");
    EXPECT_EQ(design.play, SoundDesign::Play::legato);
    // ASSERT rather than EXPECT, so that oscillators[1] is never read from a shorter list.
    ASSERT_EQ(design.oscillators.size(), 2u);
    EXPECT_EQ(design.oscillators[1].fine, 7);
    EXPECT_TRUE(design.filter->ladder);
    EXPECT_EQ(design.filter->ladderVersion, 1);
    const vl::Patch patch = design.makePatch();
    // ASSERT for the same reason, so that nodes[5] is only read when fourteen nodes exist.
    ASSERT_EQ(patch.nodes.size(), 14u);
    EXPECT_EQ(patch.links.size(), 20u);
    EXPECT_EQ(patch.nodes[5].type, "filter.ladder@1");
    EXPECT_EQ(patch.meta.tags, (std::vector<std::string>{"lead", "synth:ladder"}));
}

TEST(DesignJson, ModelsWiredVoicesAndGeneratorsRead) {
    const SoundDesign design = vl::readDesignJson(R"({
        "slug": "w", "name": "W", "kind": "keys", "amp": {"attack": 0, "decay": 1, "sustain": 0, "release": 1},
        "level": 0.3, "player": {},
        "generator": {"chain": [{"id": "euclid", "type": "euclid@1", "params": {"steps": 8}}],
                      "links": [["euclid.notes", "voice.notes"]]},
        "wired": {"nodes": [{"id": "amp", "type": "vca@1", "params": {"level": 0.5}, "rack": {"order": 9}}],
                  "links": [{"id": "a", "from": {"node": "amp", "port": "out"}, "to": {"node": "out", "port": "in"}}]}
    })");
    ASSERT_TRUE(design.wired.has_value());
    EXPECT_EQ(design.wired->nodes.at(0).id, "amp");
    // An empty player object still reads as a present player, which keeps it apart from a design
    // with no player field.
    EXPECT_TRUE(design.player.has_value() && design.player->empty());
    EXPECT_EQ(design.generator->chain.at(0).params.at("steps"), 8);
    // The wired node's level of 0.5 reaches node 3 of the patch as 0.15, the product with the
    // design's level of 0.3. EXPECT_NEAR allows for float rounding of that product.
    EXPECT_NEAR(float(design.makePatch().nodes.at(3).params.at("level")), 0.15f, 1e-6);

    // An oscillator's model is one case keyed by its name: "fm" reads as Osc::FM and "operators"
    // as Operators. If a model read as another case, std::get would throw and fail the test.
    const SoundDesign fm = vl::readDesignJson(R"({
        "slug": "b", "name": "B", "kind": "bell", "amp": {"attack": 0, "decay": 1, "sustain": 0, "release": 1},
        "level": 0.3,
        "oscillators": [{"model": {"fm": {"ratio": 1, "modulators": [
            {"ratio": 3.5, "index": 2.5, "velocity": true,
             "envelope": {"attack": 0, "decay": 1, "sustain": 0, "release": 1}}]}}},
                        {"model": {"operators": {"ratio": 1, "modulators": [{"ratio": 2, "index": 1}, {"ratio": 1, "index": 1, "into": 0}]}}}]
    })");
    const auto& model = std::get<SoundDesign::Osc::FM>(fm.oscillators[0].model);
    EXPECT_EQ(model.modulators.at(0).ratio, 3.5f);
    EXPECT_TRUE(model.modulators.at(0).velocity);
    // An into of 0 names the first modulator in the list and reads as an unsigned index.
    EXPECT_EQ(std::get<SoundDesign::Operators>(fm.oscillators[1].model).modulators.at(1).into, 0u);
}

// The name becomes the gtest parameter name, so each one must be unique and usable as an
// identifier.
struct RefusalCase {
    const char* name;
    std::string json;
    std::string message; // the start of the refusal
};

class DesignJsonRefusal : public testing::TestWithParam<RefusalCase> {};

TEST_P(DesignJsonRefusal, NamesTheFieldAtFault) {
    try {
        vl::readDesignJson(GetParam().json);
        // Reaching this line means the JSON was accepted. A refusal must be thrown as
        // DesignReadError; any other exception escapes the catch and fails the test too.
        FAIL() << "read";
    } catch (const vl::DesignReadError& error) {
        // Only the start of the message is checked. NotJSON, for example, only needs "design: "
        // and may say anything after it.
        EXPECT_TRUE(std::string(error.what()).starts_with(GetParam().message)) << error.what();
    }
}

// These are the fields a design needs apart from the one under test, so each case fails only on
// its own field. The text has no braces, so a case can wrap it in "{" and "}" and append the field
// it tests.
const std::string head =
    R"("slug": "x", "name": "X", "kind": "lead", "level": 0.5, "amp": {"attack": 0, "decay": 0, "sustain": 1, "release": 0})";

// Each expected message starts with the path to the field at fault: nested keys are joined by dots
// and list positions are given in brackets. For example, IntoOutOfRange points at
// oscillators[0].model.operators.modulators[0].into, where 3 names no modulator in a list of one.
// NoOscillator shows that head alone, with neither oscillators nor wired, is refused.
INSTANTIATE_TEST_SUITE_P(
    DesignJson, DesignJsonRefusal,
    testing::Values(
        RefusalCase{"NotJSON", "{", "design: "}, RefusalCase{"NotAnObject", "[]", "design: must be an object"},
        RefusalCase{"NoSlug", R"({"name": "X"})", "slug: is missing"},
        RefusalCase{"UnknownKey", "{" + head + R"(, "oscilators": []})", "oscilators: is not a field here"},
        RefusalCase{"Kind", R"({"slug": "x", "name": "X", "kind": "Lead"})", "kind: \"Lead\" is not a kind"},
        RefusalCase{"Wave", "{" + head + R"(, "oscillators": [{"wave": "square"}]})",
                    "oscillators[0].wave: \"square\" is none of sine, saw"},
        RefusalCase{"Model", "{" + head + R"(, "oscillators": [{"model": {"organ": {}}}]})",
                    "oscillators[0].model: \"organ\" is none"},
        RefusalCase{"TwoModels", "{" + head + R"(, "oscillators": [{"model": {"basic": {}, "fm": {}}}]})",
                    "oscillators[0].model: must be an object with one case"},
        RefusalCase{"Level", "{" + head + R"(, "oscillators": [{"level": "loud"}]})",
                    "oscillators[0].level: must be a number"},
        RefusalCase{"Payload", "{" + head + R"(, "oscillators": [{"model": {"fm": {"ratio": 1}}}]})",
                    "oscillators[0].model.fm.modulators: is missing"},
        RefusalCase{"NegativeRatio",
                    "{" + head + R"(, "oscillators": [{"model": {"fm": {"ratio": -2, "modulators": []}}}]})",
                    "oscillators[0].model.fm.ratio: a frequency ratio cannot be negative"},
        RefusalCase{"Into",
                    "{" + head + R"(, "oscillators": [{"model": {"operators": {"ratio": 1, "modulators": [{"ratio": 1, "index": 1, "into": 2.5}]}}}]})",
                    "oscillators[0].model.operators.modulators[0].into: must be a whole number"},
        RefusalCase{"IntoOutOfRange",
                    "{" + head + R"(, "oscillators": [{"model": {"operators": {"ratio": 1, "modulators": [{"ratio": 1, "index": 1, "into": 3}]}}}]})",
                    "oscillators[0].model.operators.modulators[0].into: 3 names no modulator"},
        RefusalCase{"GeneratorLink",
                    "{" + head + R"(, "oscillators": [{}], "generator": {"links": [["arp", "voice.notes"]]}})",
                    "generator.links: \"arp\""},
        RefusalCase{"GeneratorPair", "{" + head + R"(, "oscillators": [{}], "generator": {"links": [["a.b"]]}})",
                    "generator.links[0]: must be a pair"},
        RefusalCase{"DuplicateIds",
                    "{" + head + R"(, "oscillators": [{}], "generator": {"chain": [{"id": "e", "type": "euclid@1"}, {"id": "e", "type": "chance@1"}]}})",
                    "generator.chain: the module id \"e\" is used twice"},
        RefusalCase{"WiredNode", "{" + head + R"(, "wired": {"nodes": [{"id": "a"}]}})", "wired: "},
        RefusalCase{"Ladder", "{" + head + R"(, "oscillators": [{}], "filter": {"mode": "lowPass", "cutoff": 100, "ladderVersion": 1.5}})",
                    "filter.ladderVersion: must be a whole number"},
        RefusalCase{"NoOscillator", "{" + head + "}", "oscillators: a design without wired"}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace

namespace {

// The designs the fuzzer starts from are sound designs: each reads, compiles and loads in an engine.
TEST(DesignJson, TheFuzzCorpusDesignsLoadInTheEngine) {
    // SCOPED_TRACE puts the file's name into any failure reported inside this loop.
    for (const char* name : {"glide-lead.design.json", "wired-generator.json", "fm-operators.json"}) {
        SCOPED_TRACE(name);
        std::ifstream file(std::string(DESIGN_CORPUS) + "/" + name);
        // Stops on a missing corpus file instead of going on to read an empty one.
        ASSERT_TRUE(file.good());
        std::stringstream text;
        text << file.rdbuf();
        const vl::Patch patch = vl::readDesignJson(text.str()).makePatch();
        // A fresh engine is made for each design, so nothing from an earlier load carries over.
        vl::SynthEngine engine(256, 48000);
        // Loading is the check: the read, the patch and the engine's load must all pass without an
        // exception.
        EXPECT_NO_THROW(engine.load(patch));
    }
}

} // namespace
