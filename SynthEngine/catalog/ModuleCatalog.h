// The host's description of every module kind the engine knows (type, title, section, ports and
// settings), read once from the engine's catalogue text, and the effective entry of a node of a
// patch: modules of your own and their port members, and the plug-in knobs a link may drive.
// Values only: the shared catalogue never changes once made, so any thread may read it.
#pragma once

#include "SynthEngine/json/JsonField.h"
#include "SynthEngine/patch/Patch.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vl {

class ModuleCatalog {
public:
    // One input or output port of a module kind.
    struct Port {
        std::string name;       // the port name that links use
        std::string type;       // "signal", "midi", "notes", "value" or "visual", compared as text
        std::string role;       // "audio", "control", "gate", "trigger", "notes", "through", "visual" or ""
        float defaultValue = 0; // JSON "default": the value of an input that no link drives
        bool operator==(const Port&) const = default;

        // All four keys required; others ignored. Throws JsonReadError.
        static Port fromJson(const JsonField& field);
        Json toJson() const;
    };

    // One setting of a module kind.
    struct Param {
        std::string name;                 // the key under which a node stores its value in params
        float defaultValue = 0;           // JSON "default": the value when the node stores none
        float min = 0;                    // lowest value
        float max = 0;                    // highest value
        float step = 0;                   // spacing of the values, as the engine gives it (0: continuous)
        std::vector<std::string> options; // names of the choices; empty for a number
        std::optional<bool> wire;         // true when a link may drive the setting
        bool operator==(const Param&) const = default; // a NaN never equals itself

        // Every key but "wire" required ("wire" null or missing: no value). Throws JsonReadError.
        static Param fromJson(const JsonField& field);
        Json toJson() const; // "wire" only when it has a value
    };

    // One module kind.
    struct Module {
        // Where the kind runs.
        enum class Section {
            voice,  // once for every voice
            global, // once per patch
            notes,  // makes notes
            any,    // in either section
        };
        static std::string_view rawValue(Section section); // "voice", "global", "notes" or "any"
        // The section of a raw value; none for any other text.
        static std::optional<Section> sectionFromRawValue(std::string_view rawValue);

        std::string type;  // the module type identifier, e.g. "osc.sine@1"; the entry's identity
        std::string title; // the kind's display name
        Section section = Section::voice;
        std::vector<Port> inputs;  // in the engine's order
        std::vector<Port> outputs; // in the engine's order
        std::vector<Param> params; // in the engine's order
        bool operator==(const Module&) const = default;

        const std::string& id() const { return type; }
        // The first setting with exactly this name, or none. Points into this entry.
        const Param* param(std::string_view name) const;

        // All six keys required, the section one of the four raw values. Throws JsonReadError.
        static Module fromJson(const JsonField& field);
        Json toJson() const;
    };

    // A setting of a node that a link may drive.
    struct Setting {
        std::string port;  // the input port name by which a link reaches it (the link's to.port)
        std::string title; // the name shown for it
        bool operator==(const Setting&) const = default;
    };

    std::vector<Module> modules; // in the engine's order, duplicates and all
    bool operator==(const ModuleCatalog&) const = default;

    // The engine's catalogue, decoded on the first call (which any thread may make; others wait)
    // and the same for the rest of the process. Empty when the text cannot be decoded, and the
    // log then says why.
    static const ModuleCatalog& shared();
    // The catalogue of a catalogue text: a JSON array of module objects. Text that cannot be
    // decoded, in whole or in any part, gives the empty catalogue and a warning with the reason
    // under the log category "catalog".
    static ModuleCatalog decode(std::string_view text);

    // The first entry with exactly this type (no fallback between versions), or none. Points into
    // this catalogue.
    const Module* module(std::string_view type) const;

    // The effective entry of a node: for a module of your own one made from its members (inputs
    // and outputs from its port members, typed after what they reach inside, a section from its
    // members, no settings); the fixed "Input" and "Output" entries for port members; else the
    // catalogue's entry for the node's type, or none.
    std::optional<Module> moduleForNode(const Patch::Node& node) const;
    // The settings of a node that a link may drive: a hosted plug-in's wireable knobs, else the
    // settings of the node's own type marked "wire". Empty when there are none.
    std::vector<Setting> wireSettings(const Patch::Node& node) const;
};

} // namespace vl
