// The line form in both directions, its values, its refusals, and the two C entries that carry it.
#include "patchtext/LineForm.h"

#include "PatchFixtures.h"
#include "patchtext/TextMessages.h"
#include "testsupport/AllocationTrap.h"
#include "testsupport/CompactPatchText.h"

#include <cmath>
#include <gtest/gtest.h>
#include <limits>
#include <string>
#include <utility>
#include <vector>

namespace {

using namespace patchtext_test;
namespace messages = se::patchtext::messages;
using se::patchtext::TextProblem;

// Holds what readLineForm leaves: ok is its result, patch what was read, and problem the line and
// message of a refusal.
struct LineFormReading {
    bool ok = false;
    ParsedPatch patch;
    TextProblem problem;
};

LineFormReading readLines(std::string_view text) {
    LineFormReading reading;
    reading.ok = se::patchtext::readLineForm(text, reading.patch, reading.problem);
    return reading;
}

TEST(LineForm, ReadsTitleNodesSettingsAndLinks) {
    // Fields split at runs of blanks, except the title, which is everything after "S ". A setting
    // before its node, an L line missing a field and an N line without a type are passed over
    // without refusal.
    const LineFormReading r = readLines("S Soft  pluck \n"
                                        "P osc wave 2\n" // before its node: no effect
                                        "N osc osc.basic@1\n"
                                        "P osc wave 2\n"
                                        "P osc fine 1e-05\n"
                                        "P osc fine 7.0\n"
                                        "P osc any 1.5x\n"
                                        "P osc none abc\n"
                                        "  N   amp    vca@1  \n"
                                        "N odd x.kind@1 \n"
                                        "N osc env.adsr@1\n"
                                        "P osc attack 0.5\n"
                                        "L l1 osc out amp in\n"
                                        "L l2 osc out amp\n"
                                        "N lonely\n"
                                        "S\n"
                                        "S \n"
                                        "\n"
                                        "   \n"
                                        "L  l9  amp  out  out  in");
    ASSERT_TRUE(r.ok) << r.problem.message;
    EXPECT_EQ(r.patch.title, "Soft  pluck ");
    ASSERT_EQ(r.patch.nodes.size(), 4u);
    // A repeated setting keeps its last value, so fine is 7, while "1.5x" reads as 1.5 and "abc"
    // as 0. The attack set after the second node named osc lands in this first osc as well.
    EXPECT_EQ(r.patch.nodes[0].settings,
              (std::map<std::string, float, std::less<>>{
                  {"any", 1.5f}, {"attack", 0.5f}, {"fine", 7}, {"none", 0}, {"wave", 2}}));
    // info is the module description for a known type and null for an unknown one such as
    // x.kind@1, which is still kept as a node.
    EXPECT_EQ(r.patch.nodes[0].info, se::graph::findModuleInfo("osc.basic@1"));
    EXPECT_EQ(r.patch.nodes[1].name, "amp");
    EXPECT_EQ(r.patch.nodes[1].type, "vca@1");
    EXPECT_EQ(r.patch.nodes[2].type, "x.kind@1");
    EXPECT_EQ(r.patch.nodes[2].info, nullptr);
    // The second osc is a fourth node of its own and holds only the attack that followed it.
    EXPECT_EQ(r.patch.nodes[3].settings, (std::map<std::string, float, std::less<>>{{"attack", 0.5f}}));
    // The short L line adds no link, and the last line, despite its runs of blanks, links amp out
    // to out in.
    EXPECT_EQ(linkTexts(r.patch), (std::vector<std::string>{"osc.out>amp.in", "amp.out>out.in"}));
}

TEST(LineForm, TitleLinesNeedATitle) {
    const std::pair<const char*, const char*> cases[] = {
        {"", ""},          {"N a vca@1", ""}, {"S", ""},        {"S ", ""},   {"S  x", " x"},
        {"S a\nS b", "b"}, {"S a\nS", "a"},   {"S a\r", "a\r"}, {" S a", ""},
    };
    // Only one blank after S separates, so "S  x" keeps " x". A later title line replaces an
    // earlier one, a bare "S" keeps it, a carriage return stays in the title, and a leading blank
    // makes no title at all.
    for (const auto& [text, title] : cases) {
        const LineFormReading r = readLines(text);
        EXPECT_TRUE(r.ok) << text;
        EXPECT_EQ(r.patch.title, title) << text;
    }
}

// No field may hold a blank or a line break: lines that one has broken are refused, not misread.
TEST(LineForm, RefusesLinesThatABrokenFieldLeaves) {
    struct Case {
        const char* text;
        int32_t line;
        std::string_view message;
    };
    // Each case names the line refused. Line numbers count empty lines too, so the second case is
    // refused at 3. Doubled letters and E lines, the form refusals are written in, are stray as
    // input.
    const Case cases[] = {
        {"N my osc osc.basic@1", 1, messages::nodeLineFields},
        {"S x\n\nN osc osc basic@1", 3, messages::nodeLineFields},
        {"N osc vca@1\nP osc level 1 0", 2, messages::settingLineFields},
        {"N osc vca@1\nP osc my level 1", 2, messages::settingLineFields},
        {"L l1 a out b in extra", 1, messages::linkLineFields},
        {"N osc\nbasic osc.basic@1", 2, messages::strayLine},
        {"S Soft\npluck", 2, messages::strayLine},
        {"X a b", 1, messages::strayLine},
        {"NN a b", 1, messages::strayLine},
        {"E 1 message", 1, messages::strayLine},
    };
    for (const Case& c : cases) {
        const LineFormReading r = readLines(c.text);
        EXPECT_FALSE(r.ok) << c.text;
        EXPECT_EQ(r.problem.line, c.line) << c.text;
        EXPECT_EQ(r.problem.message, c.message) << c.text;
    }
}

TEST(LineForm, ReadsValuesAsTheStandardConversionDoes) {
    constexpr float infinity = std::numeric_limits<float>::infinity();
    // A value reads its longest numeric prefix, with + allowed: "1.5x" is 1.5, while "+-1" and "-"
    // are 0. Beyond float range it becomes an infinity, below the smallest float a zero, and
    // "0x10" reads no hexadecimal.
    const std::pair<const char*, float> cases[] = {
        {"440.0", 440},
        {"1e-05", 1e-5f},
        {"+2", 2},
        {"-0.25", -0.25f},
        {".5", 0.5f},
        {"5.", 5},
        {"1.5x", 1.5f},
        {"abc", 0},
        {"", 0},
        {"+-1", 0},
        {"-", 0},
        {"inf", infinity},
        {"-inf", -infinity},
        {"1e39", infinity},
        {"-1e39", -infinity},
        {"1e400", infinity},
        {"-1e-400", 0},
        {"1e-50", 0},
        {"3.4028235e38", std::numeric_limits<float>::max()},
        {"0x10", 0},
    };
    for (const auto& [field, value] : cases)
        EXPECT_EQ(se::patchtext::readLineFormValue(field), value) << field;
    // NaN equals nothing, so it is checked apart. "-1e-400" compares equal to 0 above, and its
    // sign is checked here.
    EXPECT_TRUE(std::isnan(se::patchtext::readLineFormValue("nan")));
    EXPECT_TRUE(std::signbit(se::patchtext::readLineFormValue("-1e-400")));
}

TEST(LineForm, WritesValuesWithoutExponent) {
    // Values are written in plain decimal: 1e-5 as 0.00001, and 1e20 with all the digits of the
    // float nearest to it. Negative zero loses its sign, and every NaN is written nan.
    const std::pair<float, const char*> cases[] = {
        {440, "440"},
        {0.5f, "0.5"},
        {1e-5f, "0.00001"},
        {0.0f, "0"},
        {-0.0f, "0"},
        {-2.5f, "-2.5"},
        {1e20f, "100000002004087734272"},
        {std::numeric_limits<float>::infinity(), "inf"},
        {-std::numeric_limits<float>::infinity(), "-inf"},
        {std::nanf(""), "nan"},
        {-std::nanf(""), "nan"},
    };
    for (const auto& [value, text] : cases) {
        EXPECT_EQ(se::patchtext::lineFormValue(value), text) << text;
        if (!std::isnan(value)) {
            // Every written value except NaN must read back equal; -0 written as 0 still compares
            // equal.
            EXPECT_EQ(se::patchtext::readLineFormValue(text), value) << text;
        }
    }
}

TEST(LineForm, WritesThePatchAsTheEngineReturnsIt) {
    // Writing drops settings the module does not list, here unlisted, and every setting of the
    // unknown type. The known ones come out wave before fine, not in the map's alphabetical order.
    ParsedPatch patch{"",
                      {node("osc", "osc.basic@1", {{"fine", 1e-5f}, {"unlisted", 3}, {"wave", 1}}),
                       node("odd", "x.kind@1", {{"level", 1}}), node("amp", "vca@1")},
                      {wire("osc.out", "amp.in"), wire("amp.out", "out.in")}};
    // lines starts with other text to show that writing replaces it rather than appending.
    std::string lines = "left over";
    TextProblem problem;
    ASSERT_TRUE(se::patchtext::writeLineForm(patch, lines, problem));
    // An empty title is still written as "S " with its blank, and links are named l1, l2 in order.
    EXPECT_EQ(lines, "S \n"
                     "N osc osc.basic@1\n"
                     "P osc wave 1\n"
                     "P osc fine 0.00001\n"
                     "N odd x.kind@1\n"
                     "N amp vca@1\n"
                     "L l1 osc out amp in\n"
                     "L l2 amp out out in\n");

    patch.title = "Soft pluck";
    ASSERT_TRUE(se::patchtext::writeLineForm(patch, lines, problem));
    EXPECT_TRUE(lines.starts_with("S Soft pluck\nN osc"));
}

TEST(LineForm, RefusesToWriteFieldsItCannotCarry) {
    struct Case {
        const char* what;
        ParsedPatch patch;
        std::string message;
    };
    const std::string field = std::string(messages::unwritableField);
    const Case cases[] = {
        {"title", {"Two\nlines", {}, {}}, std::string(messages::unwritableTitle)},
        {"id", {"", {node("my osc", "vca@1")}, {}}, "\"my osc\"" + field},
        {"empty type", {"", {node("osc", "")}, {}}, "\"\"" + field},
        {"port", {"", {}, {wire("a.out\nx", "b.in")}}, "\"out\nx\"" + field},
        {"node of a link", {"", {}, {wire("a.out", ".in")}}, "\"\"" + field},
    };
    for (const Case& c : cases) {
        std::string lines;
        TextProblem problem;
        EXPECT_FALSE(se::patchtext::writeLineForm(c.patch, lines, problem)) << c.what;
        EXPECT_EQ(problem.line, 0) << c.what;
        EXPECT_EQ(problem.message, c.message) << c.what;
        // refusalLine turns a problem into the E line: E, the line number, the message and a line
        // feed.
        EXPECT_EQ(se::patchtext::refusalLine(problem), "E 0 " + c.message + "\n") << c.what;
    }
}

TEST(PatchTextEntries, TurnLineFormIntoText) {
    // Rendering the line form as text: an empty form is just the header titled Untitled, and an
    // unknown type is written as Unknown with its type. A refused form gives its one E line with
    // the line number.
    const std::pair<const char*, std::string> cases[] = {
        {"", header("Untitled")},
        {"N voice voice@1\nN out out@1", header("Untitled") + "voice = Voice()\n"},
        {"S \nN a x.kind@1\n", header("Untitled") + "a = Unknown(\"x.kind@1\")\n"},
        {"S Pad\nN m master@1\nP m volume 0.5\nN master master@1\nP master volume 0.8",
         header("Pad") + "effects\nm = Master(volume: 0.5)\n"},
        {"S x\nN a vca@1\nN b vca@1\nL l1 a out b in\nL l2 b out out in x",
         "E 5 " + std::string(messages::linkLineFields) + "\n"},
    };
    for (const auto& [lines, text] : cases) EXPECT_EQ(patchToText(lines), text) << lines;
    // A null line form reads as empty.
    EXPECT_EQ(callEntry(se_patch_to_text, nullptr).text, header("Untitled"));
}

TEST(PatchTextEntries, TurnTextIntoLineFormOrOneRefusal) {
    // An empty text gives an empty title line, and an error gives one E line at the text's line. A
    // valid patch gives a title, nodes with their settings, the out module as a node, and numbered
    // links.
    const std::pair<const char*, std::string> cases[] = {
        {"", "S \n"},
        {"# Vellora \xC2\xB7 Soft pluck\nosc = Oscillator(wave: Pulse, fine: 1e)\n",
         "E 2 fine is in ct, not e\n"},
        {"# Vellora \xC2\xB7 Soft pluck\nosc = Oscillator(wave: Pulse)\namp = VCA(level: 0.00001)\nosc -> "
         "amp -> out\n",
         "S Soft pluck\nN osc osc.basic@1\nP osc wave 2\nN amp vca@1\nP amp level 0.00001\nN out out@1\n"
         "L l1 osc out amp in\nL l2 amp out out in\n"},
        {"a = VCA()\nb = VCA()\na -> b\nb -> c\n", "E 4 There's no module called c\n"},
    };
    for (const auto& [text, lines] : cases) EXPECT_EQ(patchFromText(text), lines) << text;
    EXPECT_EQ(callEntry(se_patch_from_text, nullptr).text, "S \n");
}

TEST(PatchTextEntries, FollowTheTwoCallBufferConvention) {
    const char* input = "S Pad\nN osc osc.basic@1\nP osc wave 2\n";
    const std::string full = header("Pad") + "osc = Oscillator(wave: Pulse)\n";

    for (auto entry : {se_patch_to_text, se_patch_from_text}) {
        const char* in = entry == se_patch_to_text ? input : full.c_str();
        const std::string expected = entry == se_patch_to_text ? full : patchFromText(full);
        // Every call returns the full length n, whatever room it was given.
        const auto n = int64_t(expected.size());
        ASSERT_GT(n, 0);

        // Eight spare '#' past the largest room given show any write beyond it.
        std::string buffer(expected.size() + 8, '#');
        EXPECT_EQ(entry(in, nullptr, 64), n);
        // Room 0 writes nothing, not even a terminator.
        EXPECT_EQ(entry(in, buffer.data(), 0), n);
        EXPECT_EQ(buffer, std::string(buffer.size(), '#')); // nothing written

        // Room 1 holds only the terminator.
        EXPECT_EQ(entry(in, buffer.data(), 1), n);
        EXPECT_EQ(buffer[0], '\0');
        EXPECT_EQ(buffer[1], '#');

        EXPECT_EQ(entry(in, buffer.data(), size_t(n)), n); // one byte short: the text is cut
        EXPECT_EQ(std::string(buffer.c_str()), expected.substr(0, expected.size() - 1));

        // Room n + 1 holds the whole text and its terminator, and the byte after stays '#'.
        EXPECT_EQ(entry(in, buffer.data(), size_t(n) + 1), n);
        EXPECT_EQ(std::string(buffer.c_str()), expected);
        EXPECT_EQ(buffer[size_t(n) + 1], '#');

        // Nothing survives a call: the same input gives the same text again.
        EXPECT_EQ(callEntry(entry, in).text, expected);
    }
}

// What se_patch_from_text_lines hands over: the counts, then each line; `stopAfter` lines before a
// callback stops it (or none).
struct HandedOver {
    // result is the entry's return value, sizes collects each call of the sizes callback, and
    // count is the number of lines handed over so far.
    int result = 0;
    std::vector<std::pair<size_t, size_t>> sizes;
    std::string lines; // each followed by a line feed
    size_t count = 0;
    // The size_t(-1) default is never reached; a smaller value makes the line callback return 1
    // once that many lines have come.
    size_t stopAfter = size_t(-1);
    // When set, the sizes callback returns 1.
    bool stopAtSizes = false;
};

HandedOver linesOf(const char* text, size_t stopAfter = size_t(-1), bool stopAtSizes = false,
                   char* inPlace = nullptr) {
    HandedOver out;
    out.stopAfter = stopAfter;
    out.stopAtSizes = stopAtSizes;
    // The lambdas capture nothing, so they convert to the plain function pointers the C entries
    // take; the context pointer leads back to out.
    const auto sizes = [](void* context, size_t nodes, size_t links) {
        auto& each = *static_cast<HandedOver*>(context);
        each.sizes.emplace_back(nodes, links);
        return each.stopAtSizes ? 1 : 0;
    };
    const auto line = [](void* context, const char* text, size_t length) {
        auto& each = *static_cast<HandedOver*>(context);
        each.lines.append(text, length) += '\n';
        return ++each.count >= each.stopAfter ? 1 : 0;
    };
    // A writable buffer selects the in-place entry; otherwise the entry reading the given text is
    // called.
    out.result = inPlace != nullptr ? se_patch_from_text_lines_in_place(inPlace, sizes, line, &out)
                                    : se_patch_from_text_lines(text, sizes, line, &out);
    return out;
}

// The entry that reads its text in place hands over what the one that copies it does: the counts,
// the lines, the refusal, and where a callback stops it.
TEST(PatchTextEntries, ReadingInPlaceHandsOverWhatReadingACopyDoes) {
    // The texts mix carriage-return line ends, multi-byte characters, a repeated setting, stereo
    // paths and refusals, so that both readers are compared on each.
    const std::string text = "# Vellora \xC2\xB7 Soft pluck\r\n\xE2\x80\x9Cosc\xE2\x80\x9D = Oscillator(wave: Pulse)\r\n"
                             "amp = VCA(level: 0.00001, level: 0.5)\nosc \xE2\x86\x92 amp -> out \xC3\x97 3\r\n"
                             "voices -> master\n";
    const char* cases[] = {"", text.c_str(), "a = VCA()\nb = VCA()\na -> b\nb -> c\n", "\xE2\x80\x9Cx = VCA()\r\n",
                           "a = VCA(\r\n", "\r\r\r", "a = VCA()\na \xE2\x86\x92\xE2\x86\x92 b\n"};
    for (const char* each : cases)
        for (const size_t stopAfter : {size_t(-1), size_t(2)})
            for (const bool stopAtSizes : {false, true}) {
                // Each run gets its own writable copy, since the in-place entry is handed that
                // memory.
                std::string buffer = each;
                const HandedOver copied = linesOf(each, stopAfter, stopAtSizes);
                const HandedOver inPlace = linesOf(nullptr, stopAfter, stopAtSizes, buffer.data());
                EXPECT_EQ(inPlace.result, copied.result) << each;
                EXPECT_EQ(inPlace.sizes, copied.sizes) << each;
                EXPECT_EQ(inPlace.lines, copied.lines) << each;
            }
    // A null text reads as empty.
    EXPECT_EQ(se_patch_from_text_lines_in_place(nullptr, nullptr, [](void*, const char*, size_t) { return 0; }, nullptr), 0);
}

TEST(PatchTextEntries, HandTheLineFormOverALineAtATime) {
    const std::string pluck = "# Vellora \xC2\xB7 Soft pluck\nosc = Oscillator(wave: Pulse)\n"
                              "amp = VCA(level: 0.00001, level: 0.5)\nosc -> amp -> out\n";
    const std::string stereo = "a = Delay()\nvoices -> a -> master\nvoices -> master\n";
    const char* cases[] = {
        "",
        pluck.c_str(),
        stereo.c_str(),
        "a = VCA()\nb = VCA()\na -> b\nb -> c\n",
        "\xE2\x80\x9Cx = VCA()\r\n",
        "a = VCA(level: 0.5, level: 0.25)\r\na \xE2\x86\x92 out \xC3\x97 3\n",
    };
    for (const char* text : cases) {
        // Handing over line by line must give exactly the text se_patch_from_text returns, with
        // result 0 when no callback stops it.
        const std::string whole = patchFromText(text);
        const HandedOver out = linesOf(text);
        EXPECT_EQ(out.result, 0) << text;
        EXPECT_EQ(out.lines, whole) << text;
        // The counts come first, once: the N and L lines to follow (none before a refusal).
        size_t nodes = 0, links = 0;
        // The loop steps from line start to line start. Each line of the form ends with a line
        // feed, so the last find lands at the end and the loop stops.
        for (size_t at = 0; at < whole.size(); at = whole.find('\n', at) + 1) {
            nodes += whole.compare(at, 2, "N ") == 0;
            links += whole.compare(at, 2, "L ") == 0;
        }
        ASSERT_EQ(out.sizes.size(), 1u) << text;
        EXPECT_EQ(out.sizes[0], std::make_pair(nodes, links)) << text;
    }
    EXPECT_EQ(linesOf(nullptr).lines, "S \n");
    // Stereo paths are linked one channel at a time, left then right, and each chain follows the
    // order of the text.
    EXPECT_EQ(linesOf(stereo.c_str()).lines, "S \nN a fx.delay@1\nN voices voices@1\nN master master@1\n"
                                             "L l1 voices left a left\nL l2 voices right a right\n"
                                             "L l3 a left master left\nL l4 a right master right\n"
                                             "L l5 voices left master left\nL l6 voices right master right\n");

    // A callback that returns nonzero stops the call at once.
    const HandedOver stopped = linesOf(pluck.c_str(), 3);
    // Stopping after the third line returns 1 and hands over no fourth.
    EXPECT_EQ(stopped.result, 1);
    EXPECT_EQ(stopped.lines, "S Soft pluck\nN osc osc.basic@1\nP osc wave 2\n");
    const HandedOver unsized = linesOf(pluck.c_str(), size_t(-1), true);
    // Stopping at the counts returns 1 before any line.
    EXPECT_EQ(unsized.result, 1);
    EXPECT_EQ(unsized.lines, "");
    // Without a sizes callback the lines still come.
    const auto keep = [](void* context, const char* text, size_t length) {
        static_cast<std::string*>(context)->append(text, length) += '\n';
        return 0;
    };
    std::string lines;
    // The context here is the string itself, which the line callback appends to.
    EXPECT_EQ(se_patch_from_text_lines(pluck.c_str(), nullptr, keep, &lines), 0);
    EXPECT_EQ(lines, patchFromText(pluck));
}

// What the reader holds when it hands a text over (counted when the sizes come, the text read in
// place), for each byte more of text: a module can be written in ten bytes, so the record keeps
// nothing of a module line, which is read again from the text as its lines go, and of a text with
// links only where each name begins and the links themselves. (A name and a node record kept for each
// module, 32 bytes, held three times the text of bare module lines, and 3.4 times that of long chains.)
TEST(PatchTextEntries, WhatIsHandedOverIsReadAgainFromTheText) {
    using vl::testsupport::CompactShape;
    struct Case {
        const char* shape;
        CompactShape text;
        double mostPerByte;
    };
    // Each shape's allowance is the bytes held per extra byte of text: a tenth for bare modules
    // and settings, more for texts heavy with links.
    const Case cases[] = {
        {"modules alone", CompactShape::modulesAlone, 0.1},
        {"settings", CompactShape::settings, 0.1},
        {"long chains", CompactShape::longChains, 2.5},
        {"one wire a line", CompactShape::oneWireALine, 1.5},
    };
    struct Held {
        const vltest::AllocationTrap* trap;
        int64_t bytes;
    };
    const auto sizes = [](void* context, size_t, size_t) {
        auto& held = *static_cast<Held*>(context);
        // Records what the trap counts as held at the moment the counts are handed over; returning
        // 1 ends the call there.
        held.bytes = held.trap->heldBytes();
        return 1; // enough: the rest is the lines
    };
    const auto line = [](void*, const char*, size_t) { return 0; };
    constexpr size_t count = 2000;
    for (const Case& c : cases) {
        double held[2] = {}, bytes[2] = {};
        for (int i = 0; i < 2; ++i) {
            // Two texts of one shape, built with counts 2000 and 20000.
            std::string text = vl::testsupport::compactPatchText(c.text, i == 0 ? count : 10 * count);
            bytes[i] = double(text.size());
            const vltest::AllocationTrap trap;
            Held at{&trap, -1};
            // The 1 returned by the sizes callback makes the entry return 1.
            ASSERT_EQ(se_patch_from_text_lines_in_place(text.data(), sizes, line, &at), 1) << c.shape;
            held[i] = double(at.bytes);
        }
        // Taking the difference between two lengths cancels what is held regardless of length. For
        // example, held bytes growing by 9000 while the text grows by 90000 gives 0.1 per byte.
        const double perByte = (held[1] - held[0]) / (bytes[1] - bytes[0]);
        EXPECT_LT(perByte, c.mostPerByte) << c.shape << ": " << perByte << " bytes held for each byte more";
    }
}

} // namespace
