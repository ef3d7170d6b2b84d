// Small text helpers the host side shares: ASCII case folding and trims of a named set of blanks.
// The UTF-8 helpers are plain ASCII: bytes above 127 pass through unchanged, so UTF-8 sequences stay
// whole, and nothing follows the process locale (which Qt sets from the environment). They use the
// standard library only and are defined here, so that sources built on their own (the fuzz targets)
// can use them without this library. The trims of Qt texts are defined in TextUtilities.cpp.
// Any thread.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

class QString;

namespace vl {

// The character with A to Z turned into a to z; every other byte unchanged.
constexpr char toLowerAscii(char c) {
    return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c;
}

// The character with a to z turned into A to Z; every other byte unchanged.
constexpr char toUpperAscii(char c) {
    return c >= 'a' && c <= 'z' ? char(c - 'a' + 'A') : c;
}

// The text with A to Z turned into a to z; every other byte unchanged.
inline std::string toLowerAscii(std::string_view text) {
    std::string lower(text);
    for (char& c : lower) c = toLowerAscii(c);
    return lower;
}

// Equal when A to Z and a to z are taken as the same.
constexpr bool equalsIgnoringAsciiCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (toLowerAscii(a[i]) != toLowerAscii(b[i])) return false;
    return true;
}

// ASCII white space: blank, tab, line feed, vertical tab, form feed and carriage return.
inline constexpr std::string_view asciiWhiteSpace = " \t\n\v\f\r";

constexpr bool isAsciiWhiteSpace(char c) {
    return asciiWhiteSpace.find(c) != std::string_view::npos;
}

// The text without any of the characters at either end: a view into the argument.
constexpr std::string_view trimCharacters(std::string_view text, std::string_view characters) {
    const std::size_t first = text.find_first_not_of(characters);
    if (first == std::string_view::npos) return text.substr(text.size());
    return text.substr(first, text.find_last_not_of(characters) - first + 1);
}

// The text without ASCII white space (line breaks included) at either end.
constexpr std::string_view trimAsciiWhiteSpace(std::string_view text) {
    return trimCharacters(text, asciiWhiteSpace);
}

// The text without blanks and tabs at either end; line breaks and other white space stay.
constexpr std::string_view trimSpacesAndTabs(std::string_view text) {
    return trimCharacters(text, " \t");
}

// The text without blanks, tabs and carriage returns at either end (a line of a text with CR LF line
// ends); line feeds and other white space stay.
constexpr std::string_view trimSpacesTabsAndReturns(std::string_view text) {
    return trimCharacters(text, " \t\r");
}

// UTF-8 text lower-cased by Unicode's rules ("É" to "é"), whatever the process locale; a names'
// comparison that ignores case. Defined in TextUtilities.cpp, with Qt.
std::string toLowerUnicode(std::string_view utf8);

// The trims of Qt texts. (A string literal reads as either text: give it as a std::string_view or a
// QStringLiteral.)

// The Qt text without blanks (U+0020) and tabs at either end; line breaks and other white space stay.
QString trimSpacesAndTabs(const QString& text);

// The Qt text without tabs and Unicode space separators (the blank, the no-break space, the em space
// and the other Zs characters) at either end; line breaks stay.
QString trimSpaceSeparatorsAndTabs(const QString& text);

} // namespace vl
