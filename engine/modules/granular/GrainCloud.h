// The grain cloud: records a signal into a ring of about four seconds and plays up to 64 overlapping
// grains read back from its recent past, each with its own start, pitch, pan and window. The wet sum
// is normalised for how many grains overlap and how alike they are, and mixed with a dry signal. A
// freeze stops the recording, so the grains keep reading the same audio. Used by the per-voice
// granular module (one output) and by the granular effect (two outputs, grains spread in stereo).
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "modules/dsp/Smoother.h"
#include "modules/dsp/RecycledBlocks.h"

namespace se::dsp {

class GrainCloud {
public:
    static constexpr int32_t maxGrains = 64;   // grains that sound at once
    static constexpr int32_t maxFrames = 512;  // the most one render call renders
    static constexpr int32_t seamFade = 256;   // frames of the fades around a freeze's seam
    static constexpr int32_t windowPoints = 1024;

    enum Window : int32_t { Smooth = 0, Flat = 1, Pluck = 2 };

    // What one render plays, read from the settings of the module that owns the cloud.
    struct Parameters {
        double grain = 80;      // grain length in ms; 1..500 are used, below 1 counts as 1
        double density = 20;    // grains started per second on average, limited to 0.1..1000
        double position = 0;    // how far back grains start, 0..1 of the look-back span (2 s)
        double spray = 0.25;    // a random further distance back, 0..1 of the span
        double pitch = 0;       // transposition of every grain in semitones
        double pitchSpray = 0;  // random transposition of each grain, ± semitones
        double shimmer = 0;     // the chance of a grain an octave up, 0..1
        double spread = 0;      // how far grains are panned apart, 0 (centre) .. 1
        int32_t window = Smooth;
        bool freeze = false;    // hold the recording while the owner allows it
        double mix = 1;         // 0 dry .. 1 wet
    };

    // One grain slot.
    struct Grain {
        double position = 0;  // read position in buffer samples
        double rate = 1;      // buffer samples read per frame
        double phase = 0;     // position in its window, 0..1
        double increment = 0; // window phase per frame
        float gainLeft = 1;
        float gainRight = 1;
        bool unitRate = true; // rate exactly 1: read without interpolation
        bool hold = false;    // started while a freeze was asked for or in force
        bool active = false;
    };

    GrainCloud();

    // The window a setting's value picks: the value plus 0.5 truncated, limited to 0..2.
    static int32_t windowOf(float setting) {
        const float w = setting + 0.5f;
        return w >= 2 ? Pluck : w >= 1 ? Flat : Smooth;
    }

    // The parameters of a granular kind's settings. `shared` points at grain, density, position,
    // spray, pitch, pitchSpray and shimmer, in that order (the first seven settings of every granular
    // kind); the pitch is rounded half away from zero, the window taken by `windowOf`, and the freeze
    // is on above 0.5.
    static Parameters fromSettings(const float* shared, float spread, float window, float freeze, float mix);

    // Length in samples of the recording ring at a sample rate: ceil(4 x rate) + 528.
    static int32_t bufferLength(double sampleRate);
    // Bytes `prepare` allocates at a sample rate (the recording ring).
    static uint64_t bytesFor(double sampleRate);

    // Loading thread: sizes the ring (zeroed) and resets the cloud: no grains, no history, no freeze.
    void prepare(double sampleRate);

    // ---- Audio thread ---------------------------------------------------------------------------
    // A note that starts from silence: no grains, no valid history, no freeze, smoothing snaps to the
    // next render's targets. The recorded samples stay in the ring but are no longer read.
    void restart();
    // Counts the history again from nothing, so that a freeze waits until enough is recorded anew.
    void recountHistory() { totalRecorded_ = 0; }
    // The random state of the grain starts and intervals (never 0).
    void setRandomState(uint32_t state) { random_ = state; }
    uint32_t randomState() const { return random_; }

    // Renders min(frames, 512) frames: records `input` unless frozen, starts and plays grains, and
    // writes dry x (1 - mix) + wet x mix x normalisation into `left` (and `right` when given, with
    // the grains panned by the spread). A missing dry signal is `input` itself. `held` allows the
    // freeze: without it the cloud never freezes. Non-finite input samples are taken as silence.
    void render(const float* input, float* left, float* right, int32_t frames, const Parameters& parameters,
                bool held, const float* dryLeft = nullptr, const float* dryRight = nullptr);

    // Exchanges the whole state with another cloud, the ring included (moved, not copied).
    void swap(GrainCloud& other) noexcept;

    // ---- Readings -------------------------------------------------------------------------------
    bool frozen() const { return frozen_; }
    // Recorded samples that grains may read: at most bufferLength - 520.
    int32_t validLength() const { return validLength_; }
    // Where the next input sample is written.
    int32_t writeIndex() const { return writeIndex_; }
    const dsp::RecycledVector<float>& history() const { return buffer_; }
    const Grain& grain(int32_t slot) const { return grains_[size_t(slot)]; }
    int32_t activeGrains() const;

private:
    struct Derived;
    double draw();
    // Starts a grain at the write head `head` with `validNow` samples behind it that it may read; the
    // slot it took, or null when none started.
    Grain* startGrain(int32_t head, double validNow, const Derived& derived);
    void renderGrain(Grain& grain, int32_t from, int32_t to, bool stereo);
    float readAt(double position) const;

    double sampleRate_ = 48000;
    double span_ = 96000; // the look-back span, 2 s: position and spray are fractions of it
    int32_t length_ = 0;
    dsp::RecycledVector<float> buffer_;
    const std::array<std::array<float, windowPoints + 1>, 3>* windows_;
    const std::array<double, 3>* windowMeans_;
    std::array<Grain, maxGrains> grains_{};
    std::array<float, maxFrames> wetLeft_{};
    std::array<float, maxFrames> wetRight_{};
    Smoother mix_;
    Smoother gain_;
    int32_t writeIndex_ = 0;
    int32_t validLength_ = 0;
    double totalRecorded_ = 0;
    double countdown_ = 0; // frames to the next grain
    uint32_t random_ = 2654435769u;
    int32_t fadeIn_ = seamFade; // frames of the fade-in after a seam so far; seamFade when none runs
    int32_t window_ = Smooth;   // the window of the render in progress
    bool frozen_ = false;
    bool wasFrozen_ = false;
    bool smoothersStarted_ = false;
};

} // namespace se::dsp
