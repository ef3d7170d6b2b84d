// The writer that makes documents a value at a time must give, byte for byte, the text the library's
// tree gave: sound files already written, compared, and stored by their digest stay the same. The
// reference is the tree's own dump, and for sounds the tree the sound file was written from before.
#include "SynthEngine/json/JsonWriter.h"
#include "SynthEngine/patch/Patch.h"

#include "PatchFixtures.h"
#include "testsupport/AllocationTrap.h"
#include "testsupport/ReferencePatchJson.h"

#include <bit>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <limits>
#include <random>
#include <string>
#include <vector>

namespace vl {
namespace {

using Style = JsonWriter::Style;

// What the tree writes for a value: indented as writeJson, or compact as dump().
std::string treeText(const Json& tree, Style style) {
    return style == Style::indented ? writeJson(tree) : tree.dump(-1, ' ', false, Json::error_handler_t::replace);
}

template <class Write>
std::string written(Style style, Write write) {
    std::string text;
    JsonStringSink sink(text);
    JsonWriter writer(sink, style);
    write(writer);
    writer.finish();
    return text;
}

std::string writtenTree(const Json& tree, Style style) {
    return written(style, [&](JsonWriter& writer) { writer.value(tree); });
}

// Texts that need every escape, control characters, valid UTF-8 of every length, and ill-formed
// UTF-8 of every kind: stray continuation bytes, overlong forms, surrogates, code points past
// U+10FFFF, sequences cut short in the middle and at the end.
const std::vector<std::string> oddTexts = {
    "",
    "plain",
    "quote \" backslash \\ slash /",
    "\b\f\n\r\t",
    std::string("nul \0 inside", 12),
    "\x01\x02\x1b\x1f \x7f",
    "caf\xC3\xA9 \xE2\x80\x9C\xE2\x80\x9D \xF0\x9F\x8E\xB9 \xEF\xBF\xBF \xF4\x8F\xBF\xBF",
    "\x80",
    "\xBF\xBF",
    "\xC0\xAF",
    "\xC1\xBF",
    "\xC2",
    "a\xC2",
    "\xC2 b",
    "\xE0\x80\x80",
    "\xE0\x9F\xBF",
    "\xE0\xA0",
    "\xE1\x80",
    "\xE1\x80x",
    "\xED\xA0\x80",
    "\xED\x9F\xBF",
    "\xF0\x80\x80\x80",
    "\xF0\x90\x80",
    "\xF0\x90\x80\x80",
    "\xF4\x90\x80\x80",
    "\xF5\x80\x80\x80",
    "\xFE\xFF",
    "\xF0\x9F\x8E",
    "\xE2\x80\x22",
    "\xC3\x5C",
    std::string(40000, 'x') + "\xE2\x80", // past the writer's buffer
};

TEST(JsonWriter, WritesEveryTextAsTheTreeDoes) {
    std::vector<std::string> texts = oddTexts;
    // Random bytes, most of them from the ranges where UTF-8 goes wrong.
    std::mt19937 random(7);
    const std::string alphabet = "a\"\\\n\x01\x7f\x80\x8f\x90\x9f\xa0\xbf\xc0\xc2\xdf\xe0\xe1\xed\xef\xf0\xf4\xf5\xff";
    for (int i = 0; i < 4000; ++i) {
        std::string text(random() % 9, ' ');
        for (char& c : text) c = alphabet[random() % alphabet.size()];
        texts.push_back(std::move(text));
    }
    for (const Style style : {Style::indented, Style::compact})
        for (const std::string& text : texts) {
            ASSERT_EQ(written(style, [&](JsonWriter& w) { w.string(text); }), treeText(Json(text), style))
                << testing::PrintToString(text);
            // As a key, in an object of one member.
            const Json object = Json::object({{text, 1}});
            ASSERT_EQ(writtenTree(object, style), treeText(object, style)) << testing::PrintToString(text);
        }
}

TEST(JsonWriter, WritesEveryNumberAsTheTreeDoes) {
    constexpr float max = std::numeric_limits<float>::max();
    constexpr float least = std::numeric_limits<float>::denorm_min();
    std::vector<float> floats = {0.0f,   -0.0f, 1.0f,  -1.0f, 0.1f,    0.005f,   1e-5f,  1e-4f,
                                 1e5f,   1e6f,  1e7f,  1e15f, 1e16f,   123456.f, 1234567.f,
                                 max,    -max,  least, -least, std::numeric_limits<float>::min(),
                                 3.4e38f, 440.0f, 0.333333343f, 16777216.f, 16777217.f};
    std::mt19937 random(11);
    while (floats.size() < 200000) {
        const float value = std::bit_cast<float>(std::uint32_t(random()));
        if (std::isfinite(value)) floats.push_back(value);
    }
    for (const float value : floats)
        ASSERT_EQ(written(Style::indented, [&](JsonWriter& w) { w.number(value); }), Json(value).dump())
            << std::bit_cast<std::uint32_t>(value);
    for (const float value : {std::numeric_limits<float>::infinity(), -std::numeric_limits<float>::infinity(),
                              std::numeric_limits<float>::quiet_NaN()})
        EXPECT_EQ(written(Style::indented, [&](JsonWriter& w) { w.number(value); }), Json(value).dump());

    for (const std::int64_t value : {std::int64_t(0), std::int64_t(-1), std::numeric_limits<std::int64_t>::min(),
                                     std::numeric_limits<std::int64_t>::max()})
        EXPECT_EQ(written(Style::indented, [&](JsonWriter& w) { w.integer(value); }), Json(value).dump());
    for (const std::uint64_t value : {std::uint64_t(0), std::uint64_t(4294967295u), std::numeric_limits<std::uint64_t>::max()})
        EXPECT_EQ(written(Style::indented, [&](JsonWriter& w) { w.unsignedInteger(value); }), Json(value).dump());
}

// Random trees: objects and arrays nested, empty or not, holding every kind of value.
Json randomTree(std::mt19937& random, int depth) {
    const int kind = depth == 0 ? int(random() % 6) : int(random() % 10); // containers 2 times in 5
    switch (kind) {
    case 0: return nullptr;
    case 1: return random() % 2 == 0;
    case 2: return std::int64_t(random()) - std::int64_t(1) * 2'000'000'000;
    case 3: return std::uint64_t(random()) << 20;
    case 4: return std::bit_cast<float>(std::uint32_t(random()) & 0xBFFFFFFFu); // no inf or nan
    case 5: return oddTexts[random() % (oddTexts.size() - 1)];
    case 6:
    case 7: {
        Json array = Json::array();
        for (std::uint32_t i = random() % 4; i > 0; --i) array.push_back(randomTree(random, depth - 1));
        return array;
    }
    default: {
        Json object = Json::object();
        for (std::uint32_t i = random() % 4; i > 0; --i)
            object[oddTexts[random() % 8] + std::to_string(i)] = randomTree(random, depth - 1);
        return object;
    }
    }
}

TEST(JsonWriter, WritesEveryTreeAsTheTreeDoes) {
    std::mt19937 random(5);
    std::vector<Json> trees = {Json::object(), Json::array(), Json::array({Json::object(), Json::array()}),
                               Json::object({{"a", Json::object({{"b", Json::array()}})}})};
    for (int i = 0; i < 500; ++i) trees.push_back(Json::array({randomTree(random, 5), randomTree(random, 5)}));
    for (const Style style : {Style::indented, Style::compact})
        for (const Json& tree : trees) ASSERT_EQ(writtenTree(tree, style), treeText(tree, style)) << tree.dump();
}

// A sound that holds every field, its optional ones both set and absent, with a text in every place
// a text goes.
Patch everyField(const std::string& text) {
    const char* const withFace = R"({"schemaVersion": 2, "id": "x", "name": "x", "nodes": [
      {"id": "g", "type": "group@1", "params": {}, "rack": {"order": 0},
       "group": {"nodes": [], "links": [],
         "panel": {"id": "root", "view": "VStack", "spacing": 4, "children": [
           {"id": "k", "view": "Knob", "text": "Mix", "value": 0.25, "size": 48, "image": "strip", "states": 3,
            "targets": [{"node": "au", "param": "p42", "from": 0, "to": 100}],
            "modifiers": [{"padding": 2}, {"frame": {"width": 60}}, {"opacity": 0.5}]}]},
         "images": [{"id": "strip", "name": "Strip", "data": "iVBORw0KGgo=", "width": 48, "height": 4800,
                     "frames": 100, "slice": [1, 2, 3, 4], "origin": {"set": "s", "setName": "Set", "control": "c"}},
                    {"id": "plain", "name": "Plain", "data": "", "width": 1, "height": 1, "frames": 1}]}}]})";
    Patch patch = Patch::decode(withFace);
    patch.id = text;
    patch.name = "name " + text;
    patch.meta = {text, std::chrono::sys_seconds(std::chrono::seconds(1709247599)), text, {text, "warm", ""}};

    Patch::Node plain = fixtures::node(text, "vca@1", -3);
    plain.params = {{text, 0.5f},
                    {"max", std::numeric_limits<float>::max()},
                    {"least", std::numeric_limits<float>::denorm_min()},
                    {"negative zero", -0.0f},
                    {"small", 1e-5f},
                    {"large", 1e15f},
                    {"third", 1.0f / 3.0f}};
    plain.setName(text);
    plain.setCode("let x = \"" + text + "\"\n\treturn x");

    Patch::Plugin plugin{"aufx", "0x00000001", text, text, "Maker", Bytes{0, 1, 2, 0xff, 0x80}, std::nullopt};
    Patch::Plugin::Knob knob{"p42", text, -1e30f, 100, 4294967295u, text, std::vector<std::string>{text, "wet"},
                             true, 33.3f};
    Patch::Plugin::Knob bare{"p1", "Bare", 0, 1, 0, std::nullopt, std::nullopt, std::nullopt, 0.5f};
    Patch::Plugin::Knob linear = bare;
    linear.logarithmic = false;
    linear.options = std::vector<std::string>{};
    plugin.knobs = std::vector<Patch::Plugin::Knob>{knob, bare, linear};
    Patch::Node hosted = fixtures::node("au", "au.effect@1", 1);
    hosted.setPlugin(plugin);
    Patch::Plugin noKnobs = plugin;
    noKnobs.knobs = std::vector<Patch::Plugin::Knob>{};
    noKnobs.state = std::nullopt;
    Patch::Node emptyKnobs = fixtures::node("au2", "au.instrument@1", 2);
    emptyKnobs.setPlugin(noKnobs);

    Patch::Node& module = patch.nodes[0];
    module.editGroup()->nodes = {fixtures::input(text), plain, fixtures::group("inner", {hosted}, {fixtures::link(text, "a.out", "b.in")})};
    module.editGroup()->links = {fixtures::link("l", text + ".out", "au." + text)};
    patch.nodes.push_back(plain);
    patch.nodes.push_back(hosted);
    patch.nodes.push_back(emptyKnobs);
    patch.nodes.push_back(fixtures::node("code", std::string(Patch::codeType), std::numeric_limits<std::int64_t>::max()));
    patch.links = {fixtures::link(text, text + "." + text, "au.in"), fixtures::link("", ".", ".")};
    patch.macros = {{text, text, 0.75f, {{text, text, 0.1f, 0.9f}, {"z", "a", 1, 0}}}, {"m1", "Close", 0, {}}};
    return patch;
}

