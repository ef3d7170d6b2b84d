// The clocks: timers in deadline order, cancelling, sleeps that a cancellation or the clock's end
// cuts short, wall time, the current clock, and the real clock on the event loop.
#include "platform/foundation/Clock.h"
#include "platform/foundation/ManualClock.h"
#include "platform/foundation/RealClock.h"
#include "testsupport/WaitFor.h"

#include <QCoro/QCoroTask>
#include <gtest/gtest.h>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;
using vl::Cancellation;
using vl::Clock;
using vl::ManualClock;

// The manual clock starts at the zero instant, so an instant is its time since start.
Clock::Instant at(Clock::Duration sinceStart) { return Clock::Instant(sinceStart); }

// What fired, and the clock's time when it did.
struct Firing {
    std::string name;
    Clock::Instant time;
    // Compared whole, so both order and firing time are checked.
    bool operator==(const Firing&) const = default;
};

void PrintTo(const Firing& firing, std::ostream* out) {
    *out << firing.name << "@" << firing.time.time_since_epoch().count() / 1000000 << "ms";
}

class ManualClockTest : public testing::Test {
protected:
    // The action records the name with the clock's time at firing, not the deadline asked for.
    Clock::Timer set(const std::string& name, Clock::Duration delay) {
        return clock.singleShot(delay, [this, name] { fired.push_back({name, clock.now()}); });
    }

    ManualClock clock;
    std::vector<Firing> fired;
    // A member, so the timer an action sets outlives that action; a local handle would cancel it
    // when destroyed.
    Clock::Timer next; // a timer that an action sets
};

// Traced: b and d fall due at 100 ms and fire in the order they were set, then c at 200 ms; a's
// 300 ms is past 250 ms, so it waits. The clock stops at 250 ms, not at the last firing.
TEST_F(ManualClockTest, FiresWhatFallsDueInDeadlineOrderTiesInTheOrderSetEachAtItsDeadline) {
    const auto a = set("a", 300ms);
    const auto b = set("b", 100ms);
    const auto c = set("c", 200ms);
    const auto d = set("d", 100ms);

    clock.advance(250ms);
    EXPECT_EQ(fired, (std::vector<Firing>{{"b", at(100ms)}, {"d", at(100ms)}, {"c", at(200ms)}}));
    EXPECT_EQ(clock.now(), at(250ms));
    EXPECT_TRUE(a.isPending());
    EXPECT_FALSE(b.isPending());

    clock.advance(50ms);
    EXPECT_EQ(fired.back(), (Firing{"a", at(300ms)}));
    EXPECT_EQ(clock.pendingCount(), 0u);
}

// Set at 100 ms for 50 ms later, next falls due at 150 ms inside the same advance and fires with
// the clock at 150 ms, not at the advance's end.
TEST_F(ManualClockTest, ATimerSetByAnActionFiresInTheSameAdvanceWhenItFallsDue) {
    const auto first = clock.singleShot(100ms, [this] {
        fired.push_back({"first", clock.now()});
        // Held by the test: destroying the handle would cancel it.
        next = clock.singleShot(50ms, [this] { fired.push_back({"next", clock.now()}); });
    });
    clock.advance(1s);
    EXPECT_EQ(fired, (std::vector<Firing>{{"first", at(100ms)}, {"next", at(150ms)}}));
}

// Neither runs when set; advance(0ms) runs both, past first because its deadline is earlier, and
// both see the clock at zero, since the clock does not move back to past's deadline.
TEST_F(ManualClockTest, ATimerAlreadyDueNeverRunsInsideTheCallThatSetsIt) {
    const auto zero = set("zero", 0ms);
    const auto past = clock.schedule(clock.now() - 1s, [this] { fired.push_back({"past", clock.now()}); });
    EXPECT_TRUE(fired.empty());
    clock.advance(0ms);
    EXPECT_EQ(fired, (std::vector<Firing>{{"past", at(0ms)}, {"zero", at(0ms)}}));
}

