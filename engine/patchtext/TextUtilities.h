// Small text helpers of the patch text. Character classes are plain ASCII: bytes above 127 are never
// letters, digits or white space, and case folding touches only A to Z. Any thread.
#pragma once

#include "patchtext/ParsedPatch.h"

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace se::patchtext {

// Blank, tab, line feed, vertical tab, form feed or carriage return.
bool isSpace(char c);
bool isAsciiLetter(char c);
bool isAsciiDigit(char c);

// The text with A to Z turned into a to z; every other byte unchanged.
std::string toLowerAscii(std::string_view text);

// Equal when A to Z and a to z are taken as the same.
bool equalsIgnoringCase(std::string_view a, std::string_view b);

// The text without leading and trailing white space: a view into the argument.
std::string_view trim(std::string_view text);

// True for a module or port name: not empty, a letter or "_" first, then letters, digits and "_".
bool isValidName(std::string_view text);

// The pieces between the commas that stand outside double quotes (each double quote toggles), as views
// into the argument. Quotes stay in the pieces, pieces are not trimmed, and the piece after the last
// comma counts even when empty: "" gives one empty piece, "a," gives "a" and "".
std::vector<std::string_view> splitTopLevel(std::string_view text);

// Replaces every occurrence of `from`, left to right, never searching inside an inserted `to`. An empty
// `from` changes nothing.
void replaceAll(std::string& text, std::string_view from, std::string_view to);

// Puts the line and the message into the problem, replacing what it held.
void setProblem(TextProblem& problem, int32_t line, std::string message);

// The number a reader shows for the line at a zero-based index: one more, held at the largest int32_t.
int32_t lineNumber(size_t index);

// True when the text equals one of the names exactly.
bool isOneOf(std::string_view text, std::span<const std::string_view> names);
bool isOneOf(std::string_view text, std::initializer_list<std::string_view> names);

} // namespace se::patchtext
