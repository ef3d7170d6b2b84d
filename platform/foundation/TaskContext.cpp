/*
 * Builds and ends the state that a task shares with its handle and context: makeTaskState cancels
 * the task when its owner is destroyed, checkpoint turns a cancellation or a lost owner into
 * TaskCancelled, and finish marks the end and drops the owner watch.
 */
#include "platform/foundation/TaskContext.h"

#include "platform/foundation/Log.h"
#include "platform/foundation/MainThread.h"

namespace vl::detail {

void TaskState::checkpoint() const {
    // hasOwner keeps an ownerless task, whose pointer is always null, from counting as having lost
    // its owner.
    if (cancellation.isCancelled() || (hasOwner && owner.isNull())) throw TaskCancelled();
}

void TaskState::finish() {
    finished = true;
    QObject::disconnect(ownerWatch);
}

std::shared_ptr<TaskState> makeTaskState(QObject* owner, Clock& clock) {
    Q_ASSERT_X(mayActAsMainThread(), "Task::start", "main thread only");
    auto state = std::make_shared<TaskState>();
    state->clock = &clock;
    if (owner != nullptr) {
        state->hasOwner = true;
        state->owner = owner;
        state->ownerWatch = QObject::connect(owner, &QObject::destroyed,
                                             [cancellation = state->cancellation] { cancellation.cancel(); });
    }
    return state;
}

void reportTaskFailure(const char* what) { qCWarning(modelLog, "A task ended with an error: %s", what); }

} // namespace vl::detail
