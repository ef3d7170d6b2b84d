/*
 * Appends a double's JSON text to a string.
 */
#include "app/clips/JsonNumber.h"

#include <charconv>
#include <cmath>
#include <cstdint>

namespace vl {

void appendJsonNumber(std::string& out, double value) {
    char text[32];
    // Whole values under 2^63 in magnitude are printed with every digit through int64 (1e18 as
    // "1000000000000000000", not "1e+18"), and the bound keeps the cast in range.
    const char* end = value == std::trunc(value) && std::fabs(value) < 0x1p63
                          ? std::to_chars(text, text + sizeof text, std::int64_t(value)).ptr
                          : std::to_chars(text, text + sizeof text, value).ptr;
    out.append(text, std::size_t(end - text));
}

} // namespace vl
