// Awaiters of the assistant's coroutines on the main thread: a function that reports once through a
// callback, and work run on the shared pool whose result comes back to the main thread. Main thread.
#pragma once

#include "platform/foundation/MainThread.h"
#include "platform/foundation/PoolWork.h"

#include <coroutine>
#include <functional>
#include <memory>
#include <optional>

namespace vl {

// Waits for a function that reports once through a callback on the main thread (possibly before it
// returns).
template <typename T>
class CallbackAwaiter {
public:
    using Start = std::function<void(std::function<void(T)>)>;
    explicit CallbackAwaiter(Start start) : start_(std::move(start)), state_(std::make_shared<State>()) {}
    bool await_ready() const noexcept { return false; }
    bool await_suspend(std::coroutine_handle<> awaiting) {
        state_->awaiting = awaiting;
        start_([state = state_](T value) {
            if (state->done) return;
            state->value = std::move(value);
            state->done = true;
            if (state->suspended) state->awaiting.resume();
        });
        if (state_->done) return false;
        state_->suspended = true;
        return true;
    }
    T await_resume() { return std::move(*state_->value); }

private:
    struct State {
        std::coroutine_handle<> awaiting;
        std::optional<T> value;
        bool done = false;
        bool suspended = false;
    };
    Start start_;
    std::shared_ptr<State> state_;
};

// Runs the work on a pool thread and resumes on the main thread with its result.
template <typename T>
CallbackAwaiter<T> offMainThread(std::function<T()> work) {
    return CallbackAwaiter<T>([work = std::move(work)](std::function<void(T)> done) {
        runOnPool([work, done = std::move(done)] {
            T value = work();
            postToMain([done, value = std::move(value)] { done(value); });
        });
    });
}

} // namespace vl
