// Reading an unsigned number that makes up a whole text, as the standard integer parse does: digits
// of the base, one optional leading "+", a leading "-" only before digits that are all zero, no
// blanks, and nothing beyond the type's range. Any thread.
#pragma once

#include <charconv>
#include <optional>
#include <string_view>

namespace vl {

template <class Unsigned>
std::optional<Unsigned> unsignedFromText(std::string_view text, int base) {
    bool negative = false;
    if (!text.empty() && (text[0] == '+' || text[0] == '-')) {
        negative = text[0] == '-';
        text.remove_prefix(1);
    }
    if (text.empty() || text[0] == '+' || text[0] == '-') return std::nullopt;
    Unsigned value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, base);
    if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
    if (negative && value != 0) return std::nullopt;
    return value;
}

} // namespace vl
