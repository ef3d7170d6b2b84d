/*
 * Formats doubles as text that does not depend on the locale: std::to_string of a 64-bit integer
 * and std::to_chars, neither of which consults it.
 */
#include "app/faceeditor/FaceText.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <algorithm>
#include <limits>

namespace vl {

std::string wholeNumberText(double value) {
    if (std::isnan(value)) return "0";
    // This lies below the 64-bit maximum, so the cast that follows stays defined.
    constexpr double limit = 9.0e18;
    const double cut = std::trunc(std::clamp(value, -limit, limit));
    return std::to_string(static_cast<std::int64_t>(cut));
}

std::string oneDecimalText(double value) {
    char buffer[64];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, 1);
    return std::string(buffer, result.ptr);
}

} // namespace vl
