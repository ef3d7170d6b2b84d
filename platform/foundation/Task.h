// Main-thread tasks: coroutines (QCoro) that sleep on a clock, hold their owner weakly and are
// cancelled cooperatively. A task runs its body at once, until the body first waits, and later
// whenever what it waits for resumes it; all of it on the main thread.
//
//     autosave_ = vl::Task::start(this, [delay](vl::TaskContext<PatchStore> task) -> QCoro::Task<> {
//         co_await task.sleep(delay); // the task ends here when cancelled, or when the store is gone
//         task.owner().flush();
//     });
//
// Cancelling (Task::cancel, destroying or replacing the handle, or the owner's destruction) wakes a
// pending sleep of the context at once, and that sleep throws TaskCancelled, which ends the task
// without running any more of its body. So after every sleep the owner is alive and the task is not
// cancelled. The body reaches its owner only through the context, never by capturing `this`.
// Waits other than the context's sleeps are not cut short: check the context after them.
// `co_await task.sleep(0s)` lets the caller of Task::start go on first.
//
// Threads: main thread only; the clock's sleeps resume there.
#pragma once

#include "platform/foundation/Cancellation.h"
#include "platform/foundation/Clock.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QPointer>
#include <concepts>
#include <exception>
#include <functional>
#include <memory>
#include <type_traits>

namespace vl {

// Thrown by a task's sleep when the task was cancelled or its owner is gone; ends the task quietly.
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

// The handle of a running task. Destroying it, or assigning another task to it, cancels the task.
class Task {
public:
    // No task.
    Task() = default;
    ~Task() { cancel(); }
    Task(Task&& other) noexcept = default;
    Task& operator=(Task&& other) noexcept {
        if (this != &other) {
            cancel();
            state_ = std::move(other.state_);
        }
        return *this;
    }

    // Starts the body, a coroutine called with the task's context, held weakly by the owner: the task
    // is cancelled when the owner is destroyed. Sleeps on the clock.
    template <typename Owner, typename Body>
        requires std::derived_from<Owner, QObject> && std::invocable<Body&, TaskContext<Owner>>
    [[nodiscard]] static Task start(Owner* owner, Body body, Clock& clock = Clock::current()) {
        Task task(detail::makeTaskState(owner, clock));
        run<Owner>(task.state_, std::move(body));
        return task;
    }
    // A task without an owner.
    template <typename Body>
        requires std::invocable<Body&, TaskContext<>>
    [[nodiscard]] static Task start(Body body, Clock& clock = Clock::current()) {
        Task task(detail::makeTaskState(nullptr, clock));
        run<void>(task.state_, std::move(body));
        return task;
    }

    // Cancels the task: a pending sleep wakes at once and the task ends before this returns. A task
    // that is running (it cancels itself) ends at its next sleep. Nothing happens to a finished task.
    void cancel() {
        if (state_ != nullptr) state_->cancellation.cancel();
    }
    // Lets the task run on without this handle, which becomes empty.
    void detach() { state_.reset(); }
    // Whether the handle holds a task that has not ended.
    bool isRunning() const { return state_ != nullptr && !state_->finished; }
    // Whether the task held was cancelled.
    bool isCancelled() const { return state_ != nullptr && state_->cancellation.isCancelled(); }

private:
    explicit Task(std::shared_ptr<detail::TaskState> state) : state_(std::move(state)) {}

    // The coroutine that runs the body. Its parameters live in its frame, so the body's captures
    // stay alive while the body runs.
    template <typename Owner, typename Body>
    static QCoro::Task<> run(std::shared_ptr<detail::TaskState> state, Body body) {
        try {
            co_await std::invoke(body, TaskContext<Owner>(state));
        } catch (const TaskCancelled&) {
        } catch (const std::exception& error) {
            detail::reportTaskFailure(error.what());
        } catch (...) {
            detail::reportTaskFailure("an exception of an unknown type");
        }
        state->finish();
    }

    std::shared_ptr<detail::TaskState> state_;
};

} // namespace vl
