// What a main-thread task's body is given (TaskContext): its sleeps, its cancellation and its owner;
// and TaskCancelled, with which a sleep ends a task that was cancelled. Task.h starts tasks.
//
// Threads: main thread only.
#pragma once

#include "platform/foundation/Cancellation.h"
#include "platform/foundation/Clock.h"

#include <QObject>
#include <QPointer>
#include <exception>
#include <memory>
#include <type_traits>

namespace vl {

class Task;

// Thrown by a task's sleep when the task was cancelled, its owner is gone or its clock ended; ends the
// task quietly.
class TaskCancelled : public std::exception {
public:
    const char* what() const noexcept override { return "the task was cancelled"; }
};

namespace detail {

// What a task and its handle share.
struct TaskState {
    Cancellation cancellation;
    Clock* clock = nullptr;
    bool hasOwner = false;
    QPointer<QObject> owner;
    QMetaObject::Connection ownerWatch; // cancels the task when the owner is destroyed
    bool finished = false;

    // Throws TaskCancelled when the task was cancelled or its owner is gone.
    void checkpoint() const;
    void finish();
};

std::shared_ptr<TaskState> makeTaskState(QObject* owner, Clock& clock);
// Logs a task that ended with an exception other than TaskCancelled.
void reportTaskFailure(const char* what);

// A sleep of the clock that ends the task when it was cut short: by the task's cancellation, its
// owner's end, or the clock's.
class TaskSleep {
public:
    TaskSleep(std::shared_ptr<TaskState> state, Clock::Instant deadline)
        : state_(std::move(state)), sleep_(state_->clock->sleepUntil(deadline, state_->cancellation)) {}
    bool await_ready() { return sleep_.await_ready(); }
    void await_suspend(std::coroutine_handle<> awaiting) { sleep_.await_suspend(awaiting); }
    void await_resume() {
        if (!sleep_.await_resume()) throw TaskCancelled();
        state_->checkpoint();
    }

private:
    std::shared_ptr<TaskState> state_;
    Clock::Sleep sleep_;
};

} // namespace detail

// What a task's body is given: its sleeps, its cancellation and its owner. Owner is void for a task
// without one.
template <typename Owner = void>
class TaskContext {
public:
    // Sleeps on the task's clock for the duration (awaitable); throws TaskCancelled when the task is
    // cancelled, before or during the sleep, when its owner is gone when it wakes, or when the clock
    // ends first.
    [[nodiscard]] detail::TaskSleep sleep(Clock::Duration duration) const {
        return sleepUntil(state_->clock->now() + duration);
    }
    // The same, until the instant on the task's clock.
    [[nodiscard]] detail::TaskSleep sleepUntil(Clock::Instant deadline) const { return {state_, deadline}; }
    // Throws TaskCancelled when the task was cancelled or its owner is gone.
    void checkCancellation() const { state_->checkpoint(); }
    bool isCancelled() const { return state_->cancellation.isCancelled(); }
    // The task's cancellation, for waits of other kinds.
    const Cancellation& cancellation() const { return state_->cancellation; }
    // The clock the task sleeps on.
    Clock& clock() const { return *state_->clock; }
    // The owner: alive between the task's start or its last sleep and its next wait.
    template <typename O = Owner>
        requires(!std::is_void_v<O>)
    O& owner() const {
        return *static_cast<O*>(state_->owner.data());
    }

private:
    friend class Task;
    explicit TaskContext(std::shared_ptr<detail::TaskState> state) : state_(std::move(state)) {}
    std::shared_ptr<detail::TaskState> state_;
};

} // namespace vl
