#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <thread>

#include "core/SequenceBlock.h"

namespace {

using se::PendingBlock;
using se::SequenceBlock;
using se::TimeStampBlock;

// Twelve bytes: the block pads it to two words.
struct Triple {
    uint32_t a, b, c;
};

// Eight words that a writer fills with one number: a copy mixing two writes shows.
struct Wide {
    uint64_t w[8];
};

Wide wide(uint64_t k) {
    Wide value;
    for (uint64_t& word : value.w) word = k;
    return value;
}

bool whole(const Wide& value) {
    for (uint64_t word : value.w)
        if (word != value.w[0]) return false;
    return true;
}

// Runs `write(k)` for k = 1, 2, ... on a second thread while `read()` makes `reads` attempts on
// this one, from the first write on, so that the attempts race the writes. Returns the writes made.
template <class Write, class Read>
uint64_t race(int reads, Write write, Read read) {
    std::atomic<bool> started{false};
    std::atomic<bool> stop{false};
    uint64_t k = 0;
    std::thread writer([&] {
        write(++k);
        started.store(true, std::memory_order_release);
        while (!stop.load(std::memory_order_relaxed)) write(++k);
    });
    while (!started.load(std::memory_order_acquire)) std::this_thread::yield();
    for (int i = 0; i < reads; ++i) read();
    stop.store(true, std::memory_order_relaxed);
    writer.join();
    return k;
}

TEST(SequenceBlock, CountsTwoPerWriteAndReadsTheNewestValue) {
    SequenceBlock<Triple> block;
    Triple out{7, 7, 7};
    uint64_t sequence = 99;
    EXPECT_EQ(block.sequence(), 0u);
    ASSERT_TRUE(block.tryRead(out, sequence)); // a fresh block holds a zero value
    EXPECT_EQ(sequence, 0u);
    EXPECT_EQ(out.a + out.b + out.c, 0u);

    block.write({1, 2, 3});
    block.write({4, 5, 6});
    block.write({0xffffffff, 8, 9});
    EXPECT_EQ(block.sequence(), 6u);
    ASSERT_TRUE(block.tryRead(out, sequence));
    EXPECT_EQ(sequence, 6u);
    EXPECT_EQ(out.a, 0xffffffffu);
    EXPECT_EQ(out.b, 8u);
    EXPECT_EQ(out.c, 9u);

    // A copy checked against a counter that has moved on is refused and changes nothing.
    out = {7, 7, 7};
    EXPECT_FALSE(block.readAt(4, out));
    EXPECT_EQ(out.a, 7u);
    EXPECT_TRUE(block.readAt(6, out));
    EXPECT_EQ(out.c, 9u);
}

// A reader that races a writer accepts only whole values, each with the counter of its own write,
// and never an older one than before.
TEST(SequenceBlock, ReaderNeverAcceptsATornValue) {
    SequenceBlock<Wide> block;
    uint64_t last = 0;
    bool good = true;
    const uint64_t writes = race(
        200000, [&](uint64_t k) { block.write(wide(k)); },
        [&] {
            Wide out;
            uint64_t sequence = 0;
            if (!block.tryRead(out, sequence)) return;
            good = good && whole(out) && sequence == 2 * out.w[0] && out.w[0] >= last;
            last = out.w[0];
        });
    EXPECT_TRUE(good);
    Wide out;
    uint64_t sequence = 0;
    ASSERT_TRUE(block.tryRead(out, sequence)); // with the writer gone, the last write
    EXPECT_EQ(out.w[0], writes);
    EXPECT_EQ(sequence, 2 * writes);
}

TEST(TimeStampBlock, ReadsNothingBeforeTheFirstPublishThenTheNewestPair) {
    TimeStampBlock block;
    int64_t sampleTime = 11;
    uint64_t hostTime = 22;
    EXPECT_FALSE(block.read(sampleTime, hostTime));
    EXPECT_EQ(sampleTime, 11);
    EXPECT_EQ(hostTime, 22u);

    block.publish(-1, 0xfedcba9876543210ull);
    ASSERT_TRUE(block.read(sampleTime, hostTime));
    EXPECT_EQ(sampleTime, -1);
    EXPECT_EQ(hostTime, 0xfedcba9876543210ull);

    block.publish(0, 5);
    block.publish(512, 6);
    ASSERT_TRUE(block.read(sampleTime, hostTime));
    EXPECT_EQ(sampleTime, 512);
    EXPECT_EQ(hostTime, 6u);
}

TEST(TimeStampBlock, ReaderGetsMatchingPairsWhileTheWriterRuns) {
    const auto hostOf = [](int64_t sampleTime) { return static_cast<uint64_t>(sampleTime) * 7919u + 13u; };
    TimeStampBlock block;
    int64_t last = 0;
    bool good = true;
    const uint64_t writes = race(
        200000, [&](uint64_t k) { block.publish(static_cast<int64_t>(k), hostOf(static_cast<int64_t>(k))); },
        [&] {
            int64_t sampleTime = -7;
            uint64_t hostTime = 0;
            if (!block.read(sampleTime, hostTime)) {
                good = good && last == 0 && sampleTime == -7; // only before the first publish
                return;
            }
            good = good && hostTime == hostOf(sampleTime) && sampleTime >= last;
            last = sampleTime;
        });
    EXPECT_TRUE(good);
    int64_t sampleTime = 0;
    uint64_t hostTime = 0;
    ASSERT_TRUE(block.read(sampleTime, hostTime));
    EXPECT_EQ(sampleTime, static_cast<int64_t>(writes));
}

TEST(PendingBlock, HoldsTheNewestValueUntilTakenOnce) {
    PendingBlock<Triple> block;
    Triple out{7, 7, 7};
    EXPECT_FALSE(block.hasWaiting());
    EXPECT_FALSE(block.take(out));
    EXPECT_EQ(out.a, 7u);

    block.write({1, 1, 1});
    EXPECT_TRUE(block.hasWaiting());
    block.write({2, 2, 2}); // replaces the one not yet taken
    EXPECT_TRUE(block.hasWaiting());
    ASSERT_TRUE(block.take(out));
    EXPECT_EQ(out.a, 2u);
    EXPECT_EQ(out.c, 2u);
    EXPECT_FALSE(block.hasWaiting());

    out = {7, 7, 7};
    EXPECT_FALSE(block.take(out)); // taken once only
    EXPECT_EQ(out.a, 7u);

    block.write({3, 3, 3});
    EXPECT_TRUE(block.hasWaiting());
    ASSERT_TRUE(block.take(out));
    EXPECT_EQ(out.b, 3u);
    EXPECT_FALSE(block.take(out));
}

// Racing a writer, every take gives a whole value newer than the one before; once the writer has
// stopped, its last value is taken once, and then nothing waits.
TEST(PendingBlock, TakesWholeValuesEachOnceWhileTheWriterRuns) {
    PendingBlock<Wide> block;
    uint64_t last = 0;
    bool good = true;
    const auto check = [&](const Wide& out) {
        good = good && whole(out) && out.w[0] > last;
        last = out.w[0];
    };
    const uint64_t writes = race(
        200000, [&](uint64_t k) { block.write(wide(k)); },
        [&] {
            Wide out;
            if (block.take(out)) check(out);
        });
    Wide out;
    if (last != writes) {
        ASSERT_TRUE(block.take(out));
        check(out);
    }
    EXPECT_TRUE(good);
    EXPECT_EQ(last, writes);
    EXPECT_FALSE(block.hasWaiting());
    EXPECT_FALSE(block.take(out));
}

} // namespace
