// Main-thread tasks on a manual clock: the debounce that autosave relies on, cancellation that wakes
// a sleep at once, owners that go away mid-sleep, and failures; posting to the main thread.
#include "platform/foundation/LogCapture.h"
#include "platform/foundation/MainThread.h"
#include "platform/foundation/ManualClock.h"
#include "platform/foundation/RealClock.h"
#include "platform/foundation/Task.h"
#include "testsupport/WaitFor.h"

#include <QThread>
#include <gtest/gtest.h>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;
using vl::Clock;
using vl::ManualClock;
using vl::Task;
using vl::TaskContext;

// Instants count from the clock's zero, so clockAt(1400ms) is 1.4 s after a new ManualClock
// starts.
Clock::Instant clockAt(Clock::Duration sinceStart) { return Clock::Instant(sinceStart); }

// A model with a delayed write, as the sound library has: every change restarts the delay, and the
// write happens once the changes pause.
class Debounced : public QObject {
public:
    explicit Debounced(Clock& clock, Clock::Duration delay) : clock_(clock), delay_(delay) {}

    void change(int value) {
        pending_ = value;
        // Assigning to task_ replaces the previous handle, which cancels its sleep (as the test of
        // replacing a handle shows), so only the latest change can write. Passing this ties the
        // task to the object's life.
        task_ = Task::start(
            this,
            [delay = delay_](TaskContext<Debounced> task) -> QCoro::Task<> {
                co_await task.sleep(delay);
                // Reached only if the whole delay passed without a cancel.
                task.owner().write();
            },
            clock_);
    }
    void write() { writes.push_back({clock_.now(), pending_}); }
    Task& task() { return task_; }

    std::vector<std::pair<Clock::Instant, int>> writes; // when, and what

private:
    Clock& clock_;
    Clock::Duration delay_;
    int pending_ = 0;
    // Declared last, so it is destroyed first among the members, ending the task before the fields
    // it reads are gone.
    Task task_;
};

// Trace: changes come at 0, 100 … 900 ms, and the loop leaves the clock at 1000 ms. The last delay
// ends at 900 + 500 = 1400 ms, so advancing to 1399 ms writes nothing. The later advance writes
// value 10 once, at 1.4 s.
TEST(Task, TenRestartsOfADebounceFireOnceHalfASecondAfterTheLast) {
    ManualClock clock;
    Debounced model(clock, 500ms);
    for (int change = 1; change <= 10; ++change) {
        model.change(change);
        clock.advance(100ms);
    }
    // The last change was at 0.9 s.
    clock.advance(399ms);
    EXPECT_TRUE(model.writes.empty());
    clock.advance(10s);
    ASSERT_EQ(model.writes.size(), 1u);
    EXPECT_EQ(model.writes[0].first, clockAt(1400ms));
    EXPECT_EQ(model.writes[0].second, 10);
    EXPECT_FALSE(model.task().isRunning());
    // No sleep is left queued on the clock.
    EXPECT_EQ(clock.pendingCount(), 0u);
}

// A body that says "started", sleeps for a second and says "slept".
auto startedThenSlept(std::vector<std::string>& steps) {
    // steps is captured by reference, so the caller's vector must outlive the task.
    return [&steps](TaskContext<> context) -> QCoro::Task<> {
        steps.push_back("started");
        co_await context.sleep(1s);
        steps.push_back("slept");
    };
}

TEST(Task, ACancelledTaskWakesAtOnceAndDoesNothingMore) {
    ManualClock clock;
    std::vector<std::string> steps;
    Task task = Task::start(startedThenSlept(steps), clock);
    EXPECT_TRUE(task.isRunning());
    clock.advance(200ms);

    task.cancel();
    EXPECT_FALSE(task.isRunning()); // ended before cancel returned
    EXPECT_TRUE(task.isCancelled());
    // Cancelling takes the sleep off the clock's queue.
    EXPECT_EQ(clock.pendingCount(), 0u);
    clock.advance(10s);
    EXPECT_EQ(steps, std::vector<std::string>{"started"});
    // Cancelling an ended task does nothing.
    task.cancel(); // again: nothing
}

