/*
 * Holds the layout and content rules of the song's rings, with nothing kept between calls:
 * ringGrid picks columns and rows, songRingCells turns each live track into a cell, and chordIndex
 * maps a beat to a chord.
 */
#include "app/controls/SongRings.h"

#include "app/controls/EuclidRing.h"

#include <algorithm>
#include <cmath>

namespace vl {

RingGrid ringGrid(int tracks, double width, double height) {
    const int n = std::max(tracks, 1);
    RingGrid best{n, 1, 0};
    bool found = false;
    for (int c = 1; c <= n; ++c) {
        const int r = (n + c - 1) / c;
        double d = std::min((height - 20 - 18.0 * (r - 1)) / r - 44, (width - 40) / c);
        if (!(d > 0)) d = 0;
        // Only a strictly larger diameter replaces the best, so ties keep fewer columns. For
        // example, 4 tracks in 800 × 600: c = 2 gives r = 2 and min(281 − 44, 380) = 237; c = 3
        // also gives 237 and is passed over; c = 4 gives 190.
        if (d > 0 && (!found || d > best.diameter)) {
            best = {c, r, d};
            found = true;
        }
    }
    return best;
}

std::optional<std::size_t> chordIndex(double beat, std::size_t chords) {
    if (chords == 0) return std::nullopt;
    const double step = std::isfinite(beat) ? std::trunc(beat / 4) : 0;
    const double count = double(chords);
    double index = std::fmod(step, count);
    // trunc rounds toward zero and fmod keeps the sign, which is why negatives are wrapped here:
    // beat −5 gives step −1, which lands on index 3 with 4 chords.
    if (index < 0) index += count;
    return std::size_t(index);
}

std::string chordNowText(const std::vector<std::string>& chords, double beat) {
    const std::optional<std::size_t> index = chordIndex(beat, chords.size());
    return index ? chords[*index] : std::string();
}

std::vector<SongRingCell> songRingCells(const Song& live) {
    std::vector<SongRingCell> cells;
    cells.reserve(live.tracks.size());
    for (std::size_t i = 0; i < live.tracks.size(); ++i) {
        const Song::Track& track = live.tracks[i];
        SongRingCell cell;
        cell.index = int(i);
        cell.name = track.name;
        cell.opacity = live.isAudible(track) ? 1 : 0.3;
        // A clip with notes always makes a chord cell, even when its sound holds a Euclid.
        if (track.clip.notes.empty()) cell.ringNode = firstEuclidNodeID(track.patch);
        if (cell.ringNode) {
            // The cell keeps its own copy of the track's sound, so its ring reads that sound
            // rather than the one open in the editor.
            cell.patch = std::make_shared<const Patch>(track.patch);
            const std::vector<bool> pattern = euclidRingLook(track.patch, *cell.ringNode, std::nullopt).pattern;
            cell.caption = std::to_string(std::count(pattern.begin(), pattern.end(), true)) + " in " +
                           std::to_string(pattern.size());
        } else {
            cell.caption = "holds the chords";
        }
        cells.push_back(std::move(cell));
    }
    return cells;
}

} // namespace vl
