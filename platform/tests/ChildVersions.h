// The two versions of a file that the write-loop child writes in turn, so that a test can tell
// whole versions from anything else. They differ in every byte and in length.
#pragma once

#include <cstddef>
#include <string>

namespace vltest {

inline std::string childVersion(int version, std::size_t size) {
    const std::size_t length = version == 0 ? size : size / 2 + 7;
    std::string bytes(length, '\0');
    for (std::size_t i = 0; i < length; ++i)
        bytes[i] = static_cast<char>(version == 0 ? 'a' + i % 26 : 'A' + (i * 7) % 26);
    return bytes;
}

} // namespace vltest
