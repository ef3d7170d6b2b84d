/*
 * Plays a looped pattern of step levels as a per-sample control signal, with a position counted in
 * steps. While the song plays, the position is taken from the song's beat whenever the transport's
 * sample time changes; otherwise it advances at the song tempo (120 without a song). start rewinds
 * to step 1 and flags that the next sample jumps straight to its level instead of slewing.
 */
#include "modules/modulators/StepsModule.h"

#include "modules/modulators/SongClock.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace se::graph {

namespace {

// 720720 is the least common multiple of 1..16: no pattern length loses its place when the position
// is taken back by ten times it.
constexpr double positionWrap = 7207200;

double beatsPerStep(float rate, double beatsPerBar) {
    static constexpr double lengths[8] = {0.125, 1.0 / 6, 0.25, 1.0 / 3, 0.5, 2.0 / 3, 1, 2};
    const double t = std::trunc(double(rate) + 0.5);
    // NaN and negative rates read the shortest step, an eighth of a beat; 8 and up is one bar.
    // Example: rate 4 gives half a beat.
    if (!(t >= 0)) return lengths[0];
    if (t >= 8) return beatsPerBar;
    return lengths[int32_t(t)];
}

} // namespace

void StepsModule::prepare(double sampleRate) {
    sampleRate_ = sampleRate;
}

void StepsModule::start(int32_t flags) {
    position_ = 0;
    // -1 makes the next playing block re-read the song position.
    lastSampleTime_ = -1;
    startFlag_ |= uint8_t(flags & 0xFF);
}

void StepsModule::process(const ProcessBlock& block) {
    const float* settings = block.settings;
    const int32_t steps = choiceOf(settings[Steps], 1, 16);
    const SongClock song(transport);
    const double stepBeats = beatsPerStep(settings[Rate], song.beatsPerBar);
    if (song.valid && song.playing && transport->sample_time != lastSampleTime_) {
        position_ = song.beat / stepBeats;
        lastSampleTime_ = transport->sample_time;
    }
    const float length = std::clamp(settings[Length], 0.0f, 1.0f);
    const float depth = std::clamp(settings[Depth], 0.0f, 1.0f);
    // Attack is the time in seconds to rise by the full 1; 0 or less, or NaN, gives 2 per sample,
    // which reaches any target in one sample.
    const float up = settings[Attack] > 0 ? 1 / (settings[Attack] * float(sampleRate_)) : 2.0f;
    const float down = settings[Release] > 0 ? 1 / (settings[Release] * float(sampleRate_)) : 2.0f;
    const double advance = song.tempo / 60 / stepBeats / sampleRate_;
    float* out = block.outputs[Out];
    for (int32_t i = 0; i < block.frames; ++i) {
        const double k = std::floor(position_);
        float step = 0;
        if (double(length) > position_ - k) {
            const auto index = int32_t(std::fmod(k, double(steps)));
            // fmod keeps the sign of k, so a negative position is wrapped back into 0..steps − 1.
            step = std::clamp(settings[S1 + (index < 0 ? index + steps : index)], 0.0f, 1.0f);
        }
        // Example: depth 0.5 and step 0 give target 0.5; depth 0 always holds 1.
        const float target = 1 - depth * (1 - step);
        if (startFlag_) {
            level_ = target;
            startFlag_ = 0;
        } else if (target > level_) {
            level_ = std::min(level_ + up, target);
        } else {
            level_ = std::max(level_ - down, target);
        }
        out[i] = level_;
        position_ += advance;
    }
    if (position_ > positionWrap) position_ -= positionWrap;
}

void StepsModule::swapState(Module& other) {
    auto& that = static_cast<StepsModule&>(other);
    std::swap(sampleRate_, that.sampleRate_);
    std::swap(position_, that.position_);
    std::swap(lastSampleTime_, that.lastSampleTime_);
    std::swap(level_, that.level_);
    std::swap(startFlag_, that.startFlag_);
}

} // namespace se::graph
