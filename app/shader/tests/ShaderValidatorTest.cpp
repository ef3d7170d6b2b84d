// The shader validator: sizes, directives, forbidden words, the loop form and its counts, nested loops,
// the scene function, and the tokens and numbers underneath.
#include "app/shader/ShaderValidator.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace vl {

// Failures print a finding as the compiler would show it.
void PrintTo(const ShaderValidator::Finding& finding, std::ostream* os) {
    *os << finding.text();
}

namespace {

using Finding = ShaderValidator::Finding;
using Token = ShaderValidator::Token;

// 60 bytes that once put a token on line 2 of a text of one line: C0 8A read as a line feed.
const char* const foundByFuzzing =
    "3\x02\x06\xC0\x8A\x8A\x8A\x8A\x8A\x8A\x8A\x8A\x8A\x8A\x8A\x8A\x8A\x8A\x8A\x8A\x8A\x8A\x8A\x8A"
    "\x8A\x8A\x8A\x8A\x8A\x8A\x8A\x8A\x8A\x8A\x8A\x8A\x8A\x8A\x8A\x8A\x8A\x8A\x8A\x8A\x8A\x8A\x8A\x8A"
    "\x8A\x8A\x8A\x8A\x8A\x8A\x8A\x98" "fbm\xDF";

// Every loop-form finding either equals this text or ends with it, after a specific reason and ";
// ".
const std::string base =
    "loops must look like for (int i = 0; i < 64; i++) { … } with number literals and at "
    "most 128 steps; use break to stop early";

// A scene whose body starts on line 2.
std::string inScene(const std::string& body) {
    return "vec4 scene(vec2 uv, Uniforms u) {\n" + body + "\n    return vec4(0.0);\n}\n";
}

// expected lists findings in the order validate returns them; a Finding with no line is one about
// the text as a whole, such as the missing scene function or the size.
struct Case {
    const char* name;
    std::string source;
    std::vector<Finding> expected;
};

// Each case checks the complete finding list, so order, line numbers and exact wording all matter.
TEST(ShaderValidator, Cases) {
    // This finding has no line and, when the scene function is missing, follows every finding that
    // has one.
    const std::string sceneFinding = "define the entry function: vec4 scene(vec2 uv, Uniforms u) { … }";
    const std::string directive =
        "preprocessor directives (#define, #version…) are not allowed; the interface is already included";
    const std::string whileText =
        "while loops are not allowed; use a for loop with a literal bound (≤ 128) and break";
    const std::string doText =
        "do loops are not allowed; use a for loop with a literal bound (≤ 128) and break";
    // The message names i because the cases below use i as the loop variable.
    const std::string changed = "the loop variable i must not change inside the loop";
    // Counts traced: <= 128 from 0 runs 129 times; 65 by 64 is 4160, over 4096, reported at the
    // inner loop's line; a bound of 1e999 saturates at 9223372036854775807 instead of wrapping;
    // nine nested loops of 128 report each level from the second on, 128^2 = 16384 through 128^8,
    // while 128^9 = 2^63 exceeds the signed 64-bit range and saturates. "do { } while" gives two
    // findings on one line, and -1 as a start is refused with the plain base text.
    const Case cases[] = {
        {"a plain scene passes", inScene("    vec3 c = palette(uv.x);"), {}},
        {"a space before the parenthesis still names the scene",
         "vec4 scene (vec2 uv, Uniforms u) { return vec4(1.0); }",
         {}},
        {"no scene function: the scene finding comes last",
         "float f() {\n    while (true) {}\n    return 1.0;\n}",
         {{2, whileText}, {std::nullopt, sceneFinding}}},
        {"a scene in the first language's form is not the scene",
         "float4 scene(float2 uv) { return 1; }",
         {{std::nullopt, sceneFinding}}},
        {"# in comments is ignored, #define outside one is reported once",
         "// #define X\n/* #version\n 330 */\n#define Y 1\n" + inScene(""),
         {{4, directive}}},
        {"while and do in code, once each; not in comments",
         inScene("    // while\n    /* do */ while (false) {}\n    do { } while (false);"),
         {{3, whileText}, {4, doText}, {4, whileText}}},
        {"an overlong line feed breaks no line: the directive after it is on line 1",
         "\xC0\x8A#define X\n" + inScene(""),
         {{1, directive}}},
        {"attributes", inScene("    [[unroll]] float x = 1.0;"), {{2, "attributes ([[…]]) are not allowed"}}},
        {"a loop of 64 passes", inScene("    for (int i = 0; i < 64; i++) { }"), {}},
        {"<= 128 runs 129 times",
         inScene("    for (int i = 0; i <= 128; i++) { }"),
         {{2, "this loop runs 129 times; " + base}}},
        {"float steps of a quarter", inScene("    for (float t = 0.0; t < 1.0; t += 0.25) { }"), {}},
        {"counting down", inScene("    for (int i = 10; i > 0; i--) { }"), {}},
        {"uint and pre-increment", inScene("    for (uint i = 0u; i < 8u; ++i) { }"), {}},
        {"a comparison that moves away",
         inScene("    for (int i = 0; i > 10; i++) { }"),
         {{2, "the comparison must move towards the bound; " + base}}},
        {"a step of 0",
         inScene("    for (int i = 0; i < 10; i += 0) { }"),
         {{2, "the step must be a positive number; " + base}}},
        {"a step of -= -1",
         inScene("    for (int i = 10; i > 0; i -= -1) { }"),
         {{2, "the step must be a positive number; " + base}}},
        {"no type",
         inScene("    int i;\n    for (i = 0; i < 4; i++) { }"),
         {{3, "declare the loop variable in the loop; " + base}}},
        {"a type GLSL scenes may not count with",
         inScene("    for (half i = 0; i < 4; i++) { }"),
         {{2, "declare the loop variable in the loop; " + base}}},
        {"a bound that is not a literal",
         inScene("    int n = 4;\n    for (int i = 0; i < n; i++) { }"),
         {{3, base}}},
        {"a start written -1", inScene("    for (int i = -1; i < 4; i++) { }"), {{2, base}}},
        {"no braces",
         inScene("    float x = 0.0;\n    for (int i = 0; i < 8; i++) x += 1.0;"),
         {{3, "put the loop body in braces; " + base}}},
        {"no closing brace",
         "vec4 scene(vec2 uv, Uniforms u) {\n    for (int i = 0; i < 8; i++) {\n",
         {{2, "the loop body has no closing brace; " + base}}},
        {"the loop variable changes, each form at its line",
         inScene("    for (int i = 0; i < 8; i++) {\n        i = 3;\n    }\n"
                 "    for (int i = 0; i < 8; i++) { i += 1; }\n"
                 "    for (int i = 0; i < 8; i++) { i++; }\n"
                 "    for (int i = 0; i < 8; i++) { ++i; }\n"
                 "    for (int i = 0; i < 8; i++) { f(&i); }"),
         {{3, changed}, {5, changed}, {6, changed}, {7, changed}, {8, changed}}},
        {"reading the loop variable is allowed",
         inScene("    float x = 0.0;\n    for (int i = 0; i < 8; i++) {\n        x = float(i) * 2.0;\n"
                 "        if (i == 3) break;\n    }"),
         {}},
        {"an inner loop reusing the name is reported at the inner line",
         inScene("    for (int i = 0; i < 8; i++) {\n        for (int i = 0; i < 8; i++) { }\n    }"),
         {{3, changed}}},
        {"64 by 64 nested passes",
         inScene("    for (int i = 0; i < 64; i++) {\n        for (int j = 0; j < 64; j++) { }\n    }"),
         {}},
        {"65 by 64 nested is refused at the inner loop only",
         inScene("    for (int i = 0; i < 65; i++) {\n        for (int j = 0; j < 64; j++) { }\n    }"),
         {{3, "nested loops run 4160 times per pixel; the limit is 4096. Use fewer steps."}}},
        {"two loops one after the other cost 64 each",
         inScene("    for (int i = 0; i < 64; i++) { }\n    for (int j = 0; j < 64; j++) { }"),
         {}},
        {"a bound too large for any count is refused, not wrapped",
         inScene("    for (int i = 0; i < 1e999; i++) { }"),
         {{2, "this loop runs 9223372036854775807 times; " + base}}},
        {"nine nested loops of 128 overflow no count",
         inScene("for(int a=0;a<128;a++){for(int b=0;b<128;b++){for(int c=0;c<128;c++){\n"
                 "for(int d=0;d<128;d++){for(int e=0;e<128;e++){for(int f=0;f<128;f++){\n"
                 "for(int g=0;g<128;g++){for(int h=0;h<128;h++){for(int k=0;k<128;k++){\n}}}}}}}}}"),
         {{2, "nested loops run 16384 times per pixel; the limit is 4096. Use fewer steps."},
          {2, "nested loops run 2097152 times per pixel; the limit is 4096. Use fewer steps."},
          {3, "nested loops run 268435456 times per pixel; the limit is 4096. Use fewer steps."},
          {3, "nested loops run 34359738368 times per pixel; the limit is 4096. Use fewer steps."},
          {3, "nested loops run 4398046511104 times per pixel; the limit is 4096. Use fewer steps."},
          {4, "nested loops run 562949953421312 times per pixel; the limit is 4096. Use fewer steps."},
          {4, "nested loops run 72057594037927936 times per pixel; the limit is 4096. Use fewer steps."},
          {4, "nested loops run 9223372036854775807 times per pixel; the limit is 4096. Use fewer steps."}}},
    };
    // EXPECT_EQ on the finding vectors prints each mismatch through PrintTo, so failures show
    // findings in the compiler's form.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ShaderValidator::validate(c.source), c.expected);
    }
}

