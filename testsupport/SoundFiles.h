// Sound files for tests, through libsndfile: tones written as the fixtures a test needs (narration
// lines, previews), and recordings read back for measuring.
#pragma once

#include <filesystem>
#include <vector>

namespace vltest {

struct SoundFile {
    double sampleRate = 0;
    std::vector<std::vector<float>> channels; // one array of samples a channel
};

// Writes a WAV file (16-bit PCM) of sine tones, one a channel: channel c at frequencies[c] Hz with
// the amplitude, `seconds` long at `sampleRate`. Throws std::runtime_error when it cannot.
void writeToneFile(const std::filesystem::path& path, double sampleRate, double seconds,
                   const std::vector<double>& frequencies, float amplitude);

// Reads a whole sound file. Throws std::runtime_error with libsndfile's words when it cannot.
SoundFile readSoundFile(const std::filesystem::path& path);

} // namespace vltest
