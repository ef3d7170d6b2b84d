#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <random>
#include <thread>

#include "EventTestSupport.h"
#include "core/SpscRing.h"

namespace {

using coretest::sameEvent;
using coretest::taggedEvent;
using se::Event;
using se::SpscRing;

// With N - 1 items queued one more push succeeds, the next is refused and changes nothing, and a
// pop makes room again. Items come out whole and in push order.
template <size_t N>
void checkFillsToCapacity() {
    SCOPED_TRACE(N);
    auto ring = std::make_unique<SpscRing<Event, N>>(); // as inside the engine object: on the heap
    for (size_t i = 0; i + 1 < N; ++i) ASSERT_TRUE(ring->push(taggedEvent(100, static_cast<int32_t>(i))));
    EXPECT_FALSE(ring->full());
    EXPECT_EQ(ring->size(), N - 1);

    EXPECT_TRUE(ring->push(taggedEvent(100, static_cast<int32_t>(N - 1))));
    EXPECT_TRUE(ring->full());
    EXPECT_FALSE(ring->push(taggedEvent(-1, -7)));
    EXPECT_EQ(ring->writeCount(), N);
    EXPECT_EQ(ring->size(), N);

    Event out;
    ASSERT_TRUE(ring->pop(out));
    EXPECT_TRUE(sameEvent(out, taggedEvent(100, 0)));
    EXPECT_FALSE(ring->full());
    EXPECT_TRUE(ring->push(taggedEvent(100, static_cast<int32_t>(N))));
    for (size_t i = 1; i <= N; ++i) {
        ASSERT_TRUE(ring->pop(out));
        EXPECT_TRUE(sameEvent(out, taggedEvent(100, static_cast<int32_t>(i))));
    }
    EXPECT_TRUE(ring->empty());
    EXPECT_FALSE(ring->pop(out));
}

TEST(SpscRing, HoldsExactlyItsCapacity) {
    checkFillsToCapacity<1>();
    checkFillsToCapacity<2>();
    checkFillsToCapacity<16>();
    checkFillsToCapacity<1024>(); // the event and played-event rings
}

// Counters run on far past the capacity; every queued item sits at the cell of its counter.
TEST(SpscRing, KeepsOrderWithCountersFarPastCapacity) {
    constexpr size_t n = 16;
    SpscRing<uint64_t, n> ring;
    std::mt19937 random(12345);
    uint64_t pushed = 0;
    uint64_t popped = 0;
    while (popped < 10000) {
        const size_t pushes = random() % (n + 1); // some of these meet a full ring
        for (size_t i = 0; i < pushes; ++i) {
            const bool room = pushed - popped < n;
            ASSERT_EQ(ring.push(pushed), room);
            if (room) ++pushed;
        }
        ASSERT_EQ(ring.writeCount(), pushed);
        for (uint64_t c = ring.readCount(); c < ring.writeCount(); ++c) ASSERT_EQ(ring.slot(c & (n - 1)), c);

        const size_t pops = random() % (n + 1);
        for (size_t i = 0; i < pops; ++i) {
            uint64_t out = ~0ull;
            const bool waiting = popped < pushed;
            ASSERT_EQ(ring.pop(out), waiting);
            if (!waiting) break;
            ASSERT_EQ(out, popped);
            ++popped;
        }
        ASSERT_EQ(ring.readCount(), popped);
        ASSERT_EQ(ring.size(), pushed - popped);
        ASSERT_EQ(ring.empty(), pushed == popped);
        ASSERT_EQ(ring.full(), pushed - popped == n);
    }
}

TEST(SpscRing, PopFromEmptyLeavesTheRecordUntouched) {
    SpscRing<Event, 4> ring;
    Event record = taggedEvent(42, 9);
    EXPECT_FALSE(ring.pop(record)); // never used
    EXPECT_TRUE(sameEvent(record, taggedEvent(42, 9)));

    for (int i = 0; i < 6; ++i) { // drained with the counters past the capacity
        ASSERT_TRUE(ring.push(taggedEvent(i, i)));
        ASSERT_TRUE(ring.pop(record));
    }
    record = taggedEvent(42, 9);
    EXPECT_FALSE(ring.pop(record));
    EXPECT_TRUE(sameEvent(record, taggedEvent(42, 9)));
}

// One producer and one consumer thread, the ring small enough to run full and empty often. Items of
// several words show a copy that was read before it was published (also to ThreadSanitizer, which
// sees the items as plain memory).
TEST(SpscRing, TwoThreadsPassEveryItemWholeAndInOrder) {
    struct Item {
        uint64_t index;
        uint64_t check[3];
    };
    const auto make = [](uint64_t i) { return Item{i, {i * 0x9e3779b97f4a7c15ull, ~i, i ^ 0x5555}}; };
    constexpr uint64_t total = 300000;
    constexpr size_t n = 64;
    auto ring = std::make_unique<SpscRing<Item, n>>();

    std::thread producer([&] {
        for (uint64_t i = 0; i < total; ++i) {
            const Item item = make(i);
            while (!ring->push(item)) std::this_thread::yield();
        }
    });

    uint64_t received = 0;
    uint64_t firstBad = total; // index of the first item that came out wrong
    bool sizeInRange = true;
    while (received < total) {
        Item item;
        if (!ring->pop(item)) {
            std::this_thread::yield();
            continue;
        }
        const Item expected = make(received);
        if (firstBad == total && (item.index != expected.index || item.check[0] != expected.check[0] ||
                                  item.check[1] != expected.check[1] || item.check[2] != expected.check[2]))
            firstBad = received;
        sizeInRange = sizeInRange && ring->size() <= n;
        ++received;
    }
    producer.join();

    EXPECT_EQ(firstBad, total) << "item " << firstBad << " came out wrong";
    EXPECT_TRUE(sizeInRange);
    EXPECT_TRUE(ring->empty());
    EXPECT_EQ(ring->writeCount(), total);
    EXPECT_EQ(ring->readCount(), total);
}

} // namespace
