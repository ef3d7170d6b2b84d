// A clock for tests: time stands still until the test advances it. Advancing fires every timer and
// sleep that falls due on the way, in deadline order (ties in the order set), each with the clock
// showing its own deadline, so a sleep that ends and sleeps again within one advance wakes again at
// the right instant. Nothing happens between advances, and no event loop is needed: timers and sleeps
// run inside advance. The wall clock moves with continuous time unless set.
//
// Threads: now() and wallNow() from any thread; the rest on the main thread.
#pragma once

#include "platform/foundation/Clock.h"

#include <atomic>

namespace vl {

class ManualClock final : public Clock {
public:
    // 2025-01-01 00:00:00 UTC: where the wall clock starts unless told.
    static constexpr WallTime defaultWallStart{std::chrono::seconds(1735689600)};

    // Starts at `start` on the continuous timeline, the wall clock at `wallStart`.
    explicit ManualClock(Instant start = Instant{}, WallTime wallStart = defaultWallStart);
    // Cuts short every sleep still waiting (the tasks that sleep end) and drops every timer.
    ~ManualClock() override;

    Instant now() const override;
    WallTime wallNow() const override;

    // Moves time forward by the duration (0 or more), firing what falls due by then. An action that
    // sets a timer due by then fires it within the same advance.
    void advance(Duration duration);
    // Moves time forward to the instant; an instant already past fires only what is due now.
    void advanceTo(Instant instant);
    // Sets the wall clock to the date, as the user setting the time would; continuous time stays.
    void setWallTime(WallTime time);

private:
    std::atomic<Duration::rep> now_;        // nanoseconds on the timeline
    std::atomic<Duration::rep> wallOffset_; // wall time minus continuous time, nanoseconds
};

} // namespace vl
