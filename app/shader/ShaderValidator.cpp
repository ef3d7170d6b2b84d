/*
 * Checks a scene's text before it is compiled. A tokenizer splits the UTF-8 text into words,
 * numbers and symbols, each tagged with its line. validate then walks the tokens and reports
 * preprocessor marks, attributes, forbidden words and word families, and loops not in the accepted
 * counted form. It also reports nested loops whose counts multiply past maxNestedSteps, and a
 * missing `vec4 scene(`. loop parses one for statement; nestedLoopFindings reuses its iteration
 * counts and body token ranges. An oversize source yields only the size finding, without being
 * tokenized.
 */
#include "app/shader/ShaderValidator.h"

#include "platform/foundation/TextUtilities.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <limits>
#include <utility>

namespace vl {

namespace {

using Token = ShaderValidator::Token;
using Finding = ShaderValidator::Finding;

// ---- Words a scene may not use ----

struct ForbiddenWord {
    std::string_view word;
    std::string_view message;
};

constexpr std::string_view whileMessage =
    "while loops are not allowed; use a for loop with a literal bound (≤ 128) and break";
// Shared by the three exact entries in, out and inout.
constexpr std::string_view inOutMessage =
    "in, out and inout are not allowed; pass values in as arguments and return the result";
constexpr std::string_view samplerMessage = "samplers are not available to visual shaders";
constexpr std::string_view textureMessage = "textures are not available to visual shaders";
constexpr std::string_view imageMessage = "images are not available to visual shaders";
constexpr std::string_view atomicMessage = "atomic operations are not available to visual shaders";
constexpr std::string_view barrierMessage = "barriers are not available to visual shaders";

// Exact words are checked before any family. Because "in" and "out" match only whole words, names
// such as input or outColor pass.
constexpr std::array<ForbiddenWord, 12> forbiddenWords{{
    {"while", whileMessage},
    {"do", "do loops are not allowed; use a for loop with a literal bound (≤ 128) and break"},
    {"goto", "goto is not allowed"},
    {"discard", "discard is not allowed; return a colour (black for nothing) instead"},
    {"layout", "layout qualifiers are not allowed; the interface declares the inputs"},
    {"uniform", "uniforms may not be declared; read the inputs from u (the Uniforms argument of scene)"},
    {"buffer", "buffers are not available to visual shaders"},
    {"shared", "shared memory is not available to visual shaders"},
    {"in", inOutMessage},
    {"out", inOutMessage},
    {"inout", inOutMessage},
    {"main", "only scene() and helper functions may be defined (the app adds main)"},
}};

// Only upper case letters and digits continue a family name, so "textured" stays outside the
// texture family while "textureLod" is inside it.
bool isUpperOrDigit(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

// `word` is `stem`, or `stem` followed by an upper-case letter, a digit or "_" and anything after:
// the way GLSL names the members of a family (sampler2D, textureLod, imageStore, atomicAdd,
// atomic_uint, memoryBarrierShared). "samplerCount" is a member too; "textured" is not.
bool inFamily(std::string_view word, std::string_view stem) {
    if (!word.starts_with(stem)) return false;
    if (word.size() == stem.size()) return true;
    const char next = word[stem.size()];
    return isUpperOrDigit(next) || next == '_';
}

// Drops one leading i or u only in front of sampler or image: "usampler2D" becomes "sampler2D" and
// "iimage2D" becomes "image2D". Any other word comes back unchanged.
std::string_view withoutSignPrefix(std::string_view word) {
    // isampler2D, usampler2D, iimage2D, uimage2D
    if (word.size() > 1 && (word[0] == 'i' || word[0] == 'u') &&
        (word.substr(1).starts_with("sampler") || word.substr(1).starts_with("image")))
        return word.substr(1);
    return word;
}

// ---- Tokens ----

constexpr std::array<std::string_view, 24> multiCharacterSymbols{
    "<<=", ">>=", "[[", "]]", "<=", ">=", "==", "!=", "++", "--", "+=", "-=",
    "*=",  "/=",  "%=", "&=", "|=", "^=", "&&", "||", "<<", ">>", "->", "::"};

// The only types accepted for the variable a for loop declares.
constexpr std::array<std::string_view, 3> loopTypes{"int", "uint", "float"};

// A token from this list right after the loop variable counts as changing it. "=" is included, but
// "==" is not.
constexpr std::array<std::string_view, 13> modifyingOperators{"=",  "+=",  "-=",  "*=", "/=", "%=", "++",
                                                              "--", "<<=", ">>=", "&=", "|=", "^="};

template <std::size_t N>
bool oneOf(std::string_view text, const std::array<std::string_view, N>& list) {
    return std::find(list.begin(), list.end(), text) != list.end();
}

// One Unicode scalar of UTF-8 text: its value and its length in bytes. A byte that does not start a
// well-formed sequence reads as U+FFFD, one byte long. Overlong forms, surrogates and values past
// U+10FFFF are not well formed: read as their value, C0 8A would be a line feed that no line count
// of the bytes sees, and a token after it would sit on a line the text does not have.
std::pair<char32_t, std::size_t> decodeScalar(std::string_view text, std::size_t at) {
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[at + i]); };
    const unsigned char lead = byte(0);
    if (lead < 0x80) return {lead, 1};
    std::size_t length = 0;
    char32_t value = 0;
    char32_t smallest = 0; // the first value that needs this many bytes
    // These are the standard UTF-8 lead patterns: 110xxxxx starts a two-byte form, 1110xxxx a
    // three-byte form and 11110xxx a four-byte form. The lead contributes its low bits to the
    // value.
    if ((lead & 0xE0) == 0xC0) {
        length = 2;
        value = lead & 0x1F;
        smallest = 0x80;
    } else if ((lead & 0xF0) == 0xE0) {
        length = 3;
        value = lead & 0x0F;
        smallest = 0x800;
    } else if ((lead & 0xF8) == 0xF0) {
        length = 4;
        value = lead & 0x07;
        smallest = 0x10000;
    } else {
        // A continuation byte (10xxxxxx) or any byte from 0xF8 up cannot lead a sequence.
        return {0xFFFD, 1};
    }
    // A sequence cut short by the end of the text reads as one replacement byte.
    if (at + length > text.size()) return {0xFFFD, 1};
    for (std::size_t i = 1; i < length; ++i) {
        // Each following byte must be 10xxxxxx and adds six bits. On a bad byte only the lead is
        // consumed, so the bytes after it are read again on their own.
        if ((byte(i) & 0xC0) != 0x80) return {0xFFFD, 1};
        value = (value << 6) | (byte(i) & 0x3F);
    }
    // A two-byte form whose value is below 0x80 fails the smallest test. Because failures are one
    // byte long, each stray continuation byte later reads as its own U+FFFD.
    if (value < smallest || (value >= 0xD800 && value <= 0xDFFF) || value > 0x10FFFF) return {0xFFFD, 1};
    return {value, length};
}

bool isAsciiLetter(char32_t c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
bool isDigit(char32_t c) {
    return c >= '0' && c <= '9';
}

// Space separators other than line breaks: ASCII space and tab, and Unicode's space separators.
bool isBlank(char32_t c) {
    // U+0085, U+2028 and U+2029 are neither blank nor letters. They fall through to the symbol
    // branch as one-scalar symbol tokens, and only '\n' advances the line count.
    return c == ' ' || c == '\t' || c == '\v' || c == '\f' || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x202F || c == 0x205F || c == 0x3000;
}

// GLSL sources are ASCII; any other scalar that is not a space counts as a letter, so that it stays
// inside the word it touches (the compiler refuses it later, with its line).
bool isLetter(char32_t c) {
    // U+FFFD is at or above 0x80 and not blank, so a malformed byte joins the word around it.
    return isAsciiLetter(c) || (c >= 0x80 && !isBlank(c) && c != 0x85 && c != 0x2028 && c != 0x2029);
}

// 9.2e18 lies just under the int64 maximum, so the cast below cannot overflow; for example, 1e300
// gives the maximum. The inverted test also catches NaN, which fails every comparison.
std::int64_t saturatedCount(double count) {
    if (!(count >= 0)) return 0; // negative or NaN
    if (count >= 9.2e18) return std::numeric_limits<std::int64_t>::max();
    return static_cast<std::int64_t>(count);
}

std::string baseLoopMessage() {
    return "loops must look like for (int i = 0; i < 64; i++) { … } with number literals and at most " +
           std::to_string(ShaderValidator::maxLoopSteps) + " steps; use break to stop early";
}

// Advances position even on a mismatch. Callers therefore return at the first false instead of
// retrying. Reading past the last token gives false.
bool expect(std::string_view text, std::size_t& position, const std::vector<Token>& tokens) {
    const std::size_t at = position++;
    return at < tokens.size() && tokens[at].text == text;
}

} // namespace

// A finding without a line, such as the size finding, is just its message.
std::string ShaderValidator::Finding::text() const {
    if (!line) return message;
    return "line " + std::to_string(*line) + ": " + message;
}

// For example, "usampler2D" reaches samplerMessage through the prefix strip, and
// "texelFetchOffset" joins the texelFetch family through its upper-case O. "barrier" matches only
// as the whole word.
std::optional<std::string_view> ShaderValidator::forbiddenWordMessage(std::string_view word) {
    for (const ForbiddenWord& entry : forbiddenWords)
        if (entry.word == word) return entry.message;
    const std::string_view stem = withoutSignPrefix(word);
    if (inFamily(stem, "sampler")) return samplerMessage;
    if (inFamily(stem, "image")) return imageMessage;
    if (inFamily(word, "texture") || inFamily(word, "texelFetch") || inFamily(word, "shadow1D") ||
        inFamily(word, "shadow2D"))
        return textureMessage;
    if (inFamily(word, "atomic")) return atomicMessage;
    if (word == "barrier" || inFamily(word, "memoryBarrier") || inFamily(word, "groupMemoryBarrier"))
        return barrierMessage;
    return std::nullopt;
}

// Builds a fresh vector on each call. Each token is a view into source, so source must outlive the
// result.
std::vector<Token> ShaderValidator::tokens(std::string_view source) {
    std::vector<Token> out;
    appendTokens(source, out);
    return out;
}

void ShaderValidator::appendTokens(std::string_view source, std::vector<Token>& out) {
    // Lines start at 1 and only '\n' advances them. Multi-byte scalars advance i by their full
    // length.
    int line = 1;
    std::size_t i = 0;
    const auto scalarAt = [&](std::size_t at) -> char32_t {
        return at < source.size() ? decodeScalar(source, at).first : 0;
    };
    while (i < source.size()) {
        const auto [c, length] = decodeScalar(source, i);
        if (c == '\n') {
            ++line;
            i += length;
            continue;
        }
        // A '\r' is skipped like a space, so a CRLF pair counts as one line.
        if (isBlank(c) || c == '\r') {
            i += length;
            continue;
        }
        // Block comments do not nest, and an unterminated one runs to the end of the text. Its
        // line breaks are still counted so that later tokens keep their lines.
        if (c == '/' && i + 1 < source.size() && source[i + 1] == '*') {
            const std::size_t close = source.find("*/", i + 2);
            const std::size_t end = close == std::string_view::npos ? source.size() : close + 2;
            line += static_cast<int>(std::count(source.begin() + static_cast<std::ptrdiff_t>(i),
                                                source.begin() + static_cast<std::ptrdiff_t>(end), '\n'));
            i = end;
            continue;
        }
        if (c == '/' && i + 1 < source.size() && source[i + 1] == '/') {
            // The index jumps to the '\n' itself so the next pass counts the line. A line comment
            // with no line break after it ends tokenizing.
            const std::size_t feed = source.find('\n', i + 2);
            if (feed == std::string_view::npos) break;
            i = feed;
            continue;
        }
        const std::size_t start = i;
        // A word starts with '_' or a letter and goes on through letters, digits and '_'.
        // Non-ASCII scalars count as letters here.
        if (c == '_' || isLetter(c)) {
            i += length;
            while (i < source.size()) {
                const auto [d, n] = decodeScalar(source, i);
                if (!(isLetter(d) || isDigit(d) || d == '_')) break;
                i += n;
            }
            out.push_back({Token::Kind::word, source.substr(start, i - start), line});
            continue;
        }
        // A number starts with a digit, or with '.' directly followed by one; scalarAt returns 0
        // past the end, so a final '.' becomes a symbol. The number then takes in letters, digits,
        // '_', '.' and a sign directly after e or E. So "1.5e-3f" is one token, while "2.0+1.0"
        // splits at the '+'.
        if (isDigit(c) || (c == '.' && isDigit(scalarAt(i + 1)))) {
            char32_t previous = 0;
            while (i < source.size()) {
                const auto [d, n] = decodeScalar(source, i);
                const bool exponentSign = (d == '+' || d == '-') && (previous == 'e' || previous == 'E');
                if (!(isLetter(d) || isDigit(d) || d == '_' || d == '.' || exponentSign)) break;
                previous = d;
                i += n;
            }
            out.push_back({Token::Kind::number, source.substr(start, i - start), line});
            continue;
        }
        // The default symbol is one whole scalar. The list is scanned in order and the first match
        // wins, and the three-character symbols come first, so "<<=" beats "<<" and "<=". A
        // non-ASCII lead byte never equals an ASCII first character.
        std::string_view symbol = source.substr(i, length);
        for (const std::string_view candidate : multiCharacterSymbols) {
            if (candidate[0] == source[i] && source.substr(i).starts_with(candidate)) {
                symbol = source.substr(i, candidate.size());
                break;
            }
        }
        i += symbol.size();
        out.push_back({Token::Kind::symbol, symbol, line});
    }
}

std::optional<double> ShaderValidator::number(const Token& token) {
    if (token.kind != Token::Kind::number) return std::nullopt;
    std::string text = toLowerAscii(token.text);
    // Lowercasing makes "0X1F" take this path too. Characters that are not hex digits, such as a
    // trailing 'u', are skipped, so "0x10u" reads as 16.
    if (text.starts_with("0x")) {
        std::uint64_t value = 0;
        for (std::size_t k = 2; k < text.size(); ++k) {
            const char c = text[k];
            int digit = -1;
            if (c >= '0' && c <= '9') digit = c - '0';
            if (c >= 'a' && c <= 'f') digit = c - 'a' + 10;
            if (digit < 0) continue;
            if (value > (static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()) >> 4))
                return 0.0;
            value = value * 16 + static_cast<std::uint64_t>(digit);
        }
        if (value > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) return 0.0;
        return static_cast<double>(value);
    }
    // Strips any run of trailing suffix letters: "1.0f" becomes "1.0", "3u" becomes "3" and "2lf"
    // becomes "2". from_chars must then consume every remaining character, or the token is not a
    // number.
    while (!text.empty() &&
           (text.back() == 'f' || text.back() == 'h' || text.back() == 'u' || text.back() == 'l'))
        text.pop_back();
    if (text.empty()) return std::nullopt;
    double value = 0;
    const char* end = text.data() + text.size();
    const auto [stop, error] = std::from_chars(text.data(), end, value);
    if (stop != end) return std::nullopt;
    // from_chars reports both overflow and underflow this way. A minus sign right after the e
    // tells them apart: "1e400" reads as infinity and "1e-400" as 0.
    if (error == std::errc::result_out_of_range) {
        // Too large reads as infinite (refused as over every limit); too small as 0.
        const std::size_t e = text.find('e');
        const bool tiny = e != std::string::npos && e + 1 < text.size() && text[e + 1] == '-';
        return tiny ? 0.0 : std::numeric_limits<double>::infinity();
    }
    if (error != std::errc()) return std::nullopt;
    return value;
}

