/*
 * Turns a note-length setting into a duration. The setting is rounded to an index from 0 to 15,
 * and the index gives a length in beats, with the two bar lengths scaled by the transport's beats
 * per bar. The beats then become seconds at the transport's tempo. Index 0 and any out-of-range
 * setting give no duration.
 */
#include "modules/NoteLengths.h"

#include "synthengine.h"

#include <cmath>

namespace se {

const std::vector<std::string>& noteLengthNames() {
    static const std::vector<std::string> names = {
        "Off",  "1/32", "1/16T", "1/16", "1/16.", "1/8T", "1/8",   "1/8.",
        "1/4T", "1/4",  "1/4.",  "1/2T", "1/2",   "1/2.", "1 bar", "2 bars",
    };
    return names;
}

int noteLengthIndex(float setting) {
    // Rounds half up: 3.6 gives trunc(4.1) = 4 ("1/16."), and −0.4 gives trunc(0.1) = 0.
    const double index = std::trunc(static_cast<double>(setting) + 0.5);
    // Out-of-range and NaN values select no length; checked before the conversion to int.
    if (!(index >= 0 && index <= 15)) return 0;
    return static_cast<int>(index);
}

std::optional<double> noteLengthBeats(int index, double beatsPerBar) {
    // Lengths of indices 1..13 in beats; 14 and 15 are bars.
    static constexpr double beats[14] = {0,    0.125,   1.0 / 6, 0.25, 0.375,   1.0 / 3, 0.5,
                                         0.75, 2.0 / 3, 1,       1.5,  4.0 / 3, 2,       3};
    if (index >= 1 && index <= 13) return beats[index];
    if (index == 14) return beatsPerBar;
    if (index == 15) return 2 * beatsPerBar;
    return std::nullopt;
}

NoteLengthClock noteLengthClock(const se_host_transport* transport) {
    NoteLengthClock clock;
    if (transport != nullptr && transport->tempo > 0) {
        clock.bpm = transport->tempo;
        clock.beatsPerBar =
            transport->beats_per_bar < 2 ? 1.0 : static_cast<double>(transport->beats_per_bar);
    }
    return clock;
}

std::optional<double> noteLengthSeconds(int index, const se_host_transport* transport) {
    const NoteLengthClock clock = noteLengthClock(transport);
    const std::optional<double> beats = noteLengthBeats(index, clock.beatsPerBar);
    if (!beats) return std::nullopt;
    // For example, "1/4" (index 9, 1 beat) at 90 bpm gives 60/90 ≈ 0.667 s, and "2 bars" at 4
    // beats and 120 bpm gives 8 × 60/120 = 4 s.
    const double seconds = *beats * 60 / clock.bpm;
    if (!(seconds > 0)) return std::nullopt;
    return seconds;
}

} // namespace se