TEST(Task, DestroyingOrReplacingTheHandleCancelsDetachingLetsItRun) {
    ManualClock clock;
    std::vector<std::string> done;
    const auto sleepThenSay = [&done](std::string word) {
        return [&done, word](TaskContext<> context) -> QCoro::Task<> {
            co_await context.sleep(1s);
            done.push_back(word);
        };
    };
    { const Task destroyed = Task::start(sleepThenSay("destroyed"), clock); }
    Task replaced = Task::start(sleepThenSay("replaced"), clock);
    // The assignment cancels the task that replaced held.
    replaced = Task::start(sleepThenSay("replacement"), clock);
    // detach lets the task run on with no handle.
    Task::start(sleepThenSay("detached"), clock).detach();

    clock.advance(1s);
    EXPECT_EQ(done, (std::vector<std::string>{"replacement", "detached"}));
}

TEST(Task, ATaskWhoseOwnerDiesMidSleepDoesNothing) {
    ManualClock clock;
    auto model = std::make_unique<Debounced>(clock, 500ms);
    model->change(1);
    // Moving the handle out keeps it alive when the model and its member handle are destroyed.
    Task running = std::move(model->task()); // the handle outlives the owner
    clock.advance(200ms);

    model.reset();
    EXPECT_FALSE(running.isRunning()); // the owner's end woke the sleep, and the task ended
    EXPECT_EQ(clock.pendingCount(), 0u);
    clock.advance(10s); // nothing left to run, and nothing touches the dead owner
}

TEST(Task, AnOwnerThatGoesAwayWithItsHandleEndsItsTask) {
    ManualClock clock;
    auto model = std::make_unique<Debounced>(clock, 500ms);
    model->change(1);
    // The handle is destroyed with the model, and its task's sleep goes with it.
    model.reset();
    EXPECT_EQ(clock.pendingCount(), 0u);
}

TEST(Task, ATaskWhoseClockEndsMidSleepEndsThere) {
    auto clock = std::make_unique<ManualClock>();
    std::vector<std::string> steps;
    Task task = Task::start(startedThenSlept(steps), *clock);
    // Destroying the clock ends the sleeps waiting on it.
    clock.reset();
    EXPECT_EQ(steps, std::vector<std::string>{"started"});
    EXPECT_FALSE(task.isRunning());
}

TEST(Task, CancellingFromInsideTheBodyEndsItAtItsNextSleep) {
    ManualClock clock;
    std::vector<std::string> steps;
    Task task;
    task = Task::start(
        [&steps, &task](TaskContext<> context) -> QCoro::Task<> {
            steps.push_back("before");
            co_await context.sleep(100ms);
            // Cancelling from inside does not stop the current step. The body goes on until its
            // next sleep.
            task.cancel();
            steps.push_back("after cancelling itself");
            co_await context.sleep(100ms);
            steps.push_back("never");
        },
        clock);
    clock.advance(1s);
    EXPECT_EQ(steps, (std::vector<std::string>{"before", "after cancelling itself"}));
    EXPECT_FALSE(task.isRunning());
}

// A sleep in a coroutine that the task awaits.
QCoro::Task<> nap(TaskContext<> context, std::vector<std::string>& steps) {
    co_await context.sleep(1s);
    steps.push_back("napped");
}

TEST(Task, CancellingEndsTheWholeTaskFromASleepInANestedCoroutine) {
    ManualClock clock;
    std::vector<std::string> steps;
    Task task = Task::start(
        [&steps](TaskContext<> context) -> QCoro::Task<> {
            // A cancel during the nested sleep ends the whole task, so neither "napped" nor "after
            // the nap" is recorded.
            co_await nap(context, steps);
            steps.push_back("after the nap");
        },
        clock);
    clock.advance(500ms);
    task.cancel();
    clock.advance(10s);
    EXPECT_TRUE(steps.empty());
    EXPECT_FALSE(task.isRunning());
}

