// A value animated by a spring on the frame ticker: animateTo starts (or redirects, keeping the
// speed it has) a motion towards a target, and every frame reports the new value until it comes to
// rest, when it reports the target exactly and stops asking for frames.
//
// Threads: main thread.
#pragma once

#include "app/ui/FrameTicker.h"
#include "app/ui/Spring.h"

#include <functional>

namespace vl {

class SpringAnimator {
public:
    // `onValue` is called with each new value; the ticker must outlive the animator.
    SpringAnimator(Spring spring, FrameTicker& ticker, std::function<void(double)> onValue);

    // Jumps to the value and stops.
    void setValue(double value);
    // Moves to the target from where the value is now, at the speed it has now.
    void animateTo(double target);

    double value() const { return value_; }
    double target() const { return target_; }
    double velocity() const { return velocity_; }
    bool isAnimating() const { return frames_.isActive(); }

    // At rest: closer to the target than this, and slower than this per second.
    double restDistance = 0.0005;

private:
    void frame(Clock::Instant now);

    Spring spring_;
    FrameTicker& ticker_;
    std::function<void(double)> onValue_;
    double value_ = 0, velocity_ = 0, target_ = 0;
    double startValue_ = 0, startVelocity_ = 0;
    Clock::Instant start_{};
    FrameTicker::Subscription frames_;
};

} // namespace vl
