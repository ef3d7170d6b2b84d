/*
 * Builds JSON text by appending to a string the caller owns. appendString quotes and escapes text,
 * while appendKey and appendMember add an object member with its leading comma. appendNumber
 * writes doubles through std::to_chars.
 */
#include "app/flow/JsonText.h"

#include <charconv>
#include <cmath>

namespace vl::jsontext {

void appendString(std::string& out, std::string_view text) {
    static constexpr char hex[] = "0123456789abcdef";
    out += '"';
    // Bytes from 0x80 up are copied unchanged, so UTF-8 text passes through as it is.
    for (const char c : text) {
        switch (c) {
        case '"':
            out += "\\\"";
            break;
        case '\\':
            out += "\\\\";
            break;
        case '\b':
            out += "\\b";
            break;
        case '\f':
            out += "\\f";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        case '\t':
            out += "\\t";
            break;
        default:
            if (static_cast<unsigned char>(c) < 0x20) {
                out += "\\u00";
                out += hex[(c >> 4) & 0xf];
                out += hex[c & 0xf];
            } else {
                out += c;
            }
        }
    }
    out += '"';
}

void appendKey(std::string& out, std::string_view key, bool first) {
    if (!first) out += ',';
    appendString(out, key);
    out += ':';
}

void appendMember(std::string& out, std::string_view key, std::optional<std::string_view> value, bool first) {
    appendKey(out, key, first);
    if (value)
        appendString(out, *value);
    else
        out += "null";
}

void appendNumber(std::string& out, double value) {
    if (!std::isfinite(value)) {
        out += "null";
        return;
    }
    char buffer[32];
    // to_chars without a format or precision gives the shortest text that round-trips. That text
    // is at most 24 characters, so 32 bytes always fit.
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    out.append(buffer, result.ptr);
}

} // namespace vl::jsontext
