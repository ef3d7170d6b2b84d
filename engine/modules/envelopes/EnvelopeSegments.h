// What an envelope's segment lasts: shared by the per-voice envelope and its lane kernel, so that the
// two runtimes compute the same steps.
#pragma once

#include "modules/NoteLengths.h"
#include "synthengine.h"

namespace se::graph {

// The per-frame step of a segment that takes `seconds` to cover a level of 1; a time that is not
// above 0 jumps in one frame.
inline double segmentStep(double seconds, double sampleRate) {
    return seconds > 0 ? 1.0 / (seconds * sampleRate) : 1.0;
}

// A time setting, or the note length its sync setting selects (in single precision) when there is one.
inline double segmentSeconds(float seconds, float sync, const se_host_transport* transport) {
    if (const auto synced = se::noteLengthSeconds(se::noteLengthIndex(sync), transport))
        return static_cast<double>(static_cast<float>(*synced));
    return seconds;
}

} // namespace se::graph
