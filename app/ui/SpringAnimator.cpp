/*
 * Drives Spring::motion from a FrameTicker subscription. Each animateTo restarts the closed-form
 * motion from the current value and velocity, and frame samples it until both come within
 * restDistance.
 */
#include "app/ui/SpringAnimator.h"

#include <chrono>
#include <cmath>

namespace vl {

SpringAnimator::SpringAnimator(Spring spring, FrameTicker& ticker, std::function<void(double)> onValue)
    : spring_(spring), ticker_(ticker), onValue_(std::move(onValue)) {}

void SpringAnimator::setValue(double value) {
    frames_.cancel();
    value_ = target_ = value;
    velocity_ = 0;
    if (onValue_) onValue_(value_);
}

void SpringAnimator::animateTo(double target) {
    // Sampling first makes the new motion start from the present value and velocity, so the curve
    // stays smooth when the target changes mid-flight.
    if (isAnimating()) frame(ticker_.clock().now()); // where it is now, not at the last frame
    target_ = target;
    startValue_ = value_;
    startVelocity_ = velocity_;
    start_ = ticker_.clock().now();
    if (!isAnimating()) frames_ = ticker_.subscribe([this](Clock::Instant now) { frame(now); });
}

void SpringAnimator::frame(Clock::Instant now) {
    const double seconds = std::chrono::duration<double>(now - start_).count();
    const Spring::Motion motion = spring_.motion(seconds, startValue_, startVelocity_, target_);
    value_ = motion.value;
    velocity_ = motion.velocity;
    if (std::abs(value_ - target_) < restDistance && std::abs(velocity_) < restDistance) {
        value_ = target_;
        velocity_ = 0;
        frames_.cancel();
    }
    // At rest, the exact target is still reported once as the subscription ends.
    if (onValue_) onValue_(value_);
}

} // namespace vl
