// Base64 (the standard alphabet, with "=" padding) for the bytes that documents carry as text:
// pictures and plug-in states. Any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vl {

using Bytes = std::vector<std::uint8_t>;

// The Base64 text of the bytes, padded to a multiple of four characters.
std::string base64Text(const Bytes& bytes);

// The bytes of a Base64 text, or none when it holds any character outside the alphabet (blanks and
// line breaks included) or its padding is wrong. Missing padding at the end is accepted.
std::optional<Bytes> base64Bytes(std::string_view text);

} // namespace vl
