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

#include "platform/foundation/Clock.h"
#include "platform/foundation/TaskContext.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <concepts>
#include <exception>
#include <functional>
#include <memory>

namespace vl {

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