// Accepts only `for (T v = number; v cmp number; step) {`, where step is ++v, --v, v++, v--, v +=
// n or v -= n. It returns the loop's count and body range, or a finding on the for's line.
std::variant<ShaderValidator::Loop, Finding> ShaderValidator::loop(std::size_t forIndex,
                                                                   const std::vector<Token>& tokens) {
    const int line = tokens[forIndex].line;
    const std::string base = baseLoopMessage();
    const auto fail = [&](std::string prefix = {}) { return Finding{line, std::move(prefix) + base}; };
    const auto at = [&](std::size_t k) -> const Token* { return k < tokens.size() ? &tokens[k] : nullptr; };
    const auto numberAt = [&](std::size_t k) -> std::optional<double> {
        const Token* t = at(k);
        return t ? number(*t) : std::nullopt;
    };

    std::size_t p = forIndex + 1;
    if (!expect("(", p, tokens)) return fail();
    const Token* type = at(p++);
    // `for (i = 0; ...)` is refused here, because i is not one of int, uint or float.
    if (!type || !oneOf(type->text, loopTypes)) return fail("declare the loop variable in the loop; ");
    const Token* name = at(p++);
    if (!name || name->kind != Token::Kind::word) return fail();
    const std::string_view variable = name->text;
    if (!expect("=", p, tokens)) return fail();
    // The start must be a single number token. A start of -1 is a '-' symbol followed by a number,
    // so it is refused.
    const std::optional<double> start = numberAt(p++);
    if (!start || !expect(";", p, tokens)) return fail();
    // The condition must have the loop variable on its left.
    if (!expect(variable, p, tokens)) return fail();
    const Token* comparison = at(p++);
    if (!comparison) return fail();
    const std::optional<double> bound = numberAt(p++);
    if (!bound || !expect(";", p, tokens)) return fail();

    double step = 0;
    const Token* next = at(p);
    if (next && (next->text == "++" || next->text == "--")) {
        step = next->text == "++" ? 1 : -1;
        ++p;
        if (!expect(variable, p, tokens)) return fail();
    } else {
        if (!expect(variable, p, tokens)) return fail();
        const Token* op = at(p++);
        if (!op) return fail();
        if (op->text == "++" || op->text == "--") {
            step = op->text == "++" ? 1 : -1;
        } else if (op->text == "+=" || op->text == "-=") {
            const std::optional<double> amount = numberAt(p++);
            // A zero or negative amount is refused; "i -= 2" gives a step of -2.
            if (!amount || !(*amount > 0)) return fail("the step must be a positive number; ");
            step = op->text == "+=" ? *amount : -*amount;
        } else {
            return fail();
        }
    }
    if (!expect(")", p, tokens)) return fail();

    double count = 0;
    const std::string_view cmp = comparison->text;
    // For example, i from 0 while i < 64 with step 1 gives ceil(64) = 64. i from 0 while i <= 10
    // with step 3 gives floor(10/3) + 1 = 4 (0, 3, 6, 9). i from 10 while i > 0 with step -2 gives
    // 5. A start already past the bound gives a negative count, which saturatedCount turns into 0.
    if (step > 0 && cmp == "<") {
        count = std::ceil((*bound - *start) / step);
    } else if (step > 0 && cmp == "<=") {
        count = std::floor((*bound - *start) / step) + 1;
    } else if (step < 0 && cmp == ">") {
        count = std::ceil((*start - *bound) / -step);
    } else if (step < 0 && cmp == ">=") {
        count = std::floor((*start - *bound) / -step) + 1;
    } else {
        return fail("the comparison must move towards the bound; ");
    }
    const std::int64_t iterations = saturatedCount(count);
    // An infinite bound saturates to the int64 maximum and is refused here.
    if (iterations > maxLoopSteps) return fail("this loop runs " + std::to_string(iterations) + " times; ");

    const std::size_t open = p;
    if (!expect("{", p, tokens)) return fail("put the loop body in braces; ");
    std::size_t close = open;
    int depth = 0;
    // Depth counting starts at the opening brace itself. close stays equal to open when no
    // matching brace is found.
    for (std::size_t k = open; k < tokens.size(); ++k) {
        if (tokens[k].text == "{") ++depth;
        if (tokens[k].text == "}" && --depth == 0) {
            close = k;
            break;
        }
    }
    if (close == open) return fail("the loop body has no closing brace; ");

    // Scans only the body tokens between the braces. A nested loop that declares a variable of the
    // same name is refused too, because its `i =` matches.
    for (std::size_t k = open + 1; k < close; ++k) {
        if (tokens[k].text != variable) continue;
        const Token* after = at(k + 1);
        const std::string_view before = tokens[k - 1].text;
        if ((after && oneOf(after->text, modifyingOperators)) || before == "++" || before == "--" ||
            before == "&")
            return Finding{tokens[k].line,
                           "the loop variable " + std::string(variable) + " must not change inside the loop"};
    }
    // The body range runs from the first token after "{" up to, but not including, the matching
    // "}".
    return Loop{forIndex, line, iterations, open + 1, close};
}