// The words of GLSL a scene may not use, with a word beside each family that stays allowed.
TEST(ShaderValidator, ForbiddenWordsAndFamilies) {
    struct Row {
        const char* word;
        const char* messageStart; // empty: allowed
    };
    const Row rows[] = {
        {"while", "while loops"},
        {"do", "do loops"},
        {"goto", "goto is not allowed"},
        {"discard", "discard is not allowed"},
        {"layout", "layout qualifiers"},
        {"uniform", "uniforms may not be declared"},
        {"buffer", "buffers are not available"},
        {"shared", "shared memory"},
        {"in", "in, out and inout"},
        {"out", "in, out and inout"},
        {"inout", "in, out and inout"},
        {"main", "only scene() and helper functions"},
        {"sampler2D", "samplers are not available"},
        {"usampler3D", "samplers are not available"},
        {"samplerCube", "samplers are not available"},
        {"texture", "textures are not available"},
        {"textureLod", "textures are not available"},
        {"texture2D", "textures are not available"},
        {"texelFetch", "textures are not available"},
        {"image2D", "images are not available"},
        {"iimage2D", "images are not available"},
        {"imageStore", "images are not available"},
        {"atomicAdd", "atomic operations"},
        {"atomic_uint", "atomic operations"},
        {"barrier", "barriers are not available"},
        {"memoryBarrierShared", "barriers are not available"},
        {"groupMemoryBarrier", "barriers are not available"},
        // Words that only look like them.
        {"textured", ""},
        {"imagery", ""},
        {"inside", ""},
        {"output", ""},
        {"mainColor", ""},
        {"sharedness", ""},
        {"samples", ""},
        {"barriers", ""},
        {"device", ""}, // the first language's words mean nothing in GLSL
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.word);
        const auto findings =
            ShaderValidator::validate(inScene(std::string("    float ") + row.word + " = 1.0;"));
        // An empty messageStart marks a word that must pass with no finding.
        if (*row.messageStart == 0) {
            EXPECT_TRUE(findings.empty());
        } else {
            // ASSERT here so that findings[0] below is never read from an empty vector.
            ASSERT_EQ(findings.size(), 1u);
            EXPECT_EQ(findings[0].line, 2);
            EXPECT_TRUE(findings[0].message.starts_with(row.messageStart)) << findings[0].message;
        }
    }
}