// Destroying a handle or assigning over it cancels its timer; moving hands the timer on, so the
// emptied original cancels nothing when destroyed. The survivors fire in the order they were set.
TEST_F(ManualClockTest, CancelledDestroyedAndReplacedTimersDoNotFireAMovedOneDoes) {
    auto cancelled = set("cancelled", 100ms);
    cancelled.cancel();
    { const auto destroyed = set("destroyed", 100ms); }
    auto replaced = set("replaced", 100ms);
    replaced = set("replacement", 100ms);
    Clock::Timer moved;
    {
        auto original = set("moved", 100ms);
        moved = std::move(original);
    }
    EXPECT_FALSE(cancelled.isPending());
    cancelled.cancel(); // again: nothing

    clock.advance(1s);
    EXPECT_EQ(fired, (std::vector<Firing>{{"replacement", at(100ms)}, {"moved", at(100ms)}}));
    // A default timer was never set and is never pending.
    EXPECT_FALSE(Clock::Timer().isPending());
}

TEST_F(ManualClockTest, WallTimeMovesWithContinuousTimeAndJumpsWhenSetWithoutMovingIt) {
    EXPECT_EQ(clock.wallNow(), ManualClock::defaultWallStart);
    clock.advance(90s);
    EXPECT_EQ(clock.wallNow(), ManualClock::defaultWallStart + 90s);

    const auto timer = set("after", 10s);
    // Setting the wall time moves only the wall time: continuous time stays at 90 s, and the timer
    // set for 100 s still fires 10 s later.
    clock.setWallTime(ManualClock::defaultWallStart - 24h);
    EXPECT_EQ(clock.now(), at(90s));
    clock.advance(10s);
    EXPECT_EQ(clock.wallNow(), ManualClock::defaultWallStart - 24h + 10s);
    EXPECT_EQ(fired, (std::vector<Firing>{{"after", at(100s)}}));
}

// ---- Sleeps --------------------------------------------------------------------------------------

struct Woken {
    Clock::Instant time;
    // False when the sleep ended early, by a cancellation or by the clock's end.
    bool full; // the deadline came
};

// The coroutine runs up to its first suspension when called, and the tests count on it being
// resumed inside advance, cancel or the clock's destruction.
QCoro::Task<> sleeper(Clock& clock, Clock::Duration duration, Cancellation cancellation, std::vector<Woken>& woken) {
    const bool full = co_await clock.sleep(duration, cancellation);
    woken.push_back({clock.now(), full});
}

// 499 ms is one short; the next millisecond wakes it exactly at its deadline.
TEST(ClockSleep, ResumesAtTheDeadlineWithTrue) {
    ManualClock clock;
    std::vector<Woken> woken;
    sleeper(clock, 500ms, Cancellation(), woken);
    clock.advance(499ms);
    EXPECT_TRUE(woken.empty());
    clock.advance(1ms);
    ASSERT_EQ(woken.size(), 1u);
    EXPECT_EQ(woken[0].time, at(500ms));
    EXPECT_TRUE(woken[0].full);
}

// Cancelling wakes the sleeper inside cancel, at the clock's current 100 ms, and takes its timer
// off the clock.
TEST(ClockSleep, ACancellationWakesItAtOnceWithFalseAndLeavesNothingOnTheClock) {
    ManualClock clock;
    Cancellation cancellation;
    std::vector<Woken> woken;
    sleeper(clock, 500ms, cancellation, woken);
    clock.advance(100ms);
    cancellation.cancel();
    ASSERT_EQ(woken.size(), 1u);
    EXPECT_EQ(woken[0].time, at(100ms));
    EXPECT_FALSE(woken[0].full);
    EXPECT_EQ(clock.pendingCount(), 0u);
}

// An already cancelled sleep returns false without setting a timer.
TEST(ClockSleep, CancelledBeforeItBeganItDoesNotWait) {
    ManualClock clock;
    Cancellation cancellation;
    cancellation.cancel();
    std::vector<Woken> woken;
    sleeper(clock, 500ms, cancellation, woken);
    ASSERT_EQ(woken.size(), 1u);
    EXPECT_FALSE(woken[0].full);
    EXPECT_EQ(clock.pendingCount(), 0u);
}

