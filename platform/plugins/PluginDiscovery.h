// The LV2 plug-ins installed on this machine that can play inside a sound, found on the search path
// (LV2_PATH, read afresh on every call; lilv's default when it is not set). Every call loads the
// bundles that appeared since the last one and lists the plug-ins of the bundles found now.
//
// A plug-in is an instrument ('aumu') when its data says it is an lv2:InstrumentPlugin, or when it
// takes MIDI and no audio; either way it needs an audio output. It is an effect ('aufx') when it
// has audio inputs and outputs. Other plug-ins (analysers, MIDI filters, ...) are not listed. Its
// subtype and manufacturer codes come from its URI (ComponentDescription::lv2).
//
// Threads: any thread but the audio thread (the lilv world's lock is taken).
#pragma once

#include "SynthEngine/patch/Patch.h"
#include "SynthEngine/patch/PluginIdentity.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vl {

// One installed plug-in.
struct PluginComponent {
    std::string uri;                  // the plug-in's URI
    std::string name;                 // its doap:name (the URI when it has none)
    std::string maker;                // its author, else its project's name, else empty
    ComponentDescription description; // its three codes
    bool operator==(const PluginComponent&) const = default;

    bool isEffect() const;
    // The record a sound keeps of it: the type as four characters, subtype and manufacturer as
    // "0x" numbers, its name and maker; no state, no knobs.
    Patch::Plugin record() const;
};

class PluginDiscovery {
public:
    // The installed instruments and effects, each list sorted by maker and then by name, both
    // compared lower-cased, character by character (equal ones keep the order of their URIs).
    static std::vector<PluginComponent> installedInstruments();
    static std::vector<PluginComponent> installedEffects();

    // The installed plug-in with these codes, compared as numbers; none when none has them.
    static std::optional<PluginComponent> find(const ComponentDescription& description);
    // The installed plug-in that a record names; none when its codes do not read or no plug-in
    // has them.
    static std::optional<PluginComponent> find(const Patch::Plugin& record);
    // The installed plug-in with this URI, instrument or effect; none when none is listed.
    static std::optional<PluginComponent> findURI(std::string_view uri);

    // Both lists in one, instruments first.
    static std::vector<PluginComponent> installed();
};

} // namespace vl