// Sounds with fewer fields: what the optional parts look like when absent.
std::vector<Patch> soundsToWrite() {
    std::vector<Patch> sounds;
    for (const std::string& text : oddTexts) sounds.push_back(everyField(text));
    sounds.push_back(Patch{});
    sounds.push_back(Patch::defaultPatch());
    Patch grouped = fixtures::patch({fixtures::group("g", {fixtures::input("in")}), fixtures::node("o", "out@1")});
    grouped.schemaVersion = 7; // beyond the newest: written as the newest
    sounds.push_back(grouped);
    return sounds;
}

TEST(JsonWriter, WritesEverySoundAsTheTreeDid) {
    for (const Patch& sound : soundsToWrite()) {
        const std::string reference = vltest::reference::text(sound);
        ASSERT_EQ(sound.encoded(), reference) << testing::PrintToString(sound.id);
        // The tree a document embeds is the same tree, value for value and kind for kind.
        const Json tree = sound.encodeToEncoder();
        EXPECT_EQ(tree, vltest::reference::tree(sound));
        EXPECT_EQ(treeText(tree, Style::compact), treeText(vltest::reference::tree(sound), Style::compact));
        // Straight into a file, as se-probe writes it.
        std::FILE* file = std::tmpfile();
        ASSERT_NE(file, nullptr);
        JsonFileSink sink(file);
        JsonWriter writer(sink);
        sound.encode(writer);
        writer.finish();
        EXPECT_FALSE(sink.failed());
        std::rewind(file);
        std::string back(reference.size() + 1, '\0');
        back.resize(std::fread(back.data(), 1, back.size(), file));
        std::fclose(file);
        EXPECT_EQ(back, reference);
    }
}

