// The narration voice of a running lesson: it speaks one line at a time, says when the line is over
// and how far into it it has got, and pauses, resumes and stops with the lesson. A line without a
// clip, or whose clip cannot be played, is timed silently at a reading pace (2.8 words a second and
// half a second more), so a lesson plays the same with or without its recordings.
//
// SilentLessonVoice times every line silently on a clock (tests, the probe, lessons without sound).
//
// Threads: main thread; timers on the voice's clock.
#pragma once

#include "platform/foundation/Clock.h"

#include <filesystem>
#include <functional>
#include <optional>
#include <string_view>

namespace vl {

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

} // namespace vl
