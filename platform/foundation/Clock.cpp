/*
 * Timers and sleeps share one map ordered by deadline, then by a running sequence number. Each
 * entry is held both by the map and by the Timer that owns it. An entry's clock pointer is
 * non-null only while the entry is queued. Firing, abandoning, removing and the clock's destructor
 * all clear it, so a Timer that outlives any of these touches no clock. A Sleep uses add with an
 * abandon action and a cancellation waker, and all three paths end in wake.
 */
#include "platform/foundation/Clock.h"

#include "platform/foundation/MainThread.h"
#include "platform/foundation/RealClock.h"

#include <QtGlobal>

namespace vl {

struct Clock::Entry {
    Key key;
    std::function<void()> action;  // runs when the deadline comes
    std::function<void()> abandon; // runs instead when the clock ends first
    Clock* clock = nullptr;        // the clock whose queue holds the entry; none once out of it
};

namespace {

// Null means RealClock::shared(); each Scope saves the previous value and puts it back.
Clock* installedClock = nullptr; // the innermost Scope's clock

} // namespace

// Cleared so that Timers destroyed after the clock do not call remove on it.
Clock::~Clock() {
    // Derived clocks abandon their queue first; here nothing may run any more.
    for (auto& [key, entry] : queue_) entry->clock = nullptr;
}

Clock::Timer Clock::schedule(Instant deadline, std::function<void()> action) {
    return add(deadline, std::move(action), nullptr);
}

Clock::Timer Clock::singleShot(Duration delay, std::function<void()> action) {
    return schedule(now() + delay, std::move(action));
}

Clock::Sleep Clock::sleepUntil(Instant deadline, Cancellation cancellation) {
    return Sleep(*this, deadline, std::move(cancellation));
}

Clock::Sleep Clock::sleep(Duration duration, Cancellation cancellation) {
    return sleepUntil(now() + duration, std::move(cancellation));
}

// Main thread only: installedClock is read and written without synchronisation.
Clock& Clock::current() {
    Q_ASSERT_X(mayActAsMainThread(), "Clock::current", "main thread only");
    return installedClock != nullptr ? *installedClock : RealClock::shared();
}

std::optional<Clock::Instant> Clock::nextDeadline() const {
    if (queue_.empty()) return std::nullopt;
    return queue_.begin()->first.first;
}

// The entry leaves the queue and is marked out of it before the action runs, so the action may set
// new timers or cancel its own Timer harmlessly. With deadlines at 10ms and 20ms and upTo 15ms,
// one call fires the first; the next returns false.
bool Clock::fireNext(Instant upTo) {
    if (queue_.empty() || queue_.begin()->first.first > upTo) return false;
    const std::shared_ptr<Entry> entry = queue_.begin()->second;
    queue_.erase(queue_.begin());
    entry->clock = nullptr;
    entry->abandon = nullptr;
    const auto action = std::move(entry->action);
    deadlinesChanged();
    action();
    return true;
}

// Takes the front each time, because an abandon may resume a coroutine that sets or cancels
// entries. Plain timers have no abandon and are just dropped.
void Clock::abandonAll() {
    while (!queue_.empty()) {
        const std::shared_ptr<Entry> entry = queue_.begin()->second;
        queue_.erase(queue_.begin());
        entry->clock = nullptr;
        entry->action = nullptr;
        if (const auto abandon = std::move(entry->abandon)) abandon();
    }
    deadlinesChanged();
}

// The sequence breaks ties: two timers at deadline d get keys (d,1) and (d,2) and fire in that
// order.
Clock::Timer Clock::add(Instant deadline, std::function<void()> action, std::function<void()> abandon) {
    Q_ASSERT_X(mayActAsMainThread(), "Clock::schedule", "main thread only");
    auto entry = std::make_shared<Entry>();
    entry->key = {deadline, ++lastSequence_};
    entry->action = std::move(action);
    entry->abandon = std::move(abandon);
    entry->clock = this;
    queue_.emplace(entry->key, entry);
    deadlinesChanged();
    return Timer(std::move(entry));
}

void Clock::remove(Entry& entry) {
    queue_.erase(entry.key);
    entry.clock = nullptr;
    entry.action = nullptr;
    entry.abandon = nullptr;
    deadlinesChanged();
}

// ---- Timer --------------------------------------------------------------------------------------

Clock::Timer::~Timer() { cancel(); }

Clock::Timer& Clock::Timer::operator=(Timer&& other) noexcept {
    if (this != &other) {
        cancel();
        entry_ = std::move(other.entry_);
    }
    return *this;
}

void Clock::Timer::cancel() {
    // The clock is null once the timer fired, was abandoned, or its clock ended; then only the
    // reference is dropped.
    if (entry_ != nullptr && entry_->clock != nullptr) entry_->clock->remove(*entry_);
    entry_.reset();
}

bool Clock::Timer::isPending() const { return entry_ != nullptr && entry_->clock != nullptr; }

// ---- Sleep --------------------------------------------------------------------------------------

Clock::Sleep::Sleep(Clock& clock, Instant deadline, Cancellation cancellation)
    : clock_(clock), deadline_(deadline), cancellation_(std::move(cancellation)) {}

// The timer and waker are not carried over; before awaiting neither exists.
Clock::Sleep::Sleep(Sleep&& other) noexcept
    : clock_(other.clock_), deadline_(other.deadline_), cancellation_(other.cancellation_) {
    Q_ASSERT_X(!other.awaiting_, "Clock::Sleep", "moved while awaited");
}

Clock::Sleep::~Sleep() { cancellation_.remove(waker_); }

// Already cancelled: no suspension, and await_resume gives false.
bool Clock::Sleep::await_ready() {
    cutShort_ = cancellation_.isCancelled();
    return cutShort_;
}

void Clock::Sleep::await_suspend(std::coroutine_handle<> awaiting) {
    awaiting_ = awaiting;
    timer_ = clock_.add(deadline_, [this] { wake(false); }, [this] { wake(true); });
    waker_ = cancellation_.onCancel([this] { wake(true); });
}

bool Clock::Sleep::await_resume() { return !cutShort_; }

// The timer is cancelled and the waker removed first, so the other path cannot wake a second time.
void Clock::Sleep::wake(bool cutShort) {
    cutShort_ = cutShort;
    timer_.cancel();
    cancellation_.remove(waker_);
    waker_ = 0;
    // The coroutine goes on from here and may end, taking this object with it.
    std::exchange(awaiting_, nullptr).resume();
}

// ---- Scope --------------------------------------------------------------------------------------

Clock::Scope::Scope(Clock& clock) : previous_(installedClock) {
    Q_ASSERT_X(mayActAsMainThread(), "Clock::Scope", "main thread only");
    installedClock = &clock;
}

// Correct only when scopes end in the reverse order of their making.
Clock::Scope::~Scope() { installedClock = previous_; }

} // namespace vl
