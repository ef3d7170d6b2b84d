/*
 * Narration lines are timed either by a silent one-shot timer on the voice's clock or by the audio
 * host's narrator. The silent voice keeps the line's start instant, pause instant and length, from
 * which it works out the position and reschedules the end after a pause. The engine voice first
 * offers the clip to the host and falls back to the silent path with the same callback when the
 * host declines it. Both voices drop the pending `finished` on stop, so a line that is cut off
 * never reports.
 */
#include "app/lessons/LessonVoice.h"

#include "app/audio/AudioHost.h"

#include <chrono>

namespace vl {

double LessonVoice::silentLength(std::string_view text) {
    int words = 0;
    bool inWord = false;
    // Only the ASCII space splits words. For example, "two  words" counts 2, giving 2 / 2.8 + 0.5
    // ≈ 1.21 s; empty text lasts 0.5 s.
    for (char c : text) {
        if (c == ' ') inWord = false;
        else if (!inWord) {
            inWord = true;
            ++words;
        }
    }
    return words / wordsPerSecond + silentExtra;
}

void SilentLessonVoice::say(const std::optional<std::filesystem::path>&, std::string_view text,
                            std::function<void()> finished) {
    sayFor(silentLength(text), std::move(finished));
}

void SilentLessonVoice::sayFor(double seconds, std::function<void()> finished) {
    // Stopping first cancels any earlier timer and drops its callback, so a line that is replaced
    // never reports.
    stop();
    silent_ = Silent{clock_.now(), std::nullopt, seconds};
    finished_ = std::move(finished);
    ends_ = clock_.singleShot(std::chrono::duration_cast<Clock::Duration>(std::chrono::duration<double>(seconds)),
                              [this] { end(); });
}

std::optional<double> SilentLessonVoice::position() const {
    if (!silent_) return std::nullopt;
    // While the line is paused, its position stays frozen at the pause instant.
    Clock::Instant upTo = silent_->paused.value_or(clock_.now());
    return std::chrono::duration<double>(upTo - silent_->started).count();
}

void SilentLessonVoice::end() {
    silent_.reset();
    ends_.cancel();
    // The callback is moved out and cleared before it runs, so a callback that starts the next
    // line with say() does not have that line's callback wiped afterwards.
    std::function<void()> finished = std::move(finished_);
    finished_ = nullptr;
    if (finished) finished();
}

void SilentLessonVoice::stop() {
    silent_.reset();
    ends_.cancel();
    finished_ = nullptr;
}

void SilentLessonVoice::pause() {
    if (!silent_ || silent_->paused) return;
    silent_->paused = clock_.now();
    ends_.cancel();
}

void SilentLessonVoice::resume() {
    if (!silent_ || !silent_->paused) return;
    // Moving the start forward by the paused time keeps the position continuous. For example, a
    // line started at 0, paused at 3 and resumed at 10 gets start 7, so it still reads 3 s; its
    // end is rescheduled at start + length.
    silent_->started += clock_.now() - *silent_->paused;
    silent_->paused.reset();
    Clock::Instant due =
        silent_->started + std::chrono::duration_cast<Clock::Duration>(std::chrono::duration<double>(silent_->length));
    ends_ = clock_.schedule(due, [this] { end(); });
}

EngineLessonVoice::EngineLessonVoice(AudioHost& audio, Clock& clock) : SilentLessonVoice(clock), audio_(audio) {}

EngineLessonVoice::~EngineLessonVoice() {
    // The narrator is stopped only while a clip line of this voice is under way.
    if (clipLine_) audio_.stopNarration();
}

void EngineLessonVoice::say(const std::optional<std::filesystem::path>& clip, std::string_view text,
                            std::function<void()> finished) {
    // stop() advances line_ before the new line takes its number, so only the new line's report
    // can pass the check.
    stop();
    if (clip) {
        const int line = ++line_;
        // The host reports only the line it still plays; the number also keeps a report of a line
        // this voice gave up from ending the next one.
        const bool plays = audio_.playNarration(*clip, [this, line] {
            // A report counts only if it belongs to the current line and a clip line is still
            // marked as under way.
            if (line != line_ || !clipLine_) return;
            clipLine_ = false;
            std::function<void()> done = std::move(finished_);
            finished_ = nullptr;
            if (done) done();
        });
        // When the host declines the clip, line_ has already moved on but clipLine_ stays false,
        // so any late report is dropped and the silent timer takes over with the same callback.
        if (plays) {
            clipLine_ = true;
            finished_ = std::move(finished);
            return;
        }
    }
    SilentLessonVoice::say(std::nullopt, text, std::move(finished));
}

std::optional<double> EngineLessonVoice::position() const {
    if (clipLine_) return audio_.narrationPosition();
    return SilentLessonVoice::position();
}

void EngineLessonVoice::stop() {
    // The line number advances even when the voice is idle, and the narrator is told to stop
    // regardless of clipLine_.
    ++line_;
    clipLine_ = false;
    finished_ = nullptr;
    audio_.stopNarration();
    SilentLessonVoice::stop();
}

void EngineLessonVoice::pause() {
    // Pause and resume go to whichever source is timing the line: the narrator for a clip line,
    // the silent timer otherwise.
    if (clipLine_) audio_.pauseNarration();
    else SilentLessonVoice::pause();
}

void EngineLessonVoice::resume() {
    if (clipLine_) audio_.resumeNarration();
    else SilentLessonVoice::resume();
}

} // namespace vl
