/*
 * Reads sound files through libsndfile into one float array per channel and converts sample rates
 * through libsamplerate. read opens the file and checks its rate and stated length against the
 * PcmBuffer limits. It then reads interleaved chunks to the end, keeps the first channels and
 * checks the length again as it goes. converted runs each channel through convertSampleRate, which
 * splits ratios wider than 256 into steps. makePCMBuffer wraps two ready channels and turns an
 * allocation failure into no buffer; the other failures come out as AudioFileError naming the
 * path.
 */
#include "app/audio/PcmBuffer.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <new>
#include <samplerate.h>
#include <sndfile.h>
#include <string>

namespace vl {
namespace {

// The widest step libsamplerate takes at once; wider conversions go in steps.
constexpr double widestRatio = 256;
// Frames read at once while a file is read.
constexpr sf_count_t readChunk = 8192;

} // namespace

PcmBuffer PcmBuffer::read(const std::filesystem::path& path) {
    SF_INFO info{};
    SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
    // With no handle yet, sf_strerror(nullptr) gives the error of the failed open.
    if (file == nullptr) throw AudioFileError(path.string() + ": " + sf_strerror(nullptr));
    // Closes the file on every way out of read, each throw below included.
    struct Closer {
        SNDFILE* file;
        ~Closer() { sf_close(file); }
    } closer{file};
    if (info.samplerate <= 0 || info.channels <= 0)
        throw AudioFileError(path.string() + ": the file tells no sample rate or channels");
    if (info.samplerate > maxFileRate)
        throw AudioFileError(path.string() + " runs at " + std::to_string(info.samplerate) +
                             " Hz, more than 192000 Hz");
    // The limit in frames: 600 s at 44100 Hz is 26,460,000 frames.
    const auto longest = sf_count_t(maxFileSeconds) * info.samplerate;
    // The text uses info.frames as it stands when called, so the read loop stores the count
    // actually read there before it throws.
    const auto tooLong = [&] {
        // Written without the process locale, which may want a decimal comma.
        char seconds[32];
        const auto end = std::to_chars(seconds, seconds + sizeof seconds,
                                       double(info.frames) / info.samplerate, std::chars_format::fixed, 1)
                             .ptr;
        // For example, 27,000,000 frames at 44100 Hz prints "612.2 s".
        return AudioFileError(path.string() + " lasts more than ten minutes (" + std::string(seconds, end) +
                              " s)");
    };
    if (info.frames > longest) throw tooLong();

    PcmBuffer buffer;
    buffer.sampleRate = info.samplerate;
    const auto channels = std::size_t(info.channels);
    // A six-channel file keeps channels 0 and 1; the others are read and dropped.
    const auto kept = std::min<std::size_t>(channels, maxFileChannels);
    buffer.channels.assign(kept, {});
    if (info.frames > 0)
        for (auto& channel : buffer.channels) channel.reserve(std::size_t(info.frames));
    // Read to the end, whatever the header said: some formats only estimate their length.
    std::vector<float> chunk(std::size_t(readChunk) * channels);
    for (;;) {
        const sf_count_t got = sf_readf_float(file, chunk.data(), readChunk);
        if (got <= 0) break;
        // Frame i of channel c sits at i * channels + c: with three channels, frame 2 of channel 1
        // is at index 7.
        for (sf_count_t i = 0; i < got; ++i)
            for (std::size_t c = 0; c < kept; ++c)
                buffer.channels[c].push_back(chunk[std::size_t(i) * channels + c]);
        // Checked after every chunk, so a file whose header states too few frames stops at most
        // one chunk (8192 frames) past the limit.
        if (sf_count_t(buffer.frames()) > longest) {
            info.frames = sf_count_t(buffer.frames());
            throw tooLong();
        }
    }
    // A read that stopped on an error rather than at the end throws instead of returning a
    // cut-short sound.
    if (sf_error(file) != SF_ERR_NO_ERROR) throw AudioFileError(path.string() + ": " + sf_strerror(file));
    return buffer;
}

std::optional<PcmBuffer> makePCMBuffer(std::vector<float> left, std::vector<float> right, double sampleRate) {
    try {
        PcmBuffer buffer;
        buffer.sampleRate = sampleRate;
        buffer.channels.reserve(2);
        buffer.channels.push_back(std::move(left));
        buffer.channels.push_back(std::move(right));
        return buffer;
    } catch (const std::bad_alloc&) {
        return std::nullopt;
    }
}

PcmBuffer PcmBuffer::converted(double rate) const {
    PcmBuffer result;
    result.sampleRate = rate;
    result.channels.reserve(channels.size());
    for (const auto& channel : channels)
        result.channels.push_back(convertSampleRate(channel, sampleRate, rate));
    return result;
}

std::vector<float> convertSampleRate(const std::vector<float>& samples, double from, double to) {
    if (from == to || samples.empty()) return samples;
    const double ratio = to / from;
    // A ratio beyond 256 either way goes in steps: 100 Hz to 48000 Hz is ratio 480, so it goes 100
    // to 25600 Hz (256), then 25600 to 48000 Hz (1.875).
    if (ratio > widestRatio || ratio < 1 / widestRatio) {
        const double step = ratio > 1 ? from * widestRatio : from / widestRatio;
        return convertSampleRate(convertSampleRate(samples, from, step), step, to);
    }

    // Room for rounding: 1000 samples from 44100 to 48000 Hz is 1088.4, so ceil gives 1089, plus 1
    // gives 1090.
    std::vector<float> converted(std::size_t(std::ceil(double(samples.size()) * ratio)) + 1);
    SRC_DATA data{};
    data.data_in = samples.data();
    data.data_out = converted.data();
    data.input_frames = long(samples.size());
    data.output_frames = long(converted.size());
    // Marks all input as given in this one call, so the filter's tail is flushed into the output.
    data.end_of_input = 1;
    data.src_ratio = ratio;
    if (const int error = src_simple(&data, SRC_SINC_MEDIUM_QUALITY, 1); error != 0)
        throw AudioFileError(std::string("The sound could not be converted: ") + src_strerror(error));
    // Trimmed to the frames libsamplerate actually wrote.
    converted.resize(std::size_t(data.output_frames_gen));
    return converted;
}

} // namespace vl
