// What the flow canvas's tests share: settings in memory, a manual clock with its frame ticker, the
// default voice with a few more modules, and layouts placed by hand where a test needs exact
// distances.
#pragma once

#include "SynthEngine/tests/PatchFixtures.h"
#include "app/flow/FlowCanvasState.h"
#include "platform/foundation/ManualClock.h"
#include "platform/foundation/MemorySettings.h"

#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace vltest {

// The default voice (voice, phasor, sine, env, vca, out) with a per-voice LFO, a delay between
// voices and master, a Global LFO and a Euclid; the delay is not wired.
inline vl::Patch voiceWithEffects() {
    vl::Patch sound = vl::Patch::defaultPatch();
    for (auto [id, type] : std::vector<std::pair<std::string, std::string>>{
             {"lfo", "lfo@1"}, {"fx", "fx.delay@1"}, {"voices", "voices@1"}, {"master", "master@1"},
             {"glfo", "lfo.global@1"}, {"eu", "euclid@1"}})
        sound.nodes.push_back(vl::fixtures::node(id, type));
    return sound;
}

// A box with anchors placed by hand: inputs and outputs as (name, kind, position).
struct PlacedPort {
    std::string name;
    vl::PortKind kind = vl::PortKind::control;
    vl::FlowPoint position;
};

inline vl::FlowLayout::NodeBox box(std::string id, vl::FlowRect frame, std::vector<PlacedPort> inputs,
                                   std::vector<PlacedPort> outputs) {
    vl::FlowLayout::NodeBox made;
    made.id = id;
    made.type = "osc.sine@1";
    made.title = id;
    made.frame = frame;
    made.isKnownType = true;
    for (const PlacedPort& port : inputs) {
        vl::FlowLayout::PortAnchor anchor;
        anchor.name = port.name;
        anchor.kind = port.kind;
        anchor.isInput = true;
        anchor.position = port.position;
        made.inputs.push_back(anchor);
    }
    for (const PlacedPort& port : outputs) {
        vl::FlowLayout::PortAnchor anchor;
        anchor.name = port.name;
        anchor.kind = port.kind;
        anchor.position = port.position;
        made.outputs.push_back(anchor);
    }
    return made;
}

inline vl::FlowLayout layoutOf(std::vector<vl::FlowLayout::NodeBox> boxes,
                               std::vector<vl::FlowLayout::LinkPath> links = {}) {
    vl::FlowLayout layout;
    layout.nodes = std::move(boxes);
    layout.links = std::move(links);
    layout.indexNodes();
    layout.size = {400, 300};
    return layout;
}

// A canvas state over a sound, with its own settings, clock and ticker.
struct CanvasFixture {
    vl::ManualClock clock;
    vl::FrameTicker ticker{clock};
    vl::MemorySettings settings;
    std::unique_ptr<vl::FlowCanvasState> state;
    std::vector<std::string> picked;
    int changes = 0;

    explicit CanvasFixture(vl::Patch sound = voiceWithEffects(), bool editable = true) {
        vl::FlowCanvasState::Inputs inputs;
        inputs.patch = std::move(sound);
        inputs.editable = editable;
        inputs.onSelectNode = [this](const std::string& id) { picked.push_back(id); };
        state = std::make_unique<vl::FlowCanvasState>(std::move(inputs), settings, ticker);
        state->onChange = [this] { ++changes; };
    }
    vl::FlowCanvasState& operator*() { return *state; }
    vl::FlowCanvasState* operator->() { return state.get(); }
    // Runs the clock on by the time, a frame at a time.
    void run(vl::Clock::Duration time) {
        const auto end = clock.now() + time;
        while (clock.now() < end) clock.advance(std::min<vl::Clock::Duration>(vl::FrameTicker::framePeriod, end - clock.now()));
    }
};

} // namespace vltest
