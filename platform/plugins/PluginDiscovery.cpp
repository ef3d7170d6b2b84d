/*
 * Lists the LV2 plug-ins of the bundles now on the search path and answers lookups over that list.
 * Every public call goes through listed(), which takes the world's lock, loads new bundles and
 * keeps a process-wide cache of each URI's description, or of its rejection, so describe() reads a
 * plug-in's data once per URI. sorted() then keeps either instruments or effects and orders them.
 * The find functions scan the unsorted list, so each lookup costs the same full listing as the
 * lists do.
 */
#include "platform/plugins/PluginDiscovery.h"

#include "SynthEngine/patch/FourCharCode.h"
#include "platform/foundation/TextUtilities.h"
#include "platform/plugins/Lv2World.h"

#include <algorithm>
#include <cstdlib>
#include <map>

namespace vl {

// Effect and music-effect codes both count as effects, so sorted() places either kind in the
// effects list and everything else among the instruments.
bool PluginComponent::isEffect() const {
    return description.type == ComponentType::effect || description.type == ComponentType::musicEffect;
}

Patch::Plugin PluginComponent::record() const {
    Patch::Plugin plugin;
    plugin.type = fourCharCodeText(description.type);
    plugin.subtype = componentNumberText(description.subtype);
    plugin.manufacturer = componentNumberText(description.manufacturer);
    plugin.name = name;
    plugin.maker = maker;
    return plugin;
}

namespace {

// Empty for a null node and for one that is neither a string nor a literal, so a URI-valued name
// or author reads as empty.
std::string text(const LilvNode* node) {
    return node != nullptr && (lilv_node_is_string(node) || lilv_node_is_literal(node)) ? lilv_node_as_string(node)
                                                                                          : std::string();
}

// What a plug-in is, decided once per URI from its data (the ports' data does not change while the
// process runs).
std::optional<PluginComponent> describe(Lv2World& lv2, const LilvPlugin* plugin) {
    const Lv2World::Nodes& n = lv2.nodes();
    const LilvNode* const uri = lilv_plugin_get_uri(plugin);
    // Counts ports by class and direction together; the trailing nullptr ends lilv's variadic list
    // of classes.
    const std::uint32_t audioIn = lilv_plugin_get_num_ports_of_class(plugin, n.audioPort, n.inputPort, nullptr);
    const std::uint32_t audioOut = lilv_plugin_get_num_ports_of_class(plugin, n.audioPort, n.outputPort, nullptr);
    bool midiIn = false;
    // midiIn becomes true once any atom input port accepts MIDI events; after that the
    // short-circuit skips the remaining port checks.
    for (std::uint32_t i = 0, count = lilv_plugin_get_num_ports(plugin); i < count; ++i) {
        const LilvPort* const port = lilv_plugin_get_port_by_index(plugin, i);
        midiIn = midiIn || (lilv_port_is_a(plugin, port, n.atomPort) && lilv_port_is_a(plugin, port, n.inputPort) &&
                            lilv_port_supports_event(plugin, port, n.midiEvent));
    }
    // The classes as the plug-in's data states them: lilv's own class needs the core bundle loaded.
    LilvNodes* const types = lilv_world_find_nodes(lv2.world(), uri, n.rdfType, nullptr);
    // types is null-checked before the lookup, so a plug-in that states no rdf:type is simply not
    // classed as an instrument.
    const bool instrumentClass = types != nullptr && lilv_nodes_contains(types, n.instrumentPlugin);
    lilv_nodes_free(types);

    std::uint32_t type = 0;
    // Examples: MIDI in, no audio in and two audio outs makes an instrument even without the
    // class; two audio ins and outs without the class makes an effect; an instrument-classed
    // plug-in with audio ins is still an instrument, because that branch is tested first; no audio
    // out means it is not listed.
    if (audioOut > 0 && (instrumentClass || (midiIn && audioIn == 0)))
        type = ComponentType::musicDevice;
    else if (audioOut > 0 && audioIn > 0)
        type = ComponentType::effect;
    else
        return std::nullopt;

    PluginComponent component;
    component.uri = lilv_node_as_uri(uri);
    LilvNode* const name = lilv_plugin_get_name(plugin);
    component.name = name != nullptr ? text(name) : component.uri;
    lilv_node_free(name);
    // The maker: the author (the plug-in's maintainer, else its project's), else the project's name.
    // A project may be described in a bundle of its own, read on demand.
    LilvNode* const project = lilv_plugin_get_project(plugin);
    // Loading the project's resource first lets the author lookup and the doap:name lookup below
    // see data from a separate project bundle.
    if (project != nullptr) lilv_world_load_resource(lv2.world(), project);
    LilvNode* const author = lilv_plugin_get_author_name(plugin);
    component.maker = text(author);
    lilv_node_free(author);
    // Falls back to the project's name only when no author text was found, so maker stays empty
    // when neither exists.
    if (component.maker.empty() && project != nullptr) {
        LilvNode* const projectName = lilv_world_get(lv2.world(), project, n.doapName, nullptr);
        component.maker = text(projectName);
        lilv_node_free(projectName);
    }
    lilv_node_free(project);
    // The subtype and manufacturer codes are derived from the URI, so find(description) matches a
    // plug-in through its URI.
    component.description = ComponentDescription::lv2(type, component.uri);
    return component;
}

// Every listed plug-in of the bundles found now, in URI order.
std::vector<PluginComponent> listed() {
    Lv2World& lv2 = Lv2World::shared();
    const std::lock_guard lock(lv2.mutex());
    // Static and touched only with the lock held; rejected plug-ins are cached as none so they are
    // not described again, and entries of vanished bundles stay but are skipped by the presence
    // check below.
    static std::map<std::string, std::optional<PluginComponent>> known; // by URI, under the lock
    const std::set<std::string> bundles = lv2.loadNewBundles();
    std::vector<PluginComponent> components;
    const LilvPlugins* const plugins = lilv_world_get_all_plugins(lv2.world());
    LILV_FOREACH (plugins, it, plugins) {
        const LilvPlugin* const plugin = lilv_plugins_get(plugins, it);
        // The bundle's file URI becomes a path and is compared as text with the paths
        // loadNewBundles returned; a URI that does not parse counts as absent.
        char* const bundle = lilv_file_uri_parse(lilv_node_as_uri(lilv_plugin_get_bundle_uri(plugin)), nullptr);
        const bool present = bundle != nullptr && bundles.contains(bundle);
        lilv_free(bundle);
        if (!present) continue;
        const std::string uri = lilv_node_as_uri(lilv_plugin_get_uri(plugin));
        auto entry = known.find(uri);
        // describe() runs only for a URI not seen before; later calls reuse the cached result even
        // if that plug-in's data has since changed.
        if (entry == known.end()) entry = known.emplace(uri, describe(lv2, plugin)).first;
        if (entry->second) components.push_back(*entry->second);
    }
    return components;
}

std::vector<PluginComponent> sorted(std::vector<PluginComponent> components, bool effects) {
    // Keeps only the kind asked for; sorting by URI first and then stable-sorting by maker and
    // name makes equal makers and names keep URI order.
    std::erase_if(components, [&](const PluginComponent& c) { return c.isEffect() != effects; });
    std::sort(components.begin(), components.end(),
              [](const PluginComponent& a, const PluginComponent& b) { return a.uri < b.uri; });
    std::stable_sort(components.begin(), components.end(), [](const PluginComponent& a, const PluginComponent& b) {
        const std::string makerA = toLowerAscii(a.maker), makerB = toLowerAscii(b.maker);
        if (makerA != makerB) return makerA < makerB;
        return toLowerAscii(a.name) < toLowerAscii(b.name);
    });
    return components;
}

} // namespace

std::vector<PluginComponent> PluginDiscovery::installedInstruments() {
    return sorted(listed(), false);
}

std::vector<PluginComponent> PluginDiscovery::installedEffects() {
    return sorted(listed(), true);
}

std::vector<PluginComponent> PluginDiscovery::installed() {
    // listed() runs once, so both halves come from the same scan of the bundles.
    const std::vector<PluginComponent> all = listed();
    std::vector<PluginComponent> both = sorted(all, false);
    std::vector<PluginComponent> effects = sorted(all, true);
    both.insert(both.end(), effects.begin(), effects.end());
    return both;
}

// Returns the first match in URI order, moved out of the temporary list.
std::optional<PluginComponent> PluginDiscovery::find(const ComponentDescription& description) {
    for (PluginComponent& component : listed())
        if (component.description == description) return std::move(component);
    return std::nullopt;
}

std::optional<PluginComponent> PluginDiscovery::find(const Patch::Plugin& record) {
    const std::optional<ComponentDescription> description = record.componentDescription();
    // A record whose codes do not read gives none without listing any plug-ins.
    return description ? find(*description) : std::nullopt;
}

// Compares the URI exactly, so an instrument and an effect are both found.
std::optional<PluginComponent> PluginDiscovery::findURI(std::string_view uri) {
    for (PluginComponent& component : listed())
        if (component.uri == uri) return std::move(component);
    return std::nullopt;
}

} // namespace vl
