// The bowed cello string itself: two transverse and two torsional waveguide loops meeting at the bow,
// where the friction between hair and string is solved every sample.
#pragma once

#include <algorithm>
#include <cstdint>
#include <vector>

#include "modules/cello/CelloRandom.h"

namespace se::graph {

// The string core. Transverse waves travel in two loops, from the bow to the bridge and back (line A)
// and from the bow to the nut or finger and back (line B); torsional waves in two loops 5.5 times
// shorter (lines C and D). Each loop's loss is a one-pole filter designed every 16 samples for the
// string's decay times at the note's pitch, and a stopped note's nut side passes a finger filter; the
// lengths of the two sides follow the bow position and leave the whole loop one period long, the
// filters' phase delays included.
//
// At the bow, the bristles of a rosin layer (an elasto-plastic friction law, static 1.02 falling to
// dynamic 0.45 with sliding speed, softened as the contact heats) couple the string to a small
// spring-mass model of the hair; the sliding velocity that balances the string's admittance against
// the friction force is found by Newton's method with a line search (at most 24 steps), falling back
// to 60 bisections when Newton leaves a residual. Newton starts from the root of the balance with the
// bristles stuck, which has a closed form and most samples' solution, so that most samples need no
// Newton step at all. A detector of the moments the string breaks away
// from the hair measures the period actually played and retunes the loop against the flattening that
// bowing causes. The output is the force on the bridge, high-shelved by the bow's force.
class CelloStringCore {
public:
    // One row per string: C, G, D, A.
    struct OpenString {
        double frequency, tension, decayLow, decayHigh, positionOffset;
        double impedance() const { return tension / (1.38 * frequency); }
    };
    static const OpenString strings[4];

    // What the module layer decides for a chunk.
    struct ChunkParameters {
        int32_t stringIndex = 2;
        bool stopped = true;
        double rosinK = 70000, brightness = 1, decay = 1;
        double releaseTime = 0; // 0 while the key is held
    };

    static constexpr int32_t maxChunk = 32;
    // Iterations of the friction solve: histogram bins 0..24 count samples solved by that many Newton
    // steps, bin 25 those that needed the bisection.
    static constexpr int32_t iterationBins = 26;

    // Lengths of the transverse and torsional lines at a rate (powers of two).
    static uint32_t transverseLength(double sampleRate);
    static uint32_t torsionalLength(double sampleRate);

    // Loading thread: sizes the lines and the rate's coefficients, then the silence reset.
    void prepare(double sampleRate);
    // Audio thread: clears every line and state of the vibration (not the per-note random values).
    void silence();
    // Audio thread: renders n ≤ 32 frames of a chunk, `ends` when they are its last. Frames that blow up
    // (|out| ≥ 10000 or not a number) are silenced with the rest of the call and the string restarts
    // from silence. The level for `busy` falls by 0.9 a chunk.
    void render(const float* freq, const float* speed, const float* force, const float* position, float* out,
                int32_t n, const ChunkParameters& chunk, bool ends);
    // Audio thread: the per-note random values, drawn at a note start after the generator was reseeded.
    void drawNoteValues();
    // Counts every friction solve's iterations into `bins` (iterationBins of them), or stops counting
    // with null. For the benchmark; the render thread never allocates it.
    void countIterations(uint64_t* bins) { iterationCounts_ = bins; }

    cello::CelloRandom rng{0x5EEDC311u};
    double transient = 0;  // noise amount of a string crossing or shift, decaying in 6 ms
    double shiftNoise = 0; // noise amount of a running slide

    bool prepared() const { return !lines_[0].empty(); }

    // ---- Readings -------------------------------------------------------------------------------
    float level() const { return std::max(level_, chunkPeak_); }
    double tuneCents() const { return tuneCents_; }
    double period() const { return period_; }
    double impedance() const { return Zimp_; }
    double slidingVelocity() const { return lastV_; }
    const std::vector<float>& line(int index) const { return lines_[index]; }

private:
    void designFilters(const OpenString& row, const ChunkParameters& chunk);
    double solveBowContact(double vh, double vb, double Fn, double Y);
    void aimShelf();
    void trackPitch(double vb, double f);
    // The sum of four uniform draws (k·2^-23 − 1 each, k < 2^24) scaled to unit variance, added
    // exactly as integers.
    double gauss4() {
        int32_t sum = int32_t(rng.step() >> 8);
        sum += int32_t(rng.step() >> 8);
        sum += int32_t(rng.step() >> 8);
        sum += int32_t(rng.step() >> 8);
        return double(sum - 4 * (1 << 23)) * 0x1p-23 * 0.8660254037844386;
    }
    double readTransverse(const std::vector<float>& line, double delay) const;
    double readTorsional(const std::vector<float>& line, double delay) const;

    double sampleRate_ = 48000, dt_ = 1.0 / 48000;
    double hairGain_ = 0; // the hair's h = 1 / (stiffness·dt + damping·rate + mass) at the rate
    std::vector<float> lines_[4]; // A, B (transverse), C, D (torsional)
    uint32_t mask1_ = 0, mask2_ = 0;
    uint32_t i1_ = 0, i2_ = 0;

    double period_ = -1, beta_ = -1, Zimp_ = -1;
    double lossA_ = 0, lossB_ = 0, fingerState_ = 0, torsionC_ = 0, torsionD_ = 0;
    double bristle_ = 0, hairX_ = 0, hairV_ = 0, lastV_ = 0, temperature_ = 0;
    double lastFall_ = 1; // e^(−|lastV| / stribeckVelocity), or negative when not known
    double rosinState_ = 0, forceNoiseState_ = 0;
    double dcX_ = 0, dcY_ = 0, toneLow_ = 0, forceLevel_ = 0, junctionLevel_ = 0;
    double tuneCents_ = 5, tuneFactor_ = 1.0028922878693671; // 2^(tuneCents / 1200)
    double cycles_ = 0, prevRelVel_ = 0;
    bool sliding_ = false;
    int32_t goodPeriods_ = 0;
    double bowChange_ = 0, lastSpeed_ = 0;
    double noiseLow1_ = 0, noiseLow2_ = 0;
    float level_ = 0, chunkPeak_ = 0;
    int32_t designCounter_ = 0;
    double shelfLevel_ = 0, shelfK_ = 0, shelfSlope_ = 0; // the tone shelf's gain − 1 at a force level, and its slope
    double b0A_ = 0.99, poleA_ = 0, b0B_ = 0.99, poleB_ = 0;
    double delayA_ = 0, delayB_ = 0;
    double fb0_ = 1, fb1_ = 0, fa1_ = 0;
    double tb0_ = 0.6, tpole_ = 0.3;
    double rosinStiffness_ = 70000;
    double noteRandom_ = 1;
    double kPeriod_ = 0, kBeta_ = 0, kZ_ = 0, kForceLevel_ = 0, kJunction_ = 0, kTone_ = 0, kUp_ = 0, kDown_ = 0,
           kTransientNoise_ = 0, transientDecay_ = 0, kRosin_ = 0, kForceNoise_ = 0, dcPole_ = 0;
    uint64_t* iterationCounts_ = nullptr;
};

} // namespace se::graph
