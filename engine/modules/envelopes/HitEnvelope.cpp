#include "modules/envelopes/HitEnvelope.h"

#include "modules/NoteLengths.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace se::graph {

void HitEnvelope::prepare(double sampleRate) {
    sampleRate_ = sampleRate;
}

void HitEnvelope::start(int32_t flags) {
    (void)flags;
    startFlag_ = 1;
}

bool HitEnvelope::busy() {
    return level_ > 1e-5;
}

void HitEnvelope::process(const ProcessBlock& block) {
    const float* settings = block.settings;
    const auto synced = se::noteLengthSeconds(se::noteLengthIndex(settings[Sync]), transport);
    const double decaySeconds = synced ? *synced : static_cast<double>(settings[Decay]);
    constexpr double ln1000 = 6.907755;
    const double multiplier = std::exp(-ln1000 / (std::max(decaySeconds, 0.001) * sampleRate_));
    // In single precision, so that a hold such as 0.005 s at 48 kHz (0.004999999888 as a float) gives
    // its whole 240 frames instead of truncating 239.99999 to 239.
    const float holdSeconds = std::max(settings[Hold], 0.0f);
    const auto holdFrames = static_cast<int64_t>(std::trunc(holdSeconds * static_cast<float>(sampleRate_)));
    const float amount = settings[Amount];

    const bool startHit = startFlag_ == 1;
    if (startHit) {
        level_ = 1;
        holdCount_ = holdFrames;
        startFlag_ = 0;
    }

    const float* gate = block.inputs[Gate];
    float* out = block.outputs[Out];
    bool before = previousGate_;
    for (int32_t i = 0; i < block.frames; ++i) {
        const bool open = gate[i] > 0.5f;
        // A start at this block's first frame already hit; the same frame's edge is not a second hit.
        if (open && !before && !(i == 0 && startHit)) {
            level_ = 1;
            holdCount_ = holdFrames;
        }
        before = open;
        if (holdCount_ > 0)
            --holdCount_;
        else if (level_ > 1e-5)
            level_ *= multiplier;
        else
            level_ = 0;
        out[i] = static_cast<float>(level_) * amount;
    }
    if (block.frames > 0) previousGate_ = before;
}

void HitEnvelope::swapState(Module& other) {
    auto& that = static_cast<HitEnvelope&>(other);
    std::swap(sampleRate_, that.sampleRate_);
    std::swap(level_, that.level_);
    std::swap(holdCount_, that.holdCount_);
    std::swap(startFlag_, that.startFlag_);
    std::swap(previousGate_, that.previousGate_);
}

} // namespace se::graph
