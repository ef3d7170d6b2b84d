// Musical time: ticks (960 a beat) tied to the engine's sample clock at a tempo, and the harmony.
#pragma once

#include <cstdint>

#include "synthengine.h"

namespace se {

inline constexpr int64_t ticksPerBeat = 960;
inline constexpr int64_t gridTicks = 240; // a sixteenth note

// The timeline as the engine keeps it.
struct EngineTimeline {
    int64_t tick = 0;         // the anchor: tick at engine sample `sample`
    int64_t sample = 0;
    int64_t centiBPM = 12000; // tempo in hundredths of a beat per minute, 100..100000
    int64_t sampleRate = 48000;
    int64_t origin = 0;       // tick of the first beat of bar 1
    int64_t applyAt = 0;      // the sample from which this timeline applies
    int32_t beatsPerBar = 4;  // 1..32
    int32_t loopBars = 0;     // 0..4096, 0 for no loop
    uint64_t seed = 0;
    uint8_t playing = 0;
    uint8_t muted = 0;

    // The tick at engine sample s: rounded up when the exact value has a fraction past a positive
    // product, toward zero otherwise. 128-bit intermediates: weeks of play at 192 kHz fit.
    int64_t tickAt(int64_t s) const {
        const __int128 product = __int128(s - sample) * centiBPM * ticksPerBeat;
        const __int128 divisor = __int128(sampleRate) * 6000;
        __int128 quotient = product / divisor;
        if (product > 0 && product % divisor != 0) ++quotient;
        return tick + int64_t(quotient);
    }

    // The engine sample at tick k, rounded toward minus infinity.
    int64_t sampleAt(int64_t k) const {
        const __int128 product = __int128(k - tick) * sampleRate * 6000;
        const __int128 divisor = __int128(centiBPM) * ticksPerBeat;
        __int128 quotient = product / divisor;
        if (product % divisor != 0 && product < 0) --quotient;
        return sample + int64_t(quotient);
    }

    // The first tick of the sixteenth that holds tick k, counted from the origin.
    int64_t grid(int64_t k) const {
        const int64_t offset = k - origin;
        int64_t steps = offset / gridTicks;
        if (offset % gridTicks != 0 && offset < 0) --steps;
        return origin + steps * gridTicks;
    }
};

// The default harmony: C major, one chord of C major.
inline se_harmony defaultHarmony() {
    se_harmony harmony{};
    harmony.key = 0;
    harmony.scale = 0x0AB5;
    harmony.chord_count = 1;
    harmony.chord_intervals[0] = 0x091;
    return harmony;
}

} // namespace se
