// Where the plug-in host gets its plug-ins: whether a component is installed, and a loaded instance
// of one. The host's own is the machine's LV2 plug-ins (Lv2PluginSystem); tests give it others.
//
// Threads: `lists` on the main thread; `instantiate` on a background thread, where it may take long.
#pragma once

#include "SynthEngine/bridge/HostedInstrument.h"
#include "SynthEngine/patch/PluginIdentity.h"
#include "platform/plugins/PluginUnit.h"

#include <memory>

namespace vl {

class PluginSystem {
public:
    // A loaded plug-in: what the engine plays, and its parameters and state (often one object).
    struct Loaded {
        std::shared_ptr<HostedInstrument> instrument;
        std::shared_ptr<PluginUnit> unit;
    };

    virtual ~PluginSystem() = default;
    // Whether an installed component has these codes.
    virtual bool lists(const ComponentDescription& description) = 0;
    // Loads the component at a rate; throws an exception whose what() is the reason, for people.
    virtual Loaded instantiate(const ComponentDescription& description, double rate) = 0;
};

// The machine's LV2 plug-ins (PluginDiscovery, Lv2Instrument).
class Lv2PluginSystem final : public PluginSystem {
public:
    bool lists(const ComponentDescription& description) override;
    Loaded instantiate(const ComponentDescription& description, double rate) override;
};

} // namespace vl
