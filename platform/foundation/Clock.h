// Time for models and views: continuous time, wall time, single-shot timers and cancellable sleeps.
// RealClock is the machine's; ManualClock stands still until a test advances it and then fires what
// falls due, in deadline order. Models take a Clock& (Clock::current() unless told otherwise), so a
// test hands them a manual one:
//
//     vl::ManualClock clock;
//     vl::Clock::Scope useManualClock(clock); // whatever is made from here on runs on `clock`
//     ...
//     clock.advance(500ms);                   // fires every timer and sleep due by then
//
// Threads: now() and wallNow() from any thread. Everything else on the main thread, where timers
// fire and sleeps resume.
#pragma once

#include "platform/foundation/Cancellation.h"

#include <chrono>
#include <coroutine>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <utility>

namespace vl {

class Clock {
public:
    // The continuous timeline: nanoseconds from the clock's origin (the machine's start for the real
    // clock). It never goes back and keeps counting while the machine is asleep.
    struct Timeline {
        using rep = std::int64_t;
        using period = std::nano;
        using duration = std::chrono::nanoseconds;
        using time_point = std::chrono::time_point<Timeline>;
        static constexpr bool is_steady = true;
    };
    using Duration = std::chrono::nanoseconds;
    using Instant = Timeline::time_point;
    using WallTime = std::chrono::system_clock::time_point;

    class Timer; // a timer set on the clock; cancelled when it goes
    class Sleep; // what a coroutine awaits to sleep
    class Scope; // makes a clock the current one for a while

    Clock() = default;
    virtual ~Clock();
    Clock(const Clock&) = delete;
    Clock& operator=(const Clock&) = delete;

    // The current instant on the continuous timeline. Any thread.
    virtual Instant now() const = 0;
    // The date and time on the wall clock, which jumps when the user sets it. Any thread.
    virtual WallTime wallNow() const = 0;

    // Calls the action once when the deadline has come, unless the returned timer is cancelled or
    // destroyed first. A deadline already past is due at once, but the action never runs inside
    // this call. Timers due together fire in deadline order, ties in the order they were set.
    [[nodiscard]] Timer schedule(Instant deadline, std::function<void()> action);
    // The same, `delay` from now.
    [[nodiscard]] Timer singleShot(Duration delay, std::function<void()> action);

    // What a coroutine awaits to sleep until the deadline. Cancelling makes it resume at once, also
    // when it is already waiting; cancelled before, it does not wait at all. co_await gives true when
    // the deadline came, false when the sleep was cut short by the cancellation or by the clock's end.
    [[nodiscard]] Sleep sleepUntil(Instant deadline, Cancellation cancellation);
    // The same, `duration` from now.
    [[nodiscard]] Sleep sleep(Duration duration, Cancellation cancellation);

    // How many timers and sleeps wait on the clock.
    std::size_t pendingCount() const { return queue_.size(); }

    // The clock models use unless given one: the innermost live Scope's, else RealClock::shared().
    static Clock& current();

protected:
    // The earliest deadline waiting; none when nothing waits.
    std::optional<Instant> nextDeadline() const;
    // Fires the earliest timer when its deadline is at or before `upTo`; whether one fired.
    bool fireNext(Instant upTo);
    // Ends everything that waits: sleeps are cut short, timers dropped. A derived clock calls it
    // first thing in its destructor, while it is still whole.
    void abandonAll();
    // The earliest deadline may have changed: a timer was set, fired or cancelled.
    virtual void deadlinesChanged() {}

private:
    struct Entry;
    using Key = std::pair<Instant, std::uint64_t>; // the deadline, then the order set

    Timer add(Instant deadline, std::function<void()> action, std::function<void()> abandon);
    void remove(Entry& entry);

    std::map<Key, std::shared_ptr<Entry>> queue_;
    std::uint64_t lastSequence_ = 0;
};

class Clock::Timer {
public:
    // No timer.
    Timer() = default;
    // Cancels the timer.
    ~Timer();
    Timer(Timer&& other) noexcept = default;
    // Cancels the timer this one held, then takes the other's.
    Timer& operator=(Timer&& other) noexcept;

    // The action will not run. Cancelling a timer that fired, or again, does nothing.
    void cancel();
    // Whether the action is still to run.
    bool isPending() const;

private:
    friend class Clock;
    explicit Timer(std::shared_ptr<Entry> entry) : entry_(std::move(entry)) {}
    std::shared_ptr<Entry> entry_;
};

class Clock::Sleep {
public:
    // Movable until it is awaited (coroutine machinery may move it into the frame), never after.
    Sleep(Sleep&& other) noexcept;
    Sleep& operator=(Sleep&&) = delete;
    ~Sleep();

    bool await_ready();
    void await_suspend(std::coroutine_handle<> awaiting);
    // True when the deadline came; false when the sleep was cut short.
    bool await_resume();

private:
    friend class Clock;
    Sleep(Clock& clock, Instant deadline, Cancellation cancellation);
    void wake(bool cutShort);

    Clock& clock_;
    Instant deadline_;
    Cancellation cancellation_;
    Timer timer_;
    Cancellation::Waker waker_ = 0;
    std::coroutine_handle<> awaiting_;
    bool cutShort_ = false;
};

class Clock::Scope {
public:
    // Makes the clock the current one until this scope ends. Scopes end in the reverse order of
    // their making. Main thread.
    explicit Scope(Clock& clock);
    ~Scope();
    Scope(const Scope&) = delete;
    Scope& operator=(const Scope&) = delete;

private:
    Clock* previous_;
};

} // namespace vl
