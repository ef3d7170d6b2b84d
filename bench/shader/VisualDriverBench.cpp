// The visual driver's share of one display frame, as the renderer runs it: the notes that fall due
// are taken from the queue, the driver steps with eight notes listed, and the next four notes of a
// busy one-bar pattern (eight tracks of sixteenth notes) fill the upcoming slots.
#include "app/shader/PendingNotes.h"
#include "app/shader/UpcomingNotes.h"
#include "app/shader/VisualDriver.h"

#include <benchmark/benchmark.h>

namespace {

using namespace vl;

ClipScheduler::Pattern busyBar() {
    ClipScheduler::Pattern pattern;
    pattern.lengthTicks = 4 * 960;
    for (std::int64_t tick = 0; tick < pattern.lengthTicks; tick += 240) {
        for (int part = 0; part < 8; ++part) {
            const auto pitch = static_cast<std::uint8_t>(48 + part * 3 + tick / 240 % 7);
            pattern.steps.push_back({tick, ClipScheduler::Kind::noteOff, pitch, 0, part});
            pattern.steps.push_back({tick, ClipScheduler::Kind::noteOn, pitch, 0.8f, part});
        }
    }
    return pattern;
}

void BM_VisualDriverFrame(benchmark::State& state) {
    const ClipScheduler::Pattern pattern = busyBar();
    VisualDriver driver;
    PendingNotes pending;
    std::vector<VisualDriver::NoteEvent> due;
    const double frame = 1.0 / 60;
    double now = 0;
    // Eight held notes listed from the start.
    for (int i = 0; i < 8; ++i)
        pending.queue.push_back({0.0, {static_cast<std::uint8_t>(60 + i), 0.7f, i, true}});
    int frameIndex = 0;
    for (auto _ : state) {
        // Every frame a note-off and a note-on of one part arrive, so eight notes stay listed.
        const auto part = frameIndex % 8;
        const auto note = static_cast<std::uint8_t>(60 + part);
        pending.queue.push_back({now + 0.05, {note, 0, part, false}});
        pending.queue.push_back({now + 0.05, {note, 0.7f, part, true}});
        pending.takeDue(now + frame, frame, due);
        driver.step(due, static_cast<float>(frame), 0.6f, 0.46f);
        driver.beat += 0.03;
        const std::vector<UpcomingNote> next = upcomingNotes(pattern, 4, driver.beat);
        driver.setUpcoming(next);
        benchmark::DoNotOptimize(driver.uniforms);
        now += frame;
        ++frameIndex;
    }
    state.counters["listed"] = static_cast<double>(driver.recent.size());
}
BENCHMARK(BM_VisualDriverFrame);

} // namespace

BENCHMARK_MAIN();
