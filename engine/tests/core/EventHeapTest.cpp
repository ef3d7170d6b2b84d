/*
 * Checks EventHeap against a stable sort of the same events, which puts them in time order and
 * keeps equal times in insertion order. Fixed time patterns, a heap filled to its 4096 limit, an
 * empty pop and a long random run of inserts, pops and clears are each drained or compared step by
 * step. Events are told apart by the tag taggedEvent gives them, compared through sameEvent.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <random>
#include <vector>

#include "EventTestSupport.h"
#include "core/EventHeap.h"

namespace {

using coretest::sameEvent;
using coretest::taggedEvent;
using se::Event;
using se::EventHeap;

// What a heap must give back: the waiting events sorted by time, equal times in insertion order.
std::vector<Event> referenceOrder(std::vector<Event> waiting) {
    // stable_sort keeps events with equal times in the order they were passed in, which is the
    // order they were inserted.
    std::stable_sort(waiting.begin(), waiting.end(),
                     [](const Event& a, const Event& b) { return a.sampleTime < b.sampleTime; });
    return waiting;
}

// For each expected event, top and pop must both give it, so the two cannot disagree. Afterwards
// the heap must be empty and top null.
template <size_t N>
void expectDrainsAs(EventHeap<N>& heap, const std::vector<Event>& expected) {
    for (const Event& want : expected) {
        ASSERT_NE(heap.top(), nullptr);
        EXPECT_TRUE(sameEvent(*heap.top(), want));
        Event out;
        ASSERT_TRUE(heap.pop(out));
        EXPECT_TRUE(sameEvent(out, want));
    }
    EXPECT_TRUE(heap.empty());
    EXPECT_EQ(heap.top(), nullptr);
}

TEST(EventHeap, OrdersByTimeAndKeepsInsertionOrderForEqualTimes) {
    // The patterns cover repeated, all-equal, falling and alternating times, and the lowest and
    // highest int64 values mixed with -1 and 0.
    const std::vector<int64_t> cases[] = {
        {5, -1, 5, 0, -1, 5, 3},
        {7, 7, 7, 7, 7, 7, 7, 7, 7},
        {9, 8, 7, 6, 5, 4, 3, 2, 1, 0, -1},
        {0, 1, 0, 1, 0, 1, 0, 1, 0, 1, 0},
        {INT64_MAX, -1, INT64_MIN, 0, INT64_MAX, INT64_MIN},
    };
    for (const auto& times : cases) {
        EventHeap<16> heap;
        std::vector<Event> in;
        for (size_t i = 0; i < times.size(); ++i) {
            in.push_back(taggedEvent(times[i], static_cast<int32_t>(i)));
            ASSERT_TRUE(heap.insert(in.back()));
        }
        EXPECT_EQ(heap.size(), times.size());
        expectDrainsAs(heap, referenceOrder(in));
    }
}

TEST(EventHeap, PopFromEmptyLeavesTheRecordUntouched) {
    EventHeap<4> heap;
    // The record is preset, and the failed pop must leave it as it was.
    Event record = taggedEvent(3, 3);
    EXPECT_EQ(heap.top(), nullptr);
    EXPECT_FALSE(heap.pop(record));
    EXPECT_TRUE(sameEvent(record, taggedEvent(3, 3)));
}

// At the engine's size: the full heap refuses an event that would come first and changes nothing.
TEST(EventHeap, RefusesWhenFull) {
    auto heap = std::make_unique<EventHeap<4096>>();
    std::vector<Event> in;
    for (int32_t i = 0; i < 4096; ++i) {
        // i / 3 lowers the time every third insert, from 1000 down to 1000 - 4095 / 3 = -365.
        in.push_back(taggedEvent(1000 - i / 3, i)); // falling times, three of each
        ASSERT_TRUE(heap->insert(in.back()));
    }
    EXPECT_TRUE(heap->full());
    // The heap is full, so this insert fails and the size stays at 4096.
    EXPECT_FALSE(heap->insert(taggedEvent(-1, -1)));
    EXPECT_EQ(heap->size(), 4096u);
    expectDrainsAs(*heap, referenceOrder(in));
}

// Random inserts, pops and clears with many equal times, checked at every step against the
// stable order of the events still waiting.
TEST(EventHeap, MatchesTheStableOrderUnderRandomInterleavings) {
    constexpr size_t n = 32;
    EventHeap<n> heap;
    std::vector<Event> waiting; // in insertion order
    std::mt19937 random(2024);
    int32_t tag = 0;
    for (int step = 0; step < 20000; ++step) {
        // Rolls below 55 insert, 55 to 98 pop and 99 clears. Insert times run from -1 to 10, so
        // equal times are common.
        const unsigned roll = random() % 100;
        if (roll < 55) {
            const int64_t time = static_cast<int64_t>(random() % 12) - 1;
            const Event e = taggedEvent(time, tag++);
            const bool room = waiting.size() < n;
            // An insert must succeed exactly while fewer than 32 events wait.
            ASSERT_EQ(heap.insert(e), room) << "step " << step;
            if (room) waiting.push_back(e);
        } else if (roll < 99) {
            // The -5 record is overwritten by a successful pop. The popped event is then removed
            // from the list by its sourceKey, which is unique because tag only grows.
            Event out = taggedEvent(-5, -5);
            ASSERT_EQ(heap.pop(out), !waiting.empty()) << "step " << step;
            if (waiting.empty()) continue;
            const Event want = referenceOrder(waiting).front();
            ASSERT_TRUE(sameEvent(out, want)) << "step " << step;
            waiting.erase(std::find_if(waiting.begin(), waiting.end(),
                                       [&](const Event& e) { return e.sourceKey == want.sourceKey; }));
        } else {
            heap.clear();
            waiting.clear();
        }
        ASSERT_EQ(heap.size(), waiting.size());
        if (!waiting.empty()) {
            ASSERT_TRUE(sameEvent(*heap.top(), referenceOrder(waiting).front())) << "step " << step;
        }
    }
    expectDrainsAs(heap, referenceOrder(waiting));
}

} // namespace
