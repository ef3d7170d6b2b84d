// The host of the plug-in instruments and effects that the parts' patches name: one slot per hosted
// node of a part's patch, holding the plug-in once it has loaded, and the callbacks through which it
// reaches the part engines (the audio host installs them).
//
// This is the part of plug-in hosting that the audio host builds on: slots, binding, the sample
// rate, the loaded instruments of a part and the callbacks, and the installed plug-ins (LV2, found
// by platform/plugins). Loading them into slots is not here yet: sync keeps and drops slots but
// starts no load, and a loader (Lv2Instrument::load) hands a plug-in that became ready to install().
//
// Threads: main thread only, the callbacks included.
#pragma once

#include "SynthEngine/bridge/HostedInstrument.h"
#include "SynthEngine/patch/Patch.h"
#include "app/plugins/PluginParameters.h"
#include "platform/plugins/PluginDiscovery.h"

#include <compare>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace vl {

class PluginHost {
public:
    // A plug-in in use: the part whose patch holds it and the node path of its hosted node.
    struct Key {
        int part = 0;     // 0..7
        std::string path; // node path in that part's patch
        auto operator<=>(const Key&) const = default;
    };

    struct Slot {
        std::shared_ptr<HostedInstrument> instrument; // none while the plug-in loads
        std::shared_ptr<PluginParameters> parameters; // the loaded plug-in's parameters; none without any
        std::uint64_t parameterToken = 0;             // the slot's own observer of those parameters
    };

    // The plug-ins in use by the parts' patches.
    std::map<Key, Slot> slots;
    // Why a slot's plug-in stopped playing, for people, by slot.
    std::map<Key, std::string> failures;

    // Attaches a loaded instrument to a node of a part's engine, or detaches the node's with none.
    std::function<void(int part, const std::string& path, std::shared_ptr<HostedInstrument>)> bind;
    // Loads a part's patch into its engine again.
    std::function<void(int part)> reload;
    // The part engines' sample rate.
    std::function<double()> sampleRate;
    // A part's patch.
    std::function<Patch(int part)> patchOfPart;
    // An instrument was detached that the part's previous graph may still render.
    std::function<void(int part)> released;
    // A parameter moved inside a plug-in: the node path, the knob's key and the value.
    std::function<void(int part, const std::string& path, const std::string& key, float value)>
        onParameterChange;
    // The latency of a loaded plug-in changed (also when one finished loading).
    std::function<void()> onLatencyChange;

    // Callbacks that do nothing: sampleRate answers 48000 and patchOfPart the default patch.
    PluginHost();

    // The installed instrument and effect plug-ins, each list in display order (by maker, then by
    // name, ignoring case). Every call looks at the search path afresh.
    static std::vector<PluginComponent> installedInstruments() { return PluginDiscovery::installedInstruments(); }
    static std::vector<PluginComponent> installedEffects() { return PluginDiscovery::installedEffects(); }

    // Brings a part's slots in line with the hosted nodes of its patch: keeps the slots of nodes it
    // still has, detaches and drops the others. Starts no load. Never throws.
    void sync(const Patch& patch, int part);
    // Sets every loaded instrument to the rate that sampleRate answers and attaches it again; one
    // that cannot play at that rate leaves its slot, which fails with "It can't play at N Hz.".
    void setSampleRate();
    // The loaded instruments of a part by node path (empty when none).
    std::map<std::string, std::shared_ptr<HostedInstrument>> loadedInstruments(int part) const;
    // A plug-in that finished loading: fills its slot, attaches the instrument, has the part's patch
    // loaded again so that it plays, and reports the latency change.
    void install(const Key& key, Slot slot);
};

} // namespace vl