// The record outlives the clock, whose destruction wakes the sleeper with false.
TEST(ClockSleep, TheClocksEndCutsItShort) {
    std::vector<Woken> woken;
    {
        ManualClock clock;
        sleeper(clock, 500ms, Cancellation(), woken);
    }
    ASSERT_EQ(woken.size(), 1u);
    EXPECT_FALSE(woken[0].full);
}

// ---- The current clock -------------------------------------------------------------------------

TEST(CurrentClock, IsTheInnermostScopesClockElseTheRealOne) {
    // With no scope, the current clock is the shared real one; each scope makes its clock current
    // and gives back the previous one when it ends.
    EXPECT_EQ(&Clock::current(), &vl::RealClock::shared());
    ManualClock outer;
    {
        const Clock::Scope useOuter(outer);
        EXPECT_EQ(&Clock::current(), &outer);
        ManualClock inner;
        {
            const Clock::Scope useInner(inner);
            EXPECT_EQ(&Clock::current(), &inner);
        }
        EXPECT_EQ(&Clock::current(), &outer);
    }
    EXPECT_EQ(&Clock::current(), &vl::RealClock::shared());
}

// ---- The real clock ------------------------------------------------------------------------------

TEST(RealClock, TimersFireOnTheEventLoopInDeadlineOrderNeverBeforeTheirDeadline) {
    // Late is scheduled before early, so the firing order must come from the deadlines, not from
    // the order of the calls.
    vl::RealClock& clock = vl::RealClock::shared();
    std::vector<std::pair<std::string, Clock::Instant>> fired;
    const Clock::Instant start = clock.now();
    // Deadlines from one reading of the clock, so a stall between the two calls cannot swap them.
    const auto late = clock.schedule(start + 30ms, [&] { fired.emplace_back("late", clock.now()); });
    const auto early = clock.schedule(start + 10ms, [&] { fired.emplace_back("early", clock.now()); });
    // Nothing fires inside schedule; the timers wait for the event loop while waitFor waits.
    EXPECT_TRUE(fired.empty());
    ASSERT_TRUE(vltest::waitFor([&] { return fired.size() == 2; }));
    EXPECT_EQ(fired[0].first, "early");
    EXPECT_EQ(fired[1].first, "late");
    // A timer may fire late but never before its deadline.
    EXPECT_GE(fired[0].second, start + 10ms);
    EXPECT_GE(fired[1].second, start + 30ms);
}

// The deadline counts from a reading taken before the sleep starts, so the wake time is at least
// 20 ms after it.
TEST(RealClock, ASleepResumesOnTheMainThreadAfterItsDeadline) {
    vl::RealClock& clock = vl::RealClock::shared();
    std::vector<Woken> woken;
    const Clock::Instant start = clock.now();
    sleeper(clock, 20ms, Cancellation(), woken);
    ASSERT_TRUE(vltest::waitFor([&] { return !woken.empty(); }));
    EXPECT_TRUE(woken[0].full);
    EXPECT_GE(woken[0].time, start + 20ms);
}

TEST(RealClock, ContinuousTimeReadsFromAnyThreadAndNeverGoesBack) {
    vl::RealClock& clock = vl::RealClock::shared();
    const Clock::Instant before = clock.now();
    Clock::Instant onOtherThread;
    // Joining before the checks makes the other thread's reading visible here.
    std::thread([&] { onOtherThread = clock.now(); }).join();
    EXPECT_GE(onOtherThread, before);
    EXPECT_GE(clock.now(), onOtherThread);
    const auto wallDifference = clock.wallNow() - std::chrono::system_clock::now();
    // The wall time is expected within one second of the system clock.
    EXPECT_LT(std::chrono::abs(wallDifference), 1s);
}

} // namespace
