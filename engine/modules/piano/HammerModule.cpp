/*
 * Drives a HammerStrike and a HammerThumps from the note and the gate. start queues a strike for
 * frame 0 of the next block, and each rising gate edge inside a block strikes at its own frame.
 * Each strike runs the whole contact simulation at once from the key's note design, the velocity
 * and the settings. process then copies out the stored output and knock frame by frame, and a
 * falling gate schedules a release thump. The xorshift state in noise_ supplies the random thump
 * levels and delays.
 */
#include "modules/piano/HammerModule.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "modules/ModuleMath.h"
#include "modules/piano/PianoNoteDesign.h"

namespace se::graph {

void HammerModule::prepare(double sampleRate) {
    sampleRate_ = sampleRate;
    strike_.prepare(sampleRate);
    thumps_.prepare(sampleRate);
}

uint64_t HammerModule::bytesFor(double sampleRate) {
    return sizeof(HammerModule) + se::dsp::HammerStrike::bytesFor(sampleRate) +
           se::dsp::HammerThumps::bytesFor(sampleRate);
}

void HammerModule::start(int32_t flags) {
    (void)flags;
    strikePending_ = true;
}

bool HammerModule::busy() { return strike_.playing() || thumps_.pending(); }

double HammerModule::draw() {
    uint32_t s = noise_;
    s ^= s << 13;
    s ^= s >> 17;
    s ^= s << 5;
    noise_ = s;
    // The top 24 bits of the xorshift32 state, scaled by 2^-24, give a value in [0, 1).
    return double(s >> 8) * 0x1p-24;
}

void HammerModule::strike(const ProcessBlock& block, int32_t frame) {
    const float* s = block.settings;
    // The frequency is read at the strike's own frame and is at least 1 Hz.
    const double f0 = std::max(1.0, clamped(block.inputs[Freq][frame], 1, 1e6));
    const double note = se::dsp::pianoNoteOfFrequency(f0);
    const se::dsp::PianoNoteDesign d = se::dsp::pianoNoteDesign(note);
    const double vs = clamped(s[Velocity], 0, 1);
    const double v = clamped(block.section->velocity, 0, 1);
    // A velocity setting of 0 uses a fixed 0.6 in place of the key velocity; at setting 1, v 1
    // gives 4.6 + 0.25 = 4.85 m/s and v 0 gives 0.25 m/s.
    const double speed = std::pow((1 - vs) * 0.6 + vs * v, 1.7) * 4.6 + 0.25;
    const double h = clamped(s[Hardness], 0, 1);
    se::dsp::HammerStrikeParams p;
    p.fundamental = f0;
    p.speed = speed;
    p.mass = d.hammerMass;
    p.exponent = d.feltExponent;
    p.stiffness = std::exp2(6 * (h - 0.5)) * d.feltStiffness;
    p.impedance = d.strings * d.stringImpedance;
    p.position = s[Position];
    p.cutoff = 6000 * std::exp2(2 * (h - 0.5));
    strike_.simulate(p);
    lastSpeed_ = speed;
    ++strikes_;

    const double noise = clamped(s[Noise], 0, 1e3);
    if (noise > 0) {
        // x goes from 0 at key 21 to 1 at key 108, so the ring rises from -34 dB to -14 dB and is
        // then scaled by the strike's peak.
        const double x = (note - 21) / 87;
        const double keyLevel = std::pow(10.0, (20 * clamped(x, 0, 1) - 34) / 20);
        const double ringLevel = keyLevel * strike_.outputPeak() * noise;
        const double r = draw();
        const double thumpLevel = (0.85 + 0.3 * r) * 0.008 * speed * noise;
        // Faster hammers thump sooner: speed 0.3 gives 0.017 s, and full speed gives nearly -0.003
        // s.
        const double delay = 0.02 * std::exp(-(speed - 0.3) / 0.6) - 0.003;
        thumps_.addThumps(ringLevel, thumpLevel, delay, frame);
    }
}

void HammerModule::process(const ProcessBlock& block) {
    const double noise = clamped(block.settings[Noise], 0, 1e3);
    // Kept so that a gate already high at frame 0 does not strike a second time when start queued
    // a strike there.
    const bool pendingOnEntry = strikePending_;
    if (pendingOnEntry) {
        strike(block, 0);
        strikePending_ = false;
    }
    const int32_t frames = block.frames;
    if (frames <= 0) return;
    const float* gate = block.inputs[Gate];
    float* out = block.outputs[Out];
    float* knock = block.outputs[Knock];
    // Cleared first because addKnock and the thumps add into knock rather than overwrite it.
    std::fill(knock, knock + frames, 0.0f);
    const auto knockGain = float(noise * 0.1);
    // The output and the knock play strike by strike: a strike at frame k starts both at k.
    int32_t c = 0;
    for (int32_t k = 0; k < frames; ++k) {
        const bool high = gate[k] > 0.5f;
        if (high && !gateWasHigh_ && !(k == 0 && pendingOnEntry)) {
            // The previous strike plays frames c..k-1 before the new simulation replaces its
            // buffers.
            strike_.playOutput(out + c, k - c);
            strike_.addKnock(knock + c, k - c, knockGain);
            strike(block, k);
            c = k;
        } else if (!high && gateWasHigh_ && noise > 0) {
            const double r1 = draw();
            const double r2 = draw();
            const double level = noise * (0.75 + 0.5 * r1) * 0.003;
            thumps_.addThumpAt(level, k + int64_t(std::trunc(std::max(0.0, 0.004 + 0.004 * r2) * sampleRate_)));
        }
        gateWasHigh_ = high;
    }
    strike_.playOutput(out + c, frames - c);
    strike_.addKnock(knock + c, frames - c, knockGain);
    thumps_.play(knock, frames);
}

void HammerModule::swapState(Module& other) {
    // The other module must be a HammerModule.
    auto& that = static_cast<HammerModule&>(other);
    std::swap(sampleRate_, that.sampleRate_);
    strike_.swap(that.strike_);
    thumps_.swap(that.thumps_);
    std::swap(noise_, that.noise_);
    std::swap(strikePending_, that.strikePending_);
    std::swap(gateWasHigh_, that.gateWasHigh_);
    std::swap(lastSpeed_, that.lastSpeed_);
    std::swap(strikes_, that.strikes_);
}

} // namespace se::graph
