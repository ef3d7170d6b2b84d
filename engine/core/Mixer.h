// The track mixer: plays up to eight part engines as one stereo output. Each part is rendered in
// chunks, delayed by its own number of frames, scaled by a smoothed gain and summed; the sum passes
// a look-ahead peak limiter (ceiling 0.966), a raised-cosine master fade and, when a monitor mode is
// chosen, the filter of phone or laptop speakers.
#pragma once

#include <atomic>
#include <cstdint>
#include <vector>

#include "modules/dsp/LookAheadLimiter.h"
#include "synthengine.h"

namespace se {

class alignas(64) Mixer {
public:
    static constexpr uint32_t maxParts = 8;
    static constexpr uint32_t maxDelay = 16383; // frames
    static constexpr float maxGain = 2.0f;
    static constexpr float ceiling = dsp::LookAheadLimiter::ceiling; // largest magnitude that leaves the limiter
    static constexpr uint32_t maxMonitor = 2; // 0 off, 1 phone, 2 laptop

    // Loading thread: allocates every buffer (throws std::bad_alloc when memory runs out). A
    // capacity of 0 counts as 1; the sample rate is above 0.
    Mixer(uint32_t capacity, double sampleRate);
    Mixer(const Mixer&) = delete;
    Mixer& operator=(const Mixer&) = delete;

    // ---- Any thread but the render's -------------------------------------------------------
    // A part's target gain, limited to 0..2 (NaN counts as 0); parts above 7 are ignored.
    void setGain(uint32_t part, float gain);
    // A part's delay in frames, at most 16383; parts above 7 are ignored.
    void setDelay(uint32_t part, uint32_t frames);
    // 0 off, 1 phone, 2 laptop; larger modes count as 2.
    void setMonitor(uint32_t mode);
    // Requests a fade to a level 0..1 over seconds (0 or more); NaN counts as 0. Callers serialise.
    void fadeTo(float level, float seconds);
    // The fade level after the last chunk rendered while a fade was active (1 at first).
    float fadeLevel() const { return publishedLevel_.load(std::memory_order_relaxed); }

    // ---- Audio thread (one at a time) ----------------------------------------------------------
    // Renders `frames` frames of the first min(partCount, 8) parts into left, and into right when
    // it is given and differs from left (else in mono from the parts' left channels). A nonzero
    // host time goes to the parts' stamped render in the first chunk only.
    void render(se_engine* const* parts, uint32_t partCount, float* left, float* right, uint32_t frames,
                uint64_t hostTime);

    // ---- Configuration ------------------------------------------------------------------------
    uint32_t capacity() const { return capacity_; }
    double sampleRate() const { return sampleRate_; }
    // The limiter's look-ahead in frames, 8..255: the output lags the sum by this much.
    int32_t lookAhead() const { return limiter_.lookAhead(); }

private:
    static constexpr uint32_t lineFrames = 16384; // per channel of a part's delay line
    static constexpr uint32_t lineMask = lineFrames - 1;

    // One biquad section, transposed direct form II.
    struct Biquad {
        double b0 = 1, b1 = 0, b2 = 0, a1 = 0, a2 = 0;
        double z1 = 0, z2 = 0;
        double step(double x);
    };

    void renderPart(uint32_t part, se_engine* engine, float* left, float* right, uint32_t frames,
                    uint64_t hostTime);
    void silenceLine(uint32_t part, uint32_t frames);
    void limit(float* left, float* right, uint32_t frames);
    void fade(float* left, float* right, uint32_t frames);
    void monitor(float* left, float* right, uint32_t frames);
    void designMonitor(uint32_t mode);

    // Requests from the setters: single words, read by the render once per chunk.
    std::atomic<float> targetGain_[maxParts];
    std::atomic<uint32_t> delay_[maxParts];
    std::atomic<uint32_t> requestedMonitor_{0};
    std::atomic<float> requestedLevel_{1.0f};
    std::atomic<float> requestedSeconds_{0.0f};
    std::atomic<uint32_t> fadeRequests_{0};
    std::atomic<float> publishedLevel_{1.0f};

    // Configuration.
    const uint32_t capacity_;
    const double sampleRate_;
    const float gainCoefficient_;

    // Render state.
    alignas(64) std::vector<float> scratchLeft_;
    std::vector<float> scratchRight_;
    std::vector<float> lines_; // per part: left half, then right half
    uint32_t writePosition_ = 0;
    float currentGain_[maxParts];
    bool started_ = false; // the first frames have been rendered
    uint32_t silentFrames_[maxParts] = {}; // frames of silence a part's line holds since it was last heard

    dsp::LookAheadLimiter limiter_;

    uint32_t fadeRequestsSeen_ = 0;
    float rampStart_ = 1.0f;
    float rampEnd_ = 1.0f;
    float level_ = 1.0f;
    uint32_t rampLength_ = 0;
    uint32_t rampPosition_ = 0;

    uint32_t appliedMonitor_ = 0;
    Biquad sections_[2][3]; // per output channel: two high-pass sections, then the low-pass
};

} // namespace se
