/*
 * Plain-ASCII character classes, case folding, trimming, name checks, comma splitting, replacement
 * and line numbering, each working only on its arguments with no locale or shared state. Split and
 * trimmed pieces are views into the caller's text and live only as long as it does.
 */
#include "patchtext/TextUtilities.h"

#include <limits>
#include <utility>

namespace se::patchtext {

bool isSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

bool isAsciiLetter(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

bool isAsciiDigit(char c) {
    return c >= '0' && c <= '9';
}

// Only A to Z are shifted; every other byte, including those above 127 that may be negative chars,
// passes through unchanged.
static char lowerAscii(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

std::string toLowerAscii(std::string_view text) {
    std::string lower(text);
    for (char& c : lower) c = lowerAscii(c);
    return lower;
}

bool equalsIgnoringCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (lowerAscii(a[i]) != lowerAscii(b[i])) return false;
    return true;
}

std::string_view trim(std::string_view text) {
    size_t begin = 0;
    size_t end = text.size();
    while (begin < end && isSpace(text[begin])) ++begin;
    while (end > begin && isSpace(text[end - 1])) --end;
    return text.substr(begin, end - begin);
}

bool isValidName(std::string_view text) {
    // The first byte is checked apart because it may not be a digit: "_a1" is a name, "1a" is not.
    if (text.empty() || !(isAsciiLetter(text[0]) || text[0] == '_')) return false;
    for (char c : text)
        if (!(isAsciiLetter(c) || isAsciiDigit(c) || c == '_')) return false;
    return true;
}

std::vector<std::string_view> splitTopLevel(std::string_view text) {
    std::vector<std::string_view> pieces;
    bool quoted = false;
    size_t start = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        // A quote has no escape, so an unbalanced quote leaves every later comma inside the last
        // piece: a,"b,c",d gives a, "b,c" and d.
        if (text[i] == '"') {
            quoted = !quoted;
        } else if (text[i] == ',' && !quoted) {
            pieces.push_back(text.substr(start, i - start));
            start = i + 1;
        }
    }
    pieces.push_back(text.substr(start));
    return pieces;
}

void replaceAll(std::string& text, std::string_view from, std::string_view to) {
    if (from.empty()) return;
    size_t at = text.find(from);
    // Without a match the text is left as it is and nothing is allocated.
    if (at == std::string::npos) return;
    // Built into a new string, so that a text full of matches costs one pass, not one move per match.
    std::string result;
    result.reserve(text.size());
    size_t start = 0;
    while (at != std::string::npos) {
        result.append(text, start, at - start);
        result.append(to);
        // The search resumes after the match in the old text, so replacing "a" by "aa" in "aa"
        // gives "aaaa" and stops.
        start = at + from.size();
        at = text.find(from, start);
    }
    result.append(text, start, std::string::npos);
    text = std::move(result);
}

void setProblem(TextProblem& problem, int32_t line, std::string message) {
    problem.line = line;
    problem.message = std::move(message);
}

bool isOneOf(std::string_view text, std::span<const std::string_view> names) {
    for (std::string_view name : names)
        if (text == name) return true;
    return false;
}

bool isOneOf(std::string_view text, std::initializer_list<std::string_view> names) {
    return isOneOf(text, std::span<const std::string_view>(names.begin(), names.size()));
}

int32_t lineNumber(size_t index) {
    constexpr size_t largest = size_t(std::numeric_limits<int32_t>::max());
    return index < largest ? static_cast<int32_t>(index + 1) : std::numeric_limits<int32_t>::max();
}

} // namespace se::patchtext
