/*
 * Frame arithmetic with no GPU. It converts between engine samples and host seconds through the
 * stamped AudioClock, and keeps a running GPU time under a mutex so any thread can record it. It
 * projects the playhead to a frame's sample and pulls the running beat onto it. It also picks the
 * redraw rate and what the frame draws.
 */
#include "app/visualsrender/VisualFrameRules.h"

#include "app/shader/VisualUniforms.h"

#include <algorithm>
#include <cmath>

namespace vl {

std::int64_t AudioClock::sampleHeardAt(double seconds) const {
    // Inverse of heardAt. For example, with hostSeconds 10, latency 0.01 and rate 48000, a time of
    // 10.02 s gives 0.01 × 48000 = 480 samples past sampleTime.
    return std::int64_t(std::llround((seconds - latency - hostSeconds) * sampleRate)) + sampleTime;
}

void GPUMeter::record(double frameSeconds) {
    // Written as a negated test so that NaN is rejected as well.
    if (!(frameSeconds > 0 && frameSeconds < 1)) return;
    const std::lock_guard guard(lock_);
    // Moves a tenth of the way toward each new frame's time.
    seconds_ += 0.1 * (frameSeconds - seconds_);
}

double GPUMeter::seconds() const {
    const std::lock_guard guard(lock_);
    return seconds_;
}

int GPUMeter::idleFramesPerSecond() const {
    const double s = seconds();
    if (s <= 0.0001) return 30;
    // For example, 4 ms of GPU time gives 0.08 / 0.004 = 20 fps, and 2 ms gives 40, which is held
    // to 30.
    return int(std::clamp(0.08 / s, 10.0, 30.0));
}

std::optional<double> playheadBeat(const ClipPlayer::Status& status, std::int64_t sampleNow) {
    if (!status.isPlaying) return std::nullopt;
    // Extrapolates from the beat the status reported at its own sampleTime, using the beats per
    // sample.
    const double b = status.beat + status.beatsPerFrame * double(sampleNow - status.sampleTime);
    const double length = status.lengthBeats;
    if (length <= 0) return 0.0;
    if (!status.isLooping) return std::clamp(b, 0.0, length);
    double wrapped = std::fmod(b, length);
    // fmod keeps the sign of b, so a beat before the start wraps from the end. For example, b =
    // −0.5 in a 4-beat loop gives 3.5.
    if (wrapped < 0) wrapped += length;
    return wrapped;
}

double visualBeatsPerBar(double clipBeatsPerBar) {
    return clipBeatsPerBar > 0 ? clipBeatsPerBar : 1.0;
}

BeatLock lockBeat(double beat, float dt, double tempo, double beatsPerBar, std::optional<double> playhead) {
    const double bpb = visualBeatsPerBar(beatsPerBar);
    BeatLock lock{beat + std::max(double(dt), 0.0) * tempo / 60.0, false};
    if (!playhead) return lock;
    // Takes the shortest correction within a bar. For example, with bpb 4, a playhead of 0.1 and a
    // beat of 3.9, fmod gives −3.8, which becomes +0.2, so the beat moves to 4.1, the same place
    // in the next bar.
    double s = std::fmod(*playhead - lock.beat, bpb);
    if (s > bpb / 2)
        s -= bpb;
    else if (s < -bpb / 2)
        s += bpb;
    lock.beat += s;
    lock.playing = true;
    return lock;
}

int framesPerSecondFor(const VisualUniforms& uniforms, std::size_t listedNotes, std::size_t waitingNotes,
                       const GPUMeter& meter) {
    const bool quiet =
        uniforms.level < 0.001f && uniforms.onset < 0.001f && listedNotes == 0 && waitingNotes == 0;
    return quiet ? meter.idleFramesPerSecond() : activeFramesPerSecond;
}

VisualsDrawing chooseDrawing(std::size_t xyPlots, bool hasArtChain, bool visualProgramReady) {
    if (xyPlots > 0) return VisualsDrawing::xyScreen;
    if (hasArtChain) return VisualsDrawing::artChain;
    return visualProgramReady ? VisualsDrawing::visual : VisualsDrawing::fallback;
}

} // namespace vl
