/*
 * These tests cover the patch-text layer. lineForm writes a Patch as lines the engine reads: S for
 * the name, N for a node, P for a setting and L for a link. valueText writes each float so that it
 * reads back exactly. patchFromLineForm and refusal read the line form the engine returns, turning
 * an E line into a Vlpl::Problem that carries a line number and a message. callEngineText calls a
 * C text function twice, once for the length and once with a buffer, and decodes the bytes it
 * returns. text and parse combine these with the engine, so a Patch goes to patch text and back.
 */
#include "SynthEngine/patchtext/Vlpl.h"

#include "PatchFixtures.h"
#include "synthengine.h"
#include "testsupport/AllocationTrap.h"

#include <bit>
#include <charconv>
#include <cmath>
#include <cstring>
#include <functional>
#include <gtest/gtest.h>
#include <limits>
#include <map>
#include <new>
#include <set>

namespace vl {
namespace {

using fixtures::link;
using fixtures::node;

// The params map is replaced whole, not merged, so the node carries exactly the settings given.
Patch::Node withParams(Patch::Node made, std::map<std::string, FiniteFloat> params) {
    made.params = std::move(params);
    return made;
}

// The problem that run throws, or a failure when it throws none.
Vlpl::Problem problemOf(const std::function<void()>& run) {
    try {
        run();
    } catch (const Vlpl::Problem& problem) {
        return problem;
    }
    ADD_FAILURE() << "no problem thrown";
    // Line -1 with an empty message matches no expected problem in these tests, so the comparison
    // fails as well.
    return {-1, ""};
}

// ---- The line form the host writes ----

TEST(VlplLineForm, WritesNodesInRackOrderWithSortedSettingsThenLinksInStoredOrder) {
    // Nodes go out sorted by rack order, and the sort is stable: a and a2, both at order 0, keep
    // their stored order. Each N line is followed by its P lines sorted by setting name (attack
    // before sustain). Links follow in stored order, z before y. The name is written verbatim with
    // its inner and trailing blanks, and no newline ends the text.
    Patch patch = fixtures::patch({
        withParams(node("c", "vca@1", 2), {{"level", 0.5f}}),
        withParams(node("a", "env.adsr@1", 0), {{"sustain", 1.0f}, {"attack", 0.25f}}),
        node("b", "osc.sine@1", 1), node("a2", "out@1", 0), // equal orders keep their stored order
    });
    patch.name = "Soft  pluck ";
    patch.links = {link("z", "c.out", "a2.in"), link("y", "b.out", "c.in")};
    EXPECT_EQ(Vlpl::lineForm(patch), "S Soft  pluck \n"
                                     "N a env.adsr@1\n"
                                     "P a attack 0.25\n"
                                     "P a sustain 1.0\n"
                                     "N a2 out@1\n"
                                     "N b osc.sine@1\n"
                                     "N c vca@1\n"
                                     "P c level 0.5\n"
                                     "L z c out a2 in\n"
                                     "L y b out c in");
}

// An empty patch yields only the S line, and an empty name still keeps the blank after the S.
TEST(VlplLineForm, AnEmptyPatchIsItsNameLineAlone) {
    Patch patch = fixtures::patch({});
    EXPECT_EQ(Vlpl::lineForm(patch), "S Test");
    patch.name = "";
    EXPECT_EQ(Vlpl::lineForm(patch), "S ");
}

// Only the top node's id and type are written, with the group as group@1. Its inner nodes and
// links, display name, code, macros and meta are all dropped.
TEST(VlplLineForm, LeavesBehindWhatThePatchTextDoesNotCarry) {
    Patch patch = fixtures::patch({fixtures::group("g", {node("inner")}, {link("li", "inner.out", "x.in")})});
    patch.nodes[0].setName("Display name");
    patch.nodes[0].setCode("out = 1");
    patch.macros.push_back({"m", "Macro", 0.5f, {}});
    patch.meta.author = "someone";
    EXPECT_EQ(Vlpl::lineForm(patch), "S Test\nN g group@1");
}

TEST(VlplLineForm, RefusesFieldsTheLineFormWouldSplitOrLose) {
    const std::string tail(Vlpl::messages::unwritableField);
    struct Case {
        std::function<void(Patch&)> change;
        std::string message;
    };
    const Case cases[] = {
        {[](Patch& p) { p.nodes[0].id = "a b"; }, "The node id \u201Ca b\u201D" + tail},
        {[](Patch& p) { p.nodes[0].id = ""; }, "The node id \u201C\u201D" + tail},
        {[](Patch& p) { p.nodes[0].id = "a\nN x osc.sine@1"; },
         "The node id \u201Ca\nN x osc.sine@1\u201D" + tail},
        {[](Patch& p) { p.nodes[0].id = "a\tb"; }, "The node id \u201Ca\tb\u201D" + tail},
        {[](Patch& p) { p.nodes[0].id = "a\rb"; }, "The node id \u201Ca\rb\u201D" + tail},
        {[](Patch& p) { p.nodes[0].id = std::string("a\0b", 3); },
         "The node id \u201C" + std::string("a\0b", 3) + "\u201D" + tail},
        {[](Patch& p) { p.nodes[1].type = "osc sine@1"; }, "The module type \u201Cosc sine@1\u201D" + tail},
        {[](Patch& p) { p.nodes[1].type = ""; }, "The module type \u201C\u201D" + tail},
        {[](Patch& p) {
             p.nodes[1].params = {{"le vel", 1.0f}};
         },
         "The setting \u201Cle vel\u201D" + tail},
        {[](Patch& p) {
             p.nodes[1].params = {{"", 1.0f}};
         },
         "The setting \u201C\u201D" + tail},
        {[](Patch& p) { p.links[0].id = "l 1"; }, "The link id \u201Cl 1\u201D" + tail},
        {[](Patch& p) { p.links[0].id = ""; }, "The link id \u201C\u201D" + tail},
        {[](Patch& p) { p.links[0].from.node = "a b"; }, "The node \u201Ca b\u201D" + tail},
        {[](Patch& p) { p.links[0].to.node = ""; }, "The node \u201C\u201D" + tail},
        {[](Patch& p) { p.links[0].from.port = "o\nut"; }, "The port \u201Co\nut\u201D" + tail},
        {[](Patch& p) { p.links[0].to.port = "in "; }, "The port \u201Cin \u201D" + tail},
        {[](Patch& p) { p.name = "Pad\nN x osc.sine@1"; }, std::string(Vlpl::messages::unwritableName)},
        {[](Patch& p) { p.name = "Pad\r"; }, std::string(Vlpl::messages::unwritableName)},
        {[](Patch& p) { p.name = std::string("Pad\0x", 5); }, std::string(Vlpl::messages::unwritableName)},
    };
    for (const Case& c : cases) {
        // Each case changes a fresh two-node patch, so index 1 is always the vca and only one
        // field differs.
        Patch patch = fixtures::patch({node("a", "osc.sine@1", 0), node("b", "vca@1", 1)},
                                      {link("l1", "a.out", "b.in")});
        c.change(patch);
        EXPECT_EQ(problemOf([&] { Vlpl::lineForm(patch); }), Vlpl::Problem(0, c.message)) << c.message;
        // The patch text refuses it the same way, before the engine sees it.
        EXPECT_EQ(problemOf([&] { Vlpl::text(patch); }), Vlpl::Problem(0, c.message)) << c.message;
    }
}

// ---- Values ----

TEST(VlplValueText, WritesTheShortestTextWithAPointOrAnExponent) {
    // Whole numbers gain ".0" (440 gives 440.0), and -0.0 keeps its sign. 16777216 stays
    // positional while 1e20 switches to an exponent. Non-finite values are written as inf, -inf
    // and nan.
    struct Case {
        float value;
        const char* text;
    };
    const Case cases[] = {
        {0.5f, "0.5"},
        {440.0f, "440.0"},
        {-12.0f, "-12.0"},
        {1e-05f, "1e-05"},
        {0.0f, "0.0"},
        {-0.0f, "-0.0"},
        {0.1f, "0.1"},
        {0.005f, "0.005"},
        {16777216.0f, "16777216.0"},
        {1e20f, "1e+20"},
        {std::numeric_limits<float>::max(), "3.4028235e+38"},
        {std::numeric_limits<float>::denorm_min(), "1e-45"},
        {std::numeric_limits<float>::infinity(), "inf"},
        {-std::numeric_limits<float>::infinity(), "-inf"},
        {std::numeric_limits<float>::quiet_NaN(), "nan"},
    };
    for (const Case& c : cases) EXPECT_EQ(Vlpl::valueText(c.value), c.text) << c.text;
}

TEST(VlplValueText, EveryFiniteValueReadsBackAsTheSameFloat) {
    // Bit patterns spread over the whole range, both signs.
    for (std::uint64_t step = 0; step < 200000; ++step) {
        // Multiplying by 21467 and adding step >> 3, truncated to 32 bits, scatters the patterns
        // over all signs and exponents. Non-finite patterns are skipped.
        const auto bits = static_cast<std::uint32_t>(step * 21467u + (step >> 3));
        const float value = std::bit_cast<float>(bits);
        if (!std::isfinite(value)) continue;
        const std::string text = Vlpl::valueText(value);
        // Every text must hold a point or an "e", so it reads as a float. from_chars must consume
        // the whole text and give identical bits, which checks sign and denormals too.
        ASSERT_NE(text.find_first_of(".e"), std::string::npos) << text;
        float back = 0;
        const auto read = std::from_chars(text.data(), text.data() + text.size(), back);
        ASSERT_TRUE(read.ec == std::errc() && read.ptr == text.data() + text.size()) << text;
        ASSERT_EQ(std::bit_cast<std::uint32_t>(back), bits) << text;
    }
}

// ---- The line form the engine returns ----

TEST(VlplRefusal, ReadsTheLineAndTheMessageOfAnELine) {
    // An E line is "E", a blank, a number field, then the message. A number field that is not only
    // digits (an optional + is allowed), or that overflows, gives 0, and the message starts after
    // it. An empty field, as with two blanks, also gives 0. The message is trimmed of ASCII and
    // multi-byte blanks at both ends, while inner runs are kept.
    struct Case {
        const char* line;
        std::int64_t number;
        const char* message;
    };
    const Case cases[] = {
        {"E 3 Nothing goes after the )", 3, "Nothing goes after the )"},
        {"E x There's no module called Osc", 0, "There's no module called Osc"},
        {"E 3x A", 0, "A"},
        {"E  Starts with a blank", 0, "Starts with a blank"},
        {"E 12  \t padded \t ", 12, "padded"},
        {"E 4 two  inner  blanks", 4, "two  inner  blanks"},
        {"E 5 \xC2\xA0no-break blanks\xE3\x80\x80", 5, "no-break blanks"},
        {"E 3", 3, ""},
        {"E 3 ", 3, ""},
        {"E +7 m", 7, "m"},
        {"E 99999999999999999999 m", 0, "m"},
        {"E ", 0, ""},
    };
    for (const Case& c : cases) {
        const std::optional<Vlpl::Problem> problem = Vlpl::refusal(c.line);
        ASSERT_TRUE(problem.has_value()) << c.line;
        EXPECT_EQ(*problem, Vlpl::Problem(c.number, c.message)) << c.line;
    }
    // Only a line starting exactly with "E" and a blank counts. A bare "E", a leading blank, "Ex",
    // or an E later in the line is no refusal.
    for (const char* other : {"E", "S E 3 m", "Ex 3 m", " E 3 m", "N E x", "# Vellora \xC2\xB7 E"})
        EXPECT_FALSE(Vlpl::refusal(other).has_value()) << other;
}

// Fields split on runs of blanks, and extra fields are ignored. Empty lines, unknown letters,
// lines short of fields, a bare "S" and a P line before its node are dropped. A repeated node id
// makes a second node, but settings go to the first one. Rack order is each node's position (0, 1,
// 2). schemaVersion is 1 and the id is the argument.
TEST(VlplPatchFromLineForm, BuildsTheSoundFromTheLinesInOrder) {
    const Patch patch = Vlpl::patchFromLineForm("S Soft pluck\n"
                                                "P a level 0.5\n" // before its node: ignored
                                                "N a vca@1\n"
                                                "P a level 0.25\n"
                                                "N b  osc.sine@1   extra\n"
                                                "N a out@1\n" // a second node with the same id
                                                "P a level 1.0\n"
                                                "P a level 1e-05\n" // the later line wins, on the first a
                                                "P b  detune  -12.0  more\n"
                                                "\n"
                                                "L l1 a out b in\n"
                                                "L l2 b out a in extra\n"
                                                "L l3 b out a\n"
                                                "N c\n"
                                                "P b gain\n"
                                                "X anything else\n"
                                                "S",
                                                "sound-id");
    Patch expected;
    expected.schemaVersion = 1;
    expected.id = "sound-id";
    expected.name = "Soft pluck";
    expected.nodes = {withParams(node("a", "vca@1", 0), {{"level", 1e-05f}}),
                      withParams(node("b", "osc.sine@1", 1), {{"detune", -12.0f}}), node("a", "out@1", 2)};
    expected.links = {link("l1", "a.out", "b.in"), link("l2", "b.out", "a.in")};
    EXPECT_EQ(patch, expected);
}

// A node is large: the nodes and links of a long line form get their room once, not by doubling,
// which allocates about twice the room and holds the old copy and the new one together. (Each
// line's fields take a little more on top.)
TEST(VlplPatchFromLineForm, ALongLineFormAllocatesItsNodesOnce) {
    constexpr std::size_t count = 2000;
    std::string lineForm = "S Long";
    // The link lines name nodes a and b, which never exist. All 2000 links are still kept, so the
    // reader does not check endpoints.
    for (std::size_t i = 0; i < count; ++i) lineForm += "\nN n" + std::to_string(i) + " vca@1";
    for (std::size_t i = 0; i < count; ++i) lineForm += "\nL l" + std::to_string(i) + " a out b in";
    std::uint64_t allocated = 0;
    std::size_t nodes = 0;
    {
        const vltest::AllocationTrap trap;
        const Patch patch = Vlpl::patchFromLineForm(lineForm, "id");
        allocated = trap.bytes();
        nodes = patch.nodes.size() + patch.links.size();
    }
    EXPECT_EQ(nodes, 2 * count);
    const double needed = double(count) * double(sizeof(Patch::Node) + sizeof(Patch::Link));
    // The bound 1.6 times the nodes' and links' size leaves room for the per-line fields. Growth
    // by doubling, with old and new copies held together, would pass it.
    EXPECT_LT(double(allocated), 1.6 * needed) << allocated << " bytes for " << needed;
}

// The last "S " line sets the name verbatim, blanks included, and "S " alone gives an empty name.
// With no S line, or only a bare "S", the name is "Untitled".
TEST(VlplPatchFromLineForm, TakesTheNameFromTheLastSLine) {
    struct Case {
        const char* lineForm;
        const char* name;
    };
    const Case cases[] = {
        {"N a vca@1\n", "Untitled"}, {"S \nN a vca@1\n", ""}, {"S First\nS  Second \n", " Second "},
        {"S\n", "Untitled"},         {"", "Untitled"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Vlpl::patchFromLineForm(c.lineForm, "id").name, c.name) << c.lineForm;
}

// A setting is kept only if its whole field parses as a finite float. A leading + is accepted, and
// -0.0 keeps its sign, which is checked by bits. inf, nan, overflow (1e39), hex, a trailing letter
// and "." leave the setting absent, not defaulted.
TEST(VlplPatchFromLineForm, KeepsOnlyValuesThatReadWholeAsFiniteFloats) {
    struct Case {
        const char* value;
        std::optional<float> stored;
    };
    const Case cases[] = {
        {"0.5", 0.5f}, {"440", 440.0f}, {"1e-05", 1e-05f}, {"+2", 2.0f}, {"-0.0", -0.0f},
        {"abc", {}},   {"1.5x", {}},    {"inf", {}},       {"-inf", {}}, {"nan", {}},
        {"1e39", {}},  {"+-1", {}},     {"0x10", {}},      {".", {}},
    };
    for (const Case& c : cases) {
        const Patch patch = Vlpl::patchFromLineForm(std::string("N a vca@1\nP a level ") + c.value, "id");
        const auto found = patch.nodes.at(0).params.find("level");
        if (!c.stored) {
            EXPECT_EQ(found, patch.nodes.at(0).params.end()) << c.value;
            continue;
        }
        ASSERT_NE(found, patch.nodes.at(0).params.end()) << c.value;
        EXPECT_EQ(std::bit_cast<std::uint32_t>(float(found->second)), std::bit_cast<std::uint32_t>(*c.stored))
            << c.value;
    }
}

// Settings lines come in any order, interleaved between nodes, a name repeated: every node keeps the
// last value of each name, as if each line were set in turn.
TEST(VlplPatchFromLineForm, SettingsInAnyOrderKeepTheLastValueOfEachName) {
    struct Case {
        const char* lineForm;
        std::vector<std::map<std::string, float>> settings; // of each node, in order
    };
    const Case cases[] = {
        {"N a vca@1\nP a level 1\nP a level 2\n", {{{"level", 2.0f}}}},
        {"N a x@1\nP a c 1\nP a b 2\nP a a 3\n", {{{"a", 3.0f}, {"b", 2.0f}, {"c", 1.0f}}}},
        {"N a x@1\nP a b 1\nP a c 2\nP a b 3\nP a a 4\nP a b 5\nP a c 6\n",
         {{{"a", 4.0f}, {"b", 5.0f}, {"c", 6.0f}}}},
        {"N a x@1\nN b x@1\nP b z 1\nP a z 2\nP b y 3\nP a y 4\nP b z 5\nP a m 6\nP a z 7\n",
         {{{"m", 6.0f}, {"y", 4.0f}, {"z", 7.0f}}, {{"y", 3.0f}, {"z", 5.0f}}}},
        {"N a x@1\nP a z 1\nP a y 2\nP a y 3\nP a z 4\nN b x@1\nP b k 5\nL l a out b in\n",
         {{{"y", 3.0f}, {"z", 4.0f}}, {{"k", 5.0f}}}},
        // A node's settings resumed after another node's, in order and out of it.
        {"N a x@1\nP a d 1\nP a b 2\nN b x@1\nP b c 3\nP a e 4\nP a a 5\nP a d 6\n",
         {{{"a", 5.0f}, {"b", 2.0f}, {"d", 6.0f}, {"e", 4.0f}}, {{"c", 3.0f}}}},
        // Settings go to the first node of their id, also when the index of the ids is made late.
        {"N a x@1\nN a y@1\nN b x@1\nP a k 1\nN a z@1\nP a j 2\n", {{{"j", 2.0f}, {"k", 1.0f}}, {}, {}, {}}},
    };
    // params iterate in name order, so the sorted expected map compares pair for pair. In the last
    // case four nodes exist, and only the first "a" collects settings.
    for (const Case& c : cases) {
        const Patch patch = Vlpl::patchFromLineForm(c.lineForm, "id");
        ASSERT_EQ(patch.nodes.size(), c.settings.size()) << c.lineForm;
        for (std::size_t i = 0; i < c.settings.size(); ++i) {
            std::vector<std::pair<std::string, float>> got;
            for (const auto& [name, value] : patch.nodes[i].params) got.emplace_back(name, float(value));
            const std::vector<std::pair<std::string, float>> expected(c.settings[i].begin(), c.settings[i].end());
            EXPECT_EQ(got, expected) << c.lineForm << " node " << i;
        }
    }
}

// The first E line throws with its own number and message. Later E lines and the nodes already
// read are discarded, and no patch comes back.
TEST(VlplPatchFromLineForm, TheFirstELineThrowsAndNothingReadSurvives) {
    EXPECT_EQ(problemOf([] { Vlpl::patchFromLineForm("E 3 Nothing goes after the )\n", "id"); }),
              Vlpl::Problem(3, "Nothing goes after the )"));
    EXPECT_EQ(problemOf([] {
                  Vlpl::patchFromLineForm("S Pad\nN a vca@1\nE 7 First\nE 8 Second\nN b vca@1\n", "id");
              }),
              Vlpl::Problem(7, "First"));
}

// ---- Calling the engine's text functions ----

// A stand-in for an engine text function that answers with a fixed output and records its calls.
struct FakeEngineText {
    // The statics are shared by every test that uses the fake, so reset must run first to clear
    // the calls and set the answer.
    static inline std::string output;
    static inline bool failFirst = false, failSecond = false;
    struct Call {
        std::string input;
        bool buffer;
        std::size_t capacity;
        bool zeroed;
    };
    static inline std::vector<Call> calls;

    // Each call records its input, whether a buffer came, its capacity, and whether that buffer
    // was all zero on entry. The chosen call returns -1. Otherwise at most capacity-1 bytes are
    // copied and NUL-terminated, and the full output length is returned even when the copy is cut.
    static std::int64_t function(const char* input, char* buffer, std::size_t capacity) {
        bool zeroed = true;
        for (std::size_t i = 0; buffer != nullptr && i < capacity; ++i) zeroed = zeroed && buffer[i] == '\0';
        calls.push_back({input, buffer != nullptr, capacity, zeroed});
        if ((calls.size() == 1 && failFirst) || (calls.size() == 2 && failSecond)) return -1;
        if (buffer != nullptr && capacity > 0) {
            const std::size_t length = std::min(output.size(), capacity - 1);
            std::memcpy(buffer, output.data(), length);
            buffer[length] = '\0';
        }
        return std::int64_t(output.size());
    }

    static void reset(std::string answer, bool first = false, bool second = false) {
        output = std::move(answer);
        failFirst = first;
        failSecond = second;
        calls.clear();
    }
};

// The answer is 16 bytes long. The first call passes no buffer and capacity 0 to learn that
// length. The second passes the same input with a zeroed buffer of 16 + 1 = 17 bytes, so the NUL
// fits.
TEST(VlplCallEngineText, AsksForTheLengthThenFillsAZeroedBufferOneByteLonger) {
    FakeEngineText::reset("S Pad\nN a vca@1\n");
    EXPECT_EQ(Vlpl::callEngineText("the input", FakeEngineText::function), "S Pad\nN a vca@1\n");
    ASSERT_EQ(FakeEngineText::calls.size(), 2u);
    EXPECT_EQ(FakeEngineText::calls[0].input, "the input");
    EXPECT_FALSE(FakeEngineText::calls[0].buffer);
    EXPECT_EQ(FakeEngineText::calls[0].capacity, 0u);
    EXPECT_EQ(FakeEngineText::calls[1].input, "the input");
    EXPECT_TRUE(FakeEngineText::calls[1].buffer);
    EXPECT_EQ(FakeEngineText::calls[1].capacity, 17u);
    EXPECT_TRUE(FakeEngineText::calls[1].zeroed);
}

// Only the bytes before the first NUL are kept, with invalid UTF-8 replaced by U+FFFD. A valid
// sequence cut short becomes one replacement. Each byte that can neither start nor continue a
// valid sequence becomes one replacement, as with a stray continuation byte, an overlong lead, a
// surrogate or a value past U+10FFFF.
TEST(VlplCallEngineText, DecodesTheBytesBeforeTheFirstNulReplacingInvalidUTF8) {
    struct Case {
        std::string output;
        std::string text;
    };
    const std::string replacement = "\xEF\xBF\xBD";
    const Case cases[] = {
        {"", ""},
        {"plain", "plain"},
        {std::string("cut\0here", 8), "cut"},
        {"\xC2\xB7 \xE2\x80\xA6 \xF0\x9F\x8E\xB9", "\xC2\xB7 \xE2\x80\xA6 \xF0\x9F\x8E\xB9"},
        {"a\xFF"
         "b",
         "a" + replacement + "b"},
        {"a\x80\x80"
         "b",
         "a" + replacement + replacement + "b"},
        {"\xC0\xAF", replacement + replacement}, // overlong
        {"\xE2\x80"
         "x",
         replacement + "x"},                                       // a cut sequence is one replacement
        {"\xED\xA0\x80", replacement + replacement + replacement}, // a surrogate
        {"\xF4\x90\x80\x80", replacement + replacement + replacement + replacement}, // past U+10FFFF
        {"end\xF0\x9F\x8E", "end" + replacement},                                    // cut at the end
    };
    for (const Case& c : cases) {
        FakeEngineText::reset(c.output);
        EXPECT_EQ(Vlpl::callEngineText("", FakeEngineText::function), c.text) << c.output;
    }
}

TEST(VlplCallEngineText, RunningOutOfMemoryInTheEngineIsBadAlloc) {
    // A -1 on either the length call or the fill call throws std::bad_alloc.
    for (const auto& [first, second] : {std::pair{true, false}, std::pair{false, true}}) {
        FakeEngineText::reset("S Pad\n", first, second);
        EXPECT_THROW(Vlpl::callEngineText("x", FakeEngineText::function), std::bad_alloc);
    }
}

// ---- Through the engine ----

TEST(VlplEngine, TheDefaultSoundGoesToPatchTextAndBack) {
    // The text opens with a header line naming the sound. parse takes the id as its argument,
    // since the text carries none.
    const Patch original = Patch::defaultPatch();
    const std::string text = Vlpl::text(original);
    EXPECT_TRUE(text.starts_with("# Vellora \xC2\xB7 Init\n")) << text;
    const Patch back = Vlpl::parse(text, original.id);

    // What travels comes back: name, nodes with their ids, types and rack order, and every link.
    EXPECT_EQ(back.id, original.id);
    EXPECT_EQ(back.name, original.name);
    ASSERT_EQ(fixtures::ids(back.nodes), fixtures::ids(original.nodes));
    for (std::size_t i = 0; i < back.nodes.size(); ++i) {
        EXPECT_EQ(back.nodes[i].type, original.nodes[i].type);
        EXPECT_EQ(back.nodes[i].rack, original.nodes[i].rack);
    }
    // A multiset of endpoints is compared, so link ids, link order and duplicates in the text need
    // not match exactly.
    const auto endpoints = [](const Patch& patch) {
        std::multiset<std::string> ends;
        for (const Patch::Link& link : patch.links)
            ends.insert(link.from.node + "." + link.from.port + " -> " + link.to.node + "." + link.to.port);
        return ends;
    };
    EXPECT_EQ(endpoints(back), endpoints(original));
    // Every setting plays the same; the text leaves out values equal to the kind's default.
    for (const Patch::Node& node : original.nodes)
        for (const auto& [name, value] : node.params)
            EXPECT_EQ(back.paramValue(node.id, name), std::optional<float>(value)) << node.id << "." << name;
    // Meta and macros do not travel, so they come back empty. Writing the read-back sound gives
    // the identical text.
    EXPECT_EQ(back.meta, Patch::Meta{});
    EXPECT_TRUE(back.macros.empty());

    // And the sound read back gives the same patch text again.
    EXPECT_EQ(Vlpl::text(back), text);
}

// The engine's refusal becomes a Problem with the 1-based line of the faulty statement, here the
// third.
TEST(VlplEngine, TheEngineReadersRefusalIsTheProblemWithItsLine) {
    EXPECT_EQ(problemOf([] { Vlpl::parse("a = Sine()\nb = Sine()\nc = Sine() x\n", "id"); }),
              Vlpl::Problem(3, "Nothing goes after the )"));
}

// The header supplies the name, and the id and schemaVersion 1 come from parse. The sound may hold
// more nodes than osc, so the test searches for it. Every node has a rack order equal to its index
// and no name, group, plug-in or code.
TEST(VlplEngine, ASoundFromTextHasTheGivenIdAndNothingButWhatTheTextSays) {
    const Patch patch = Vlpl::parse("# Vellora \xC2\xB7 Pad\nosc = Sine()\nosc -> out\n", "new-id");
    EXPECT_EQ(patch.schemaVersion, 1);
    EXPECT_EQ(patch.id, "new-id");
    EXPECT_EQ(patch.name, "Pad");
    EXPECT_NE(
        std::find_if(patch.nodes.begin(), patch.nodes.end(),
                     [](const Patch::Node& node) { return node.id == "osc" && node.type == "osc.sine@1"; }),
        patch.nodes.end());
    for (const Patch::Node& node : patch.nodes) {
        EXPECT_FALSE(node.name() || node.group() || node.plugin() || node.code()) << node.id;
        EXPECT_EQ(node.rack.order, &node - patch.nodes.data());
    }
}

} // namespace
} // namespace vl