// Re-parses every for statement and leaves out those that fail. A loop's cost is its own count
// times the count of each loop whose body contains its for token. A loop never counts itself,
// because its body begins after its own for. For example, 64 inside 64 costs 4,096.
std::vector<Finding> ShaderValidator::nestedLoopFindings(const std::vector<Token>& tokens) {
    std::vector<Loop> loops;
    for (std::size_t k = 0; k < tokens.size(); ++k) {
        if (tokens[k].kind != Token::Kind::word || tokens[k].text != "for") continue;
        if (auto result = loop(k, tokens); std::holds_alternative<Loop>(result))
            loops.push_back(std::get<Loop>(result));
    }
    std::vector<Finding> findings;
    for (const Loop& inner : loops) {
        double cost = static_cast<double>(inner.iterations);
        for (const Loop& outer : loops)
            if (outer.bodyBegin <= inner.start && inner.start < outer.bodyEnd)
                cost *= static_cast<double>(outer.iterations);
        // The product is taken in double and saturated, so deep nesting cannot overflow.
        const std::int64_t steps = saturatedCount(cost);
        if (steps > maxNestedSteps)
            findings.push_back({inner.line, "nested loops run " + std::to_string(steps) +
                                                " times per pixel; the limit is " +
                                                std::to_string(maxNestedSteps) + ". Use fewer steps."});
    }
    return findings;
}

