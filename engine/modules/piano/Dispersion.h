// Stiff-string dispersion for the piano's string loops: a cascade of M identical first-order
// allpasses whose phase delay falls with frequency, so upper partials return sooner and run sharp.
// Designs are found by a golden-section search and cached twice: a table of all 88 keys per sample
// rate, filled while preparing, and a lock-free memo for the designs the tables lack.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <limits>

namespace se::dsp {

struct DispersionDesign {
    int stages = 0;         // allpass count M, 0..24; 0 means no dispersion
    float coefficient = 0;  // the allpasses' common coefficient a, -0.9..0
};

// Any thread: the design that best tunes the partials f_k = k f sqrt(1 + B k^2) of a loop at
// fundamental f Hz with inharmonicity B, loss-filter pole c (0 for none) and sample rate R. Bounded
// work: at most 30 evaluations of the tuning error over at most 23 partials.
DispersionDesign designDispersion(double f, double inharmonicity, double lossPole, double sampleRate);

// Loading thread (takes a mutex): fills a design table for the rate when none holds it and one of
// the four is free; a fifth rate gets none and works through the memo.
void warmDesignTables(double sampleRate);

// Any thread, the audio thread included (no lock, no allocation): the table's design, else the
// memo's, else a fresh design, which is then published to the memo unless its entry is busy.
DispersionDesign findDispersion(double f, double inharmonicity, double lossPole, double sampleRate);

// Any thread: whether a design table holds this rate, and how many of its slots are filled (0 when
// none holds it).
bool hasDesignTable(double sampleRate);
int designTableEntries(double sampleRate);

// The keys under which a design is cached: the fundamental in 5-cent steps and B in ~2 % steps.
std::int64_t dispersionPitchKey(double f);
std::int64_t dispersionInharmonicityKey(double inharmonicity);

// One entry of the memo: a sequence lock over relaxed atomic words. The sequence is even while the
// entry is stable and odd while a writer fills it.
struct PianoDesignMemoEntry {
    static constexpr std::int64_t emptyKey = std::numeric_limits<std::int64_t>::min();
    std::atomic<std::int32_t> sequence{0};
    std::atomic<std::int64_t> pitchKey{emptyKey};
    std::atomic<std::int64_t> inharmonicityKey{emptyKey};
    std::atomic<double> sampleRate{0};
    std::atomic<std::int32_t> stages{0};
    std::atomic<float> coefficient{0};
};

inline constexpr int pianoDesignMemoSize = 512;

// The memo shared by every piano string of the program.
extern std::array<PianoDesignMemoEntry, pianoDesignMemoSize> pianoDesignMemo;

} // namespace se::dsp
