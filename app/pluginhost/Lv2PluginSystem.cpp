/*
 * Answers the plug-in host's two questions through plug-in discovery: whether a component is
 * installed, and a new instance of it at a sample rate.
 */
#include "app/pluginhost/PluginSystem.h"

#include "platform/plugins/Lv2Instrument.h"
#include "platform/plugins/PluginDiscovery.h"

#include <stdexcept>

namespace vl {

bool Lv2PluginSystem::lists(const ComponentDescription& description) {
    return PluginDiscovery::find(description).has_value();
}

PluginSystem::Loaded Lv2PluginSystem::instantiate(const ComponentDescription& description, double rate) {
    const std::optional<PluginComponent> component = PluginDiscovery::find(description);
    // The thrown text becomes the reason of the failed status that PluginHost::load sets.
    if (!component) throw std::runtime_error("It is no longer installed.");
    std::shared_ptr<Lv2Instrument> instrument = Lv2Instrument::instantiate(*component, rate);
    // The one instance serves as both the instrument and the unit.
    return {instrument, instrument};
}

} // namespace vl
