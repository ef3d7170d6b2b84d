// Rendered sample arrays as WAV files: RIFF/WAVE, 16-bit integer PCM, a 44-byte header, the
// channels of each frame interleaved in order. Any thread.
#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <vector>

namespace vl {

class WavWriter {
public:
    WavWriter() = delete;

    // The whole file. N, the number of frames, is the first channel's length (0 without channels);
    // every channel holds at least N samples, at most 32767 channels, a rate of 0 to 2^32 - 1 and
    // sizes that fit the header's 32-bit fields: anything else stops the program. A sample x
    // becomes trunc(clamp(x, -1, 1) * 32767) (so -1 and below give -32767, never -32768); a NaN
    // becomes 0.
    static std::vector<std::uint8_t> data(const std::vector<std::span<const float>>& channels,
                                          std::int64_t sampleRate);

    // Writes the file of one channel, or of left and right, replacing what is there (not
    // atomically). Throws std::filesystem::filesystem_error when the file cannot be written.
    static void writeMono(std::span<const float> samples, std::int64_t sampleRate,
                          const std::filesystem::path& path);
    static void writeStereo(std::span<const float> left, std::span<const float> right,
                            std::int64_t sampleRate, const std::filesystem::path& path);

    // One sample as the file holds it.
    static std::int16_t pcm16(float sample);
};

} // namespace vl
