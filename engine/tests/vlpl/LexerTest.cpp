// Lines and tokens of module-language texts: where lines are cut, what each character starts, the
// signs read as their ASCII forms, and the two faults a line can have.
#include "vlpl/Lexer.h"

#include "VlplTestSupport.h"

#include <gtest/gtest.h>

namespace {

using namespace se::dsp_level;

// The tokens of a line as "w:word n:number s:symbol end", or "line: message".
std::string tokensOf(std::string_view line) {
    // Runs tokenize on one line and turns the result into a single string, so each case compares
    // one text. A failure returns at once as its line and message, and no tokens are shown.
    std::vector<Token> tokens;
    Problem problem;
    // The line number 4 is passed in and comes back in the problem, which is why every expected
    // fault below starts with "4: ".
    if (!tokenize(line, 4, tokens, problem)) return std::to_string(problem.line) + ": " + problem.message;
    std::string text;
    for (const Token& token : tokens) {
        if (!text.empty()) text += ' ';
        switch (token.kind) {
        case Token::Kind::word:
            text += "w:" + token.text;
            break;
        case Token::Kind::number:
            // A number shows both its source text and its parsed value, so a case checks how far
            // the number runs and what it reads as.
            text += "n:" + token.text + "=" + vlpl_test::numberText(token.value);
            break;
        case Token::Kind::symbol:
            text += "s:" + token.text;
            break;
        case Token::Kind::end:
            // An end token prints as "end" only when it has no text and value 0. Any other end
            // token prints "end?", so it cannot match an expected string.
            text += token.text.empty() && token.value == 0 ? "end" : "end?";
            break;
        }
    }
    return text;
}

// Lines are numbered from 1. A trailing newline leaves an empty last line, so an empty text still
// gives one line. A carriage return stays in its line, and comments are not removed at this stage.
TEST(VlplLexer, SplitsTextsIntoNumberedLines) {
    struct Case {
        std::string_view text;
        std::vector<std::string> lines;
    };
    const Case cases[] = {
        {"", {""}},
        {"a\nb\n", {"a", "b", ""}},
        {"a\r\nb", {"a\r", "b"}},
        {"\n\n", {"", "", ""}},
        {"module M # x\n  y = 1", {"module M # x", "  y = 1"}},
    };
    for (const Case& c : cases) {
        const std::vector<SourceLine> lines = splitLines(c.text);
        ASSERT_EQ(lines.size(), c.lines.size()) << c.text;
        for (size_t i = 0; i < lines.size(); ++i) {
            // Numbering is checked against position, so a skipped or merged line shows up even
            // when the texts happen to match.
            EXPECT_EQ(lines[i].number, int32_t(i + 1));
            EXPECT_EQ(lines[i].text, c.lines[i]);
        }
    }
}

// An exponent is taken only when digits follow it: "1ex" and "1e+3" split after the 1. Too large a
// value reads as inf and too small as 0. Units such as ms and pi become separate words. Multi-byte
// signs come out as the same tokens as their ASCII forms.
TEST(VlplLexer, CutsALineIntoTokens) {
    struct Case {
        std::string_view line;
        std::string_view tokens;
    };
    const Case cases[] = {
        {"", "end"},
        {" \t  # only a comment", "end"},
        {"x = y'  # the last value", "w:x s:= w:y s:' end"},
        {".5", "n:.5=0.5 end"},
        {"5.", "n:5.=5 end"},
        {".", "s:. end"},
        {"a.b", "w:a s:. w:b end"},
        {"1e3", "n:1e3=1000 end"},
        {"2.5E-3", "n:2.5E-3=0.0025 end"},
        {"1ex", "n:1=1 w:ex end"},
        {"1e+3", "n:1=1 w:e s:+ n:3=3 end"},
        {"1e999", "n:1e999=inf end"},
        {"1e-999", "n:1e-999=0 end"},
        {"5ms", "n:5=5 w:ms end"},
        {"2pi", "n:2=2 w:pi end"},
        {"x1_b _a", "w:x1_b w:_a end"},
        {"a->b", "w:a s:-> w:b end"},
        {"a \xE2\x86\x92 b", "w:a s:-> w:b end"},
        {"a - > b", "w:a s:- s:> w:b end"},
        {"a != b", "w:a s:!= w:b end"},
        {"a<=b>=c==d<e>f", "w:a s:<= w:b s:>= w:c s:== w:d s:< w:e s:> w:f end"},
        {"+-*/^(),'=:@", "s:+ s:- s:* s:/ s:^ s:( s:) s:, s:' s:= s:: s:@ end"},
        {"x\xC2\xB7y", "w:x s:* w:y end"},
        {"x\xC3\x97y", "w:x s:* w:y end"},
        {"3\xE2\x88\x92"
         "1",
         "n:3=3 s:- n:1=1 end"},
        {"2\xCF\x80", "n:2=2 w:pi end"},
        {"x\xE2\x80\x99 x\xE2\x80\xB2", "w:x s:' w:x s:' end"},
        {"a\tb\r\v\f", "w:a w:b end"},
        {"x = 1 # ! $ \xFF are fine in a comment", "w:x s:= n:1=1 end"},
    };
    for (const Case& c : cases) EXPECT_EQ(tokensOf(c.line), c.tokens) << c.line;
}

// The message quotes the whole run that failed as a number, or the single character that starts
// nothing. Only the first fault in the line is reported.
TEST(VlplLexer, RefusesTheFirstCharacterOrNumberItCannotRead) {
    struct Case {
        std::string_view line;
        std::string_view problem;
    };
    const Case cases[] = {
        {"1.2.3", "4: \xE2\x80\x9C"
                  "1.2.3\xE2\x80\x9D isn't a number"},
        {"x = 1e-", "4: \xE2\x80\x9C"
                    "1e-\xE2\x80\x9D isn't a number"},
        {"0..1", "4: \xE2\x80\x9C"
                 "0..1\xE2\x80\x9D isn't a number"},
        {"a ! b", "4: \xE2\x80\x9C!\xE2\x80\x9D isn't part of VLPL"},
        {"a $", "4: \xE2\x80\x9C$\xE2\x80\x9D isn't part of VLPL"},
        {"{", "4: \xE2\x80\x9C{\xE2\x80\x9D isn't part of VLPL"},
        {"a & b", "4: \xE2\x80\x9C&\xE2\x80\x9D isn't part of VLPL"},
        {"\"x\"", "4: \xE2\x80\x9C\"\xE2\x80\x9D isn't part of VLPL"},
        // A character outside ASCII is named whole, so the message stays UTF-8.
        {"caf\xC3\xA9", "4: \xE2\x80\x9C\xC3\xA9\xE2\x80\x9D isn't part of VLPL"},
        {"x \xE2\x9C\x93", "4: \xE2\x80\x9C\xE2\x9C\x93\xE2\x80\x9D isn't part of VLPL"},
        {"\xF0\x9F\x8E\xB9", "4: \xE2\x80\x9C\xF0\x9F\x8E\xB9\xE2\x80\x9D isn't part of VLPL"},
        // Bytes that are no character are shown as the replacement character.
        {"x \xFF", "4: \xE2\x80\x9C\xEF\xBF\xBD\xE2\x80\x9D isn't part of VLPL"},
        {"x \xE2\x86", "4: \xE2\x80\x9C\xEF\xBF\xBD\xE2\x80\x9D isn't part of VLPL"},
        {"\x80", "4: \xE2\x80\x9C\xEF\xBF\xBD\xE2\x80\x9D isn't part of VLPL"},
        {"\xC0\xAF", "4: \xE2\x80\x9C\xEF\xBF\xBD\xE2\x80\x9D isn't part of VLPL"},
        {"\xED\xA0\x80", "4: \xE2\x80\x9C\xEF\xBF\xBD\xE2\x80\x9D isn't part of VLPL"},
        // The first fault stands.
        {"1.2.3 $", "4: \xE2\x80\x9C"
                    "1.2.3\xE2\x80\x9D isn't a number"},
        {"$ 1.2.3", "4: \xE2\x80\x9C$\xE2\x80\x9D isn't part of VLPL"},
    };
    for (const Case& c : cases) EXPECT_EQ(tokensOf(c.line), c.problem) << c.line;
}

// A failed tokenize still leaves behind the tokens read before the fault, and it reports the line
// number passed in.
TEST(VlplLexer, KeepsTheTokensReadBeforeAFault) {
    std::vector<Token> tokens;
    Problem problem;
    EXPECT_FALSE(tokenize("x = 2 $", 9, tokens, problem));
    EXPECT_EQ(problem.line, 9);
    // Exactly three tokens remain (x, =, 2): neither the "$" nor an end token is appended after
    // the fault.
    ASSERT_EQ(tokens.size(), 3u);
    EXPECT_EQ(tokens[2].text, "2");
}

} // namespace
