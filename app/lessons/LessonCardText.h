// What the lesson card and the lesson lock show for a runner, without widgets: the header, which of
// the three bodies (the finished lesson, the learner's turn, the narrated line with its controls), its
// texts, the pause button's state and the progress; and whether the lock covers its column, with the
// text of its bar. The views draw this and call the runner; tests read it headless.
//
// Threads: main thread.
#pragma once

#include "app/shell/LessonRunner.h"

#include <optional>
#include <string>

namespace vl {

class BuiltInLessonRunner;

struct LessonCardText {
    // Exact texts of the card and the lock.
    static constexpr const char* stopLabel = "Stop the lesson";
    static constexpr const char* stopHint = "Your sound stays as it is.";
    static constexpr const char* yourTurnLabel = "Your turn";
    static constexpr const char* carryOnNote = "We'll carry on from where we left off.";
    static constexpr const char* continueLabel = "Continue";
    static constexpr const char* closeLabel = "Close";
    static constexpr const char* backLabel = "Back";
    static constexpr const char* pauseLabel = "Pause";
    static constexpr const char* playLabel = "Play";
    static constexpr const char* nextLabel = "Next";
    static constexpr const char* lockLabel = "The lesson is playing the app. Stop it to play yourself.";
    static constexpr const char* lockPlaying = "Lesson playing";
    static constexpr const char* lockPaused = "Lesson paused";

    enum class Body {
        finished, // the lesson is done: what the learner now owns, and Close
        yourTurn, // what to try, Continue and Back
        line,     // the narrated line with back, pause or play, next and the progress
    };

    // The header: the lesson's title, with " · " and the chapter of the current step (the nearest one
    // before it that has one) until the lesson is done.
    std::string title;
    Body body = Body::line;

    // finished: "Lesson done: " and the title, then the song's or the sound's sentence.
    std::string headline;
    std::string owned;

    // yourTurn: the step's text for the learner, and whether carrying on puts the sound back.
    std::string yourTurn;
    bool showsCarryOnNote = false;

    // line: the narrated line without its marks (the video's line while recording, when the step has
    // one); empty when the index is outside the steps.
    std::string line;
    // The pause button shows play (the lesson is paused).
    bool paused = false;
    // The progress bar: the step's number out of the step count (out of 1 without steps).
    int progress = 1;
    int progressOf = 1;

    static LessonCardText of(const BuiltInLessonRunner& runner);
};

// The lock over a column: present while the lesson plays or is paused, taking every click and drag.
struct LessonLockState {
    bool shown = false;
    // The bar at its bottom edge ("Lesson playing" or "Lesson paused"); none without a bar, and none
    // while the lesson is recorded.
    std::optional<std::string> bar;

    static LessonLockState of(const LessonRunner& runner, bool showsBar);
};

} // namespace vl