// Padding goes inside a trailing // comment so the text stays a valid scene while it grows to
// exactly maxBytes.
TEST(ShaderValidator, SizeIsCountedInUtf8BytesAndStopsEverythingElse) {
    std::string exact = inScene("");
    exact += "//";
    while (exact.size() < ShaderValidator::maxBytes) exact += "x";
    EXPECT_TRUE(ShaderValidator::validate(exact).empty());
    // "…" is three bytes: one more byte than the limit.
    std::string over = "#" + exact.substr(0, exact.size() - 3) + "…";
    // One byte for "#", maxBytes - 3 kept, and three bytes for "…" give maxBytes + 1, so 12289
    // means the limit is 12288, and it is counted in bytes, not characters.
    ASSERT_EQ(over.size(), 12289u);
    // The leading # would be a directive finding, yet only the size finding comes back: an
    // oversized text is checked for nothing else.
    EXPECT_EQ(ShaderValidator::validate(over),
              (std::vector<Finding>{
                  {std::nullopt, "the shader is 12289 bytes; the limit is 12288. Make it shorter."}}));
}

// Each header is tokenized with an empty body and parsed by loop from token 0, the for, and its
// iteration count is compared.
TEST(ShaderValidator, LoopCountsInDoublePrecision) {
    struct Row {
        const char* header;
        std::int64_t iterations;
    };
    // Traced: 0 to < 10 by 3 is 0, 3, 6, 9, four; 10 down to >= 0 by 5 is 10, 5, 0, three; 5 < 0
    // never runs, zero; 0.0 to < 1.0 by 0.1 must count 10, not 11.
    const Row rows[] = {
        {"for (int i = 0; i < 64; i++)", 64},
        {"for (float t = 0.0; t < 1.0; t += 0.25)", 4},
        {"for (int i = 0; i < 10; i += 3)", 4},
        {"for (int i = 0; i <= 9; i += 3)", 4},
        {"for (int i = 10; i > 0; i--)", 10},
        {"for (int i = 10; i >= 0; i -= 5)", 3},
        {"for (int i = 0; i < 8; ++i)", 8},
        {"for (int i = 5; i < 0; i++)", 0},
        {"for (float x = 0.0; x < 1.0; x += 0.1)", 10},
        {"for (uint i = 0x10u; i > 0u; i--)", 16},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.header);
        const std::string source = std::string(row.header) + " { }";
        const auto tokens = ShaderValidator::tokens(source);
        const auto result = ShaderValidator::loop(0, tokens);
        ASSERT_TRUE(std::holds_alternative<ShaderValidator::Loop>(result));
        const auto& loop = std::get<ShaderValidator::Loop>(result);
        EXPECT_EQ(loop.iterations, row.iterations);
        // For "{ }" the body range is empty, so begin and end coincide.
        EXPECT_EQ(loop.bodyBegin, loop.bodyEnd); // an empty body
    }
}

