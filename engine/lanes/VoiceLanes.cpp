#include "lanes/VoiceLanes.h"
#include "modules/voice/VoiceSmoothing.h"

#include <cmath>
#include <limits>
#include <utility>

namespace se::graph {
namespace {

enum Row { FrequencyRow, GateRow, VelocityRow, Velocity2Row, NoteRow, BendRow, ModRow };

// Writes the same value of each lane (pattern[l]) into every frame of an interleaved buffer.
template <int W>
[[gnu::always_inline]] inline void fillFrames(float* out, const float* pattern, int32_t frames) {
    float lanes[W];
    for (int l = 0; l < W; ++l) lanes[l] = pattern[l];
    for (int32_t f = 0; f < frames; ++f)
        for (int l = 0; l < W; ++l) out[f * W + l] = lanes[l];
}

[[gnu::always_inline]] inline void fillLanes(float* out, const float* pattern, int32_t width, int32_t frames) {
    switch (width) {
    case 1: fillFrames<1>(out, pattern, frames); break;
    case 2: fillFrames<2>(out, pattern, frames); break;
    case 4: fillFrames<4>(out, pattern, frames); break;
    default: fillFrames<8>(out, pattern, frames); break;
    }
}

} // namespace

VoiceLanes::VoiceLanes() {
    for (int l = 0; l < 8; ++l) {
        ratio_[l] = 1;
        wheel_[l] = octaves_[l] = strength_[l] = 0;
        snap_[l] = 1;
        bendKey_[l] = frequencyKey_[l] = std::numeric_limits<float>::quiet_NaN();
        bendRatio_[l] = frequencyOctaves_[l] = 0;
    }
}

void VoiceLanes::prepare(double sampleRate) {
    rate_ = sampleRate;
    smoothing_ = 1.0 - std::exp(-1.0 / (0.001 * sampleRate));
}

void VoiceLanes::start(int lane, bool fromSilence) {
    snap_[lane] |= uint8_t(fromSilence ? 1 : 0);
}

void VoiceLanes::process(const LaneBlock* block) { render(*block); }

void VoiceLanes::render(const LaneBlock& blockRef) {
    const LaneBlock* block = &blockRef;
    const int32_t width = block->laneWidth, frames = block->frames;
    const float* row = block->laneTable->values;
    // About 95 % (1 - e^-3) of any interval in `glide` seconds; a glide that is not above 0 jumps.
    const double glide = block->settings[Glide];
    const double slide = glide > 0 ? 1.0 - std::exp(-3.0 / (glide * rate_)) : 1.0;

    // Each output first gets every lane's settled value in every frame; the lanes still gliding then
    // overwrite their own samples.
    float settled[5][8] = {};
    uint32_t gliding = 0;
    double ratioTarget[8], wheelTarget[8], strengthTarget[8], octaveTarget[8];
    for (int l = 0; l < width; ++l) {
        if (!(block->activeLanes & (1u << l))) continue;
        const float frequency = row[FrequencyRow * 8 + l];
        // The bend ratio and the pitch in octaves are worked out again only when bend or note change.
        const float bend = row[BendRow * 8 + l];
        if (!(bend == bendKey_[l])) {
            bendKey_[l] = bend;
            bendRatio_[l] = std::exp2(double(bend) / 12.0);
        }
        if (!(frequency == frequencyKey_[l])) {
            frequencyKey_[l] = frequency;
            // Below 1 Hz, and NaN, the pitch glides as if the note were 1 Hz; log2 in single precision.
            frequencyOctaves_[l] = double(std::log2(frequency >= 1.0f ? frequency : 1.0f));
        }
        ratioTarget[l] = bendRatio_[l];
        wheelTarget[l] = row[ModRow * 8 + l];
        strengthTarget[l] = row[VelocityRow * 8 + l];
        octaveTarget[l] = frequencyOctaves_[l];
        if (snap_[l] == 1) {
            snap_[l] = 0;
            ratio_[l] = ratioTarget[l];
            wheel_[l] = wheelTarget[l];
            octaves_[l] = octaveTarget[l];
            strength_[l] = strengthTarget[l];
        }
        // A lane on all its targets stays there: every step below would leave its values as they are.
        if (!(ratio_[l] == ratioTarget[l] && wheel_[l] == wheelTarget[l] && octaves_[l] == octaveTarget[l] &&
              strength_[l] == strengthTarget[l]))
            gliding |= 1u << l;
        settled[Freq][l] = float(double(frequency) * ratio_[l]);
        settled[Gate][l] = row[GateRow * 8 + l];
        settled[Velocity][l] = float(strength_[l]);
        settled[Note][l] = row[NoteRow * 8 + l];
        settled[Mod][l] = float(wheel_[l]);
    }
    // Gate and note hold through the block, the rest unless a lane glides. An output that holds and
    // that no input reads needs only its first frame (the readings read no more).
    uint8_t steady[5] = {1, 1, 1, 1, 1};
    if (gliding != 0) steady[Freq] = steady[Velocity] = steady[Mod] = 0;
    for (int o = 0; o < 5; ++o) {
        const bool firstFrameOnly =
            steady[o] && block->steadyOutputs && block->linkedOutputs && !block->linkedOutputs[o];
        fillLanes(block->outputs[o], settled[o], width, firstFrameOnly ? 1 : frames);
        if (block->steadyOutputs) block->steadyOutputs[o] = steady[o];
    }

    float* freq = block->outputs[Freq];
    float* velocity = block->outputs[Velocity];
    float* mod = block->outputs[Mod];
    for (int l = 0; l < width; ++l) {
        if (!(gliding & (1u << l))) continue;
        const double frequency = row[FrequencyRow * 8 + l];
        double ratio = ratio_[l], wheel = wheel_[l], octaves = octaves_[l], strength = strength_[l];
        for (int32_t i = 0; i < frames; ++i) {
            smoothToward(ratio, ratioTarget[l], smoothing_);
            smoothToward(wheel, wheelTarget[l], smoothing_);
            octaves += (octaveTarget[l] - octaves) * slide;
            if (std::fabs(octaveTarget[l] - octaves) < 1e-9) octaves = octaveTarget[l];
            // A settled pitch plays the note frequency exactly, not through log2 and exp2.
            const double hz = octaves == octaveTarget[l] ? frequency : std::exp2(octaves);
            freq[i * width + l] = float(hz * ratio);
            mod[i * width + l] = float(wheel);
            smoothToward(strength, strengthTarget[l], smoothing_);
            velocity[i * width + l] = float(strength);
        }
        ratio_[l] = ratio;
        wheel_[l] = wheel;
        octaves_[l] = octaves;
        strength_[l] = strength;
    }
}

void VoiceLanes::swapState(LaneKernel& other) {
    auto& that = static_cast<VoiceLanes&>(other);
    std::swap(rate_, that.rate_);
    std::swap(smoothing_, that.smoothing_);
    std::swap(ratio_, that.ratio_);
    std::swap(wheel_, that.wheel_);
    std::swap(octaves_, that.octaves_);
    std::swap(strength_, that.strength_);
    std::swap(snap_, that.snap_);
}

} // namespace se::graph
