#include "platform/foundation/Cancellation.h"

#include <atomic>
#include <vector>

namespace vl {

struct Cancellation::State {
    std::atomic<bool> cancelled{false};
    Waker lastWaker = 0;
    std::vector<std::pair<Waker, std::function<void()>>> wakers;
};

Cancellation::Cancellation() : state_(std::make_shared<State>()) {}

void Cancellation::cancel() const {
    // A waker may end the work that holds this object: keep the state alive on our own.
    const std::shared_ptr<State> state = state_;
    if (state->cancelled.exchange(true)) return;
    // A waker may resume work that removes other wakers: take them off the list one at a time.
    while (!state->wakers.empty()) {
        auto wake = std::move(state->wakers.front().second);
        state->wakers.erase(state->wakers.begin());
        wake();
    }
}

bool Cancellation::isCancelled() const { return state_->cancelled.load(); }

Cancellation::Waker Cancellation::onCancel(std::function<void()> wake) const {
    if (isCancelled()) return 0;
    const Waker id = ++state_->lastWaker;
    state_->wakers.emplace_back(id, std::move(wake));
    return id;
}

void Cancellation::remove(Waker waker) const {
    std::erase_if(state_->wakers, [waker](const auto& entry) { return entry.first == waker; });
}

} // namespace vl
