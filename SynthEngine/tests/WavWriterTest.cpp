// WAV files of rendered samples: the header byte by byte, sample conversion, and a file that another
// program (sox) reads back as 16-bit PCM.
#include "SynthEngine/wav/WavWriter.h"

#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <limits>
#include <string>
#include <vector>

namespace vl {
namespace {

std::uint32_t read32(const std::vector<std::uint8_t>& bytes, std::size_t at) {
    return std::uint32_t(bytes[at]) | std::uint32_t(bytes[at + 1]) << 8 | std::uint32_t(bytes[at + 2]) << 16 |
           std::uint32_t(bytes[at + 3]) << 24;
}

std::uint16_t read16(const std::vector<std::uint8_t>& bytes, std::size_t at) {
    return std::uint16_t(bytes[at] | bytes[at + 1] << 8);
}

std::string text(const std::vector<std::uint8_t>& bytes, std::size_t at) {
    return std::string(bytes.begin() + std::ptrdiff_t(at), bytes.begin() + std::ptrdiff_t(at) + 4);
}

// A fresh path in the test's temporary folder.
std::filesystem::path temporaryFile(const std::string& name) {
    const auto folder = std::filesystem::temp_directory_path() / "vellora-wav-tests";
    std::filesystem::create_directories(folder);
    return folder / name;
}

TEST(WavWriter, OneStereoFrameIsA48ByteFile) {
    const std::vector<float> left{0.5f}, right{-2.0f};
    const std::vector<std::uint8_t> bytes = WavWriter::data({left, right}, 48000);
    ASSERT_EQ(bytes.size(), 48u);
    EXPECT_EQ(text(bytes, 0), "RIFF");
    EXPECT_EQ(read32(bytes, 4), 40u);
    EXPECT_EQ(text(bytes, 8), "WAVE");
    EXPECT_EQ(text(bytes, 12), "fmt ");
    EXPECT_EQ(read32(bytes, 16), 16u);
    EXPECT_EQ(read16(bytes, 20), 1u) << "integer PCM";
    EXPECT_EQ(read16(bytes, 22), 2u) << "channels";
    EXPECT_EQ(read32(bytes, 24), 48000u);
    EXPECT_EQ(read32(bytes, 28), 192000u) << "bytes a second";
    EXPECT_EQ(read16(bytes, 32), 4u) << "bytes a frame";
    EXPECT_EQ(read16(bytes, 34), 16u) << "bits a sample";
    EXPECT_EQ(text(bytes, 36), "data");
    EXPECT_EQ(read32(bytes, 40), 4u);
    EXPECT_EQ(std::int16_t(read16(bytes, 44)), 16383);
    EXPECT_EQ(std::int16_t(read16(bytes, 46)), -32767);
}

TEST(WavWriter, NoChannelsIsABareHeader) {
    const std::vector<std::uint8_t> bytes = WavWriter::data({}, 44100);
    ASSERT_EQ(bytes.size(), 44u);
    EXPECT_EQ(read32(bytes, 4), 36u);
    EXPECT_EQ(read16(bytes, 22), 0u);
    EXPECT_EQ(read32(bytes, 28), 0u);
    EXPECT_EQ(read16(bytes, 32), 0u);
    EXPECT_EQ(read32(bytes, 40), 0u);
}

TEST(WavWriter, SamplesAreTruncatedToSixteenBits) {
    constexpr float inf = std::numeric_limits<float>::infinity();
    const std::pair<float, std::int16_t> cases[] = {
        {0.0f, 0},         {0.5f, 16383},      {-0.5f, -16383},    {1.0f, 32767},  {1.5f, 32767},
        {-1.0f, -32767},   {-3.0f, -32767},    {inf, 32767},       {-inf, -32767}, {0.25f, 8191},
        {0.99999f, 32766}, {-1.0f / 65534, 0}, {std::nanf(""), 0}, // silence rather than a full-scale click
    };
    for (const auto& [sample, expected] : cases) EXPECT_EQ(WavWriter::pcm16(sample), expected) << sample;
}

TEST(WavWriter, LongerChannelsAreCutToTheFirst) {
    const std::vector<float> first{0.25f, -0.25f}, second{1, 1, 1};
    const std::vector<std::uint8_t> bytes = WavWriter::data({first, second}, 8000);
    ASSERT_EQ(bytes.size(), 44u + 8u);
    EXPECT_EQ(read32(bytes, 40), 8u);
    EXPECT_EQ(std::int16_t(read16(bytes, 48)), -8191) << "frame 2, left";
}

TEST(WavWriter, WritesFilesThatSoxReadsAs16BitPCM) {
    std::vector<float> left(4800), right(4800);
    for (std::size_t i = 0; i < left.size(); ++i) {
        left[i] = 0.5f * float(std::sin(2 * 3.141592653589793 * 440 * double(i) / 48000));
        right[i] = -left[i];
    }
    const auto stereo = temporaryFile("stereo.wav");
    const auto mono = temporaryFile("mono.wav");
    WavWriter::writeStereo(left, right, 48000, stereo);
    WavWriter::writeMono(left, 44100, mono);
    EXPECT_EQ(std::filesystem::file_size(stereo), 44u + 4800u * 4);
    EXPECT_EQ(std::filesystem::file_size(mono), 44u + 4800u * 2);

    std::ifstream file(stereo, std::ios::binary);
    const std::vector<std::uint8_t> written{std::istreambuf_iterator<char>(file), {}};
    EXPECT_EQ(written, WavWriter::data({left, right}, 48000));

    // The build found sox (scripts/setup installs it); a sox gone since fails the reading below.
    const auto info = [](const std::filesystem::path& path) {
        std::string out;
        if (FILE* pipe = ::popen(("'" VL_SOX "' --i '" + path.string() + "' 2>&1").c_str(), "r")) {
            std::array<char, 256> buffer{};
            while (std::fgets(buffer.data(), int(buffer.size()), pipe)) out += buffer.data();
            ::pclose(pipe);
        }
        return out;
    };
    const std::string stereoInfo = info(stereo);
    EXPECT_NE(stereoInfo.find("Channels       : 2"), std::string::npos) << stereoInfo;
    EXPECT_NE(stereoInfo.find("Sample Rate    : 48000"), std::string::npos) << stereoInfo;
    EXPECT_NE(stereoInfo.find("Precision      : 16-bit"), std::string::npos) << stereoInfo;
    EXPECT_NE(stereoInfo.find("4800 samples"), std::string::npos) << stereoInfo;
    EXPECT_NE(stereoInfo.find("Signed Integer PCM"), std::string::npos) << stereoInfo;
    const std::string monoInfo = info(mono);
    EXPECT_NE(monoInfo.find("Channels       : 1"), std::string::npos) << monoInfo;
    EXPECT_NE(monoInfo.find("Sample Rate    : 44100"), std::string::npos) << monoInfo;
    EXPECT_NE(monoInfo.find("Signed Integer PCM"), std::string::npos) << monoInfo;
}

TEST(WavWriter, AFileThatCannotBeWrittenThrows) {
    const std::vector<float> samples{0.1f};
    const auto nowhere = temporaryFile("no-such-folder") / "x.wav";
    EXPECT_THROW(WavWriter::writeMono(samples, 48000, nowhere), std::filesystem::filesystem_error);
}

TEST(WavWriterDeathTest, SizesBeyondTheHeaderStopTheProgram) {
    const std::vector<float> one{0.0f}, none;
    EXPECT_DEATH(WavWriter::data({one, none}, 48000), "as many samples as the first");
    EXPECT_DEATH(WavWriter::data({one}, std::int64_t(1) << 32), "rate");
    EXPECT_DEATH(WavWriter::data({one}, -1), "rate");
    EXPECT_DEATH(WavWriter::data(std::vector<std::span<const float>>(32768, one), 1), "32767 channels");
    EXPECT_DEATH(WavWriter::data({one, one, one}, 1000000000), "byte rate");
}

} // namespace
} // namespace vl