TEST(Task, TheBodysCapturesLiveAcrossItsSleeps) {
    ManualClock clock;
    std::string seen;
    Task task = Task::start(
        [text = std::string(100, 'x'), &seen](TaskContext<> context) -> QCoro::Task<> {
            co_await context.sleep(10ms);
            co_await context.sleep(10ms);
            seen = text;
        },
        clock);
    clock.advance(1s);
    EXPECT_EQ(seen, std::string(100, 'x'));
}

TEST(Task, SleepsOnTheCurrentClockUnlessGivenOne) {
    ManualClock clock;
    // Scope makes this clock the current one while it lives. A start with no clock argument sleeps
    // on it.
    const Clock::Scope useManualClock(clock);
    bool woke = false;
    Task task = Task::start([&woke](TaskContext<> context) -> QCoro::Task<> {
        // Even a zero sleep suspends until the clock is advanced.
        co_await context.sleep(0s); // lets the caller go on first
        woke = true;
    });
    EXPECT_FALSE(woke);
    clock.advance(0s);
    EXPECT_TRUE(woke);
}

TEST(Task, AFailureEndsTheTaskAndIsLoggedUnderModel) {
    ManualClock clock;
    // Collects log lines by category while it lives.
    const vl::LogCapture log;
    Task task = Task::start(
        [](TaskContext<> context) -> QCoro::Task<> {
            co_await context.sleep(10ms);
            // The task catches the exception, so advance does not throw.
            throw std::runtime_error("the disk went away");
        },
        clock);
    clock.advance(1s);
    EXPECT_FALSE(task.isRunning());
    EXPECT_EQ(log.texts("model"), std::vector<QString>{"A task ended with an error: the disk went away"});
}

TEST(Task, ARealClockTaskResumesOnTheMainThread) {
    QThread* resumedOn = nullptr;
    Task task = Task::start(
        [&resumedOn](TaskContext<> context) -> QCoro::Task<> {
            co_await context.sleep(5ms);
            resumedOn = QThread::currentThread();
        },
        vl::RealClock::shared());
    ASSERT_TRUE(vltest::waitFor([&] { return !task.isRunning(); }));
    // The sleep is timed for real, but the body resumes on the application's thread.
    EXPECT_EQ(resumedOn, QCoreApplication::instance()->thread());
}

// ---- Posting to the main thread ----------------------------------------------------------------

TEST(PostToMain, FunctionsFromAnotherThreadRunOnTheMainThreadInTheOrderPosted) {
    std::vector<int> ran;
    std::vector<bool> onMain;
    // The thread posts all three functions and is joined before any of them can run.
    std::thread([&] {
        EXPECT_FALSE(vl::isMainThread());
        for (int i = 0; i < 3; ++i)
            vl::postToMain([&, i] {
                ran.push_back(i);
                onMain.push_back(vl::isMainThread());
            });
    }).join();
    // Posting only queues: nothing ran while the main thread waited in join.
    EXPECT_TRUE(ran.empty());
    ASSERT_TRUE(vltest::waitFor([&] { return ran.size() == 3; }));
    EXPECT_EQ(ran, (std::vector<int>{0, 1, 2}));
    EXPECT_EQ(onMain, (std::vector<bool>{true, true, true}));
}

TEST(PostToMain, FromTheMainThreadItRunsLaterNeverInsideTheCall) {
    bool ran = false;
    // Even on the main thread the function is queued, not called inline.
    vl::postToMain([&] { ran = true; });
    EXPECT_FALSE(ran);
    ASSERT_TRUE(vltest::waitFor([&] { return ran; }));
}

} // namespace
