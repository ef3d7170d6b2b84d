// Calls that may block for long (the keyring, which can wait on a password prompt): run one at a
// time, in the order they were made, on a thread of their own, never on the main thread. The thread
// is started by the first call and lives for the process, so no exit waits on a call under way.
//
// Everything handed over (the call and what it captured, its result) passes through locks and
// thread starts of the standard library, which the thread sanitizer sees; Qt's thread pool hands
// work over under locks of its own that it cannot see.
//
// Threads: any thread may make a call; `afterBlockingCall` is awaited on the main thread.
#pragma once

#include "platform/foundation/MainThread.h"

#include <coroutine>
#include <functional>
#include <memory>
#include <optional>
#include <utility>

namespace vl {

// Queues the call for the blocking-call thread. Any thread.
void runBlockingCall(std::function<void()> call);

// Awaitable: runs `call` on the blocking-call thread and resumes the awaiting coroutine with its
// result at a later turn of the main thread's loop. When the application goes before that turn,
// the coroutine is not resumed.
template <typename Result>
class BlockingCall {
public:
    explicit BlockingCall(std::function<Result()> call) : call_(std::move(call)) {}
    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> waiting) {
        runBlockingCall([state = state_, call = std::move(call_), waiting] {
            state->result.emplace(call());
            postToMain([waiting] { waiting.resume(); });
        });
    }
    Result await_resume() { return std::move(*state_->result); }

private:
    struct State {
        std::optional<Result> result;
    };
    std::function<Result()> call_;
    std::shared_ptr<State> state_ = std::make_shared<State>();
};

template <typename Call>
auto afterBlockingCall(Call call) {
    return BlockingCall<std::invoke_result_t<Call>>(std::function<std::invoke_result_t<Call>()>(std::move(call)));
}

} // namespace vl
