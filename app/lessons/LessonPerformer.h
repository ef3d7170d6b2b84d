// What acts a lesson's live cues out on the real window: the pointer glides to what the action
// names, presses it, shows a menu path beside it, pulls a wire, turns a knob, and the action's
// effect (BuiltInLessonRunner::apply) lands within that. A runner without one waits the verb's lead
// time and applies (the probe and headless tests): the effect lands at the same moment either way.
//
// The performance runs in the step's task: its waits go through the runner's (they hold while the
// lesson is paused, end at once when the step is cancelled and only yield under instant timing).
//
// Threads: main thread.
#pragma once

#include "platform/foundation/TaskContext.h"

#include <QCoro/QCoroTask>

namespace vl {

class BuiltInLessonRunner;
class LessonPointer;
struct LessonAction;

class LessonPerformer {
public:
    virtual ~LessonPerformer() = default;
    // Acts the action out and applies it; returns when the performance is over. Never throws but
    // to end a cancelled step (TaskCancelled).
    virtual QCoro::Task<> perform(TaskContext<BuiltInLessonRunner> task, const LessonAction& action) = 0;
    // The pointer it draws with; none: it draws none.
    virtual const LessonPointer* pointer() const { return nullptr; }
    // Takes the pointer off the window (the learner's turn, the end of the lesson); the next glide
    // brings it back near its target.
    virtual void hidePointer() {}
};

} // namespace vl
