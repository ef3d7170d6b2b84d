// The character tests the manual's reader makes on UTF-8 lines: Unicode white space and numbers,
// trimming, and the shapes of list items and picture lines. Shared by the reader and the lint.
//
// Threads: any; pure functions.
#pragma once

#include <cstddef>
#include <optional>
#include <string_view>

namespace vl::manualtext {

// The code point at `at` and its length in bytes (a broken sequence: U+FFFD, one byte).
char32_t decode(std::string_view text, std::size_t at, std::size_t& length);

// Whether the line holds only white space (any Unicode white space) or nothing.
bool isBlank(std::string_view line);
// The number of spaces (not tabs) the line begins with.
std::size_t leadingSpaces(std::string_view line);

// A list item's marker: "- " (unordered, length 2) or numbers followed by ". " (ordered).
struct ListMarker {
    bool ordered = false;
    std::size_t length = 0; // in bytes
};
std::optional<ListMarker> listMarker(std::string_view line);

// A picture line: its trimmed form is exactly "![caption](path)", the path without white space or ")".
struct PictureLine {
    std::string_view caption;
    std::string_view path;
};
std::optional<PictureLine> pictureLine(std::string_view line);

} // namespace vl::manualtext
