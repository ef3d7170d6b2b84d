#include "SynthEngine/control/SerialQueue.h"

#include "SynthEngine/bridge/AudioLog.h"

#include <algorithm>
#include <pthread.h>
#include <sys/prctl.h>

namespace vl {

// What a timer handle and the queue share. The block and the times are touched only by the worker,
// under the queue's mutex or while it runs the block.
struct SerialQueue::TimerState {
    std::function<void()> block;
    Clock::duration interval;
    Clock::duration leeway;
    Clock::time_point due; // the next time on the grid
    bool queued = false;   // a run waits in the queue
    std::atomic<bool> cancelled{false};
};

SerialQueue::Timer& SerialQueue::Timer::operator=(Timer&& other) noexcept {
    if (this != &other) {
        cancel();
        state_ = std::move(other.state_);
    }
    return *this;
}

void SerialQueue::Timer::cancel() {
    if (state_) state_->cancelled.store(true, std::memory_order_release);
}

bool SerialQueue::Timer::isActive() const {
    return state_ && !state_->cancelled.load(std::memory_order_acquire);
}

SerialQueue::SerialQueue(const std::string& label) : label_(label) {
    worker_ = std::thread([this] { run(); });
    // Blocks reach the worker through the mutex, after this: they all see the id.
    workerId_ = worker_.get_id();
    // Linux keeps 15 characters of a thread's name.
    pthread_setname_np(worker_.native_handle(), label_.substr(0, 15).c_str());
}

SerialQueue::~SerialQueue() {
    if (isCurrent()) programmingError("a serial queue cannot be destroyed by one of its own blocks");
    {
        const std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_one();
    worker_.join();
}

void SerialQueue::async(std::function<void()> block) {
    {
        const std::lock_guard lock(mutex_);
        blocks_.push_back(std::move(block));
    }
    wake_.notify_one();
}

SerialQueue::Timer SerialQueue::startTimer(Clock::duration interval, Clock::duration leeway,
                                           std::function<void()> block) {
    if (interval <= Clock::duration::zero() || leeway < Clock::duration::zero() || !block)
        programmingError("a queue timer needs an interval above 0, a leeway of 0 or more and a block");
    auto state = std::make_shared<TimerState>();
    state->block = std::move(block);
    state->interval = interval;
    state->leeway = leeway;
    state->due = Clock::now() + interval;
    {
        const std::lock_guard lock(mutex_);
        timers_.push_back(state);
    }
    wake_.notify_one(); // the worker waits for the new time
    return Timer(std::move(state));
}

void SerialQueue::queueDueTimers(Clock::time_point now) {
    std::erase_if(timers_,
                  [](const auto& timer) { return timer->cancelled.load(std::memory_order_acquire); });
    for (const std::shared_ptr<TimerState>& timer : timers_) {
        if (timer->due > now) continue;
        // The next time on the grid after now: times that passed unnoticed are skipped.
        timer->due += timer->interval * ((now - timer->due) / timer->interval + 1);
        if (timer->queued) continue;
        timer->queued = true;
        blocks_.push_back([this, timer] {
            {
                const std::lock_guard lock(mutex_);
                timer->queued = false;
            }
            if (!timer->cancelled.load(std::memory_order_acquire)) timer->block();
        });
    }
}

void SerialQueue::followLeeway() {
    Clock::duration slack = Clock::duration::max();
    for (const auto& timer : timers_) slack = std::min(slack, timer->leeway);
    // Linux lets a thread's timed waits end up to its timer slack late, grouping wake-ups; 1 ns
    // is the least it takes.
    slack = std::max(slack, Clock::duration(std::chrono::nanoseconds(1)));
    if (slack == slack_) return;
    slack_ = slack;
    prctl(PR_SET_TIMERSLACK, static_cast<unsigned long>(std::chrono::nanoseconds(slack).count()), 0, 0, 0);
}

void SerialQueue::requireNotCurrent() const {
    if (isCurrent())
        programmingError("a synchronous call on a serial queue from a block of that queue waits forever");
}

void SerialQueue::run() {
    for (;;) {
        std::function<void()> block;
        {
            std::unique_lock lock(mutex_);
            for (;;) {
                if (!stopping_) queueDueTimers(Clock::now());
                if (!blocks_.empty()) break;
                if (stopping_) return; // nothing left to run
                if (timers_.empty()) {
                    wake_.wait(lock);
                    continue;
                }
                followLeeway();
                Clock::time_point next = Clock::time_point::max();
                for (const auto& timer : timers_) next = std::min(next, timer->due);
                wake_.wait_until(lock, next);
            }
            block = std::move(blocks_.front());
            blocks_.pop_front();
        }
        try {
            block();
        } catch (const std::exception& error) {
            qCWarning(audioLog, "%s: a block failed: %s", label_.c_str(), error.what());
        } catch (...) {
            qCWarning(audioLog, "%s: a block failed", label_.c_str());
        }
    }
}

} // namespace vl
