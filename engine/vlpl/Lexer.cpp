#include "vlpl/Lexer.h"

#include "vlpl/Messages.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>

namespace se::dsp_level {
namespace {

bool isBlank(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}
bool isDigit(char c) {
    return c >= '0' && c <= '9';
}
bool isLetter(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

// Signs people type or paste, and what the scanner reads them as. Each is a UTF-8 sequence of bytes
// above 0x7F that neither begins nor ends another, so one pass gives what replacing them one after the
// other gives.
struct SignReplacement {
    std::string_view sign;
    std::string_view ascii;
};
constexpr SignReplacement signReplacements[] = {
    {"\u00B7", "*"},    // middle dot
    {"\u00D7", "*"},    // multiplication sign
    {"\u2192", "->"},   // rightwards arrow
    {"\u2212", "-"},    // minus sign
    {"\u03C0", " pi "}, // pi
    {"\u2019", "'"},    // right single quotation mark
    {"\u2032", "'"},    // prime
};

bool hasHighBytes(std::string_view text) {
    return std::any_of(text.begin(), text.end(),
                       [](char c) { return static_cast<unsigned char>(c) >= 0x80; });
}

std::string withSignsReplaced(std::string_view text) {
    std::string out;
    out.reserve(text.size() + 8);
    for (size_t i = 0; i < text.size();) {
        if (static_cast<unsigned char>(text[i]) >= 0x80) {
            bool replaced = false;
            for (const SignReplacement& r : signReplacements) {
                if (text.substr(i, r.sign.size()) == r.sign) {
                    out += r.ascii;
                    i += r.sign.size();
                    replaced = true;
                    break;
                }
            }
            if (replaced) continue;
        }
        out += text[i++];
    }
    return out;
}

// The two-character symbols -> <= >= == !=, tried before the one-character ones.
bool isTwoCharacterSymbol(char first, char second) {
    if (second == '=') return first == '<' || first == '>' || first == '=' || first == '!';
    return first == '-' && second == '>';
}
constexpr std::string_view oneCharacterSymbols = "+-*/^(),'=<>:@.";

// The character that starts at `at`, whole: an ASCII byte, or a complete UTF-8 sequence. A byte that
// starts no valid sequence is shown as the replacement character, so messages stay valid UTF-8.
std::string_view characterAt(std::string_view text, size_t at) {
    const auto byte = [&](size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = byte(at);
    if (lead < 0x80) return text.substr(at, 1);
    size_t length = 0;
    unsigned char low = 0x80, high = 0xBF; // the range of the second byte
    if (lead >= 0xC2 && lead <= 0xDF)
        length = 2;
    else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        if (lead == 0xE0) low = 0xA0;
        if (lead == 0xED) high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        if (lead == 0xF0) low = 0x90;
        if (lead == 0xF4) high = 0x8F;
    }
    if (length == 0 || at + length > text.size()) return "\uFFFD";
    if (byte(at + 1) < low || byte(at + 1) > high) return "\uFFFD";
    for (size_t i = 2; i < length; ++i)
        if (byte(at + i) < 0x80 || byte(at + i) > 0xBF) return "\uFFFD";
    return text.substr(at, length);
}

// The value of a number's text, as the standard conversion reads it (a value too large for a double
// is infinite, one too small is 0), or false when the conversion does not take the whole text.
bool numberValue(std::string_view text, double& value) {
    const char* const first = text.data();
    const char* const last = first + text.size();
    const auto [end, error] = std::from_chars(first, last, value, std::chars_format::general);
    if (end != last) return false;
    if (error == std::errc::result_out_of_range) {
        // The exponent's sign tells overflow from underflow: a number token carries no sign of its own.
        const size_t e = text.find_first_of("eE");
        const bool negativeExponent =
            e != std::string_view::npos && e + 1 < text.size() && text[e + 1] == '-';
        value = negativeExponent ? 0.0 : std::numeric_limits<double>::infinity();
        return true;
    }
    return error == std::errc();
}

} // namespace

std::vector<SourceLine> splitLines(std::string_view text) {
    std::vector<SourceLine> lines;
    int32_t number = 1;
    size_t start = 0;
    while (true) {
        const size_t feed = text.find('\n', start);
        const size_t end = feed == std::string_view::npos ? text.size() : feed;
        lines.push_back({number++, std::string(text.substr(start, end - start))});
        if (feed == std::string_view::npos) break;
        start = feed + 1;
    }
    return lines;
}

void LineScanner::reset(std::string_view text, int32_t lineNumber) {
    const size_t hash = text.find('#');
    if (hash != std::string_view::npos) text = text.substr(0, hash);
    source_ = text;
    // Most lines are plain ASCII and are scanned where they stand.
    usesReplaced_ = hasHighBytes(text);
    if (usesReplaced_)
        replaced_ = withSignsReplaced(text);
    else
        replaced_.clear();
    at_ = 0;
    lineNumber_ = lineNumber;
}

bool LineScanner::next(Token& token, Problem& problem) {
    const std::string_view line = text();
    const size_t size = line.size();
    size_t& i = at_;
    while (i < size && isBlank(line[i])) ++i;
    if (i == size) {
        token = {Token::Kind::end, std::string(), 0};
        return true;
    }
    const char c = line[i];
    if (isDigit(c) || (c == '.' && i + 1 < size && isDigit(line[i + 1]))) {
        size_t end = i;
        while (end < size && (isDigit(line[end]) || line[end] == '.')) ++end;
        if (end + 1 < size && (line[end] == 'e' || line[end] == 'E') &&
            (isDigit(line[end + 1]) || line[end + 1] == '-')) {
            end += 2;
            while (end < size && isDigit(line[end])) ++end;
        }
        const std::string_view taken = line.substr(i, end - i);
        double value = 0;
        if (!numberValue(taken, value)) {
            problem = {lineNumber_, messages::notANumber(taken)};
            return false;
        }
        token = {Token::Kind::number, std::string(taken), value};
        i = end;
        return true;
    }
    if (isLetter(c) || c == '_') {
        const size_t start = i;
        while (i < size && (isLetter(line[i]) || isDigit(line[i]) || line[i] == '_')) ++i;
        token = {Token::Kind::word, std::string(line.substr(start, i - start)), 0};
        return true;
    }
    if (i + 1 < size && isTwoCharacterSymbol(c, line[i + 1])) {
        token = {Token::Kind::symbol, std::string(line.substr(i, 2)), 0};
        i += 2;
        return true;
    }
    if (oneCharacterSymbols.find(c) != std::string_view::npos) {
        token = {Token::Kind::symbol, std::string(1, c), 0};
        ++i;
        return true;
    }
    problem = {lineNumber_, messages::notVlpl(characterAt(line, i))};
    return false;
}

bool tokenize(std::string_view text, int32_t lineNumber, std::vector<Token>& tokens, Problem& problem) {
    LineScanner scanner;
    scanner.reset(text, lineNumber);
    while (true) {
        Token token;
        if (!scanner.next(token, problem)) return false;
        const bool end = token.kind == Token::Kind::end;
        tokens.push_back(std::move(token));
        if (end) return true;
    }
}

} // namespace se::dsp_level
