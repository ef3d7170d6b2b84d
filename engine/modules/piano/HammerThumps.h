// The mechanical noises of a piano key: the frame's ring and the key's thump, recorded once per
// sample rate for the whole program and mixed into a ring buffer at every strike and release.
#pragma once

#include <cstdint>
#include <vector>
#include "modules/dsp/RecycledBlocks.h"

namespace se::dsp {

// The two recorded noises of one sample rate.
struct ThumpSamples {
    double sampleRate = 0;     // 0 while the entry is free
    std::vector<float> ring;   // the frame's ring, 1.2 s
    std::vector<float> thump;  // the key's thump, 0.3 s
};

// Loading thread: a decaying-sinusoid noise, kind 0 the ring and kind 1 the thump, normalised to a
// peak of 1 and faded out over its last 10 ms. The same kind and rate always give the same samples.
std::vector<float> makeThumpSample(int kind, double sampleRate);

// Loading thread (takes a mutex): the program's samples for the rate, made on first demand; null
// when eight other rates already hold every entry. The samples returned never change.
const ThumpSamples* thumpCache(double sampleRate);

// Loading thread (takes a mutex): whether the cache holds the rate's samples or still has room for
// them, that is whether a module prepared at the rate now would share them.
bool thumpCacheShares(double sampleRate);

class HammerThumps {
public:
    // Loading thread: takes the rate's samples from the cache (or makes private ones when the cache
    // is full) and sizes and clears the ring buffer.
    void prepare(double sampleRate);
    // Audio thread: mixes the ring at amplitude `ringLevel` from `from` samples from now and the thump
    // at `thumpLevel` `delay` seconds after that, on top of what still plays.
    void addThumps(double ringLevel, double thumpLevel, double delay, int64_t from = 0);
    // Audio thread: mixes only the thump at `level`, `offset` samples from now.
    void addThumpAt(double level, int64_t offset);
    // Audio thread: adds the next `frames` samples of the buffer into `out` and clears them.
    void play(float* out, int32_t frames);
    bool pending() const { return pending_ != 0; }
    double sampleRate() const { return sampleRate_; }
    // Whether the samples are the module's own rather than the shared cache's.
    bool privateSamples() const { return !privateRing_.empty(); }
    // Loading thread: the bytes `prepare` allocates at the rate: the ring buffer, and the private
    // samples (with the scratch they are summed in) when the cache can no longer share the rate's.
    // The cache's samples are the program's, not the module's, and are not counted.
    static uint64_t bytesFor(double sampleRate);

    void swap(HammerThumps& other) noexcept;

private:
    double sampleRate_ = 48000;
    const float* ring_ = nullptr;
    int64_t ringLength_ = 0;
    const float* thump_ = nullptr;
    int64_t thumpLength_ = 0;
    double privateRate_ = 0;
    std::vector<float> privateRing_, privateThump_;
    dsp::RecycledVector<float> buffer_;
    uint64_t mask_ = 0;
    uint64_t read_ = 0;
    int64_t pending_ = 0;
};

} // namespace se::dsp
