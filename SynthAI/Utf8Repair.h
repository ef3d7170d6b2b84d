// Text from a server as valid UTF-8: each ill-formed sequence becomes one U+FFFD, replacing the
// longest prefix of a valid sequence that the bytes began (so "\xE2\x82" followed by "A" is one
// replacement and then "A"). Any thread.
#pragma once

#include <string>
#include <string_view>

namespace vl {

// Whether the bytes are well-formed UTF-8 (no overlong forms, no surrogates, nothing past U+10FFFF).
bool isValidUtf8(std::string_view bytes);

// The bytes with every ill-formed sequence replaced by U+FFFD; valid input comes back unchanged.
std::string repairedUtf8(std::string_view bytes);

} // namespace vl
