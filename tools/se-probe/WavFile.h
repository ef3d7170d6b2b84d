#pragma once

#include <string>
#include <vector>

namespace probe {

// Writes a stereo 16-bit PCM WAV file; samples are limited to -1..1.
bool writeWav(const std::string& path, const std::vector<float>& left, const std::vector<float>& right, int rate);

} // namespace probe
