/*
 * Forwards each LaneKernel call to an eight-voice BasicOscillatorVoices core. The kernel adds only
 * the song clock, which it stores itself and passes into every render. The four explicit
 * instantiations cover each width that LaneKernelOf::process dispatches to.
 */
#include "lanes/OscillatorLanes.h"

namespace se::graph {

void OscillatorLanes::prepare(double sampleRate) {
    voices_.prepare(sampleRate);
}

void OscillatorLanes::start(int lane, bool fromSilence) {
    voices_.start(lane, fromSilence ? 1 : 0);
}

// Only the voices are exchanged; clock_ stays with this kernel.
void OscillatorLanes::swapState(LaneKernel& other) {
    voices_.swap(static_cast<OscillatorLanes&>(other).voices_);
}

void OscillatorLanes::setClock(const se_host_transport* transport) {
    clock_ = transport;
}

bool OscillatorLanes::isClocked() {
    return true;
}

void OscillatorLanes::seed(int lane, uint64_t value) {
    voices_.seed(lane, value);
}

template <int W>
void OscillatorLanes::render(const LaneBlock& block) {
    // The clock pointer stays null until setClock has been called.
    voices_.render<W>(block.inputs[0], block.inputs[1], block.outputs[0], block.settings, block.frames,
                      block.activeLanes, block.sampleTime, block.eventPlayed, clock_);
}

template void OscillatorLanes::render<1>(const LaneBlock&);
template void OscillatorLanes::render<2>(const LaneBlock&);
template void OscillatorLanes::render<4>(const LaneBlock&);
template void OscillatorLanes::render<8>(const LaneBlock&);

} // namespace se::graph
