#include "app/clips/NumberText.h"

#include <charconv>
#include <cmath>
#include <cstdint>

namespace vl {

std::string numberText(double value) {
    if (std::isnan(value)) return "nan";
    if (std::isinf(value)) return value > 0 ? "inf" : "-inf";
    if (value == std::trunc(value) && std::fabs(value) < 0x1p63) return std::to_string(std::int64_t(value));
    // As "%g" in the C locale, whatever locale the process has.
    char text[32];
    const auto written = std::to_chars(text, text + sizeof text, value, std::chars_format::general, 6);
    return std::string(text, written.ptr);
}

} // namespace vl
