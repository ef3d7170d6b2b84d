// Small clips and patterns for the tests of the clip scheduler and the clip player.
#pragma once

#include "app/clips/ClipScheduler.h"

#include <utility>
#include <vector>

namespace vl::fixtures {

// A clip of some bars of 4 beats at 120 BPM with these notes.
inline Clip clipOf(int bars, std::vector<Clip::Note> notes) {
    Clip clip;
    clip.lengthBars = bars;
    clip.notes = std::move(notes);
    return clip;
}

// The pattern of one such clip on one part, 4 beats a bar.
inline ClipScheduler::Pattern patternOf(int bars, std::vector<Clip::Note> notes, int part = 0) {
    return ClipScheduler::makePattern({{clipOf(bars, std::move(notes)), part}}, 4, 1);
}

} // namespace vl::fixtures
