#pragma once

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <string>

namespace se {

// Copies a text into a fixed field of a C record, cut to fit without splitting a UTF-8 character.
inline void copyText(char* field, std::size_t size, const std::string& text) {
    std::size_t length = std::min(text.size(), size - 1);
    if (length < text.size())
        while (length > 0 && (static_cast<unsigned char>(text[length]) & 0xC0) == 0x80) --length;
    std::memcpy(field, text.data(), length);
    field[length] = '\0';
}

} // namespace se
