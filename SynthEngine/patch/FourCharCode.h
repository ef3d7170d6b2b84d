// Four-character codes (audio-unit component type, subtype and manufacturer) as a sound stores
// them: the four characters when they are printable, else "0x" and eight hexadecimal digits.
// Any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace vl {

// The text of a code, the most significant byte first: "aufx", or "0x00000001" when any byte
// lies outside 32 to 126.
std::string fourCharCodeText(std::uint32_t code);

// A code as "0x" and eight upper-case hexadecimal digits, whatever its bytes: how a record stores
// the subtype and manufacturer of an LV2 plug-in, which are numbers rather than characters.
std::string componentNumberText(std::uint32_t code);

// The code of a text: "0x" and a hexadecimal number of at most 32 bits, or else exactly four
// bytes (of UTF-8), the first most significant. None for anything else.
std::optional<std::uint32_t> fourCharCode(std::string_view text);

} // namespace vl
