// The rules of one frame of the visuals renderer that need no GPU: when a played note is heard, which
// sample is heard when the frame shows, where the playhead is then, how the free-running beat locks to
// it, how fast the view redraws and what it draws. Values only; main thread (the GPU meter: any thread).
#pragma once

#include "app/clips/ClipPlayer.h"

#include <cstdint>
#include <mutex>
#include <optional>

namespace vl {

struct VisualUniforms;

// The audio clock as the selected part's engine last stamped it: the host time of a render (seconds
// on steady_clock), the engine sample it started at, the sample rate and the output latency.
struct AudioClock {
    double hostSeconds = 0;
    std::int64_t sampleTime = 0;
    double sampleRate = 48000;
    double latency = 0;

    // When a sample leaves the speaker, in host seconds.
    double heardAt(std::int64_t sample) const {
        return double(sample - sampleTime) / sampleRate + hostSeconds + latency;
    }
    // The sample leaving the speaker at a host time, rounded half away from zero.
    std::int64_t sampleHeardAt(double seconds) const;
};

// The smoothed GPU time of drawn frames, and the redraw rate of a quiet screen from it.
class GPUMeter {
public:
    explicit GPUMeter(double seconds = 0.002) : seconds_(seconds) {}
    // One frame's GPU time: kept as a running mean (a tenth of each new frame) when 0 < d < 1 s.
    void record(double frameSeconds);
    double seconds() const;
    // About 8 % of the GPU: 0.08 / seconds, truncated, within 10…30; 30 when the time is ~0.
    int idleFramesPerSecond() const;

private:
    mutable std::mutex lock_;
    double seconds_;
};

// The playhead's beat when the frame shows (the loop wraps; a one-shot clip stays within its length),
// or none while it does not play.
std::optional<double> playheadBeat(const ClipPlayer::Status& status, std::int64_t sampleNow);

// The beat clock advanced by a frame: it runs freely at the tempo, and while the playhead plays it is
// moved to the playhead's place in the bar by the shortest way (never by a whole bar).
struct BeatLock {
    double beat = 0;
    bool playing = false;
};
BeatLock lockBeat(double beat, float dt, double tempo, double beatsPerBar, std::optional<double> playhead);

// Beats per bar as the visuals count them: 1 unless the clip's value is positive.
double visualBeatsPerBar(double clipBeatsPerBar);

// The redraw rate: the quiet rate when the block shows no level and no onset and no note is listed
// or waiting; else 60.
inline constexpr int activeFramesPerSecond = 60;
int framesPerSecondFor(const VisualUniforms& uniforms, std::size_t listedNotes, std::size_t waitingNotes,
                       const GPUMeter& meter);

// What a frame draws, first match wins: the XY plots wired into a screen, the art chain wired into a
// screen, the visual's compiled program, the fallback pulse while it compiles or after it failed.
enum class VisualsDrawing { xyScreen, artChain, visual, fallback };
VisualsDrawing chooseDrawing(std::size_t xyPlots, bool hasArtChain, bool visualProgramReady);

} // namespace vl
