// Numbers given on the command line, read without the C locale.
#pragma once

#include <charconv>
#include <string_view>
#include <system_error>

namespace probe {

// A number that makes up the whole text; false for anything else.
template <class Number>
bool parseNumber(std::string_view text, Number& out) {
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), out);
    return error == std::errc() && end == text.data() + text.size();
}

} // namespace probe
