// UTF-8 as documents and texts from other people carry it: where a well-formed sequence ends, and
// where an ill-formed one does, so that each maximal ill-formed part becomes one U+FFFD. Any thread.
#pragma once

#include <cstddef>
#include <string_view>

namespace vl {

// For bytes that begin with a byte of 0x80 or more: the length of the well-formed UTF-8 sequence at
// their start, or for an ill-formed one the negated length of its longest part that could still
// begin a sequence (at least 1; one U+FFFD stands for it, and reading goes on after it). No overlong
// forms, surrogates or code points past U+10FFFF are well-formed.
inline std::ptrdiff_t utf8SequenceAt(std::string_view bytes) {
    const auto lead = static_cast<unsigned char>(bytes[0]);
    std::size_t length = 0;
    unsigned char low = 0x80, high = 0xBF; // the range of the second byte
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        if (lead == 0xE0) low = 0xA0;  // no overlong forms
        if (lead == 0xED) high = 0x9F; // no surrogates
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        if (lead == 0xF0) low = 0x90;
        if (lead == 0xF4) high = 0x8F; // nothing past U+10FFFF
    }
    if (length == 0) return -1;
    std::size_t fits = 1;
    while (fits < length && fits < bytes.size()) {
        const auto next = static_cast<unsigned char>(bytes[fits]);
        if (fits == 1 ? next < low || next > high : next < 0x80 || next > 0xBF) break;
        ++fits;
    }
    return fits == length ? std::ptrdiff_t(length) : -std::ptrdiff_t(fits);
}

} // namespace vl
