#include "SynthAI/Utf8Repair.h"

#include <cstddef>

namespace vl {

namespace {

// The length of the well-formed sequence that starts at `at`, or, when there is none, the negated
// length of the longest prefix of one that the bytes begin (at least one byte is always consumed).
long utf8SequenceAt(std::string_view bytes, std::size_t at) {
    const auto byteAt = [&](std::size_t i) { return static_cast<unsigned char>(bytes[i]); };
    const unsigned char lead = byteAt(at);
    if (lead < 0x80) return 1;
    int length = 0;
    unsigned char low = 0x80, high = 0xBF; // the range of the second byte
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        if (lead == 0xE0) low = 0xA0;
        if (lead == 0xED) high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        if (lead == 0xF0) low = 0x90;
        if (lead == 0xF4) high = 0x8F;
    } else {
        return -1;
    }
    for (int i = 1; i < length; ++i) {
        if (at + std::size_t(i) >= bytes.size()) return -i;
        const unsigned char next = byteAt(at + std::size_t(i));
        const bool fits = i == 1 ? (next >= low && next <= high) : (next >= 0x80 && next <= 0xBF);
        if (!fits) return -i;
    }
    return length;
}

} // namespace

bool isValidUtf8(std::string_view bytes) {
    std::size_t at = 0;
    while (at < bytes.size()) {
        if (static_cast<unsigned char>(bytes[at]) < 0x80) {
            ++at;
            continue;
        }
        const long length = utf8SequenceAt(bytes, at);
        if (length < 0) return false;
        at += std::size_t(length);
    }
    return true;
}

std::string repairedUtf8(std::string_view bytes) {
    if (isValidUtf8(bytes)) return std::string(bytes);
    std::string repaired;
    repaired.reserve(bytes.size() + 8);
    std::size_t at = 0;
    while (at < bytes.size()) {
        const long length = utf8SequenceAt(bytes, at);
        if (length > 0) {
            repaired.append(bytes.substr(at, std::size_t(length)));
            at += std::size_t(length);
        } else {
            repaired.append("\xEF\xBF\xBD");
            at += std::size_t(-length);
        }
    }
    return repaired;
}

} // namespace vl
