// The visual document and its file beside the sound: normalising values and bindings, the JSON form,
// the lenient reading with its limits, built-in shaders taken from the catalogue, and the atomic save.
#include "app/visuals/VisualFile.h"

#include "SynthEngine/json/JsonDocument.h"
#include "SynthEngine/patch/FiniteFloat.h"
#include "app/visuals/BuiltInShader.h"

#include <QTemporaryDir>
#include <cmath>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <limits>
#include <ostream>

namespace {

using vl::Visual;
using vl::VisualBinding;
using vl::VisualFile;
using vl::VisualParam;
using vl::VisualShader;

VisualShader shaderWith(std::vector<VisualParam> params) {
    // The source text is fixed; only the knobs differ between uses.
    return {"Glow", "float4 scene() { return 0; }", std::move(params)};
}

// Hue's default 2 lies outside its range -1 to 1, so a visual built from this shader without
// values clamps it to 1.
const VisualShader twoKnobs = shaderWith({{"Size", 0, 1, 0.5f}, {"Hue", -1, 1, 2}});

VisualBinding binding(std::int64_t knob, VisualBinding::Source source = VisualBinding::Loudness{}) {
    // The source defaults to loudness and the other fields are fixed at 0, 1 and 0.1, so bindings
    // made here differ only in knob and source.
    return {std::move(source), knob, 0, 1, 0.1f};
}

// An envelope around a visual object written as text.
std::string envelope(const std::string& visual, const std::string& version = "1") {
    // The version goes in as raw text, so a case can pass any number; a file without a version key
    // is written out by hand.
    return "{\"version\": " + version + ", \"visual\": " + visual + "}";
}

// A visual of two knobs (defaults 0.5 and 0.25) as text, with more keys after its shader.
std::string glow(const std::string& rest) {
    // `rest` lands just before the visual object's closing brace, so it must start with a comma.
    return R"({"shader": {"name": "Glow", "source": "s", "params": [{"name": "A", "min": 0, "max": 1, )"
           R"("defaultValue": 0.5}, {"name": "B", "min": 0, "max": 1, "defaultValue": 0.25}]})" +
           rest + "}";
}

class VisualFiles : public ::testing::Test {
protected:
    // QTemporaryDir removes the folder and its contents when the fixture ends.
    std::filesystem::path folder() const { return std::filesystem::path(temporary_.path().toStdString()); }
    std::filesystem::path path(const std::string& id) const { return folder() / (id + ".vlvisual"); }
    void write(const std::string& id, const std::string& text) const {
        // Binary mode writes the text byte for byte, which the size test relies on.
        std::ofstream(path(id), std::ios::binary) << text;
    }
    std::string read(const std::string& id) const {
        std::ifstream file(path(id), std::ios::binary);
        return {std::istreambuf_iterator<char>(file), {}};
    }
    QTemporaryDir temporary_;
};

// ---- Normalising ----------------------------------------------------------------------------

struct ValuesCase {
    const char* name;
    std::vector<VisualParam> params;
    // None builds the visual without stored values, so defaults apply.
    std::optional<std::vector<float>> values;
    std::vector<float> expected;
};

// Cases print as their names.
void PrintTo(const ValuesCase& c, std::ostream* out) {
    *out << c.name;
}

class VisualValues : public ::testing::TestWithParam<ValuesCase> {};

TEST_P(VisualValues, OneValueAKnobInsideItsRange) {
    EXPECT_EQ(Visual(shaderWith(GetParam().params), GetParam().values).values(), GetParam().expected);
}

// In order: 2 in a 0..1 range becomes 1; a third value for two knobs is dropped; with no values
// the defaults 3 and -2 clamp to 1 and -1; a missing second value takes its default 7 unclamped; a
// range from 1 down to 0 turns 0.7 into 0, its max.
INSTANTIATE_TEST_SUITE_P(
    Library, VisualValues,
    ::testing::Values(
        ValuesCase{"ClampedIntoRange", {{"A", 0, 1, 0}}, std::vector<float>{2.0f}, {1.0f}},
        ValuesCase{"ExtraValuesDropped",
                   {{"A", 0, 1, 0}, {"B", 0, 1, 0}},
                   std::vector<float>{0.1f, 0.2f, 0.3f},
                   {0.1f, 0.2f}},
        ValuesCase{
            "DefaultsClampedWhenNoValues", {{"A", 0, 1, 3}, {"B", -1, 0, -2}}, std::nullopt, {1.0f, -1.0f}},
        ValuesCase{"MissingValuesFilledWithDefaultsAsTheyAre",
                   {{"A", 0, 1, 0}, {"B", 0, 1, 7}},
                   std::vector<float>{0.5f},
                   {0.5f, 7.0f}},
        ValuesCase{"AnUpsideDownRangeGivesItsMax", {{"A", 1, 0, 0.5f}}, std::vector<float>{0.7f}, {0.0f}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Visuals, BindingsToMissingKnobsAreDroppedAndAtMostEightKept) {
    // Knobs 5 and -1 lie outside the two knobs, so both go; of the ten track bindings alternating
    // knobs 0 and 1, the first eight (tracks 0 to 7) stay.
    std::vector<VisualBinding> bindings = {binding(5), binding(-1)};
    for (int i = 0; i < 10; ++i) bindings.push_back(binding(i % 2, VisualBinding::Track{i}));
    const Visual visual(twoKnobs, std::nullopt, std::nullopt, bindings);
    ASSERT_EQ(visual.bindings().size(), 8u);
    EXPECT_EQ(visual.bindings()[0].source, (VisualBinding::Source{VisualBinding::Track{0}}));
    EXPECT_EQ(visual.bindings()[7].source, (VisualBinding::Source{VisualBinding::Track{7}}));
}

TEST(Visuals, UniformParamsAreTheValuesThenZeros) {
    const Visual visual(shaderWith({{"A", 0, 1, 0.1f}, {"B", 0, 1, 0.2f}, {"C", 0, 1, 0.3f}}));
    // Eight slots: the three values, then zeros.
    EXPECT_EQ(visual.uniformParams(), (std::array<float, 8>{0.1f, 0.2f, 0.3f, 0, 0, 0, 0, 0}));
}

// ---- Reading --------------------------------------------------------------------------------

TEST_F(VisualFiles, AVisualSavedReadsBackEqualWithSortedKeys) {
    // Bindings of three source kinds, so each kind's JSON must round-trip; -0.5 lies inside Hue's
    // range and is kept.
    const Visual visual(twoKnobs, std::vector<float>{0.25f, -0.5f}, std::nullopt,
                        {binding(1, VisualBinding::Knob{2, "g/osc", "cutoff"}),
                         {VisualBinding::Signal{0, "osc", "out"}, 0, 1, 0, 0.5f},
                         binding(0, VisualBinding::Notes{})});
    // Saving under "lead" writes lead.vlvisual in the folder, the file read() opens.
    VisualFile::save(visual, "lead", folder());
    EXPECT_EQ(VisualFile::load("lead", folder()), visual);
    const std::string text = read("lead");
    // Keys come sorted at each level: "version" before "visual", "bindings" before "shader",
    // "from" before "knob".
    EXPECT_LT(text.find("\"version\": 1"), text.find("\"visual\""));
    EXPECT_LT(text.find("\"bindings\""), text.find("\"shader\""));
    EXPECT_LT(text.find("\"from\""), text.find("\"knob\":"));
    // A knob source is written as a nested object spread over lines.
    EXPECT_NE(text.find("\"knob\": {\n"), std::string::npos);
    EXPECT_NE(text.find("\"param\": \"cutoff\""), std::string::npos);
    EXPECT_NE(text.find("\"defaultValue\": 0.5"), std::string::npos);
    // A visual with no built-in id writes no builtIn key.
    EXPECT_EQ(text.find("builtIn"), std::string::npos);
}

struct ReadCase {
    const char* name;
    std::string text;
    std::optional<std::vector<float>> values; // none: nothing read
};

// Cases print as their names.
void PrintTo(const ReadCase& c, std::ostream* out) {
    *out << c.name;
}

class VisualReading : public VisualFiles, public ::testing::WithParamInterface<ReadCase> {};

TEST_P(VisualReading, AnyFaultGivesNoVisualAndNothingElse) {
    write("lead", GetParam().text);
    const std::optional<Visual> visual = VisualFile::load("lead", folder());
    // A faulty file must give no visual at all, not a partial one.
    ASSERT_EQ(visual.has_value(), GetParam().values.has_value());
    if (visual) {
        EXPECT_EQ(visual->values(), *GetParam().values);
    }
}

std::string nineKnobs() {
    std::string params;
    for (int i = 0; i < 9; ++i)
        params += std::string(i ? ", " : "") + R"({"name": "K", "min": 0, "max": 1, "defaultValue": 0})";
    // Nine knobs, one more than the eight uniform slots.
    return R"({"shader": {"name": "Nine", "source": "s", "params": [)" + params + "]}}";
}

// Version 0 reads with defaults 0.5 and 0.25; version 2, no version, nine knobs, text that is not
// JSON, a shader without source, 1e39 (beyond float's largest, about 3.4e38) and the two source
// objects named as such all fail; the binding to knob 5 is dropped and its file still reads.
INSTANTIATE_TEST_SUITE_P(
    Library, VisualReading,
    ::testing::Values(
        ReadCase{"VersionOne", envelope(glow(R"(, "values": [0.1, 0.2])")), std::vector<float>{0.1f, 0.2f}},
        ReadCase{"VersionZero", envelope(glow(""), "0"), std::vector<float>{0.5f, 0.25f}},
        ReadCase{"VersionTwo", envelope(glow(""), "2"), std::nullopt},
        ReadCase{"NoVersion", "{\"visual\": " + glow("") + "}", std::nullopt},
        ReadCase{"ValuesClampedOnReading", envelope(glow(R"(, "values": [2.0, -3])")),
                 std::vector<float>{1, 0}},
        ReadCase{"NineKnobs", envelope(nineKnobs()), std::nullopt},
        ReadCase{"NotJson", "visual", std::nullopt},
        ReadCase{"MissingShaderKey", envelope(R"({"shader": {"name": "x", "params": []}})"), std::nullopt},
        ReadCase{"NumberBeyondFloat", envelope(glow(R"(, "values": [1e39])")), std::nullopt},
        ReadCase{
            "SourceWithTwoKeys",
            envelope(glow(
                R"(, "bindings": [{"source": {"loudness": {}, "notes": {}}, "knob": 0, "from": 0, "to": 1, "smoothing": 0}])")),
            std::nullopt},
        ReadCase{
            "SourceWithNoKnownKey",
            envelope(glow(
                R"(, "bindings": [{"source": {"beat": {}}, "knob": 0, "from": 0, "to": 1, "smoothing": 0}])")),
            std::nullopt},
        ReadCase{
            "BindingsToMissingKnobsDropped",
            envelope(glow(
                R"(, "bindings": [{"source": {"track": {"_0": 3}, "other": 1}, "knob": 5, "from": 0, "to": 1, "smoothing": 0}])")),
            std::vector<float>{0.5f, 0.25f}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(VisualFiles, ASourceObjectWithTwoKeysFailsWithTheMessageOfItsKind) {
    const vl::Json document = vl::parseJson(R"({"loudness": {}, "notes": {}})", {1000, 8, 100});
    // The reader must throw a JsonReadError naming the key count; reaching FAIL means it accepted
    // the object.
    try {
        VisualBinding::sourceFromJson(vl::JsonField(document));
        FAIL() << "read";
    } catch (const vl::JsonReadError& error) {
        EXPECT_NE(std::string(error.what()).find("Invalid number of keys found, expected one."),
                  std::string::npos);
    }
    const vl::Json track = vl::parseJson(R"({"track": {"_0": 3}})", {1000, 8, 100});
    // A track source is one key holding "_0", read as a Track of that number.
    EXPECT_EQ(VisualBinding::sourceFromJson(vl::JsonField(track)),
              (VisualBinding::Source{VisualBinding::Track{3}}));
}

TEST_F(VisualFiles, AFileOfExactly65536BytesIsReadAndOneByteMoreIsNot) {
    std::string text = envelope(glow(R"(, "values": [0.75, 0.75])"));
    // Pads the valid JSON with trailing spaces to exactly 65,536 bytes, so the two files differ
    // only by one space past the limit.
    text.resize(65'536, ' ');
    write("fits", text);
    text.push_back(' ');
    write("over", text);
    EXPECT_TRUE(VisualFile::load("fits", folder()));
    EXPECT_FALSE(VisualFile::load("over", folder()));
}

TEST_F(VisualFiles, ABuiltInVisualAlwaysReadsWithTheCataloguesShader) {
    // Dereferenced without a check; the catalogue test below asserts that "pulse" exists.
    const VisualShader& pulse = vl::BuiltInShader::find("pulse")->shader;
    // Three knobs stored, the catalogue has four: the catalogue's shader with its defaults.
    const Visual three(shaderWith({{"A", 0, 1, 0}, {"B", 0, 1, 0}, {"C", 0, 1, 0}}),
                       std::vector<float>{1, 1, 1}, "pulse");
    VisualFile::save(three, "a", folder());
    // Three stored knobs against the catalogue's four: the stored values are dropped and pulse's
    // defaults used.
    EXPECT_EQ(VisualFile::load("a", folder()), Visual(pulse, std::nullopt, "pulse"));
    // Four knobs stored: the stored values, clamped to the catalogue's ranges.
    const Visual four(shaderWith({{"A", 0, 9, 0}, {"B", 0, 9, 0}, {"C", 0, 9, 0}, {"D", 0, 9, 0}}),
                      std::vector<float>{1.5f, 0.1f, 5, 0.5f}, "pulse", {binding(3)});
    VisualFile::save(four, "b", folder());
    const std::optional<Visual> loaded = VisualFile::load("b", folder());
    ASSERT_TRUE(loaded);
    EXPECT_EQ(loaded->shader(), pulse);
    // Stored 1.5, 0.1, 5 and 0.5 meet pulse's ranges 0..2, 0.2..2, 0..2 and 0..1: 0.1 rises to
    // 0.2, 5 falls to 2, the others stay.
    EXPECT_EQ(loaded->values(), (std::vector<float>{1.5f, 0.2f, 2, 0.5f}));
    // Kept, since pulse has a knob 3.
    EXPECT_EQ(loaded->bindings(), std::vector<VisualBinding>{binding(3)});
    // An id the catalogue lacks keeps the stored shader.
    const Visual unknown(twoKnobs, std::nullopt, "not-built-in");
    VisualFile::save(unknown, "c", folder());
    // Equal in full, stored shader included.
    EXPECT_EQ(VisualFile::load("c", folder()), unknown);
}

TEST_F(VisualFiles, EveryBuiltInReadsWithItsCurrentScene) {
    for (const vl::BuiltInShader& entry : vl::BuiltInShader::all()) {
        SCOPED_TRACE(entry.id);
        // A file of an older scene text under the same knobs, the last knob turned to its top.
        VisualShader stale = entry.shader;
        // Only the scene text changes; the knobs stay the catalogue's, so the values are kept
        // while the shader is replaced.
        stale.source = "vec4 scene(vec2 uv, Uniforms u) { return vec4(0.0); }";
        std::vector<float> values;
        for (const vl::VisualParam& param : stale.params) values.push_back(param.defaultValue);
        // Moves the last knob off its default wherever its top differs, so kept values are not
        // just defaults coming back.
        values.back() = stale.params.back().max;
        VisualFile::save(Visual(stale, values, entry.id), entry.id, folder());
        const std::optional<Visual> loaded = VisualFile::load(entry.id, folder());
        ASSERT_TRUE(loaded);
        EXPECT_EQ(loaded->shader(), entry.shader);
        EXPECT_EQ(loaded->values(), values) << "the same knobs keep their values";
    }
}

TEST(BuiltInShaders, FoundByTheirExactIdOnly) {
    const vl::BuiltInShader* pulse = vl::BuiltInShader::find("pulse");
    ASSERT_NE(pulse, nullptr);
    // "pulse" is the catalogue's first entry, and find hands back a pointer into that same list.
    EXPECT_EQ(pulse, &vl::BuiltInShader::all().front());
    EXPECT_EQ(pulse->shader.name, "Pulse");
    EXPECT_EQ(pulse->shader.params,
              (std::vector<VisualParam>{
                  {"Swirl", 0, 2, 1}, {"Ring speed", 0.2f, 2, 0.9f}, {"Glow", 0, 2, 1}, {"Hue", 0, 1, 0}}));
    // Matching is exact: a capital letter, a leading space or an id the catalogue lacks each give
    // null.
    EXPECT_EQ(vl::BuiltInShader::find("Pulse"), nullptr);
    EXPECT_EQ(vl::BuiltInShader::find(" pulse"), nullptr);
    EXPECT_EQ(vl::BuiltInShader::find("nebula"), nullptr);
    EXPECT_EQ(vl::BuiltInShader::defaultVisual().builtIn(), "pulse");
    // The default visual is pulse with its defaults in order.
    EXPECT_EQ(vl::BuiltInShader::defaultVisual().values(), (std::vector<float>{1, 0.9f, 1, 0}));
}

// ---- Ids and saving -------------------------------------------------------------------------

TEST_F(VisualFiles, IdsFollowTheSoundIdRule) {
    // 128 characters is the longest id accepted; 129 is rejected below.
    EXPECT_EQ(VisualFile::url(std::string(128, 'a'), folder()),
              folder() / (std::string(128, 'a') + ".vlvisual"));
    // Non-ASCII letters, digits and underscores are allowed.
    EXPECT_EQ(VisualFile::url("Клавиши_2", folder()), folder() / "Клавиши_2.vlvisual");
    for (const std::string& id :
         {std::string(129, 'a'), std::string(), std::string("a/b"), std::string("a.b"), std::string("a b")}) {
        EXPECT_EQ(VisualFile::url(id, folder()), std::nullopt) << id;
        EXPECT_EQ(VisualFile::load(id, folder()), std::nullopt) << id;
        // Saving under a rejected id throws nothing and writes nothing, as the folder check after
        // the loop shows.
        EXPECT_NO_THROW(VisualFile::save(vl::BuiltInShader::defaultVisual(), id, folder())) << id;
    }
    EXPECT_TRUE(std::filesystem::is_empty(folder()));
}

TEST_F(VisualFiles, SavingMakesTheFolderAndANumberThatIsNotFiniteWritesNothing) {
    const std::filesystem::path deeper = folder() / "a" / "b";
    // Neither "a" nor "b" exists yet; saving makes both.
    VisualFile::save(vl::BuiltInShader::defaultVisual(), "lead", deeper);
    EXPECT_EQ(VisualFile::load("lead", deeper), vl::BuiltInShader::defaultVisual());

    VisualFile::save(Visual(twoKnobs), "lead", folder());
    // The file as the good save left it, compared after each failed save.
    const std::string before = read("lead");
    for (const float bad :
         {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity()}) {
        // A binding holding NaN or infinity.
        const Visual broken(twoKnobs, std::nullopt, std::nullopt,
                            {{VisualBinding::Loudness{}, 0, bad, 1, 0.1f}});
        // The save throws NonFiniteNumber and the earlier file stays byte for byte as it was.
        EXPECT_THROW(VisualFile::save(broken, "lead", folder()), vl::NonFiniteNumber);
        EXPECT_EQ(read("lead"), before);
    }
}

} // namespace
