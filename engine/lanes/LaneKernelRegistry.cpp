/*
 * Attaches lane kernels to registry entries by exact type name. Each call walks the whole registry
 * and gives every matching entry a placing maker, the every-lane flag and, where it has none, a
 * memory figure. Five kinds in attachVoiceKernels get dedicated kernels, and four run through
 * PerLane adapters. registerLaneKernels attaches the voice set first, then four more kernels.
 */
#include "lanes/LaneKernelRegistry.h"

#include "lanes/AdsrLanes.h"
#include "lanes/FmLanes.h"
#include "lanes/OscillatorLanes.h"
#include "lanes/OutLanes.h"
#include "lanes/PhaseLanes.h"
#include "lanes/SvfLanes.h"
#include "lanes/VcaLanes.h"
#include "lanes/VoiceLanes.h"
#include "lanes/VoiceStateLanes.h"
#include "modules/TypeNames.h"
#include "modules/amp/Vca.h"
#include "modules/envelopes/Adsr.h"
#include "modules/filters/Filter.h"
#include "modules/fm/FmOperatorModule.h"
#include "modules/oscillators/BasicOscillator.h"
#include "modules/sinks/Output.h"
#include "modules/voice/VoiceSource.h"
#include "modules/delays/DelayModule.h"
#include "modules/filters/LadderFilters.h"
#include "modules/modulators/LfoModule.h"
#include "modules/shapers/Shaper.h"

namespace se::graph {

void attachVoiceKernels(std::vector<ModuleInfo>& registry) {
    laneKernel<VoiceLanes, VoiceSource>(registry, typeNames::voice);
    laneKernel<OscillatorLanes, BasicOscillator>(registry, "osc.basic@1");
    laneKernel<AdsrLanes, Adsr>(registry, "env.adsr@1");
    // An entry with more than perLaneMaxPorts inputs or outputs is skipped and keeps running one
    // classic module per voice.
    perLane<LfoModule>(registry, "lfo@1");
    perLane<DelayModule>(registry, "delay@1");
    perLane<PhaseSine>(registry, "osc.sine@1");
    perLane<Phasor>(registry, "osc.phasor@1");
    laneKernel<VintageLadderLanes, VintageLadderFilter>(registry, "filter.ladder@2");
    laneKernel<ShaperLanes, Shaper>(registry, "shaper@1");
}

// Kinds left without a kernel run as classic modules, voice by voice, inside the lane runtime.
void registerLaneKernels(std::vector<ModuleInfo>& registry) {
    attachVoiceKernels(registry);
    kernel<VcaLanes, Vca>(registry, "vca@1");
    kernel<SvfLanes, Filter>(registry, "filter.svf@1");
    kernel<FmLanes, FmOperatorModule>(registry, "fm.op@1");
    kernel<OutLanes, Output>(registry, typeNames::output);
}

} // namespace se::graph
