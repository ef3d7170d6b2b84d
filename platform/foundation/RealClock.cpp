#include "platform/foundation/RealClock.h"

#include <QTimer>
#include <ctime>

namespace vl {

RealClock::RealClock() = default;

RealClock::~RealClock() { abandonAll(); }

Clock::Instant RealClock::now() const {
    timespec time{};
    clock_gettime(CLOCK_BOOTTIME, &time);
    return Instant(std::chrono::seconds(time.tv_sec) + std::chrono::nanoseconds(time.tv_nsec));
}

Clock::WallTime RealClock::wallNow() const { return std::chrono::system_clock::now(); }

RealClock& RealClock::shared() {
    // Never destroyed: its Qt timer must not outlive the application's event loop by being
    // destroyed after it at exit.
    static RealClock* clock = new RealClock;
    return *clock;
}

void RealClock::deadlinesChanged() {
    const auto deadline = nextDeadline();
    if (!deadline) {
        if (timer_ != nullptr) timer_->stop();
        return;
    }
    if (timer_ == nullptr) {
        timer_ = std::make_unique<QTimer>();
        timer_->setSingleShot(true);
        timer_->setTimerType(Qt::PreciseTimer);
        QObject::connect(timer_.get(), &QTimer::timeout, [this] { fireDue(); });
    }
    // Rounded up to whole milliseconds, so the timer never fires before the deadline.
    const auto wait = std::chrono::ceil<std::chrono::milliseconds>(*deadline - now());
    timer_->start(std::max(wait, std::chrono::milliseconds(0)));
}

void RealClock::fireDue() {
    // What falls due while these actions run waits for the next turn of the event loop, so an
    // action that sets a timer due at once cannot keep the loop from other work.
    const Instant upTo = now();
    while (fireNext(upTo)) {
    }
    deadlinesChanged();
}

} // namespace vl
