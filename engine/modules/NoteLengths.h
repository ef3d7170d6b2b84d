#pragma once

#include <optional>
#include <string>
#include <vector>

struct se_host_transport;

namespace se {

// The 16 note lengths ("Off", "1/32", ... "2 bars") that the note-length settings take as options.
const std::vector<std::string>& noteLengthNames();

// The note-length index that a setting value selects: trunc(value + 0.5). Any thread.
int noteLengthIndex(float setting);

// Duration in beats of note-length index 1..15 ("1 bar" is one bar of `beatsPerBar` beats, "2 bars"
// two); none for every other index, 0 ("Off") included. Any thread; never allocates.
std::optional<double> noteLengthBeats(int index, double beatsPerBar);

// The tempo and bar that note lengths are measured in.
struct NoteLengthClock {
    double bpm = 120;       // beats per minute, above 0
    double beatsPerBar = 4; // beats in one bar
};

// The clock of a transport record: its tempo and beats per bar (a bar below 2 beats counts as 1 beat).
// A null record or a tempo that is not above 0 gives 120 beats per minute and 4 beats per bar.
NoteLengthClock noteLengthClock(const se_host_transport* transport);

// Duration in seconds of note-length index 1..15 at the transport's tempo (beats × 60 / bpm); none
// when the index selects no length or the duration is not above 0, so that the caller keeps its own
// time setting. Audio thread or any other; never allocates.
std::optional<double> noteLengthSeconds(int index, const se_host_transport* transport);

} // namespace se
