/*
 * Converts the position into a tick inside the loop and measures how far ahead each note-on lies,
 * wrapping past the loop's end. It turns those distances into beats and keeps the `count` nearest.
 */
#include "app/shader/UpcomingNotes.h"

#include <algorithm>
#include <cmath>

namespace vl {

std::vector<UpcomingNote> upcomingNotes(const ClipScheduler::Pattern& pattern, int count, double beat) {
    std::vector<UpcomingNote> notes;
    if (pattern.lengthTicks < 1 || count < 1) return notes;
    const double length = static_cast<double>(pattern.lengthTicks);
    const double ticksPerBeat = static_cast<double>(ClipScheduler::ticksPerBeat);
    // fmod keeps the sign of its argument, so a negative position lands in (-length, 0] and is
    // shifted up. For example, length 96 and -10 ticks give now 86.
    double now = std::fmod(beat * ticksPerBeat, length);
    if (now < 0) now += length;
    for (const ClipScheduler::Pattern::Step& step : pattern.steps) {
        if (step.kind != ClipScheduler::Kind::noteOn) continue;
        double d = static_cast<double>(step.tick) - now;
        // A step at or behind the position counts from the next pass. With now 86, tick 10 gives
        // -76 + 96 = 20 ticks, and a step exactly at now is one full loop away.
        if (d <= 0) d += length;
        notes.push_back({step.pitch, step.velocity, d / ticksPerBeat});
    }
    std::stable_sort(notes.begin(), notes.end(),
                     [](const UpcomingNote& a, const UpcomingNote& b) { return a.beats < b.beats; });
    if (notes.size() > static_cast<std::size_t>(count)) notes.resize(static_cast<std::size_t>(count));
    return notes;
}

} // namespace vl
