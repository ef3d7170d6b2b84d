#include "FileBytes.h"

#include <algorithm>
#include <filesystem>
#include <fstream>

namespace probe {

bool readFileBytes(std::string_view path, std::size_t limit, std::string& bytes) {
    std::ifstream file{std::string(path), std::ios::binary};
    if (!file) return false;
    // Read in pieces, so that a small file costs little and a huge one no more than the limit. Room
    // for what the file holds, up to the limit, is made at once: grown piece by piece, the string
    // would hold its old and its new copy at once when it doubles near the limit.
    constexpr std::size_t piece = std::size_t(64) << 10;
    bytes.clear();
    std::error_code error;
    const std::uintmax_t size = std::filesystem::file_size(std::filesystem::path(path), error);
    if (!error) bytes.reserve(std::size_t(std::min<std::uintmax_t>(size, limit)) + 1);
    while (bytes.size() <= limit) {
        const std::size_t had = bytes.size();
        // Within the room made while it lasts (a whole piece past the file's end would outgrow it
        // and copy the file at twice its size); a piece at a time for a file that grew since.
        std::size_t step = std::min(piece, limit + 1 - had);
        if (bytes.capacity() > had) step = std::min(step, bytes.capacity() - had);
        bytes.resize(had + step);
        file.read(bytes.data() + had, std::streamsize(bytes.size() - had));
        bytes.resize(had + std::size_t(file.gcount()));
        if (file.bad()) return false;
        if (!file) break; // the end of the file
    }
    return true;
}

} // namespace probe
