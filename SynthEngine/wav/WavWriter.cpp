/*
 * Builds a complete 16-bit PCM WAV file in memory and can write it to disk. data() first checks
 * the channel count, rate and sizes with require. It then appends the 44-byte header through the
 * little-endian put16, put32 and putText helpers, and after that the frames, each channel's sample
 * converted by pcm16 and interleaved. writeMono and writeStereo wrap their spans into the channel
 * list for data() and pass the bytes to writeFile, which turns a failed open, write or close into
 * std::filesystem::filesystem_error. No state is kept between calls.
 */
#include "SynthEngine/wav/WavWriter.h"

#include "SynthEngine/bridge/AudioLog.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <limits>
#include <memory>
#include <system_error>

namespace vl {
namespace {

// The largest value a 32-bit header field holds, kept as 64 bits so that the size products checked
// against it cannot wrap first.
constexpr std::uint64_t maxField = std::numeric_limits<std::uint32_t>::max();

// Little-endian, low byte first, as the RIFF format stores every integer field.
void put16(std::vector<std::uint8_t>& out, std::uint16_t value) {
    out.push_back(std::uint8_t(value & 0xff));
    out.push_back(std::uint8_t(value >> 8));
}

void put32(std::vector<std::uint8_t>& out, std::uint32_t value) {
    put16(out, std::uint16_t(value & 0xffff));
    put16(out, std::uint16_t(value >> 16));
}

// The array reference accepts only a four-character literal plus its terminator; only the four
// characters are appended, never the terminating zero.
void putText(std::vector<std::uint8_t>& out, const char (&text)[5]) {
    out.insert(out.end(), text, text + 4);
}

// Deleter for std::unique_ptr, so the file is closed on every path out of writeFile, including the
// throw after a short write.
struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};

void writeFile(const std::vector<std::uint8_t>& bytes, const std::filesystem::path& path) {
    // Wraps an errno value in a filesystem_error that names the path; generic_category interprets
    // it as a POSIX error number.
    const auto fail = [&](int error) {
        throw std::filesystem::filesystem_error("Could not write the WAV file", path,
                                                std::error_code(error, std::generic_category()));
    };
    std::unique_ptr<std::FILE, FileCloser> file(std::fopen(path.c_str(), "wb"));
    if (!file) fail(errno);
    // fwrite is not required to set errno on a short write, so EIO is reported when errno is still
    // 0.
    if (std::fwrite(bytes.data(), 1, bytes.size(), file.get()) != bytes.size())
        fail(errno != 0 ? errno : EIO);
    // release() hands the FILE to fclose so its result can be checked and the deleter does not
    // close it again; a failed flush of buffered bytes surfaces here.
    if (std::fclose(file.release()) != 0) fail(errno);
}

} // namespace

// The NaN test must come first: NaN fails the >= 1 comparison and std::max(NaN, -1.0f) returns
// NaN, which then has no 16-bit value. Truncation goes toward zero, so 0.5 gives 16383.5 → 16383
// and -0.5 gives -16383.
std::int16_t WavWriter::pcm16(float sample) {
    // A NaN is written as silence, not as a full-scale click.
    if (std::isnan(sample)) return 0;
    if (sample >= 1.0f) return 32767;
    return std::int16_t(std::trunc(std::max(sample, -1.0f) * 32767.0f));
}

std::vector<std::uint8_t> WavWriter::data(const std::vector<std::span<const float>>& channels,
                                          std::int64_t sampleRate) {
    // Both counts are 64-bit, so the products in the checks below stay exact: at most 32767
    // channels × 2 × (2^32 - 1) is far below 2^64.
    const std::uint64_t count = channels.size();
    const std::uint64_t frames = channels.empty() ? 0 : channels.front().size();
    require(count <= 32767, "a WAV file holds at most 32767 channels");
    require(sampleRate >= 0 && std::uint64_t(sampleRate) <= maxField,
            "a WAV file's rate fits in 32 unsigned bits");
    require(std::uint64_t(sampleRate) * count * 2 <= maxField,
            "a WAV file's byte rate fits in 32 unsigned bits");
    // The data size plus the 36 other header bytes must fit the RIFF size field; for stereo that
    // allows (4294967295 - 36) / 4 = 1073741814 frames. The first test covers the case of no
    // channels, where the division is skipped.
    require(frames <= maxField && (count == 0 || frames <= (maxField - 36) / (count * 2)),
            "a WAV file's size fits in 32 unsigned bits");
    // Every channel is indexed up to frames - 1 in the loop below, so none may be shorter than the
    // first; longer channels are cut.
    for (const auto& channel : channels)
        require(channel.size() >= frames, "every channel of a WAV file holds as many samples as the first");

    // After the checks above this product fits 32 bits, so the narrowing cast keeps its value.
    const auto dataBytes = std::uint32_t(frames * count * 2);
    std::vector<std::uint8_t> out;
    out.reserve(44 + std::size_t(dataBytes));
    putText(out, "RIFF");
    // The RIFF size counts everything after its own 8 bytes: 36 header bytes plus the data.
    put32(out, 36 + dataBytes);
    putText(out, "WAVE");
    putText(out, "fmt ");
    // The fmt chunk is 16 bytes long; the format tag 1 that follows marks integer PCM.
    put32(out, 16);
    put16(out, 1); // integer PCM
    put16(out, std::uint16_t(count));
    put32(out, std::uint32_t(sampleRate));
    // Byte rate then block align: 48000 Hz stereo gives 48000 × 2 × 2 = 192000 bytes a second and
    // 4 bytes a frame.
    put32(out, std::uint32_t(std::uint64_t(sampleRate) * count * 2));
    put16(out, std::uint16_t(count * 2));
    put16(out, 16);
    putText(out, "data");
    put32(out, dataBytes);
    // Frame-major order interleaves the channels: frame 0 of each channel in list order, then
    // frame 1. The int16 is stored as uint16, giving its two's complement bytes.
    for (std::uint64_t i = 0; i < frames; ++i)
        for (const auto& channel : channels) put16(out, std::uint16_t(pcm16(channel[std::size_t(i)])));
    return out;
}

void WavWriter::writeMono(std::span<const float> samples, std::int64_t sampleRate,
                          const std::filesystem::path& path) {
    // The braced list builds a one-element channel vector, so the file has one channel and as many
    // frames as samples.
    writeFile(data({samples}, sampleRate), path);
}

void WavWriter::writeStereo(std::span<const float> left, std::span<const float> right,
                            std::int64_t sampleRate, const std::filesystem::path& path) {
    writeFile(data({left, right}, sampleRate), path);
}

} // namespace vl
