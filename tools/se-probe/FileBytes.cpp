#include "FileBytes.h"

#include <fstream>

namespace probe {

bool readFileBytes(std::string_view path, std::size_t limit, std::string& bytes) {
    std::ifstream file{std::string(path), std::ios::binary};
    if (!file) return false;
    bytes.resize(limit + 1);
    file.read(bytes.data(), std::streamsize(bytes.size()));
    if (file.bad()) return false;
    bytes.resize(std::size_t(file.gcount()));
    return true;
}

} // namespace probe
