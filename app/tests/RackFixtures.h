// What the rack's tests share: sounds with the modules the rack treats apart (a filter, a Euclid, the
// step sequencer, the track's notes, a module of your own, a fixed synth's tag, macros).
#pragma once

#include "SynthEngine/catalog/ModuleCatalog.h"
#include "SynthEngine/tests/PatchFixtures.h"
#include "app/rack/KnobDrag.h"
#include "app/rack/ModuleTint.h"
#include "platform/foundation/ManualClock.h"

#include <string>

namespace vltest {

// The default voice with an unwired state-variable filter "filter" (cutoff stored at 800 Hz) and a
// Euclid "eu". (The step sequencer has no module class yet: the engine refuses a sound with one.)
inline vl::Patch rackSound() {
    vl::Patch sound = vl::Patch::defaultPatch();
    sound.name = "Rack sound";
    std::int64_t order = 0;
    for (auto& node : sound.nodes) node.rack.order = order++;
    vl::Patch::Node filter = vl::fixtures::node("filter", "filter.svf@1", order++);
    filter.params["cutoff"] = 800.0f;
    sound.nodes.push_back(filter);
    sound.nodes.push_back(vl::fixtures::node("eu", "euclid@1", order++));
    return sound;
}

// A number of unwired filters and oscillators after the default voice: a rack of `modules` cards.
inline vl::Patch largeRackSound(int modules) {
    vl::Patch sound = vl::Patch::defaultPatch();
    sound.name = "Large rack";
    std::int64_t order = 0;
    for (auto& node : sound.nodes) node.rack.order = order++;
    for (int i = int(sound.nodes.size()); i < modules; ++i) {
        const bool filter = i % 2 == 0;
        sound.nodes.push_back(vl::fixtures::node((filter ? "filter" : "sine") + std::to_string(i),
                                                 filter ? "filter.svf@1" : "osc.sine@1", order++));
    }
    return sound;
}

// A chorus's mix from 0 to 1, linear, so that positions are values, on a knob turning over the span.
inline vl::KnobLook mixLook(float value, std::optional<vl::KnobScale::Span> span = std::nullopt) {
    vl::ModuleCatalog::Param param;
    param.name = "mix";
    param.min = 0;
    param.max = 1;
    vl::KnobLook look;
    look.title = "Mix";
    look.scale = vl::KnobScale::forSetting(param, std::string("fx.chorus@1"), span);
    look.value = value;
    look.tint = vl::moduleTint("fx.chorus@1");
    return look;
}

// A filter's cutoff from 20 Hz to 20 kHz.
inline vl::KnobScale cutoffScale() {
    vl::ModuleCatalog::Param param = *vl::ModuleCatalog::shared().module("filter.svf@1")->param("cutoff");
    param.min = 20;
    param.max = 20000;
    return vl::KnobScale::forSetting(param, std::string("filter.svf@1"));
}

} // namespace vltest