// number reads a token's text as a double: hex with any case and an empty digit part, f, u and lf
// suffixes, a leading or trailing point; two points or trailing letters give no value.
TEST(ShaderValidator, Numbers) {
    struct Row {
        const char* text;
        std::optional<double> value;
    };
    // An exponent past the double range reads as 0 for -999 and as infinity for 999, not as
    // failure.
    const Row rows[] = {{"0x10", 16},
                        {"0x", 0},
                        {"0XfF", 255},
                        {"1.5f", 1.5},
                        {"2u", 2},
                        {"1.0.0", {}},
                        {".5", 0.5},
                        {"2.", 2},
                        {"1e3", 1000},
                        {"1e-999", 0},
                        {"3lf", 3},
                        {"1e999", 1.0 / 0.0},
                        {"0x8000000000000000", 0},
                        {"12abc", {}}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.text);
        EXPECT_EQ(ShaderValidator::number({Token::Kind::number, row.text, 1}), row.value);
    }
    // A word token is never a number, even when it holds digits.
    EXPECT_EQ(ShaderValidator::number({Token::Kind::word, "x1", 1}), std::nullopt);
}

TEST(ShaderValidator, Tokens) {
    using K = Token::Kind;
    struct Row {
        const char* source;
        std::vector<Token> expected;
    };
    // Symbols match longest first ("<<=", "->") but only known ones, so "<-" is two; "\r\n" ends
    // one line; comments vanish yet still advance the line count; an unclosed block comment
    // swallows the rest.
    const Row rows[] = {
        {"a<<=b", {{K::word, "a", 1}, {K::symbol, "<<=", 1}, {K::word, "b", 1}}},
        {"a<-b", {{K::word, "a", 1}, {K::symbol, "<", 1}, {K::symbol, "-", 1}, {K::word, "b", 1}}},
        {"p->q", {{K::word, "p", 1}, {K::symbol, "->", 1}, {K::word, "q", 1}}},
        {"x = 1.5e-3f;\r\n_y2",
         {{K::word, "x", 1},
          {K::symbol, "=", 1},
          {K::number, "1.5e-3f", 1},
          {K::symbol, ";", 1},
          {K::word, "_y2", 2}}},
        {"a/*\n\n*/b // c\nd", {{K::word, "a", 1}, {K::word, "b", 3}, {K::word, "d", 4}}},
        {"a /* never closed\n b", {{K::word, "a", 1}}},
        {"a // to the end", {{K::word, "a", 1}}},
        {".5+x", {{K::number, ".5", 1}, {K::symbol, "+", 1}, {K::word, "x", 1}}},
        {"caf\xC3\xA9\xC2\xA0x",
         {{K::word, "caf\xC3\xA9", 1}, {K::word, "x", 1}}}, // é a letter, no-break space
        // Overlong forms of a line feed break no line: each of their bytes is a stray byte, so a
        // letter that stays inside the word (the first, found by the shader text fuzzer).
        {foundByFuzzing,
         {{K::number, "3", 1},
          {K::symbol, "\x02", 1},
          {K::symbol, "\x06", 1},
          {K::word, std::string_view(foundByFuzzing).substr(3), 1}}},
        {"a\xE0\x80\x8A" "b\n\xF0\x80\x80\x8A" "c", {{K::word, "a\xE0\x80\x8A" "b", 1}, {K::word, "\xF0\x80\x80\x8A" "c", 2}}},
        // A surrogate and a value past U+10FFFF are stray bytes too.
        {"\xED\xA0\x80 \xF4\x90\x80\x80", {{K::word, "\xED\xA0\x80", 1}, {K::word, "\xF4\x90\x80\x80", 1}}},
    };
    // Each row compares kind, text and line of every token, so a wrong line number fails as surely
    // as a wrong split.
    for (const Row& row : rows) {
        SCOPED_TRACE(row.source);
        EXPECT_EQ(ShaderValidator::tokens(row.source), row.expected);
    }
    // Every token views the source itself, symbols of several characters too.
    const std::string source = "x <<= y->z";
    const auto tokens = ShaderValidator::tokens(source);
    ASSERT_EQ(tokens.size(), 5u);
    EXPECT_EQ(tokens[1].text.data(), source.data() + 2);
    EXPECT_EQ(tokens[3].text.data(), source.data() + 7);
}

} // namespace
} // namespace vl
