// The song's rings without a widget: the grid that fits a ring for every track into an area, what
// each track's cell shows (the ring of its Euclid rhythm, or the chord playing now), and the chord
// playing at a beat.
//
// A track whose clip has no notes and whose sound holds a Euclid shows that rhythm's ring and
// "5 in 16" (its hits in its steps); every other track shows the chord playing now and "holds the
// chords". A track not heard is drawn at 30 %.
//
// Threads: main thread.
#pragma once

#include "SynthEngine/patch/Patch.h"
#include "app/clips/Song.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace vl {

struct RingGrid {
    int columns = 1;
    int rows = 1;
    double diameter = 0;
    bool operator==(const RingGrid&) const = default;
};

// For n tracks (at least 1) in W × H: for each column count c, rows r = ⌈n / c⌉ and the diameter
// min((H − 20 − 18(r − 1)) / r − 44, (W − 40) / c), 0 when negative; the largest wins, ties keep
// fewer columns. No room at all: n columns, 1 row, diameter 0.
RingGrid ringGrid(int tracks, double width, double height);

// The chord playing at a beat: four beats a chord step, round the song's chords; none without
// chords.
std::optional<std::size_t> chordIndex(double beat, std::size_t chords);
// Its symbol as written; empty without chords.
std::string chordNowText(const std::vector<std::string>& chords, double beat);

// One track's cell.
struct SongRingCell {
    int index = 0;
    std::string name;
    std::string caption;                 // "5 in 16" or "holds the chords"
    double opacity = 1;                  // 1 heard, 0.3 not
    std::optional<std::string> ringNode; // the Euclid whose ring it shows; none: the chord
    std::shared_ptr<const Patch> patch;  // the track's sound, for its ring
};

std::vector<SongRingCell> songRingCells(const Song& live);

} // namespace vl
