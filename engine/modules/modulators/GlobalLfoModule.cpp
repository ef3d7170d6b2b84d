/*
 * Generates one patch-wide modulation signal from a phase counted in cycles: each frame adds
 * frequency over sample rate, and while a synced song plays each block first takes the phase from
 * the song's beat. The phase's whole part numbers the cycle, which feeds the random shapes, and
 * its fraction shapes the wave; depth glides to the knob over about 5 ms.
 */
#include "modules/modulators/GlobalLfoModule.h"

#include "modules/dsp/BandLimitedOscillator.h"
#include "modules/modulators/SongClock.h"

#include <algorithm>
#include <cmath>

namespace se::graph {

namespace {

// Cycle length in beats of sync option 1..10.
double globalCycleBeats(int32_t sync, double beatsPerBar) {
    static constexpr double beats[6] = {2, 1, 0.5, 0.25, 1.0 / 3, 1.0 / 6};
    // Options 1..4 are 8, 4, 2 and 1 bars; options 5..10 index the table, so option 7 is half a
    // beat.
    if (sync <= 4) return double(8 >> (sync - 1)) * beatsPerBar;
    return beats[std::min(sync, 10) - 5];
}

} // namespace

float GlobalLfoModule::cycleValue(int64_t k) {
    // Scrambles k with xor-shifts and multiplies so neighbouring cycle numbers get unrelated
    // values; the result depends on k alone.
    uint64_t z = (uint64_t(k) ^ 0x9e3779b97f4a7c15ULL) + 0x9e3779b97f4a7c15ULL;
    z ^= z >> 30;
    z *= 0xbf58476d1ce4e5b9ULL;
    z ^= z >> 27;
    z *= 0x94d049bb133111ebULL;
    // The top 24 bits times 2^-23 span 0 to just under 2, giving −1 up to just under 1.
    return float(z >> 40) * 0x1p-23f - 1;
}

void GlobalLfoModule::prepare(double sampleRate) {
    sampleRate_ = sampleRate;
}

void GlobalLfoModule::process(const ProcessBlock& block) {
    const float* settings = block.settings;
    const int32_t shape = choiceOf(settings[Shape], 0, 5);
    double frequency = std::max(double(settings[Rate]), 0.0);
    const double sync = std::trunc(double(settings[Sync]) + 0.5);
    const SongClock song(transport);
    if (sync >= 1 && song.valid) {
        const double cycle = globalCycleBeats(int32_t(std::min(sync, 10.0)), song.beatsPerBar);
        // Example: 120 beats per minute and 8 beats a cycle give 120 / 60 / 8 = 0.25 Hz.
        frequency = song.tempo / 60 / cycle;
        // Taking the phase from the beat every block makes it follow song jumps and loops;
        // stopped, it runs on at the synced rate.
        if (song.playing && std::isfinite(transport->beat)) position_ = transport->beat / cycle;
    }
    // A song position or tempo that is not a number would leave the phase lost for good.
    if (!std::isfinite(frequency)) frequency = 0;
    const float depth = std::clamp(settings[Depth], 0.0f, 1.0f);
    // The first block starts at the knob's depth instead of gliding up from 0.
    if (!depthStarted_) {
        depth_ = depth;
        depthStarted_ = true;
    }
    const float keep = std::exp(-1 / (float(sampleRate_) * 0.005f));
    const double offset = settings[Phase];
    const double step = frequency / sampleRate_;
    float* out = block.outputs[Out];
    for (int32_t i = 0; i < block.frames; ++i) {
        const double at = position_ + offset;
        const double cycleNumber = std::floor(at);
        const auto u = float(at - cycleNumber);
        // The clamp keeps the int64 conversion in range; a non-finite cycle number reads as 0.
        const auto t = std::isfinite(cycleNumber) ? int64_t(std::clamp(cycleNumber, -9.0e18, 9.0e18)) : 0;
        float value;
        switch (shape) {
        case 0:
            value = dsp::sineOfPhase(u);
            break;
        case 1:
            // Triangle: 0 at u = 0, 1 at u = 0.25, −1 at u = 0.75, back to 0 at u = 1.
            value = u < 0.25f ? 4 * u : u < 0.75f ? 2 - 4 * u : 4 * u - 4;
            break;
        case 2:
            value = 2 * u - 1;
            break;
        case 3:
            value = u < 0.5f ? 1.0f : -1.0f;
            break;
        case 4:
            value = cycleValue(t);
            break;
        default: {
            // Drift eases from this cycle's value to the next one's, so it stays continuous across
            // cycle boundaries.
            const float from = cycleValue(t), to = cycleValue(t + 1);
            // Weight (1 − cos πu) / 2: the sine polynomial at u/2 − 1/4 (its fold
            // reaches that far below 0) gives −cos πu.
            value = from + (to - from) * (0.5f + 0.5f * dsp::sineOfPhase(u / 2 - 0.25f));
            break;
        }
        }
        depth_ += (depth - depth_) * (1 - keep);
        out[i] = depth_ * value;
        position_ += step;
    }
    // Dropping whole cycles keeps double precision for the step; the cycle count behind the random
    // shapes then restarts near 0.
    if (position_ > 1e9) position_ -= std::floor(position_);
}

void GlobalLfoModule::swapState(Module& other) {
    const auto& that = static_cast<const GlobalLfoModule&>(other);
    position_ = that.position_;
    depth_ = that.depth_;
    depthStarted_ = that.depthStarted_;
}

} // namespace se::graph
