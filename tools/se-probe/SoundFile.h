// Reading a sound file's bytes for the commands that take one.
#pragma once

#include <string>
#include <string_view>

namespace probe {

// The file's bytes, at most one past the reader's size limit (the reader refuses that much anyway).
// False when the file cannot be read.
bool readSoundFile(std::string_view path, std::string& bytes);

} // namespace probe