TEST(JsonWriter, WritesEverySoundFileOfTheRepositoryAsTheTreeDid) {
    std::size_t read = 0;
    const std::filesystem::path source = VL_SOURCE_DIR;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(source)) {
        const std::string relative = std::filesystem::relative(entry.path(), source).string();
        if (relative.starts_with("build") || relative.starts_with(".git") || entry.path().extension() != ".vlpatch")
            continue;
        std::ifstream in(entry.path(), std::ios::binary);
        const std::string bytes{std::istreambuf_iterator<char>(in), {}};
        Patch sound;
        try {
            sound = Patch::decode(bytes);
        } catch (const std::exception&) {
            continue; // a file kept to be refused
        }
        ++read;
        EXPECT_EQ(sound.encoded(), vltest::reference::text(sound)) << relative;
    }
    EXPECT_GE(read, 25u); // the corpus, the starters and the examples
}

// A chain of `count` amplifiers with a setting each, linked in turn.
Patch chain(std::size_t count) {
    std::vector<Patch::Node> nodes;
    std::vector<Patch::Link> links;
    for (std::size_t i = 0; i < count; ++i) {
        Patch::Node amp = fixtures::node("a" + std::to_string(i), "vca@1", std::int64_t(i));
        amp.params["level"] = 0.5f;
        if (i > 0) links.push_back(fixtures::link("l" + std::to_string(i), "a" + std::to_string(i - 1) + ".out", amp.id + ".in"));
        nodes.push_back(std::move(amp));
    }
    return fixtures::patch(std::move(nodes), std::move(links));
}

