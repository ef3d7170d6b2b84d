// The narration voice of a running lesson: it speaks one line at a time, says when the line is over
// and how far into it it has got, and pauses, resumes and stops with the lesson. A line without a
// clip, or whose clip cannot be played, is timed silently at a reading pace (2.8 words a second and
// half a second more), so a lesson plays the same with or without its recordings.
//
// SilentLessonVoice times every line silently on a clock (tests, the probe, lessons without sound).
// EngineLessonVoice plays each line's clip on the audio host's narrator, its place the frames the
// output has rendered of it; a line without a clip, or one the narrator skips, is timed silently.
//
// Threads: main thread; timers on the voice's clock.
#pragma once

#include "platform/foundation/Clock.h"

#include <filesystem>
#include <functional>
#include <optional>
#include <string_view>

namespace vl {

class AudioHost;

class LessonVoice {
public:
    // The reading pace of a silent line and the time it lasts beyond its words.
    static constexpr double wordsPerSecond = 2.8, silentExtra = 0.5;

    virtual ~LessonVoice() = default;

    // Speaks the line: from the clip when there is one and it plays, else silently for silentLength
    // of the text. `finished` runs once when the line is over by itself, never when it is stopped.
    // A line still under way is stopped first.
    virtual void say(const std::optional<std::filesystem::path>& clip, std::string_view text,
                     std::function<void()> finished) = 0;
    // Seconds into the line under way; none when no line is under way or its place cannot be read.
    virtual std::optional<double> position() const = 0;
    // Ends the line under way at once (its `finished` never runs).
    virtual void stop() = 0;
    // Holds the line where it stands (a silent line stops counting time); pausing twice keeps the
    // first pause. Resume goes on from there.
    virtual void pause() = 0;
    virtual void resume() = 0;

    // The length of a silent line: the words (pieces between space characters, empty ones not
    // counted; tabs and line breaks do not part words) at the reading pace, plus the extra time.
    static double silentLength(std::string_view text);
};

// Every line timed silently on the clock.
class SilentLessonVoice : public LessonVoice {
public:
    explicit SilentLessonVoice(Clock& clock = Clock::current()) : clock_(clock) {}

    void say(const std::optional<std::filesystem::path>& clip, std::string_view text,
             std::function<void()> finished) override;
    std::optional<double> position() const override;
    void stop() override;
    void pause() override;
    void resume() override;

protected:
    // Times a line of that many seconds silently.
    void sayFor(double seconds, std::function<void()> finished);
    Clock& clock() const { return clock_; }

private:
    void end();

    Clock& clock_;
    struct Silent {
        Clock::Instant started;
        std::optional<Clock::Instant> paused;
        double length = 0;
    };
    std::optional<Silent> silent_;
    std::function<void()> finished_;
    Clock::Timer ends_;
};

// Lines from their clips on the audio host's narrator. The line is over when the host reports the
// clip heard (its last frame rendered and the output's latency passed); a clip the host skips (no
// output, a file that does not read) is timed silently instead, so a line that never sounds never
// holds its step. Pausing holds the narrator, whose place then stands still.
class EngineLessonVoice final : public SilentLessonVoice {
public:
    // The host outlives the voice.
    explicit EngineLessonVoice(AudioHost& audio, Clock& clock = Clock::current());
    ~EngineLessonVoice() override;

    void say(const std::optional<std::filesystem::path>& clip, std::string_view text,
             std::function<void()> finished) override;
    // A clip line: the seconds of it the output has rendered; a silent line: its timer.
    std::optional<double> position() const override;
    // Also when idle: the narrator stops and its line number moves on, so that a late report of a
    // line that was cut off is dropped.
    void stop() override;
    void pause() override;
    void resume() override;

private:
    AudioHost& audio_;
    bool clipLine_ = false; // a clip line is under way
    std::function<void()> finished_;
    int line_ = 0;          // the clip line whose report counts
};

} // namespace vl
