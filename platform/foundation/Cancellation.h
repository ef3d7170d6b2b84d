// A flag that work checks to stop early, and that wakes whoever waits on it the moment it is set.
// Copies share one flag: a task keeps one and hands copies to the sleeps it makes.
//
// Threads: isCancelled from any thread; cancel, onCancel and remove on the main thread.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

namespace vl {

class Cancellation {
public:
    // Identifies one waker given to onCancel; 0 is none.
    using Waker = std::uint64_t;

    // A new flag, not set.
    Cancellation();

    // Sets the flag and runs every waker registered at that moment, in the order registered, each
    // once, before it returns. Cancelling again does nothing.
    void cancel() const;
    // Whether cancel has been called.
    bool isCancelled() const;

    // Registers a function that cancel runs; returns 0 and runs nothing when the flag is already set.
    [[nodiscard]] Waker onCancel(std::function<void()> wake) const;
    // Forgets a waker that has not run yet; a waker that ran, or 0, is ignored.
    void remove(Waker waker) const;

private:
    struct State;
    std::shared_ptr<State> state_;
};

} // namespace vl
