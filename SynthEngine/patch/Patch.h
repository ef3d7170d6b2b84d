// The stored sound: a graph of modules (nodes) joined by links, with its macros, hosted plug-ins,
// modules of your own and metadata, and its JSON form (the "vlpatch" file, also embedded in songs
// and lessons). A plain value: copy, compare and edit it on any thread. Nothing here checks that a
// patch can play; the editing model's validation and the engine load do that.
#pragma once

#include "SynthEngine/faces/PanelImage.h"
#include "SynthEngine/faces/PanelView.h"
#include "SynthEngine/json/Base64.h"
#include "SynthEngine/json/JsonField.h"
#include "SynthEngine/patch/FiniteFloat.h"
#include "SynthEngine/patch/MacroTarget.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vl {

struct Patch {
    // The type of a node that carries a program text.
    static constexpr std::string_view codeType = "code@1";
    // A module of your own, and the members that stand for its inputs and outputs.
    static constexpr std::string_view groupType = "group@1";
    static constexpr std::string_view groupInputType = "port.in@1";
    static constexpr std::string_view groupOutputType = "port.out@1";
    // The newest file version this code reads and writes: 2 adds modules of your own, 3 code.
    static constexpr std::int64_t newestSchemaVersion = 3;

    // What a sound file may be before it is refused unread: no sound comes near these.
    static constexpr std::size_t maxFileBytes = std::size_t(64) << 20;
    static constexpr int maxFileDepth = 128;
    static constexpr std::size_t maxFileValues = 1'000'000;

    // One wire from an output port to an input port.
    struct Link {
        struct Endpoint {
            std::string node; // the id of the node at this end
            std::string port; // a port name of that node's kind
            bool operator==(const Endpoint&) const = default;
        };
        std::string id;
        Endpoint from;
        Endpoint to;
        bool operator==(const Link&) const = default;
    };

    // A named knob that moves settings of several nodes together.
    struct Macro {
        using Target = MacroTarget;
        std::string id;
        std::string name;
        FiniteFloat value;           // the knob's position, 0 to 1 (kept there by the editing model)
        std::vector<Target> targets; // in order
        bool operator==(const Macro&) const = default;
    };

    // Descriptive data.
    struct Meta {
        std::optional<std::string> author;
        std::optional<std::chrono::sys_seconds> created; // whole seconds, as the file keeps them
        std::optional<std::string> remixOf;              // the id of the sound this one was copied from
        std::vector<std::string> tags;
        bool operator==(const Meta&) const = default;
    };

    // The hosted audio plug-in of an "au.instrument@1" or "au.effect@1" node.
    struct Plugin {
        // One plug-in parameter shown as a knob.
        struct Knob {
            std::string param;      // the parameter key: "p" and the parameter's address in decimal
            std::string name;       // the parameter's display name
            FiniteFloat min;        // the lower end of the parameter's range
            FiniteFloat max;        // the upper end
            std::uint32_t unit = 0; // the parameter's unit code
            std::optional<std::string> unitName;             // the unit's name when the plug-in gives one
            std::optional<std::vector<std::string>> options; // names of an indexed parameter's values
            std::optional<bool> logarithmic;                 // shown on a logarithmic scale
            FiniteFloat value;                               // the knob's current value

            bool operator==(const Knob&) const = default;

            // "p" followed by the address in decimal.
            static std::string paramKey(std::uint64_t address);
            // The parameter address that param names, or none when it is no parameter key.
            std::optional<std::uint64_t> address() const;
            // The knob's range, low end first, even when min exceeds max.
            std::pair<float, float> range() const;
            // A knob from a plug-in parameter, its values taken as given. Throws NonFiniteNumber
            // when the minimum, maximum or value is NaN or infinite.
            static Knob initFromParameter(std::uint64_t address, std::string name, std::uint32_t unit,
                                          std::optional<std::string> unitName, float minimum, float maximum,
                                          float value, std::optional<std::vector<std::string>> valueNames,
                                          bool logarithmic);
        };

