// The narration voice over a real audio host whose null output is paced by the test's manual clock:
// every 10 ms of lesson time renders 10 ms of sound into a recording, which the tests read back and
// measure. A clip line lasts as long as its clip is heard and holds still while paused; a clip the
// host cannot play is timed silently; a stopped line is never reported.
#include "app/audio/AudioHost.h"
#include "app/lessons/LessonVoice.h"
#include "platform/audio/NullAudioOutput.h"
#include "platform/foundation/ManualClock.h"
#include "testsupport/SoundFiles.h"

#include <QSettings>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <memory>
#include <optional>

namespace {

using namespace std::chrono_literals;

constexpr double rate = 48000;

class EngineVoiceTest : public ::testing::Test {
protected:
    EngineVoiceTest() : settings_(folder_.filePath("settings.ini"), QSettings::IniFormat) {
        auto made = std::make_unique<vl::NullAudioOutput>(rate);
        output_ = made.get();
        output_->setPacedByCaller(true);
        output_->recordTo(path("heard.wav"));
        vl::AudioHost::Options options;
        options.output = std::move(made);
        options.arguments = QStringList{};
        options.settings = &settings_;
        host_ = std::make_unique<vl::AudioHost>(std::move(options));
        host_->start();
        voice_ = std::make_unique<vl::EngineLessonVoice>(*host_, clock_);
    }
    ~EngineVoiceTest() override {
        voice_.reset();
        host_.reset();
    }

    std::string path(const char* name) const { return folder_.filePath(name).toStdString(); }
    // A clip of a 1 kHz tone at half scale.
    std::filesystem::path tone(const char* name, double seconds) {
        vltest::writeToneFile(path(name), 44100, seconds, {1000}, 0.5f);
        return path(name);
    }
    double now() const { return std::chrono::duration<double>(clock_.now() - start_).count(); }
    // Lesson time passes 10 ms at a time, the output rendering each slice.
    void run(double seconds) {
        const double until = now() + seconds;
        while (now() < until - 1e-9) {
            clock_.advance(10ms);
            output_->renderFrames(std::uint64_t(rate / 100));
        }
    }
    // Says the line, noting when it is reported over (once; twice fails the test).
    void say(std::optional<std::filesystem::path> clip, const char* text) {
        voice_->say(clip, text, [this] {
            EXPECT_FALSE(over_) << "reported twice";
            over_ = now();
        });
    }
    // The loudest sample of the recording between two times, once the output has finished it.
    double loudest(double from, double to) {
        if (!heard_) {
            voice_.reset();
            host_.reset();
            heard_ = vltest::readSoundFile(path("heard.wav")).channels.at(0);
        }
        double peak = 0;
        for (auto i = std::size_t(from * rate); i < std::min(heard_->size(), std::size_t(to * rate)); ++i)
            peak = std::max(peak, double(std::fabs((*heard_)[i])));
        return peak;
    }

    QTemporaryDir folder_;
    QSettings settings_;
    vl::ManualClock clock_;
    vl::Clock::Scope scope_{clock_};
    vl::Clock::Instant start_ = clock_.now();
    vl::NullAudioOutput* output_ = nullptr;
    std::unique_ptr<vl::AudioHost> host_;
    std::unique_ptr<vl::EngineLessonVoice> voice_;
    std::optional<double> over_;
    std::optional<std::vector<float>> heard_;
};

// A line of a 1 s clip, paused 0.3 s into it for a second: its place stands still and nothing of it
// sounds meanwhile; it goes on from there and is over once its last frame has been heard, at 2.0 s.
TEST_F(EngineVoiceTest, AClipLineIsOverWhenHeardAndHoldsWhilePaused) {
    say(tone("line.wav", 1.0), "seven words that would take three seconds");
    run(0.3);
    ASSERT_TRUE(voice_->position());
    EXPECT_NEAR(*voice_->position(), 0.3, 0.011);
    voice_->pause();
    run(1.0);
    EXPECT_NEAR(*voice_->position(), 0.3, 0.011) << "held";
    EXPECT_FALSE(over_);
    voice_->resume();
    run(0.5);
    EXPECT_NEAR(*voice_->position(), 0.8, 0.011);
    run(1.0);
    ASSERT_TRUE(over_);
    EXPECT_NEAR(*over_, 2.0, 0.021) << "the clip's length and the pause, not the text's reading time";
    EXPECT_EQ(voice_->position(), std::nullopt) << "no line under way";
    EXPECT_NEAR(loudest(0.02, 0.28), 0.5, 0.02);
    EXPECT_LT(loudest(0.32, 1.28), 1e-6) << "nothing sounds while paused";
    EXPECT_NEAR(loudest(1.32, 1.98), 0.5, 0.02);
    EXPECT_LT(loudest(2.02, 2.5), 1e-6);
}

// A clip the host cannot play is reported skipped: the line is timed silently (seven words, 3.0 s)
// rather than waiting for a report that never comes.
TEST_F(EngineVoiceTest, AClipThatCannotPlayIsTimedSilently) {
    say(std::filesystem::path(path("missing.wav")), "one two three four five six seven");
    run(1.0);
    ASSERT_TRUE(voice_->position());
    EXPECT_NEAR(*voice_->position(), 1.0, 1e-9);
    run(3.0);
    ASSERT_TRUE(over_);
    EXPECT_NEAR(*over_, 3.0, 0.011);
    EXPECT_LT(loudest(0, 4), 1e-6);
}

// Stopping a clip line silences it at once and it is never reported over, however long the clip
// would have played; a later line is reported as usual.
TEST_F(EngineVoiceTest, AStoppedLineIsNeverReported) {
    say(tone("long.wav", 1.0), "a");
    run(0.2);
    const int line = host_->narrationLine();
    voice_->stop();
    EXPECT_GT(host_->narrationLine(), line);
    EXPECT_EQ(voice_->position(), std::nullopt);
    run(1.5);
    EXPECT_FALSE(over_);
    voice_->stop(); // idle: the line number still moves on
    EXPECT_EQ(host_->narrationLine(), line + 2);
    say(tone("short.wav", 0.3), "b");
    run(0.5);
    ASSERT_TRUE(over_);
    EXPECT_NEAR(*over_, 2.0, 0.021);
    EXPECT_LT(loudest(0.22, 1.68), 1e-6) << "silent from the stop until the next line";
    EXPECT_NEAR(loudest(1.72, 1.98), 0.5, 0.02);
}

} // namespace
