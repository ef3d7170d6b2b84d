/*
 * Reads a sound file's bytes in binary mode, keeping at most one byte past the patch size limit.
 */
#include "SoundFile.h"

#include "SynthEngine/patch/Patch.h"

#include <fstream>

namespace probe {

bool readSoundFile(std::string_view path, std::string& bytes) {
    std::ifstream file{std::string(path), std::ios::binary};
    if (!file) return false;
    // The extra byte lets an oversized file still show as oversized; a shorter file is cut back to
    // what was read.
    bytes.resize(vl::Patch::maxFileBytes + 1);
    file.read(bytes.data(), std::streamsize(bytes.size()));
    if (file.bad()) return false;
    bytes.resize(std::size_t(file.gcount()));
    return true;
}

} // namespace probe
