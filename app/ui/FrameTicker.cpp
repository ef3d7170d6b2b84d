/*
 * Subscribers live in a State shared between the ticker and its Subscriptions. The ticker owns it;
 * each Subscription holds only a weak pointer and its id, so cancelling after the ticker is gone
 * finds nothing and does nothing. subscribe() starts the timer when none is pending, frame() calls
 * a snapshot of the subscribers and reschedules while any remain, and cancelling the last
 * subscriber cancels the pending timer.
 */
#include "app/ui/FrameTicker.h"

#include "platform/foundation/RealClock.h"

#include <vector>

namespace vl {

// The back pointer lets cancel() reach the ticker's timer. The map is ordered by id, so each frame
// calls subscribers in the order they subscribed; lastId only grows, so an id is never reused.
struct FrameTicker::Subscription::State {
    FrameTicker* ticker;
    std::map<std::uint64_t, std::function<void(Clock::Instant)>> subscribers;
    std::uint64_t lastId = 0;
};

// The old subscription is cancelled before it is replaced, so its callback stops receiving frames.
FrameTicker::Subscription& FrameTicker::Subscription::operator=(Subscription&& other) noexcept {
    if (this != &other) {
        cancel();
        state_ = std::move(other.state_);
        id_ = other.id_;
    }
    return *this;
}

// The weak pointer is cleared first, so a second cancel() finds nothing; erasing an id already
// gone changes nothing.
void FrameTicker::Subscription::cancel() {
    const auto state = state_.lock();
    state_.reset();
    if (!state) return;
    state->subscribers.erase(id_);
    if (state->subscribers.empty()) state->ticker->timer_.cancel();
}

bool FrameTicker::Subscription::isActive() const {
    const auto state = state_.lock();
    return state && state->subscribers.contains(id_);
}

FrameTicker::FrameTicker(Clock& clock) : clock_(clock), state_(std::make_shared<Subscription::State>()) {
    state_->ticker = this;
}

FrameTicker::~FrameTicker() = default;

FrameTicker& FrameTicker::shared() {
    static FrameTicker ticker(RealClock::shared());
    return ticker;
}

// The pending check keeps a second timer from being set while one is waiting. A Subscription that
// is thrown away is destroyed at once and cancels at once.
FrameTicker::Subscription FrameTicker::subscribe(std::function<void(Clock::Instant)> onFrame) {
    const std::uint64_t id = ++state_->lastId;
    state_->subscribers.emplace(id, std::move(onFrame));
    if (!timer_.isPending()) scheduleNext();
    return Subscription(state_, id);
}

bool FrameTicker::isRunning() const {
    return !state_->subscribers.empty();
}

// After a frame at 100 ms the next is due at 133.3 ms. If it is already 500 ms after a pause, due
// becomes 500 ms: one frame, not a run of catch-up frames. With no frame yet, due is now.
void FrameTicker::scheduleNext() {
    // One period after the last frame, but never a burst of frames to catch up after a pause.
    const Clock::Instant now = clock_.now();
    Clock::Instant due = lastFrame_ ? *lastFrame_ + framePeriod : now;
    if (due < now) due = now;
    timer_ = clock_.schedule(due, [this] { frame(); });
}

void FrameTicker::frame() {
    const Clock::Instant now = clock_.now();
    // This is set before the callbacks, so a subscribe() made inside one schedules from this
    // frame's instant.
    lastFrame_ = now;
    // Subscribers may come and go while they are called; each one alive at the start is called once.
    std::vector<std::uint64_t> ids;
    for (const auto& [id, onFrame] : state_->subscribers) ids.push_back(id);
    // A local owner of the state, held for the length of the loop.
    const auto state = state_;
    for (const std::uint64_t id : ids) {
        const auto found = state->subscribers.find(id);
        if (found == state->subscribers.end()) continue;
        const auto onFrame = found->second; // a copy: the subscriber may cancel itself
        onFrame(now);
    }
    // A callback that subscribes may already have set the timer, hence the pending check.
    if (!state_->subscribers.empty() && !timer_.isPending()) scheduleNext();
}

} // namespace vl
