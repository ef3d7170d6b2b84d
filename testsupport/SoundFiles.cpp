/*
 * Writes sine-tone WAV files and reads sound files back through libsndfile, converting between its
 * interleaved frames and per-channel arrays. Each function opens, moves all frames in one call,
 * closes, and throws std::runtime_error naming the path on failure.
 */
#include "testsupport/SoundFiles.h"

#include <cmath>
#include <numbers>
#include <sndfile.h>
#include <stdexcept>
#include <string>

namespace vltest {

void writeToneFile(const std::filesystem::path& path, double sampleRate, double seconds,
                   const std::vector<double>& frequencies, float amplitude) {
    SF_INFO info{};
    info.samplerate = int(std::lround(sampleRate));
    // There is one channel for each frequency given.
    info.channels = int(frequencies.size());
    info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
    SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
    if (file == nullptr) throw std::runtime_error(path.string() + ": " + sf_strerror(nullptr));
    // The frame count is rounded, so 0.5 s at 44100 Hz gives 22050 frames. Channel c of frame i
    // sits at i·channels + c.
    const auto frames = std::size_t(std::llround(seconds * sampleRate));
    std::vector<float> interleaved(frames * frequencies.size());
    for (std::size_t i = 0; i < frames; ++i)
        for (std::size_t c = 0; c < frequencies.size(); ++c)
            interleaved[i * frequencies.size() + c] = amplitude * float(std::sin(
                2 * std::numbers::pi * frequencies[c] * double(i) / sampleRate));
    const sf_count_t written = sf_writef_float(file, interleaved.data(), sf_count_t(frames));
    // The file is closed before the count is checked, so a short write still releases it.
    sf_close(file);
    if (written != sf_count_t(frames))
        throw std::runtime_error(path.string() + ": not every frame was written");
}

SoundFile readSoundFile(const std::filesystem::path& path) {
    SF_INFO info{};
    SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
    if (file == nullptr) throw std::runtime_error(path.string() + ": " + sf_strerror(nullptr));
    // The buffer is sized from the frame count libsndfile reports on open.
    std::vector<float> interleaved(std::size_t(info.frames) * std::size_t(info.channels));
    const sf_count_t read = sf_readf_float(file, interleaved.data(), info.frames);
    sf_close(file);
    SoundFile sound;
    sound.sampleRate = info.samplerate;
    // Channels are sized by the frames actually read, so a short read gives shorter channels
    // rather than trailing zeros.
    sound.channels.assign(std::size_t(info.channels), std::vector<float>(std::size_t(read)));
    for (std::size_t i = 0; i < std::size_t(read); ++i)
        for (std::size_t c = 0; c < sound.channels.size(); ++c)
            sound.channels[c][i] = interleaved[i * sound.channels.size() + c];
    return sound;
}

} // namespace vltest
