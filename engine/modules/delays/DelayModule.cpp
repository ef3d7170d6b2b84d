/*
 * A per-voice fractional delay line over a power-of-two float ring. Each frame reads the delayed
 * sample before writing the input, so a delay of 1 returns the previous input. The delay is the
 * freq input's period when it is positive, otherwise the time input plus the setting. busy()
 * compares the frames since the input was last audible with the span of the last frame's delay.
 */
#include "modules/delays/DelayModule.h"

#include "modules/dsp/DelayLine.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace se::graph {

namespace {

uint32_t lineLength(double sampleRate) {
    // Room for one second plus 8 samples. A negative rate counts as 0.
    return dsp::DelayLine::lengthFor(uint64_t(std::max(0.0, std::trunc(sampleRate))) + 8);
}

} // namespace

uint64_t DelayModule::bytesFor(double sampleRate) {
    const uint64_t line = uint64_t(lineLength(sampleRate)) * sizeof(float);
    // The lane runtime holds eight in an adapter, with scratch buffers of 512 frames for its four ports
    // and a few pointers: one voice's share.
    return line + sizeof(DelayModule) + (4 * 512 * sizeof(float) + 256) / 8;
}

void DelayModule::prepare(double sampleRate) {
    sampleRate_ = sampleRate;
    line_.assign(lineLength(sampleRate), 0.0f);
    // The index mask works because the ring's length is a power of two.
    mask_ = uint32_t(line_.size() - 1);
    // The longest delay is the size minus 7. This keeps the farthest cubic tap (whole + 2) short
    // of wrapping onto the write row. At 48 kHz the ring is 65536 samples, so about 1.365 s.
    readLimit_ = uint32_t(line_.size() - 4);
    write_ = 0;
}

void DelayModule::start(int32_t flags) {
    // A slur keeps what is still in the line.
    if (flags == 0) return;
    std::fill(line_.begin(), line_.end(), 0.0f);
    write_ = 0;
    quiet_ = longQuiet;
}

bool DelayModule::busy() {
    // Busy while the last loud input is no further back than the last frame's delay plus 4.
    return quiet_ <= span_ + 4;
}

void DelayModule::process(const ProcessBlock& block) {
    if (line_.empty() || block.frames <= 0) return;
    const float* in = block.inputs[In];
    const float* timeIn = block.inputs[TimeInput];
    const float* freq = block.inputs[Freq];
    float* out = block.outputs[Out];
    const double setting = double(block.settings[Time]) / 1000;
    const double trim = block.settings[Trim];
    const double longest = double(readLimit_ - 3);
    const float* line = line_.data();
    double m = 1;
    for (int32_t i = 0; i < block.frames; ++i) {
        const double hz = freq[i];
        const double t = std::isfinite(hz) && hz > 0 ? 1 / hz : double(timeIn[i]) + setting;
        const double d = t * sampleRate_ + trim;
        // A non-finite delay or one below 1 sample becomes 1. Longer delays are capped.
        m = std::isfinite(d) && d >= 1 ? std::min(d, longest) : 1.0;
        const auto whole = uint32_t(m);
        const auto f = float(m - double(whole));
        const uint32_t w = write_;
        const float before = line[(w - whole + 1) & mask_], s0 = line[(w - whole) & mask_];
        const float s1 = line[(w - whole - 1) & mask_], s2 = line[(w - whole - 2) & mask_];
        // The cubic uses the sample one newer than s0. Below 2 that slot is the one about to be
        // overwritten, so linear interpolation is used instead.
        if (m >= 2)
            out[i] = ((((s2 - before) * 0.5f + (s0 - s1) * 1.5f) * f + (before - 2.5f * s0 + 2 * s1 - 0.5f * s2)) * f +
                      (s1 - before) * 0.5f) *
                         f +
                     s0;
        else
            out[i] = s0 + (s1 - s0) * f;
        const float x = in[i];
        // Non-finite input and magnitudes below 1e-15 are stored as 0.
        line_[w] = std::isfinite(x) && std::fabs(x) >= 1e-15f ? x : 0.0f;
        write_ = (w + 1) & mask_;
        quiet_ = std::fabs(x) > 1e-5f ? 0 : std::min(quiet_ + 1, longQuiet);
    }
    span_ = int64_t(m) + 1;
}

void DelayModule::swapState(Module& other) {
    // Assumes the other module is a DelayModule. The sample rate stays with each side.
    auto& that = static_cast<DelayModule&>(other);
    line_.swap(that.line_);
    std::swap(mask_, that.mask_);
    std::swap(write_, that.write_);
    std::swap(readLimit_, that.readLimit_);
    std::swap(quiet_, that.quiet_);
    std::swap(span_, that.span_);
}

} // namespace se::graph
