/*
 * Checks the code view's highlighting helpers: codeSpans splits a line into role-tagged spans,
 * codePattern is the one regular expression behind them, codeLineMark picks a line's mark from a
 * problem line and a chosen module name, and codeModuleTypeColour picks a type word's colour from
 * a map of module names to type ids. Span results are turned back into text-and-role pairs, so
 * each expectation reads as the visible text.
 */
#include "app/codeview/CodeHighlighting.h"
#include "app/rack/ModuleTint.h"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

namespace vl {
namespace {

// A piece as a reader sees it: its text and its role.
using Piece = std::pair<QString, CodeRole>;

// Cuts each span out with mid(start, length), so span offsets are taken as UTF-16 units of the
// line; the pairs keep codeSpans' order, so each case checks that order too.
std::vector<Piece> pieces(const QString& line) {
    std::vector<Piece> found;
    for (const CodeSpan& span : codeSpans(line)) found.emplace_back(line.mid(span.start, span.length), span.role);
    return found;
}

struct PieceCase {
    const char* what;
    const char* line;
    std::vector<Piece> expected;
};

class CodePieces : public testing::TestWithParam<PieceCase> {};

TEST_P(CodePieces, AreFoundAndStyledByTheirFirstGroup) {
    const PieceCase& c = GetParam();
    EXPECT_EQ(pieces(QString::fromUtf8(c.line)), c.expected) << c.what;
}

const CodeRole comment = CodeRole::comment, string = CodeRole::string, arrow = CodeRole::arrow,
               number = CodeRole::number, type = CodeRole::moduleType, section = CodeRole::section;

// Each line is read as UTF-8, so the arrows, the count sign, and the non-ASCII digit and letter
// arrive as their characters; an empty expectation means no span at all, not a span of plain text.
INSTANTIATE_TEST_SUITE_P(
    Groups, CodePieces,
    testing::Values(
        PieceCase{"a comment to the line's end", "  # the filter # twice", {{"# the filter # twice", comment}}},
        PieceCase{"a module line: its type, a value with its unit, a trailing comment",
                  "filter = Filter(cutoff: 800 Hz, resonance: 0.2) # warm",
                  {{"Filter", type}, {"800 Hz", number}, {"0.2", number}, {"# warm", comment}}},
        PieceCase{"\"#\" inside a string belongs to it; after the quote it starts a comment",
                  "name: \"Pad #2\" # note", {{"\"Pad #2\"", string}, {"# note", comment}}},
        PieceCase{"both arrows; digits ending a name are not a number", "osc2.out -> filter.in → vca.gain",
                  {{"->", arrow}, {"→", arrow}}},
        PieceCase{"a count", "voices ×16", {{"×16", number}}},
        PieceCase{"a signed number with a fraction, a space and a unit is one piece",
                  "env: -1.5 kHz, +3 st, 2 oct, 5 ct, 300 ms, 2 s",
                  {{"-1.5 kHz", number}, {"+3 st", number}, {"2 oct", number}, {"5 ct", number},
                   {"300 ms", number}, {"2 s", number}}},
        PieceCase{"a dotted run of three numbers: the first two as one", "version 1.2.3", {{"1.2", number}}},
        PieceCase{"a number glued to a word is not coloured", "x: 5s 3x", {}},
        PieceCase{"a unit needs one white-space character before it", "t: 10  ms", {{"10", number}}},
        PieceCase{"a type word needs \"(\" right after it", "Sine (x) sine(y) Sine(z)", {{"Sine", type}}},
        PieceCase{"a section line with spaces around", "  notes  ", {{"  notes  ", section}}},
        PieceCase{"effects alone is a section", "effects", {{"effects", section}}},
        PieceCase{"notes followed by other words is not a section", "notes and more", {}},
        PieceCase{"digits of other scripts are digits", "level: ٣", {{"٣", number}}},
        PieceCase{"a name ending in digits after a non-ASCII letter", "café2 = 1", {{"1", number}}},
        PieceCase{"nothing to colour", "a.b -", {}}));

// Pins the pattern's UTF-8 size and capture count, so any edit to the expression fails here until
// both are updated with it; the two options make ^ and $ match at every line break and make the
// predefined classes follow Unicode properties.
TEST(CodePattern, IsTheOnePatternAndValid) {
    EXPECT_TRUE(codePattern().isValid()) << codePattern().errorString().toStdString();
    EXPECT_EQ(codePattern().pattern().toUtf8().size(), 151);
    EXPECT_EQ(codePattern().captureCount(), 7);
    EXPECT_TRUE(codePattern().patternOptions().testFlag(QRegularExpression::MultilineOption));
    EXPECT_TRUE(codePattern().patternOptions().testFlag(QRegularExpression::UseUnicodePropertiesOption));
}

struct MarkCase {
    const char* what;
    std::int64_t line;
    const char* text;
    std::optional<std::int64_t> problem;
    std::optional<QString> chosen;
    CodeLineMark expected;
};

TEST(CodeLineMarks, ProblemWinsOverChosenAndOnlyTheDefiningLineIsChosen) {
    const MarkCase cases[] = {
        {"the problem's line", 3, "osc = Oscillator()", 3, std::nullopt, CodeLineMark::problem},
        {"problem and chosen on one line", 3, "osc = Oscillator()", 3, QString("osc"), CodeLineMark::problem},
        {"the chosen module's defining line", 2, "osc = Oscillator()", 5, QString("osc"), CodeLineMark::chosen},
        {"a wire from the chosen module is not its line", 4, "osc.out -> vca.in", std::nullopt, QString("osc"),
         CodeLineMark::none},
        {"another module's line", 2, "vca = VCA()", std::nullopt, QString("osc"), CodeLineMark::none},
        {"a problem on an empty line", 7, "", 7, std::nullopt, CodeLineMark::problem},
        {"nothing asked", 1, "osc = Oscillator()", std::nullopt, std::nullopt, CodeLineMark::none},
    };
    // The problem mark wins even on an empty line or where the chosen module is defined; the
    // chosen mark needs the line to define that name, so a wire that starts at osc stays unmarked.
    for (const MarkCase& c : cases)
        EXPECT_EQ(codeLineMark(c.line, QString::fromUtf8(c.text), c.problem, c.chosen), c.expected) << c.what;
}

// The name defined at the line's start, leading spaces allowed, is looked up in the map: lp and
// osc get their family tints, while hp is missing and a wire line defines no name, so both fall
// back to the default; the last check keeps the first ones from passing by coincidence.
TEST(CodeModuleTypeColour, IsTheFamilyTintOfTheDefinedModulesTypeElseBlue) {
    const std::map<std::string, std::string> types = {{"lp", "filter.svf@1"}, {"osc", "osc.basic@1"}};
    EXPECT_EQ(codeModuleTypeColour("lp = Filter(cutoff: 800 Hz)", types), moduleTint("filter.svf@1"));
    EXPECT_EQ(codeModuleTypeColour("  osc = Oscillator()", types), moduleTint("osc.basic@1"));
    EXPECT_EQ(codeModuleTypeColour("hp = Filter()", types), CodeColours::moduleType());
    EXPECT_EQ(codeModuleTypeColour("lp.out -> Filter()", types), CodeColours::moduleType());
    EXPECT_NE(moduleTint("filter.svf@1"), CodeColours::moduleType());
}

} // namespace
} // namespace vl
