// The device output on whatever machine runs the tests: where a device opens it plays and closes
// cleanly; where none does (CI has no sound card) the failure is a text that names what was tried,
// and the output stays closed and usable.
#include "platform/audio/RtAudioOutput.h"

#include <atomic>
#include <chrono>
#include <gtest/gtest.h>
#include <string>
#include <thread>

namespace vl {
namespace {

std::atomic<std::uint64_t> renderCalls{0};

void countCalls(void*, float* left, float* right, std::uint32_t frames, std::uint64_t) noexcept {
    for (std::uint32_t i = 0; i < frames; ++i) left[i] = right[i] = 0.0f; // silence
    renderCalls.fetch_add(1);
}

TEST(RtAudioOutput, OpensTheDefaultDeviceOrSaysWhyNot) {
    RtAudioOutput output;
    EXPECT_TRUE(output.reachesDevice());
    EXPECT_GE(output.deviceSampleRate(), 0);
    EXPECT_THROW(output.open(0, 128, &countCalls, nullptr), AudioOutputError);
    try {
        output.open(48000, 128, &countCalls, nullptr);
    } catch (const AudioOutputError& error) {
        const std::string text = error.what();
        EXPECT_EQ(text.rfind("No audio output device could be opened (", 0), 0u) << text;
        EXPECT_NE(text.find("ALSA: "), std::string::npos) << text;
        EXPECT_FALSE(output.isOpen());
        EXPECT_EQ(output.bufferFrames(), 0u);
        EXPECT_EQ(output.sampleRate(), 0);
        EXPECT_THROW(output.start(), AudioOutputError);
        output.stop();
        output.close();
        return;
    }
    // A machine with sound: the stream plays (silence) and closes.
    EXPECT_TRUE(output.isOpen());
    EXPECT_GT(output.bufferFrames(), 0u);
    EXPECT_GT(output.sampleRate(), 0);
    EXPECT_THROW(output.open(48000, 128, &countCalls, nullptr), AudioOutputError);
    output.start();
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (renderCalls.load() < 3 && std::chrono::steady_clock::now() < giveUp)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_GE(renderCalls.load(), 3u);
    output.close();
    const std::uint64_t afterClose = renderCalls.load();
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(renderCalls.load(), afterClose);
    EXPECT_FALSE(output.isOpen());
}

} // namespace
} // namespace vl
