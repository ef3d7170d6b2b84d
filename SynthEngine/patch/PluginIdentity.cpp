// A plug-in record's identity: the module type of its node, its three codes, and the sound that
// plays one plug-in instrument.
#include "SynthEngine/patch/FourCharCode.h"
#include "SynthEngine/patch/Patch.h"

namespace vl {

// When any of the three texts gives no code, the record has no description at all, not one with
// some of its codes left at zero.
std::optional<ComponentDescription> Patch::Plugin::componentDescription() const {
    const std::optional<std::uint32_t> typeCode = fourCharCode(type);
    const std::optional<std::uint32_t> subtypeCode = fourCharCode(subtype);
    const std::optional<std::uint32_t> manufacturerCode = fourCharCode(manufacturer);
    if (!typeCode || !subtypeCode || !manufacturerCode) return std::nullopt;
    return ComponentDescription{*typeCode, *subtypeCode, *manufacturerCode};
}

// A record whose codes cannot be read counts as an instrument, and so does any kind other than
// 'aufx' or 'aumf'.
std::string_view Patch::Plugin::nodeType() const {
    const std::optional<ComponentDescription> description = componentDescription();
    const bool effect = description && (description->type == ComponentType::effect ||
                                        description->type == ComponentType::musicEffect);
    return effect ? HostedType::effect : HostedType::instrument;
}

// Builds a four-node sound, with rack orders voice 0, out 1, the hosted node 2 and master 3. The
// master's volume is set from `volume`.
Patch Patch::pluginInstrument(const std::string& nodeId, const std::optional<Plugin>& plugin, float volume) {
    const auto node = [](std::string id, std::string_view type, std::int64_t order) {
        Node made;
        made.id = std::move(id);
        made.type = std::string(type);
        made.rack.order = order;
        return made;
    };
    Patch patch;
    patch.schemaVersion = 1;
    patch.id = "hosted-instrument";
    patch.name = plugin ? plugin->name : "Plugin instrument";
    // The node gets the instrument type whatever kind the record names.
    Node hosted = node(nodeId, HostedType::instrument, 2);
    if (plugin) hosted.setName(plugin->name);
    hosted.setPlugin(plugin);
    Node master = node("master", "master@1", 3);
    master.params["volume"] = volume;
    patch.nodes = {node("voice", "voice@1", 0), node("out", "out@1", 1), std::move(hosted), std::move(master)};
    // Only the hosted node's left and right outputs are linked, each to the same side of the
    // master.
    patch.links = {{"pl", {nodeId, "left"}, {"master", "left"}}, {"pr", {nodeId, "right"}, {"master", "right"}}};
    return patch;
}

} // namespace vl
