// The machine's clock: continuous time is CLOCK_BOOTTIME (it keeps counting while the machine is
// asleep), wall time the system clock, and timers fire from a precise Qt timer on the main thread's
// event loop, never before their deadline.
//
// Threads: now() and wallNow() from any thread; the rest on the main thread.
#pragma once

#include "platform/foundation/Clock.h"

#include <memory>

class QTimer;

namespace vl {

class RealClock final : public Clock {
public:
    RealClock();
    ~RealClock() override;

    Instant now() const override;
    WallTime wallNow() const override;

    // The application's clock, made on first use and kept to the end of the process.
    static RealClock& shared();

private:
    void deadlinesChanged() override;
    void fireDue();

    std::unique_ptr<QTimer> timer_; // made on the first deadline, on the main thread
};

} // namespace vl
