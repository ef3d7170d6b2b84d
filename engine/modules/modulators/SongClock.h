// What the modulators read of the song: the transport record as tempo, bar and position, whole-number
// settings, and the small generators behind their random values.
#pragma once

#include "synthengine.h"

#include <cmath>
#include <cstdint>

namespace se::graph {

// A whole-number setting: trunc(value + 0.5) held to lo..hi; NaN reads lo.
inline int32_t choiceOf(float value, int32_t lo, int32_t hi) {
    const double t = std::trunc(double(value) + 0.5);
    if (!(t > double(lo))) return lo;
    return t < double(hi) ? int32_t(t) : hi;
}

// The song as a modulator sees it. Without a transport record, or with a tempo not above 0, there is no
// song (no sync, no position) and a tempo is taken as 120 beats per minute with 4 beats to the bar.
struct SongClock {
    bool valid = false;
    bool playing = false;
    double tempo = 120;
    double beatsPerBar = 4; // a bar below 2 beats counts as 1
    double beat = 0;        // beat at sampleTime
    double sampleTime = 0;  // whole engine sample at which `beat` holds

    explicit SongClock(const se_host_transport* transport) {
        if (transport == nullptr || !(transport->tempo > 0)) return;
        valid = true;
        playing = transport->playing != 0;
        tempo = transport->tempo;
        beatsPerBar = transport->beats_per_bar < 2 ? 1.0 : double(transport->beats_per_bar);
        beat = transport->beat;
        sampleTime = std::trunc(transport->sample_time);
    }

    // The song position in beats at engine sample `at`.
    double positionAt(uint64_t at, double sampleRate) const {
        return beat + (double(at) - sampleTime) * tempo / 60 / sampleRate;
    }
};

// One step of the 32-bit xorshift (13, 17, 5) and the value in -1..1 it gives.
inline uint32_t xorshift32(uint32_t x) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    return x;
}
inline float bipolarOf(uint32_t x) {
    return float(x >> 8) * 0x1p-23f - 1;
}

} // namespace se::graph
