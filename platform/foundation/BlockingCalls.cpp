#include "platform/foundation/BlockingCalls.h"

#include <deque>
#include <mutex>
#include <semaphore>
#include <thread>

namespace vl {

namespace {

// The calls queue under a mutex; a semaphore counts them for the thread. No condition variable:
// its wait is compiled into the C++ library, whose hand-over of the lock the thread sanitizer does
// not follow, while the mutex and the semaphore are compiled here.
struct BlockingCallQueue {
    std::mutex mutex;
    std::counting_semaphore<> waiting{0};
    std::deque<std::function<void()>> calls;
    bool started = false;

    // Under the lock.
    void start() {
        if (started) return;
        started = true;
        std::thread([this] { serve(); }).detach();
    }

    [[noreturn]] void serve() {
        for (;;) {
            waiting.acquire();
            std::function<void()> call;
            {
                const std::lock_guard lock(mutex);
                call = std::move(calls.front());
                calls.pop_front();
            }
            call();
        }
    }
};

// Never destroyed: its thread may still wait on it while the process exits.
BlockingCallQueue& queue() {
    static auto* made = new BlockingCallQueue;
    return *made;
}

#if defined(__SANITIZE_THREAD__)
// The thread sanitizer loses what a thread started after Qt has started a child process (QProcess)
// was handed by the thread that started it, and reports the hand-overs as races: under it the
// thread starts with the program, before any child process.
const bool startedWithTheProgram = [] {
    BlockingCallQueue& calls = queue();
    const std::lock_guard lock(calls.mutex);
    calls.start();
    return true;
}();
#endif

} // namespace

void runBlockingCall(std::function<void()> call) {
    BlockingCallQueue& calls = queue();
    {
        const std::lock_guard lock(calls.mutex);
        calls.calls.push_back(std::move(call));
        calls.start();
    }
    calls.waiting.release();
}

} // namespace vl