        std::string type;                       // component type code as four-character-code text
        std::string subtype;                    // component subtype code as text
        std::string manufacturer;               // component manufacturer code as text
        std::string name;                       // the component's name
        std::string maker;                      // the manufacturer's name
        std::optional<Bytes> state;             // the plug-in's saved state
        std::optional<std::vector<Knob>> knobs; // absent and empty are different values
        bool operator==(const Plugin&) const = default;
    };

    struct Node;

    // The inside of a module of your own: its members, their links, its face and pictures.
    struct Group {
        std::vector<Node> nodes;
        std::vector<Link> links;
        std::optional<PanelView> panel;                // the face; none without one
        std::optional<std::vector<PanelImage>> images; // the face's pictures; absent rather than empty
        bool operator==(const Group&) const;
    };

    // One module of the patch.
    struct Node {
        struct Rack {
            std::int64_t order = 0; // the node's place among the module cards of the rack
            bool operator==(const Rack&) const = default;
        };
        std::string id;                            // unique within its level (checked by validation)
        std::string type;                          // a module type such as "osc.sine@1"
        std::map<std::string, FiniteFloat> params; // the settings given; others take the kind's default
        Rack rack;
        std::optional<std::string> name; // a display name
        std::optional<Group> group;      // the inside of a "group@1" node
        std::optional<Plugin> plugin;    // the plug-in of a hosted node
        std::optional<std::string> code; // program text; any node carrying it needs version 3
        bool operator==(const Node&) const = default;
    };

    // In memory always 1 (reading sets it); the version written follows from the content.
    std::int64_t schemaVersion = 1;
    std::string id;   // the sound's identity; the library names its file after it
    std::string name; // what the user sees
    std::vector<Node> nodes;
    std::vector<Link> links;
    Meta meta;
    std::vector<Macro> macros;

    bool operator==(const Patch&) const = default;

    // Whether any node, at any depth inside modules of your own, is a code node or carries code.
    bool usesCode() const;
    // Whether a top-level node is a module of your own or one of its port members.
    bool usesGroups() const;
    // The "schemaVersion" the writer puts in the file: 3 with code, 2 with modules of your own,
    // else 1 (an in-memory version above 1 is kept when the content needs at least as much, but
    // never above newestSchemaVersion).
    std::int64_t schemaVersionToWrite() const;

    // Reads a sound file. Throws PatchError::futureSchemaVersion for a file newer than
    // newestSchemaVersion and PatchError::invalidJSON for any other fault: text that is not JSON,
    // a file past the limits above, a missing key, a wrong type, a number beyond its field.
    static Patch decode(std::string_view bytes);
    // The sound file: keys sorted at every level, two-space indentation. Never fails.
    std::string encoded() const;

    // The reader and writer of the patch object itself, for documents that embed a sound. The
    // reader throws PatchError::futureSchemaVersion, or JsonReadError for any other fault.
    static Patch initFromDecoder(const JsonField& object);
    Json encodeToEncoder() const;

    // The built-in plain sine voice that every new sound starts from (a fresh copy on each call).
    static Patch defaultPatch();
};

// Written out rather than defaulted: Group and Node compare each other recursively, which clang 14
// cannot resolve for a defaulted operator.
inline bool Patch::Group::operator==(const Group& other) const {
    return nodes == other.nodes && links == other.links && panel == other.panel && images == other.images;
}

} // namespace vl

template <>
struct std::hash<vl::Patch::Link::Endpoint> {
    std::size_t operator()(const vl::Patch::Link::Endpoint& endpoint) const noexcept {
        const std::size_t node = std::hash<std::string>()(endpoint.node);
        return node ^
               (std::hash<std::string>()(endpoint.port) + 0x9e3779b97f4a7c15ull + (node << 6) + (node >> 2));
    }
};