// Writing a sound file holds its text and nothing in proportion to the sound besides: no tree.
TEST(JsonWriter, WritingASoundHoldsLittleMoreThanItsText) {
    constexpr std::size_t count = 2000;
    double peak[2] = {}, allocated[2] = {}, bytes[2] = {};
    for (int i = 0; i < 2; ++i) {
        const Patch sound = chain(i == 0 ? count : 10 * count);
        const vltest::AllocationTrap trap;
        const std::string text = sound.encoded();
        peak[i] = double(trap.peakBytes());
        allocated[i] = double(trap.bytes());
        bytes[i] = double(text.size());
    }
    const double peakPerByte = (peak[1] - peak[0]) / (bytes[1] - bytes[0]);
    const double allocatedPerByte = (allocated[1] - allocated[0]) / (bytes[1] - bytes[0]);
    EXPECT_LT(peakPerByte, 1.05) << "held at the peak for each byte more of text";
    EXPECT_LT(allocatedPerByte, 1.05) << "allocated for each byte more of text";

    // Into a sink that keeps nothing, a sound of any size is written in a fixed room.
    const Patch sound = chain(10 * count);
    JsonCountingSink count10;
    const vltest::AllocationTrap trap;
    JsonWriter writer(count10);
    sound.encode(writer);
    writer.finish();
    EXPECT_LT(trap.peakBytes(), 4096u);
    EXPECT_GT(count10.bytes(), 10 * count * 100);
}

} // namespace
} // namespace vl
