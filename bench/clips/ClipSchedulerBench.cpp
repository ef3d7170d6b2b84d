// The clip scheduler on the largest pattern a song makes: eight tracks of 1-bar clips of 512 notes
// each over a loop of at least 63 bars, some 516,000 steps. Building the pattern (time, the memory it
// keeps and the most it holds on the way), and one steady scheduling cycle as the clip player runs it
// every 25 ms: notes forgotten, then 25 ms further with the 150 ms look-ahead, at 300 BPM and 48 kHz.
#include "app/clips/ClipScheduler.h"

#include <atomic>
#include <benchmark/benchmark.h>
#include <cstdlib>
#include <new>

namespace {

// Bytes the program holds on the heap now, and the most since the last reset.
std::atomic<std::size_t> heldBytes{0}, peakBytes{0};

void* allocate(std::size_t size) {
    // The size is kept in front of the block, so that a free knows it.
    auto* block = static_cast<std::size_t*>(std::malloc(size + alignof(std::max_align_t)));
    if (block == nullptr) return nullptr;
    *block = size;
    const std::size_t now = heldBytes.fetch_add(size) + size;
    std::size_t peak = peakBytes.load();
    while (now > peak && !peakBytes.compare_exchange_weak(peak, now)) {
    }
    return reinterpret_cast<char*>(block) + alignof(std::max_align_t);
}

void release(void* pointer) {
    if (pointer == nullptr) return;
    auto* block = reinterpret_cast<std::size_t*>(static_cast<char*>(pointer) - alignof(std::max_align_t));
    heldBytes.fetch_sub(*block);
    std::free(block);
}

vl::Clip denseBar(int track) {
    vl::Clip clip;
    clip.lengthBars = 1;
    // 128 starts a bar (every 30 ticks), four pitches on each.
    for (int step = 0; step < 128; ++step)
        for (int voice = 0; voice < 4; ++voice)
            clip.notes.push_back(
                {step / 32.0, 1 / 32.0, 24 + track * 8 + voice * 2 + step % 2, 0.5 + 0.1 * voice});
    return clip;
}

const std::vector<std::pair<vl::Clip, int>>& tracks() {
    static const std::vector<std::pair<vl::Clip, int>> all = [] {
        std::vector<std::pair<vl::Clip, int>> made;
        for (int track = 0; track < 8; ++track) made.emplace_back(denseBar(track), track);
        return made;
    }();
    return all;
}

void BM_MakePattern(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(vl::ClipScheduler::makePattern(tracks(), 4, 63));
    const std::size_t before = heldBytes.load();
    peakBytes.store(before);
    const vl::ClipScheduler::Pattern pattern = vl::ClipScheduler::makePattern(tracks(), 4, 63);
    state.counters["steps"] = double(pattern.steps.size());
    state.counters["keptMiB"] = double(heldBytes.load() - before) / (1 << 20);
    state.counters["peakMiB"] = double(peakBytes.load() - before) / (1 << 20);
}
BENCHMARK(BM_MakePattern)->Unit(benchmark::kMillisecond);

void BM_SchedulingCycle(benchmark::State& state) {
    constexpr double rate = 48000;
    constexpr std::int64_t cycle = 1200, lookAhead = 7200; // 25 ms and 150 ms
    vl::ClipScheduler scheduler(vl::ClipScheduler::makePattern(tracks(), 4, 63), 2400, 300, rate, true);
    std::int64_t now = 0;
    for (; now < 48000; now += cycle) {
        scheduler.forgetEnded(now);
        scheduler.advance(now + lookAhead);
    }
    std::size_t events = 0, cycles = 0;
    for (auto _ : state) {
        now += cycle;
        scheduler.forgetEnded(now);
        const auto sent = scheduler.advance(now + lookAhead);
        events += sent.size();
        ++cycles;
        benchmark::DoNotOptimize(sent.data());
    }
    state.counters["eventsPerCycle"] = double(events) / double(cycles);
    state.counters["notesHeld"] = double(scheduler.started().size());
}
BENCHMARK(BM_SchedulingCycle)->Unit(benchmark::kMicrosecond);

} // namespace

void* operator new(std::size_t size) {
    if (void* block = allocate(size)) return block;
    throw std::bad_alloc();
}
void* operator new[](std::size_t size) {
    return operator new(size);
}
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    return allocate(size);
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
    return allocate(size);
}
void operator delete(void* pointer) noexcept {
    release(pointer);
}
void operator delete[](void* pointer) noexcept {
    release(pointer);
}
void operator delete(void* pointer, std::size_t) noexcept {
    release(pointer);
}
void operator delete[](void* pointer, std::size_t) noexcept {
    release(pointer);
}
void operator delete(void* pointer, const std::nothrow_t&) noexcept {
    release(pointer);
}
void operator delete[](void* pointer, const std::nothrow_t&) noexcept {
    release(pointer);
}

BENCHMARK_MAIN();