bool ShaderValidator::hasScene(const std::vector<Token>& tokens) {
    for (std::size_t k = 0; k + 2 < tokens.size(); ++k)
        if (tokens[k].text == "vec4" && tokens[k + 1].text == "scene" && tokens[k + 2].text == "(")
            return true;
    return false;
}

// Size is checked before tokenizing, so an oversize source gets only this finding.
std::vector<Finding> ShaderValidator::validate(std::string_view source) {
    if (source.size() > maxBytes)
        return {{std::nullopt, "the shader is " + std::to_string(source.size()) + " bytes; the limit is " +
                                   std::to_string(maxBytes) + ". Make it shorter."}};
    // The token list of the last validation on this thread is kept for the next: a 12 KiB scene has
    // some 4,000 tokens, and fresh memory for them every time costs more than reading them.
    thread_local std::vector<Token> list;
    list.clear();
    appendTokens(source, list);
    std::vector<Finding> findings;
    for (std::size_t k = 0; k < list.size(); ++k) {
        const Token& token = list[k];
        // A '#' token is reported wherever it appears, not only at the start of a line.
        if (token.text == "#") {
            findings.push_back({token.line,
                                "preprocessor directives (#define, #version…) are not allowed; the "
                                "interface is already included"});
        } else if (token.text == "[[") {
            findings.push_back({token.line, "attributes ([[…]]) are not allowed"});
        } else if (token.kind == Token::Kind::word) {
            // A forbidden word takes precedence; "for" is not in any list, so it reaches the loop
            // check. Only loop failures are reported here, because well-formed loops are parsed
            // again for nesting.
            if (const auto message = forbiddenWordMessage(token.text)) {
                findings.push_back({token.line, std::string(*message)});
            } else if (token.text == "for") {
                if (auto result = loop(k, list); std::holds_alternative<Finding>(result))
                    findings.push_back(std::get<Finding>(std::move(result)));
            }
        }
    }
    // Nested-loop findings come after all the per-token findings, and the missing-scene finding
    // comes last.
    for (Finding& finding : nestedLoopFindings(list)) findings.push_back(std::move(finding));
    if (!hasScene(list))
        findings.push_back(
            {std::nullopt, "define the entry function: vec4 scene(vec2 uv, Uniforms u) { … }"});
    return findings;
}

} // namespace vl
