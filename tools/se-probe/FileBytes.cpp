#include "FileBytes.h"

#include <algorithm>
#include <fstream>

namespace probe {

bool readFileBytes(std::string_view path, std::size_t limit, std::string& bytes) {
    std::ifstream file{std::string(path), std::ios::binary};
    if (!file) return false;
    // Read in pieces, so that a small file costs little and a huge one no more than the limit.
    constexpr std::size_t piece = std::size_t(64) << 10;
    bytes.clear();
    while (bytes.size() <= limit) {
        const std::size_t had = bytes.size();
        bytes.resize(had + std::min(piece, limit + 1 - had));
        file.read(bytes.data() + had, std::streamsize(bytes.size() - had));
        bytes.resize(had + std::size_t(file.gcount()));
        if (file.bad()) return false;
        if (!file) break; // the end of the file
    }
    return true;
}

} // namespace probe
