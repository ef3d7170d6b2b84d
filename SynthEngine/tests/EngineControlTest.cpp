// The engine-control queue: one worker, blocks in the order queued, values and errors handed back by
// the synchronous calls, the selected part carried in queue order, and its programming errors.
#include "SynthEngine/control/EngineControl.h"

#include "testsupport/SignalMeasures.h"

#include <atomic>
#include <chrono>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace vl {
namespace {

// Builds count independent part engines, each taking up to 512 frames at 48000 per second; the
// tests compare engine addresses against this list.
EngineControl::Parts makeParts(std::size_t count) {
    EngineControl::Parts parts;
    for (std::size_t i = 0; i < count; ++i) parts.push_back(std::make_shared<SynthEngine>(512, 48000));
    return parts;
}

// The index of an engine among parts.
std::int64_t indexOf(const EngineControl::Parts& parts, const SynthEngine& engine) {
    // Compares addresses, so only these very objects are found, not engines that merely look
    // alike.
    for (std::size_t i = 0; i < parts.size(); ++i)
        if (parts[i].get() == &engine) return std::int64_t(i);
    // -1 when the engine is not in the list, which the setParts check below uses to tell new
    // engines from the old ones.
    return -1;
}

// Four producer threads queue 250 blocks each, 1000 in all, each tagged p * 1000 + i so that item
// / 1000 gives the producer and item % 1000 its position; the running counter turns any two blocks
// running at once into a count in overlaps.
TEST(SerialQueue, RunsBlocksOneAtATimeInTheOrderQueued) {
    SerialQueue queue("test-queue");
    std::vector<int> order; // touched only on the queue
    std::atomic<int> running{0}, overlaps{0};
    std::vector<std::thread> producers;
    for (int p = 0; p < 4; ++p) {
        producers.emplace_back([&, p] {
            for (int i = 0; i < 250; ++i) {
                queue.async([&, p, i] {
                    if (running.fetch_add(1) != 0) overlaps.fetch_add(1);
                    order.push_back(p * 1000 + i);
                    running.fetch_sub(1);
                });
            }
        });
    }
    // Every producer is joined before the sync, so all 1000 blocks are already queued when the
    // sync block is.
    for (auto& producer : producers) producer.join();
    // The copy of order is made inside a block on the queue, the only thread that writes it, so
    // the test reads it without a race.
    const std::vector<int> seen = queue.sync([&] { return order; });
    ASSERT_EQ(seen.size(), 1000u) << "a sync block runs after everything queued before it";
    EXPECT_EQ(overlaps.load(), 0);
    std::vector<int> last(4, -1);
    for (const int item : seen) {
        // Blocks of different producers may interleave, but within one producer each position must
        // exceed the last one seen; last starts at -1 so position 0 passes.
        EXPECT_GT(item % 1000, last[std::size_t(item / 1000)]) << "each producer's blocks keep their order";
        last[std::size_t(item / 1000)] = item % 1000;
    }
}

TEST(SerialQueue, SyncHandsBackValuesAndErrors) {
    SerialQueue queue("test-queue");
    EXPECT_EQ(queue.sync([] { return std::string("value"); }), "value");
    int counter = 0;
    // The block returns int&, so sync hands back an lvalue bound to counter and assigning 5 writes
    // counter itself.
    queue.sync([&]() -> int& { return counter; }) = 5;
    EXPECT_EQ(counter, 5) << "a reference comes back as the reference";
    EXPECT_TRUE(queue.sync([&] { return queue.isCurrent(); }));
    EXPECT_FALSE(queue.isCurrent());
    // The lambda names int as its return type so sync has a value type although the body only
    // throws; the exception reaches the calling thread.
    EXPECT_THROW(queue.sync([]() -> int { throw std::runtime_error("refused"); }), std::runtime_error);
    try {
        // The block's type is deduced as void; the PatchError thrown on the worker is rethrown in
        // the caller with its own type, so the catch below sees it.
        queue.sync([] { throw PatchError::busy(); });
        ADD_FAILURE() << "no error";
    } catch (const PatchError& error) {
        EXPECT_EQ(error, PatchError::busy()) << "the error itself, not a copy of another type";
    }
    // Nothing waits on this block, so its exception goes to no caller; the sync after it shows the
    // worker still runs blocks.
    queue.async([] { throw std::runtime_error("an asynchronous block fails"); });
    EXPECT_EQ(queue.sync([] { return 7; }), 7) << "the queue carries on after a failed block";
}

TEST(SerialQueue, ABlockQueuedBeforeDestructionStillRuns) {
    std::atomic<int> ran{0};
    {
        SerialQueue queue("test-queue");
        // The queue is destroyed at the closing brace with up to 100 blocks still pending, and all
        // 100 have run by the time the check reads ran.
        for (int i = 0; i < 100; ++i) queue.async([&] { ran.fetch_add(1); });
    }
    EXPECT_EQ(ran.load(), 100);
}

TEST(SerialQueueDeathTest, ASyncCallFromTheQueueItselfStopsTheProgram) {
    // The threadsafe style runs each death statement in a freshly started copy of the test
    // program, which matters once a queue has started its worker thread.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // A sync from inside a block on the same queue would wait for itself; the queue ends the
    // program with a message containing "waits forever" rather than hanging.
    EXPECT_DEATH(
        {
            SerialQueue queue("test-queue");
            queue.sync([&] { queue.sync([] {}); });
        },
        "waits forever");
}

// Polls until the condition holds; false after ten seconds.
bool eventually(const std::function<bool()>& condition) {
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // The condition is checked before any sleep, so one that already holds returns at once.
    while (!condition()) {
        if (std::chrono::steady_clock::now() > giveUp) return false;
        // Polls every millisecond; the conditions below go through queue.sync, so each poll also
        // waits for the queue to reach it.
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

using namespace std::chrono_literals;
using Clock = SerialQueue::Clock;

TEST(SerialQueueTimer, RunsOnItsGridNeverEarlyUntilCancelled) {
    SerialQueue queue("test-queue");
    std::vector<Clock::time_point> runs; // touched only on the queue
    const Clock::time_point started = Clock::now();
    // Interval 3 ms, leeway 1 ms, in the order the timer death test's message names them; the
    // block runs on the queue, as isCurrent confirms.
    SerialQueue::Timer timer = queue.startTimer(3ms, 1ms, [&] {
        EXPECT_TRUE(queue.isCurrent());
        runs.push_back(Clock::now());
    });
    EXPECT_TRUE(timer.isActive());
    // At least five runs are awaited, with runs.size() read on the queue since only the queue
    // writes runs.
    ASSERT_TRUE(eventually([&] { return queue.sync([&] { return runs.size(); }) >= 5; }));
    timer.cancel();
    EXPECT_FALSE(timer.isActive());
    // count is taken after cancel; the 15 ms sleep spans five intervals, so a timer still running
    // would add runs.
    const std::size_t count = queue.sync([&] { return runs.size(); });
    std::this_thread::sleep_for(15ms);
    EXPECT_EQ(queue.sync([&] { return runs.size(); }), count) << "cancelled for good";
    // The n-th run comes at the earliest n intervals after the start, however late the ones before.
    for (std::size_t i = 0; i < count; ++i) EXPECT_GE(runs[i] - started, 3ms * int(i + 1)) << i;
}

TEST(SerialQueueTimer, CancelledByItsOwnBlockOrByLettingGo) {
    SerialQueue queue("test-queue");
    int runs = 0; // touched only on the queue
    SerialQueue::Timer timer;
    // Started on the queue, so that no run comes before the handle is kept.
    queue.sync([&] {
        // This assignment runs inside the sync block, so the timer's first run is queued behind it
        // and timer already holds the handle when the block cancels it.
        timer = queue.startTimer(1ms, 0ms, [&] {
            // The timer cancels itself from its own block on the third run; the check after a 10
            // ms sleep, ten intervals, shows no fourth run.
            if (++runs == 3) timer.cancel();
        });
    });
    ASSERT_TRUE(eventually([&] { return queue.sync([&] { return runs; }) >= 3; }));
    std::this_thread::sleep_for(10ms);
    EXPECT_EQ(queue.sync([&] { return runs; }), 3);

    std::atomic<int> others{0};
    {
        // The handle is destroyed at the closing brace, and that cancels the timer.
        const SerialQueue::Timer dropped = queue.startTimer(1ms, 0ms, [&] { others.fetch_add(1); });
    }
    // Lets a run queued before the cancel finish, so seen is read only after it.
    queue.sync([] {});
    const int seen = others.load();
    std::this_thread::sleep_for(10ms);
    EXPECT_EQ(queue.sync([&] { return others.load(); }), seen) << "a handle let go cancels its timer";
}

TEST(SerialQueueTimer, RunsDoNotPileUpBehindABusyQueue) {
    SerialQueue queue("test-queue");
    std::atomic<bool> busy{true};
    std::atomic<int> runs{0};
    // Occupies the worker until busy is cleared, so the timer's due times pass with nothing run.
    queue.async([&] {
        while (busy.load()) std::this_thread::sleep_for(1ms);
    });
    const SerialQueue::Timer timer = queue.startTimer(1ms, 0ms, [&] { runs.fetch_add(1); });
    std::this_thread::sleep_for(20ms); // twenty times pass while the queue is busy
    busy.store(false);
    // The missed due times collapse into at most one run rather than one run queued for each.
    EXPECT_LE(queue.sync([&] { return runs.load(); }), 1) << "one run at most for the times missed";
    // Then the timer keeps running on its grid: three runs in all within the ten-second limit.
    EXPECT_TRUE(eventually([&] { return runs.load() >= 3; })) << "and it goes on";
}

TEST(SerialQueueTimer, AHandleMayOutliveItsQueue) {
    std::atomic<int> runs{0};
    SerialQueue::Timer timer;
    {
        SerialQueue queue("test-queue");
        timer = queue.startTimer(1ms, 0ms, [&] { runs.fetch_add(1); });
        ASSERT_TRUE(eventually([&] { return runs.load() >= 1; }));
    }
    const int seen = runs.load();
    // The queue is gone here; cancelling its handle afterwards is allowed, and runs stays at the
    // count seen when the queue went away.
    timer.cancel();
    EXPECT_EQ(runs.load(), seen);
}

TEST(SerialQueueTimerDeathTest, NeedsAnIntervalAndABlock) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const char* message = "a queue timer needs an interval above 0, a leeway of 0 or more and a block";
    // Each call builds a temporary queue; an interval of 0, a negative leeway and an empty block
    // each end the program with the same message.
    EXPECT_DEATH(SerialQueue("test-queue").startTimer(0ms, 0ms, [] {}), message);
    EXPECT_DEATH(SerialQueue("test-queue").startTimer(1ms, -1ms, [] {}), message);
    EXPECT_DEATH(SerialQueue("test-queue").startTimer(1ms, 0ms, {}), message);
}

TEST(EngineControl, PerformOnPartFallsBackToTheSelectedPart) {
    const EngineControl::Parts parts = makeParts(8);
    EngineControl control(parts);
    control.select(3);
    struct Case {
        std::int64_t asked, got;
    };
    // Asked index and the part that ran: 7 and 0 are parts and run there; 8 is one past the last
    // of eight, -1 is negative and 1 << 40 is far beyond, so those three run on the selected part
    // 3.
    const Case cases[] = {{7, 7}, {0, 0}, {8, 3}, {-1, 3}, {std::int64_t(1) << 40, 3}};
    for (const Case& c : cases) {
        // -2 is neither a part index nor indexOf's -1, so a block that never ran would show.
        std::int64_t got = -2;
        control.performOnPart(c.asked, [&](SynthEngine& engine) { got = indexOf(parts, engine); });
        // The queue is serial, so this sync returns only after the performOnPart block queued
        // before it has run.
        control.syncSelected([](SynthEngine&) {}); // wait for it
        EXPECT_EQ(got, c.got) << c.asked;
    }
}

TEST(EngineControl, TheSelectionTravelsInQueueOrder) {
    const EngineControl::Parts parts = makeParts(8);
    EngineControl control(parts);
    std::vector<std::int64_t> seen; // written on the queue, read after a sync
    // Queued before select(5), this block sees the starting selection, part 0.
    control.perform([&](SynthEngine& engine) { seen.push_back(indexOf(parts, engine)); });
    // The selection change travels through the queue, so blocks queued after it see part 5 while
    // those before still saw part 0.
    control.select(5);
    control.perform([&](SynthEngine& engine) { seen.push_back(indexOf(parts, engine)); });
    // Receives the whole list of parts; its size, 8, becomes the third value seen.
    control.performOnAllParts(
        [&](const EngineControl::Parts& all) { seen.push_back(std::int64_t(all.size())); });
    EXPECT_EQ(control.syncSelected([&](SynthEngine& engine) { return indexOf(parts, engine); }), 5);
    EXPECT_EQ(seen, (std::vector<std::int64_t>{0, 5, 8})) << "queued before the selection, and after it";
}

TEST(EngineControl, SelectionIsLimitedToTheParts) {
    const EngineControl::Parts parts = makeParts(8);
    EngineControl control(parts);
    const auto selected = [&] {
        return control.syncSelected([&](SynthEngine& e) { return indexOf(parts, e); });
    };
    // A new control starts on part 0.
    EXPECT_EQ(selected(), 0);
    // Selection is clamped to the parts: -3 becomes 0, 12 becomes 7, the last of eight, and 4
    // stays 4.
    const std::pair<std::int64_t, std::int64_t> cases[] = {{-3, 0}, {12, 7}, {4, 4}};
    for (const auto& [asked, got] : cases) {
        control.select(asked);
        EXPECT_EQ(selected(), got) << asked;
    }

    control.setParts(makeParts(8));
    // The new list holds different engine objects, so indexOf against the old parts finds the
    // selected engine nowhere and gives -1.
    EXPECT_EQ(control.syncSelected([&](SynthEngine& e) { return indexOf(parts, e); }), -1) << "new engines";
    // With eight new parts the selected index 4 stays, so part 4 and the selected engine are the
    // same object.
    EXPECT_EQ(control.syncPart(4, [&](SynthEngine& e) { return &e; }),
              control.syncSelected([&](SynthEngine& e) { return &e; }))
        << "eight new engines keep the selection";
    const EngineControl::Parts two = makeParts(2);
    // Two parts leave index 4 out of range, so the selection moves to index 1, the last of them.
    control.setParts(two);
    EXPECT_EQ(control.syncSelected([&](SynthEngine& e) { return indexOf(two, e); }), 1)
        << "moved to the last part";
}

TEST(EngineControl, SyncPartCarriesValuesAndPatchErrors) {
    const EngineControl::Parts parts = makeParts(2);
    EngineControl control(parts);
    control.syncPart(1, [](SynthEngine& engine) { engine.load(Patch::defaultPatch()); });
    Patch broken = Patch::defaultPatch();
    // An unknown node type on the first node makes load throw, and syncPart rethrows the
    // PatchError in the caller.
    broken.nodes.front().type = "nothing@1";
    try {
        control.syncPart(1, [&](SynthEngine& engine) { engine.load(broken); });
        ADD_FAILURE() << "loaded";
    } catch (const PatchError& error) {
        EXPECT_EQ(error, PatchError::unknownType("voice", "nothing@1"));
    }
    // The failed load leaves part 1 usable, still at 48000.
    EXPECT_EQ(control.syncPart(1, [](SynthEngine& engine) { return engine.sampleRate(); }), 48000);
    // Notes queued asynchronously reach the part they were sent to, before what is queued after them.
    control.performOnPart(1, [](SynthEngine& engine) { engine.noteOn(69, 1.0f); });
    // This render of 4800 frames in blocks of 256 is queued after the note 69 sent above, so the
    // note sounds in out.
    const StereoSamples out =
        control.syncPart(1, [](SynthEngine& engine) { return engine.renderOffline(4800, 256); });
    EXPECT_NEAR(vltest::peak(out.left), 0.25f, 0.01f);
    // Only part 1 was rendered, so part 0's sample clock never moved from 0.
    EXPECT_EQ(parts[0]->sampleTime(), 0) << "part 0 was never rendered";
}

TEST(EngineControl, CurrentEngineIsTheSelectedOneOnTheQueue) {
    const EngineControl::Parts parts = makeParts(3);
    EngineControl control(parts);
    control.select(2);
    // Inside a queued block currentEngine is the selected part, here parts[2].
    EXPECT_EQ(control.syncSelected([&](SynthEngine&) { return &control.currentEngine(); }), parts[2].get());
    SynthEngine* current = nullptr;
    // A block queued straight on the control's queue, not through perform, sees the selected
    // engine too.
    control.queue().async([&] { current = &control.currentEngine(); });
    // Waits for that async block before current is read.
    control.syncSelected([](SynthEngine&) {});
    EXPECT_EQ(current, parts[2].get());
    EXPECT_EQ(control.syncSelected([&](SynthEngine&) { return control.currentParts(); }), parts);
}

TEST(EngineControlDeathTest, ProgrammingErrorsStopTheProgram) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // An empty list of parts is refused at construction.
    EXPECT_DEATH(EngineControl(EngineControl::Parts{}), "at least one part engine");
    // currentEngine called off the queue ends the program.
    EXPECT_DEATH(
        {
            EngineControl control(makeParts(2));
            control.currentEngine();
        },
        "only on the engine-control queue");
    EXPECT_DEATH(
        {
            EngineControl control(makeParts(2));
            control.currentParts();
        },
        "currentParts is read only on the engine-control queue");
    // With two parts only 0 and 1 exist; syncPart with 2 ends the program, whereas performOnPart
    // falls back to the selection.
    EXPECT_DEATH(
        {
            EngineControl control(makeParts(2));
            control.syncPart(2, [](SynthEngine&) {});
        },
        "existing part");
    // select called from inside a block on the queue ends the program with the same message as a
    // nested sync.
    EXPECT_DEATH(
        {
            EngineControl control(makeParts(2));
            control.syncSelected([&](SynthEngine&) { control.select(1); });
        },
        "waits forever");
    // setParts holds the list to the same rule as the constructor.
    EXPECT_DEATH(
        {
            EngineControl control(makeParts(2));
            control.setParts({});
        },
        "at least one part engine");
}

} // namespace
} // namespace vl
