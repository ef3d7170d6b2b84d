/*
 * Turns a 32-bit code into text and back: fourCharCodeText gives the four bytes as characters or,
 * when any byte is unprintable, the hexadecimal form from componentNumberText, and fourCharCode
 * reads either form.
 */
#include "SynthEngine/patch/FourCharCode.h"

#include "SynthEngine/patch/UnsignedText.h"

namespace vl {

std::string fourCharCodeText(std::uint32_t code) {
    std::string text(4, ' ');
    bool printable = true;
    for (int i = 0; i < 4; ++i) {
        const auto byte = static_cast<unsigned char>(code >> (24 - 8 * i));
        printable = printable && byte >= 32 && byte <= 126;
        text[i] = static_cast<char>(byte);
    }
    return printable ? text : componentNumberText(code);
}

std::string componentNumberText(std::uint32_t code) {
    static constexpr char digits[] = "0123456789ABCDEF";
    std::string hex = "0x";
    for (int shift = 28; shift >= 0; shift -= 4) hex += digits[(code >> shift) & 0xF];
    return hex;
}

std::optional<std::uint32_t> fourCharCode(std::string_view text) {
    // This is checked before the length, so a four-byte text such as "0x1F" reads as the number
    // 0x1F, not as characters.
    if (text.starts_with("0x")) return unsignedFromText<std::uint32_t>(text.substr(2), 16);
    if (text.size() != 4) return std::nullopt;
    std::uint32_t code = 0;
    for (const char c : text) code = (code << 8) | static_cast<unsigned char>(c);
    return code;
}

} // namespace vl
