/*
 * Drives a FrameTicker from a ManualClock, which runs scheduled callbacks only when advanced and
 * counts those still pending. The ticker tests check frames at 30 per second only while someone
 * subscribes, no catch-up after a pause, and cancellation from inside a frame or after the ticker
 * is gone. SpringAnimator runs on that ticker: an underdamped spring overshoots, critically damped
 * and overdamped ones rise steadily, and a new target keeps the current speed. Spring::motion and
 * TimingCurve are checked at known points, and Transition under stepped and instant driving for
 * its presence and its settled signals.
 */
#include "app/ui/FrameTicker.h"
#include "app/ui/SpringAnimator.h"
#include "app/ui/TimingCurve.h"
#include "app/ui/Transition.h"
#include "platform/foundation/ManualClock.h"

#include <QSignalSpy>

#include <algorithm>
#include <cmath>
#include <optional>
#include <gtest/gtest.h>
#include <vector>

namespace vl {
namespace {

using namespace std::chrono_literals;

// The ticker schedules on the clock, so the clock is declared first and outlives it.
struct TickerFixture : testing::Test {
    ManualClock clock;
    FrameTicker ticker{clock};
};

using FrameTickerTest = TickerFixture;

TEST_F(FrameTickerTest, ThirtyFramesASecondOnlyWhileSubscribed) {
    EXPECT_EQ(clock.pendingCount(), 0u);
    std::vector<Clock::Instant> frames;
    auto subscription = ticker.subscribe([&](Clock::Instant at) { frames.push_back(at); });
    EXPECT_TRUE(ticker.isRunning());
    EXPECT_TRUE(frames.empty()); // never inside subscribe
    clock.advance(999ms); // frames at 0, 33.3, … 966.7 ms
    // The frame at 1000 ms lies past 999 ms, so frames k = 0 to 29 give 30.
    ASSERT_EQ(frames.size(), 30u);
    EXPECT_EQ(frames.front(), Clock::Instant{});
    // Every gap equals framePeriod exactly, with no drift from rounding.
    for (std::size_t i = 1; i < frames.size(); ++i) EXPECT_EQ(frames[i] - frames[i - 1], FrameTicker::framePeriod);
    subscription.cancel();
    // Cancelling the only subscription stops the ticker and takes its scheduled callback off the
    // clock.
    EXPECT_FALSE(ticker.isRunning());
    EXPECT_EQ(clock.pendingCount(), 0u);
    clock.advance(1s);
    EXPECT_EQ(frames.size(), 30u);
}

TEST_F(FrameTickerTest, EverySubscriberOnceAFrameAndAPauseIsNoBurst) {
    int first = 0, second = 0;
    auto a = ticker.subscribe([&](Clock::Instant) { ++first; });
    clock.advance(90ms); // frames at 0, 33 and 67 ms
    auto b = ticker.subscribe([&](Clock::Instant) { ++second; });
    clock.advance(100ms); // at 100, 133 and 167 ms, for both
    // first sees 0, 33 and 67 ms, then 100, 133 and 167 ms, for 6 in all; the frame at 200 ms lies
    // past the 190 ms reached.
    EXPECT_EQ(first, 6);
    EXPECT_EQ(second, 3);
    a.cancel();
    b.cancel();
    clock.advance(10s);
    int third = 0;
    auto c = ticker.subscribe([&](Clock::Instant) { ++third; });
    clock.advance(50ms); // one frame now, one 33 ms later: not the 300 frames missed
    EXPECT_EQ(third, 2);
}

TEST_F(FrameTickerTest, ASubscriberMayLeaveDuringItsFrame) {
    int calls = 0;
    FrameTicker::Subscription subscription;
    // The subscription is declared before the lambda, so the callback can cancel itself through
    // the reference on its third frame.
    subscription = ticker.subscribe([&](Clock::Instant) {
        if (++calls == 3) subscription.cancel();
    });
    clock.advance(1s);
    EXPECT_EQ(calls, 3);
    // Cancelling inside the frame also leaves nothing scheduled.
    EXPECT_EQ(clock.pendingCount(), 0u);
}

TEST_F(FrameTickerTest, ASubscriptionOutlivingItsTickerIsHarmless) {
    FrameTicker::Subscription subscription;
    {
        FrameTicker shortLived(clock);
        subscription = shortLived.subscribe([](Clock::Instant) {});
    }
    // Once the ticker is destroyed its subscriptions are inactive, and cancelling one afterwards
    // schedules nothing.
    EXPECT_FALSE(subscription.isActive());
    subscription.cancel();
    EXPECT_EQ(clock.pendingCount(), 0u);
}

struct SpringRun {
    std::vector<double> values;
    // largest dereferences max_element, so values must not be empty.
    double largest() const { return *std::max_element(values.begin(), values.end()); }
};

using SpringAnimatorTest = TickerFixture;

// Animates from 0 to 1 and records every reported value; the animator must be at rest exactly on 1
// within the given time, and values holds the whole path for the caller to check.
SpringRun run(ManualClock& clock, FrameTicker& ticker, Spring spring, Clock::Duration time) {
    SpringRun result;
    SpringAnimator animator(spring, ticker, [&](double value) { result.values.push_back(value); });
    animator.setValue(0);
    animator.animateTo(1);
    clock.advance(time);
    EXPECT_FALSE(animator.isAnimating()) << "damping " << spring.dampingFraction << " did not settle";
    EXPECT_EQ(animator.value(), 1);
    return result;
}

TEST_F(SpringAnimatorTest, UnderdampedOvershootsAndSettles) {
    // A damping fraction of 0.85, below 1, is underdamped, so the value must pass above 1 before
    // settling.
    const SpringRun modeSpring = run(clock, ticker, {0.5, 0.85}, 3s);
    EXPECT_GT(modeSpring.largest(), 1.001);
    EXPECT_EQ(modeSpring.values.back(), 1);
    EXPECT_EQ(clock.pendingCount(), 0u); // at rest it asks for no more frames
}

TEST_F(SpringAnimatorTest, CriticallyAndOverdampedNeverOvershoot) {
    // Damping fractions of 1.0 and 1.6 must climb without ever passing 1 or stepping back.
    for (const Spring spring : {Spring{0.35, 1.0}, Spring{0.5, 1.0}, Spring{0.5, 1.6}}) {
        const SpringRun fit = run(clock, ticker, spring, 4s);
        for (std::size_t i = 1; i < fit.values.size(); ++i) {
            EXPECT_LE(fit.values[i], 1.0) << "damping " << spring.dampingFraction;
            EXPECT_GE(fit.values[i], fit.values[i - 1]) << "damping " << spring.dampingFraction;
        }
    }
}

TEST_F(SpringAnimatorTest, ANewTargetKeepsTheSpeedItHas) {
    // A null callback is allowed here; the test reads value and velocity directly.
    SpringAnimator animator({0.5, 1.0}, ticker, nullptr);
    animator.setValue(0);
    animator.animateTo(1);
    clock.advance(100ms);
    const double value = animator.value(), velocity = animator.velocity();
    EXPECT_GT(velocity, 1);
    animator.animateTo(-1); // turning back: it carries its speed into the new motion
    EXPECT_NEAR(animator.velocity(), velocity, 1e-6 * velocity);
    clock.advance(FrameTicker::framePeriod);
    // motion takes elapsed seconds, starting value, starting velocity and target. This is one
    // frame from the same value at rest toward -1, and the animator, still carrying its upward
    // speed, must stay above it by more than 0.05.
    const double fromRest = Spring{0.5, 1.0}.motion(std::chrono::duration<double>(FrameTicker::framePeriod).count(),
                                                    value, 0, -1).value;
    EXPECT_GT(animator.value(), fromRest + 0.05);
    clock.advance(3s);
    EXPECT_EQ(animator.value(), -1);
}

TEST(Spring, ExactMotionAtKnownPoints) {
    // Critically damped from 1 to 0 at rest: y = (1 + ωt) e^(−ωt).
    const Spring spring{1.0, 1.0};
    const double omega = 2 * 3.141592653589793;
    // With ω = 2π, at t = 0.25 the exponent is π/2 ≈ 1.571, so y ≈ 2.571 × 0.208 ≈ 0.535.
    const auto motion = spring.motion(0.25, 1, 0, 0);
    EXPECT_NEAR(motion.value, (1 + omega * 0.25) * std::exp(-omega * 0.25), 1e-12);
    // At the start the motion is where it was, at the speed it had.
    for (const double damping : {0.5, 1.0, 2.0}) {
        const auto start = Spring{0.4, damping}.motion(0, 3, -2, 1);
        EXPECT_NEAR(start.value, 3, 1e-12) << damping;
        EXPECT_NEAR(start.velocity, -2, 1e-12) << damping;
    }
}

TEST(TimingCurve, EaseInOutIsSlowAtBothEnds) {
    const TimingCurve curve = TimingCurve::easeInOut();
    EXPECT_DOUBLE_EQ(curve.value(0), 0);
    EXPECT_DOUBLE_EQ(curve.value(1), 1);
    EXPECT_NEAR(curve.value(0.5), 0.5, 1e-9);
    EXPECT_LT(curve.value(0.1), 0.05);
    EXPECT_GT(curve.value(0.9), 0.95);
    for (const double t : {0.1, 0.2, 0.3, 0.45}) EXPECT_NEAR(curve.value(t) + curve.value(1 - t), 1, 1e-9) << t;
    // Inputs outside 0 to 1 clamp to the ends.
    EXPECT_DOUBLE_EQ(curve.value(-2), 0);
    EXPECT_DOUBLE_EQ(curve.value(7), 1);
    EXPECT_NEAR(TimingCurve::linear().value(0.3), 0.3, 1e-9);
}

TEST(TimingCurve, EaseOutIsQuickAtFirstAndSlowsToAStop) {
    const TimingCurve curve = TimingCurve::easeOut();
    EXPECT_DOUBLE_EQ(curve.value(0), 0);
    EXPECT_DOUBLE_EQ(curve.value(1), 1);
    // Ease-out lies above the straight line at every sampled point.
    for (const double t : {0.1, 0.3, 0.5, 0.7, 0.9}) EXPECT_GT(curve.value(t), t) << t;
    EXPECT_GT(curve.value(0.5), 0.65);
    EXPECT_LT(1 - curve.value(0.95), 0.01) << "almost still at the end";
    // Transition's easing is the same ease-out curve.
    EXPECT_DOUBLE_EQ(Transition::easeOut(0.5), curve.value(0.5));
}

// A 200 ms transition under each driving: where it stands after each step, and that it settles once.
TEST(Transition, StepsAlongTheCurveAndSettlesOnceAtEachEnd) {
    // One row of a case: an optional setShown before advancing, the time to advance, then the
    // expected presence and the settled count so far.
    struct Step {
        std::optional<bool> show; // set before the step
        std::chrono::milliseconds advance;
        double presence;
        int settled; // settled signals so far
    };
    // half is the presence 100 ms into a 200 ms transition.
    const double half = Transition::easeOut(0.5);
    struct Case {
        const char* name;
        Transition::Driving driving;
        std::vector<Step> steps;
    };
    // Stepped driving follows the curve over 200 ms and settles once at each end, and showing
    // again while shown changes nothing. Turned back midway, the transition stays at half, then
    // reaches 0 and settles only once. Instant driving settles at once on each change, and
    // repeating false emits nothing.
    const Case cases[] = {
        {"stepped in and out",
         Transition::Driving::stepped,
         {{true, 0ms, 0, 0}, {std::nullopt, 100ms, half, 0}, {std::nullopt, 100ms, 1, 1}, {true, 50ms, 1, 1},
          {false, 100ms, 1 - half, 1}, {std::nullopt, 500ms, 0, 2}}},
        {"stepped, turned back midway",
         Transition::Driving::stepped,
         {{true, 100ms, half, 0}, {false, 0ms, half, 0}, {std::nullopt, 200ms, 0, 1}}},
        {"instant", Transition::Driving::instant, {{true, 0ms, 1, 1}, {false, 0ms, 0, 2}, {false, 0ms, 0, 2}}},
    };
    for (const Case& row : cases) {
        // The scope sets the driving for this row only, and advanceAll steps every transition by
        // the given time.
        const Transition::DrivingScope driving(row.driving);
        Transition transition(200ms);
        QSignalSpy settled(&transition, &Transition::settled);
        for (std::size_t i = 0; i < row.steps.size(); ++i) {
            const Step& step = row.steps[i];
            if (step.show) transition.setShown(*step.show);
            Transition::advanceAll(step.advance);
            EXPECT_NEAR(transition.presence(), step.presence, 1e-9) << row.name << ", step " << i;
            EXPECT_EQ(settled.count(), step.settled) << row.name << ", step " << i;
        }
    }
}

TEST(Transition, FinishLandsAtTheEndItIsGoingTo) {
    const Transition::DrivingScope stepped(Transition::Driving::stepped);
    Transition transition(180ms);
    QSignalSpy settled(&transition, &Transition::settled);
    transition.setShown(true);
    Transition::advanceAll(30ms);
    EXPECT_TRUE(transition.isRunning());
    // finish jumps to the end the transition was heading for and emits settled with true, the
    // shown end.
    transition.finish();
    EXPECT_FALSE(transition.isRunning());
    EXPECT_EQ(transition.presence(), 1);
    ASSERT_EQ(settled.count(), 1);
    EXPECT_EQ(settled.front().front().toBool(), true);
    transition.finish();
    EXPECT_EQ(settled.count(), 1) << "nothing left to finish";
}

} // namespace
} // namespace vl
