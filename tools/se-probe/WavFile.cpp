/*
 * Writes two float channels as an interleaved stereo 16-bit PCM WAV file. The helpers emit each
 * header integer low byte first, as the RIFF format requires. The header is written in full before
 * any sample, so its sizes come from the frame count alone.
 */
#include "WavFile.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <fstream>

namespace probe {
namespace {

// Low byte first: 0x1234 goes out as 0x34 then 0x12.
void put16(std::ofstream& out, uint16_t value) {
    const char bytes[2] = {char(value & 0xff), char(value >> 8)};
    out.write(bytes, 2);
}

// The low 16 bits go first, keeping the 32-bit value little-endian.
void put32(std::ofstream& out, uint32_t value) {
    put16(out, uint16_t(value & 0xffff));
    put16(out, uint16_t(value >> 16));
}

} // namespace

bool writeWav(const std::string& path, const std::vector<float>& left, const std::vector<float>& right, int rate) {
    std::ofstream out(path, std::ios::binary);
    if (!out) return false;
    // The shorter channel sets the length; samples past it in the longer channel are dropped.
    const uint32_t frames = uint32_t(std::min(left.size(), right.size()));
    // Two channels of two bytes each make four bytes a frame.
    const uint32_t dataBytes = frames * 4;
    out.write("RIFF", 4);
    // The RIFF size counts everything after this field: "WAVE" (4), the fmt chunk header (8) and
    // body (16), and the data chunk header (8) make 36, plus the samples.
    put32(out, 36 + dataBytes);
    out.write("WAVEfmt ", 8);
    put32(out, 16);
    put16(out, 1); // PCM
    put16(out, 2);
    put32(out, uint32_t(rate));
    // Byte rate is the sample rate times four bytes a frame, e.g. 48000 Hz gives 192000.
    put32(out, uint32_t(rate) * 4);
    put16(out, 4);
    put16(out, 16);
    out.write("data", 4);
    put32(out, dataBytes);
    for (uint32_t i = 0; i < frames; ++i) {
        for (float sample : {left[i], right[i]}) {
            // NaN becomes silence, since clamping a NaN would not bring it into range.
            const float clamped = std::isnan(sample) ? 0.0f : std::clamp(sample, -1.0f, 1.0f);
            // Scaling by 32767 keeps -1 and 1 symmetric: 0.5 rounds 16383.5 to 16384 and -1 gives
            // -32767. Going through int16_t keeps the two's-complement bits for put16.
            put16(out, uint16_t(int16_t(std::lround(clamped * 32767.0f))));
        }
    }
    // A failed write anywhere leaves the stream failed, so this reports any error from the open
    // onwards.
    return bool(out);
}

} // namespace probe
