/*
 * Forwards each call to a one-lane BasicOscillatorVoices. Rendering uses width 1 and mask 1, so
 * lane 0 is computed with the same arithmetic as the eight-lane kernel. The module's own transport
 * supplies tempo for "beat" and "lock".
 */
#include "modules/oscillators/BasicOscillator.h"

namespace se::graph {

void BasicOscillator::prepare(double sampleRate) {
    se::dsp::prepareBandLimited(voice_.core, sampleRate);
}

void BasicOscillator::start(int32_t flags) {
    voice_.start(0, flags);
}

void BasicOscillator::process(const ProcessBlock& block) {
    voice_.render<1>(block.inputs[Freq], block.inputs[Pitch], block.outputs[Out], block.settings,
                     block.frames, 1u, block.sampleTime, block.eventPlayed, transport);
}

void BasicOscillator::swapState(Module& other) {
    // The other module is cast to BasicOscillator, so it must be one.
    voice_.swap(static_cast<BasicOscillator&>(other).voice_);
}

void BasicOscillator::seed(uint64_t value) {
    voice_.seed(0, value);
}

} // namespace se::graph
