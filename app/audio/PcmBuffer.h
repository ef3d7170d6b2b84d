// Sound as samples in memory: a sample rate and one array of 32-bit float samples a channel. Previews
// (auditions rendered offline) come as one; narration files are read into one; both are converted to
// the output's rate before they play.
//
// Threads: any thread but the audio thread (reading and converting allocate).
#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <vector>

namespace vl {

// A sound file that cannot be played, with a text for people that names the file.
class AudioFileError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct PcmBuffer {
    // The longest sound file read: ten minutes; the highest rate: 192 kHz; the channels kept: the
    // first two.
    static constexpr double maxFileSeconds = 600;
    static constexpr int maxFileRate = 192000;
    static constexpr int maxFileChannels = 2;

    double sampleRate = 0;                    // Hz
    std::vector<std::vector<float>> channels; // every channel the same length

    // Frames: the first channel's length (0 without channels).
    std::size_t frames() const { return channels.empty() ? 0 : channels.front().size(); }
    // Seconds: frames / sampleRate (0 without a rate).
    double seconds() const { return sampleRate > 0 ? double(frames()) / sampleRate : 0; }

    // Reads a sound file that libsndfile knows (WAV, AIFF, FLAC, Ogg, MP3, ...): its first channel,
    // or its first two. Throws AudioFileError when it cannot be read, lasts more than ten minutes or
    // runs at more than 192 kHz.
    static PcmBuffer read(const std::filesystem::path& path);

    // The same sound at another rate (above 0), through libsamplerate; a copy when the rates are
    // equal. The buffer's own rate must be above 0.
    PcmBuffer converted(double rate) const;
};

// A two-channel buffer at the rate holding left and right (the same length), moved in; none when it
// cannot be made (out of memory).
std::optional<PcmBuffer> makePCMBuffer(std::vector<float> left, std::vector<float> right, double sampleRate);

// One channel at `from` Hz converted to `to` Hz (both above 0): about samples.size() * to / from
// samples. The samples themselves when the rates are equal.
std::vector<float> convertSampleRate(const std::vector<float>& samples, double from, double to);

} // namespace vl
