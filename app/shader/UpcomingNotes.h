// The next notes a looping pattern plays, from a position in beats: what the visuals show as
// "upcoming". Pure; any thread.
#pragma once

#include "app/clips/ClipScheduler.h"

#include <vector>

namespace vl {

struct UpcomingNote {
    int pitch = 0;      // MIDI note number
    float velocity = 0; // as the pattern step has it
    double beats = 0;   // beats until it sounds; a note exactly at the position is one loop away
    bool operator==(const UpcomingNote&) const = default;
};

// Up to `count` note-ons of the pattern (all parts), soonest first, seen from `beat` (beats, any
// value: it is taken modulo the loop). Equal distances keep step order. None for a pattern shorter than
// one tick or a count below 1.
std::vector<UpcomingNote> upcomingNotes(const ClipScheduler::Pattern& pattern, int count, double beat);

} // namespace vl
