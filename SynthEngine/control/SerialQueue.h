// One worker thread that runs blocks one at a time, in the order they were queued. async queues a
// block and returns; sync queues one and waits for it, handing back its value or rethrowing what it
// threw. A sync call from a block of the same queue would wait for itself: it stops the program.
// A repeating timer queues its block at its times, among the other blocks (startTimer).
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <type_traits>
#include <vector>

namespace vl {

class SerialQueue {
public:
    using Clock = std::chrono::steady_clock;

    // A repeating timer of the queue: cancelled for good by cancel() or when the handle goes.
    class Timer;

    // Starts the worker thread, named after the label (the first 15 characters show in tools).
    explicit SerialQueue(const std::string& label);
    // Runs the blocks still queued, then stops the worker. Not from a block of this queue.
    ~SerialQueue();
    SerialQueue(const SerialQueue&) = delete;
    SerialQueue& operator=(const SerialQueue&) = delete;

    // Any thread, the queue itself included: queues a block. An exception that leaves the block is
    // logged (category "audio") and dropped; the queue carries on.
    void async(std::function<void()> block);

    // Any thread but the queue itself: runs the block on the queue after everything queued before
    // it and returns its value; an exception it throws is thrown here.
    template <class Block>
    std::invoke_result_t<Block&> sync(Block&& block);

    // Any thread: a timer whose block runs on this queue `interval` (more than 0) after this call and
    // then every `interval` on that grid, queued among the other blocks, until the timer is
    // cancelled. A run may start up to `leeway` (0 or more) late, so that the system can group its
    // wake-ups; blocks queued before it delay it further. A time that passes while the previous run
    // still waits in the queue queues nothing: runs never pile up. Other values stop the program.
    Timer startTimer(Clock::duration interval, Clock::duration leeway, std::function<void()> block);

    // Whether the calling thread is this queue's worker.
    bool isCurrent() const { return std::this_thread::get_id() == workerId_; }

    const std::string& label() const { return label_; }

private:
    struct TimerState;

    void run();
    void requireNotCurrent() const;
    // Under mutex_: drops cancelled timers and queues a run of every timer that is due.
    void queueDueTimers(Clock::time_point now);
    // Under mutex_, on the worker: lets its timed waits be late by the smallest leeway of the timers.
    void followLeeway();

    const std::string label_;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<std::function<void()>> blocks_; // guarded by mutex_
    bool stopping_ = false;                    // guarded by mutex_
    std::thread::id workerId_;                 // set before any block is queued
    std::thread worker_;
    // The live timers, guarded by mutex_; the worker's timer slack, touched by the worker only.
    std::vector<std::shared_ptr<TimerState>> timers_;
    Clock::duration slack_{-1};
};

class SerialQueue::Timer {
public:
    Timer() = default; // no timer
    Timer(Timer&& other) noexcept = default;
    // Cancels the timer held before.
    Timer& operator=(Timer&& other) noexcept;
    ~Timer() { cancel(); }
    Timer(const Timer&) = delete;
    Timer& operator=(const Timer&) = delete;

    // Any thread: stops the timer for good; nothing starts it again. On the queue (in any block, the
    // timer's own included) no run follows; from another thread, a run already under way finishes.
    // The block is let go on the queue soon after.
    void cancel();
    // Whether a timer is held and not cancelled.
    bool isActive() const;

private:
    friend class SerialQueue;
    explicit Timer(std::shared_ptr<TimerState> state) : state_(std::move(state)) {}
    std::shared_ptr<TimerState> state_;
};

template <class Block>
std::invoke_result_t<Block&> SerialQueue::sync(Block&& block) {
    using Result = std::invoke_result_t<Block&>;
    // A value, a reference kept as a pointer, or (for no value) a flag.
    using Stored = std::conditional_t<
        std::is_void_v<Result>, bool,
        std::conditional_t<std::is_reference_v<Result>, std::remove_reference_t<Result>*, Result>>;
    requireNotCurrent();
    // The outcome lives on this thread's stack, which the waiting below keeps alive. The block hands
    // its value or error over under the lock and touches nothing of it afterwards, so an error is
    // owned by this thread alone from then on.
    struct Outcome {
        std::mutex mutex;
        std::condition_variable finished;
        bool done = false;
        std::optional<Stored> value;
        std::exception_ptr error;
    } outcome;
    async([&outcome, &block] {
        std::optional<Stored> value;
        std::exception_ptr error;
        try {
            if constexpr (std::is_void_v<Result>) {
                block();
                value.emplace(true);
            } else if constexpr (std::is_reference_v<Result>) {
                value.emplace(&block());
            } else {
                value.emplace(block());
            }
        } catch (...) {
            error = std::current_exception();
        }
        const std::lock_guard lock(outcome.mutex);
        outcome.value = std::move(value);
        outcome.error = std::move(error);
        outcome.done = true;
        outcome.finished.notify_one();
    });
    std::unique_lock lock(outcome.mutex);
    outcome.finished.wait(lock, [&] { return outcome.done; });
    if (outcome.error) std::rethrow_exception(outcome.error);
    if constexpr (std::is_reference_v<Result>) {
        return static_cast<Result>(**outcome.value);
    } else if constexpr (!std::is_void_v<Result>) {
        return std::move(*outcome.value);
    }
}

} // namespace vl
