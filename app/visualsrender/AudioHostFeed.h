// What a visuals frame reads from the audio host, gathered in one place: the part engines (drained by
// the renderer), their output readings, the patch of each part, the loudest level, and the audio clock
// of the selected part's engine (its last stamped render, on steady_clock, with the output latency).
// The view, the probes and the tests all feed the renderer through it. Main thread.
#pragma once

#include "app/visualsrender/VisualBindingsApply.h"
#include "app/visualsrender/VisualsRenderer.h"

#include <vector>

namespace vl {

class AudioHost;

class AudioHostFeed {
public:
    explicit AudioHostFeed(AudioHost& host);

    // The host's part of a frame's sources (engines, readings, patches, level, clock, sample time);
    // the pointers stay valid until the next call.
    void fill(VisualsRenderer::Sources& sources);
    // Drops every played note waiting in the part engines.
    std::size_t discardPlayed();

    // Steady-clock seconds now: the clock renders are stamped with.
    static double steadySeconds();

private:
    AudioHost& host_;
    std::vector<SynthEngine*> engines_;
    std::vector<const SynthEngine*> constEngines_;
    std::vector<const Patch*> patches_;
    EnginePortReadings readings_{{}};
};

} // namespace vl
