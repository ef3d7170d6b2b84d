/*
 * Collects the audio host's state into a frame's sources. fill rebuilds its own engine, patch and
 * readings lists from the mixer's parts on each call, so the spans it hands out point into these
 * members. discardPlayed walks the mixer's engines on its own and leaves those lists alone.
 */
#include "app/visualsrender/AudioHostFeed.h"

#include "SynthEngine/mixer/EngineMixer.h"
#include "app/audio/AudioHost.h"

#include <chrono>

namespace vl {

AudioHostFeed::AudioHostFeed(AudioHost& host) : host_(host) {}

double AudioHostFeed::steadySeconds() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

void AudioHostFeed::fill(VisualsRenderer::Sources& sources) {
    engines_.clear();
    constEngines_.clear();
    patches_.clear();
    if (const auto& mixer = host_.mixer())
        for (const auto& engine : mixer->parts()) {
            engines_.push_back(engine.get());
            constEngines_.push_back(engine.get());
        }
    const AudioHost::PartPatches& parts = host_.partPatches();
    // Takes one patch per mixer part by index, so the host's part patches must hold at least as
    // many entries as the mixer has parts.
    for (std::size_t part = 0; part < engines_.size(); ++part) patches_.push_back(&parts[part]);
    // Rebuilt only after constEngines_ is filled, because the readings keep a span over that
    // vector and the push_backs above may have moved its storage.
    readings_ = EnginePortReadings(constEngines_);

    sources.engines = engines_;
    sources.readings = &readings_;
    sources.patches = patches_;
    sources.loudness = host_.loudestLevel();
    sources.clock.reset();
    sources.selectedSampleTime = 0;
    if (const auto& engine = host_.engine()) {
        sources.selectedSampleTime = engine->sampleTime();
        if (const auto stamp = engine->lastTimeStamp())
            sources.clock = AudioClock{double(stamp->hostTime) * 1e-9, stamp->sampleTime,
                                       engine->sampleRate(), host_.outputLatency()};
    }
}

std::size_t AudioHostFeed::discardPlayed() {
    std::vector<SynthEngine*> engines;
    if (const auto& mixer = host_.mixer())
        for (const auto& engine : mixer->parts()) engines.push_back(engine.get());
    return VisualsRenderer::discardPlayed(engines);
}

} // namespace vl
