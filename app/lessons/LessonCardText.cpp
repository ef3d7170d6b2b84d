/*
 * Builds, from a runner's state, the plain data the lesson card and the lesson lock draw.
 * LessonCardText::of picks one of three bodies by the runner's phase and current step.
 * LessonLockState::of decides whether a lock covers its column and what its bar says. The title
 * takes the chapter of the nearest step at or before the index, and the finished body returns
 * before any step text is read.
 */
#include "app/lessons/LessonCardText.h"

#include "app/clips/Song.h"
#include "app/lessons/BuiltInLessonRunner.h"
#include "app/lessons/LessonNarration.h"
#include "app/songmodel/SongModel.h"
#include "app/songmodel/Transport.h"

#include <algorithm>

namespace vl {

LessonCardText LessonCardText::of(const BuiltInLessonRunner& runner) {
    using Phase = LessonRunner::Phase;
    LessonCardText text;
    const Lesson& lesson = runner.lesson();
    const std::vector<Lesson::Step>& steps = runner.steps();
    const int index = runner.index();
    const bool inSteps = index >= 0 && std::size_t(index) < steps.size();
    const Phase phase = runner.phase();

    text.title = lesson.title;
    if (phase != Phase::done && !steps.empty() && index >= 0) {
        // The index is clamped to the last step, so an index past the end still finds a chapter:
        // index 7 with 5 steps searches steps 4 down to 0.
        for (int i = std::min<int>(index, int(steps.size()) - 1); i >= 0; --i)
            if (const auto& chapter = steps[std::size_t(i)].chapter) {
                text.title += " · " + *chapter;
                break;
            }
    }

    if (phase == Phase::done) {
        text.body = Body::finished;
        text.headline = "Lesson done: " + lesson.title + ".";
        if (lesson.usesSong() && runner.transport() != nullptr)
            text.owned = "The song is yours: \u201C" + runner.transport()->song().song().name +
                         "\u201D is your song now, still playing. Change any track, add one, make it your own.";
        else
            text.owned = "The sound is yours: it's in your library as \u201C" + runner.patchName() +
                         "\u201D. Play it, change it, make it your own.";
        return text;
    }
    // A yourTurn phase whose step has no yourTurn text, or whose index is outside the steps, falls
    // through to the line body.
    if (phase == Phase::yourTurn && inSteps && steps[std::size_t(index)].yourTurn) {
        const Lesson::Step& step = steps[std::size_t(index)];
        text.body = Body::yourTurn;
        text.yourTurn = *step.yourTurn;
        // Without a keep value the note shows; it hides only when keep is true.
        text.showsCarryOnNote = !step.keep.value_or(false);
        return text;
    }
    text.body = Body::line;
    if (inSteps) {
        const Lesson::Step& step = steps[std::size_t(index)];
        text.line = cardText(runner.recording() && step.videoText ? *step.videoText : step.text);
    }
    text.paused = phase == Phase::paused;
    // Index 2 of 5 steps shows 3 of 5; with no steps progressOf stays 1.
    text.progress = index + 1;
    text.progressOf = steps.empty() ? 1 : int(steps.size());
    return text;
}

LessonLockState LessonLockState::of(const LessonRunner& runner, bool showsBar) {
    LessonLockState state;
    state.shown = runner.holdsControls();
    // A recorded lesson keeps the lock but drops its bar.
    if (state.shown && showsBar && !runner.recording())
        state.bar = runner.phase() == LessonRunner::Phase::paused ? LessonCardText::lockPaused : LessonCardText::lockPlaying;
    return state;
}

} // namespace vl
