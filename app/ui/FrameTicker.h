// The frame clock of animations: calls what subscribed at most 30 times a second, on the clock it is
// given, and only while something is subscribed; with nothing subscribed it sets no timer at all. On
// a manual clock, tests step time and every frame falls due at its instant.
//
// Threads: main thread.
#pragma once

#include "platform/foundation/Clock.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>

namespace vl {

class FrameTicker {
public:
    // The time between two frames: a thirtieth of a second.
    static constexpr Clock::Duration framePeriod{33'333'333};

    // A subscription: frames come while it lives (or until cancelled).
    class Subscription {
    public:
        Subscription() = default;
        ~Subscription() { cancel(); }
        Subscription(Subscription&& other) noexcept = default;
        Subscription& operator=(Subscription&& other) noexcept;
        // No more frames for this subscription. Again, or on an empty one, does nothing.
        void cancel();
        bool isActive() const;

    private:
        friend class FrameTicker;
        struct State;
        Subscription(std::weak_ptr<State> state, std::uint64_t id) : state_(std::move(state)), id_(id) {}
        std::weak_ptr<State> state_;
        std::uint64_t id_ = 0;
    };

    // A ticker on the clock, which must outlive it.
    explicit FrameTicker(Clock& clock = Clock::current());
    ~FrameTicker();
    FrameTicker(const FrameTicker&) = delete;
    FrameTicker& operator=(const FrameTicker&) = delete;

    // Calls onFrame with the frame's instant at every frame from the next one on (the first is due
    // at once, on a later turn), until the subscription goes.
    [[nodiscard]] Subscription subscribe(std::function<void(Clock::Instant)> onFrame);
    // Whether frames are coming (something is subscribed).
    bool isRunning() const;
    Clock& clock() const { return clock_; }

    // The application's ticker, on the real clock.
    static FrameTicker& shared();

private:
    void scheduleNext();
    void frame();

    Clock& clock_;
    std::shared_ptr<Subscription::State> state_;
    Clock::Timer timer_;
    std::optional<Clock::Instant> lastFrame_;
};

} // namespace vl
