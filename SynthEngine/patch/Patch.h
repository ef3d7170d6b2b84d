// The stored sound: a graph of modules (nodes) joined by links, with its macros, hosted plug-ins,
// modules of your own and metadata, and its JSON form (the "vlpatch" file, also embedded in songs
// and lessons). A plain value: copy, compare and edit it on any thread. Nothing here checks that a
// patch can play; the editing model's validation and the engine load do that.
#pragma once

#include "SynthEngine/faces/PanelImage.h"
#include "SynthEngine/faces/PanelView.h"
#include "SynthEngine/json/Base64.h"
#include "SynthEngine/patch/Boxed.h"
#include "SynthEngine/json/JsonField.h"
#include "SynthEngine/patch/FiniteFloat.h"
#include "SynthEngine/patch/MacroTarget.h"
#include "SynthEngine/patch/ParamMap.h"
#include "SynthEngine/patch/PluginIdentity.h"
#include "SynthEngine/patch/ShortText.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <set>
#include <utility>
#include <vector>

namespace vl {

class JsonWriter;
class ModuleCatalog;

struct Patch {
    // The type of a node that carries a program text.
    static constexpr std::string_view codeType = "code@1";
    // A module of your own, and the members that stand for its inputs and outputs.
    static constexpr std::string_view groupType = "group@1";
    static constexpr std::string_view groupInputType = "port.in@1";
    static constexpr std::string_view groupOutputType = "port.out@1";
    // Joins the ids of a node path: g/h/m is the member m of the module h inside the module g.
    static constexpr std::string_view pathSeparator = "/";
    // The once-per-patch LFO.
    static constexpr std::string_view globalLFOType = "lfo.global@1";
    // The newest file version this code reads and writes: 2 adds modules of your own, 3 code.
    static constexpr std::int64_t newestSchemaVersion = 3;

    // What a sound file may be before it is refused unread: no sound comes near these.
    static constexpr std::size_t maxFileBytes = std::size_t(64) << 20;
    static constexpr int maxFileDepth = 128;
    static constexpr std::size_t maxFileValues = 1'000'000;
    // Why a file whose node id, link id or link end holds a control character (NUL included) is
    // refused, after the place in the file.
    static constexpr std::string_view controlCharacterInName = "a name here cannot hold control characters";
    // The most links flattening makes. Links duplicated through port members multiply at every level
    // of nested modules, so a small file could ask for billions; flattening stops at the first port
    // member whose links would pass this count, leaving exactly this many, and a patch that
    // reaches it is refused when loaded.
    static constexpr std::size_t maxFlatLinks = 100'000;
    // The longest joined link id spelled out in full. Ids chain at every port member on a signal's
    // way, so deeply nested modules would make them kilobytes long; a longer one keeps its first and
    // last 40 bytes around "+…+" and a number after "#" that sets it apart from other shortened ids.
    static constexpr std::size_t maxJoinedIdBytes = 128;

    // One wire from an output port to an input port.
    struct Link {
        struct Endpoint {
            ShortText node; // the id of the node at this end
            ShortText port; // a port name of that node's kind
            bool operator==(const Endpoint&) const = default;
        };
        ShortText id;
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
            // Whether a link may drive the knob: a number knob (no options) with max above min
            // and a parameter key that names an address.
            bool isWireable() const;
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

        // The first knob whose param is key; none without knobs. Points into this plug-in.
        const Knob* knob(std::string_view key) const;
        // The module type of a node that hosts this plug-in: "au.effect@1" when the three codes read
        // and the type is an effect type ('aufx', 'aumf'), else "au.instrument@1".
        std::string_view nodeType() const;
        // The three codes read with fourCharCode; none when any of them does not read.
        std::optional<ComponentDescription> componentDescription() const;
    };

    struct Node;

    // The inside of a module of your own: its members, their links, its face and pictures.
    struct Group {
        std::vector<Node> nodes;
        std::vector<Link> links;
        std::optional<PanelView> panel;                // the face; none without one
        std::optional<std::vector<PanelImage>> images; // the face's pictures; absent rather than empty
        bool operator==(const Group&) const;

        // The first picture with this id; none for no id or no pictures. Points into this group.
        const PanelImage* image(std::optional<std::string_view> id) const;
        // The group with the picture appended (a list made for the first), unless a picture with its
        // id is there already: then the group is unchanged and keeps the picture it has.
        Group addPicture(PanelImage picture) const;
        // The group with only the pictures its face uses, in their order; images absent when none
        // is left (every picture goes when there is no face).
        Group pruneUnusedPictures() const;
    };

    // One module of the patch.
    struct Node {
        struct Rack {
            std::int64_t order = 0; // the node's place among the module cards of the rack
            bool operator==(const Rack&) const = default;
        };
        ShortText id;                              // unique within its level (checked by validation)
        ShortText type;                            // a module type such as "osc.sine@1"
        ParamMap params;                           // the settings given; others take the kind's default
        Rack rack;

        // The rare parts, each absent on most nodes, kept together in one box that a plain node
        // goes without: read them through these; set or edit them through the calls below.
        const Boxed<std::string>& name() const { return rare().name; } // a display name
        const Boxed<Group>& group() const { return rare().group; }     // the inside of a "group@1" node
        const Boxed<Plugin>& plugin() const { return rare().plugin; }  // the plug-in of a hosted node
        const Boxed<std::string>& code() const { return rare().code; } // program text; needs version 3

        // Each gives the part a new value (a T, a std::optional<T> or std::nullopt); a node left with
        // no rare part lets the box go.
        void setName(Boxed<std::string> name) { set(&Rare::name, std::move(name)); }
        void setGroup(Boxed<Group> group) { set(&Rare::group, std::move(group)); }
        void setPlugin(Boxed<Plugin> plugin) { set(&Rare::plugin, std::move(plugin)); }
        void setCode(Boxed<std::string> code) { set(&Rare::code, std::move(code)); }
        // The part to change in place (the box is made if need be).
        Boxed<std::string>& editName() { return made().name; }
        Boxed<Group>& editGroup() { return made().group; }
        Boxed<Plugin>& editPlugin() { return made().plugin; }
        Boxed<std::string>& editCode() { return made().code; }

        // By value, rare parts included: an empty box equals none.
        bool operator==(const Node& other) const {
            return id == other.id && type == other.type && params == other.params && rack == other.rack &&
                   rare() == other.rare();
        }

        // Writes one setting: the value of the plug-in knob whose param is name, clamped to the
        // knob's range (max wins when min exceeds it), else params[name]. No other check. Throws
        // NonFiniteNumber, changing nothing, when the value to store is not finite.
        void setParam(const std::string& name, float value);
        // Removes the links of this node's group that end at the input port of the member.
        void removeGroupLinks(std::string_view member, std::string_view port);

    private:
        struct Rare {
            Boxed<std::string> name;
            Boxed<Group> group;
            Boxed<Plugin> plugin;
            Boxed<std::string> code;
            bool operator==(const Rare&) const = default;
        };
        static const Rare noRareParts;

        const Rare& rare() const { return rare_ ? *rare_ : noRareParts; }
        Rare& made() { return rare_ ? *rare_ : rare_.emplace(); }
        template <class T>
        void set(Boxed<T> Rare::*part, Boxed<T> value) {
            if (!rare_ && !value) return;
            made().*part = std::move(value);
            if (*rare_ == noRareParts) rare_.reset();
        }

        Boxed<Rare> rare_;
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
    // The sound file: keys sorted at every level, two-space indentation. Never fails. Made a value
    // at a time, without a tree, in a string of exactly its size.
    std::string encoded() const;
    // The sound file's object written at the writer's place: as encoded() into a file or a stream
    // without holding its text, or inside a larger document.
    void encode(JsonWriter& writer) const;

    // The reader and writer of the patch object itself, for documents that embed a sound. The
    // reader throws PatchError::futureSchemaVersion, or JsonReadError for any other fault.
    static Patch initFromDecoder(const JsonField& object);
    Json encodeToEncoder() const;

    // The built-in plain sine voice that every new sound starts from (a fresh copy on each call).
    static Patch defaultPatch();
    // A sound that plays one plug-in instrument: a voice, an output, the hosted node (with the
    // record, named after it) and a master at the given volume, the node's two outputs wired into
    // the master. Named after the record, or "Plugin instrument" without one. Throws NonFiniteNumber
    // for a volume that is not finite.
    static Patch pluginInstrument(const std::string& nodeId, const std::optional<Plugin>& plugin, float volume);

    // Node paths. A path is the ids from the top level down through modules of your own, joined by
    // "/"; at every level the first node with the piece's id is taken. None of these fail.

    // The pieces of a path: split at "/", empty pieces dropped (g//m and /g/m/ are g and m).
    static std::vector<std::string_view> splitPath(std::string_view path);
    // Every node's path, depth first: each node, then the members of its group (if it has one).
    std::vector<std::string> nodePaths() const;
    // The node at a path, or none. Points into this patch.
    const Node* node(std::string_view path) const;
    // Applies change to the node at a path, in place; false (and nothing changed) when no node is there.
    bool updateNode(std::string_view path, const std::function<void(Node&)>& change);

    // Flattening: the one flat graph of real modules that the engine plays. Members take their
    // node paths as ids; a signal through port members becomes one link whose id joins the ids of
    // the links on its way with "+" (shortened past maxJoinedIdBytes); modules and port members are
    // gone. A patch that does not use groups (usesGroups) flattens to itself.

    using EngineNames = std::map<std::string, std::string>; // node path to the engine's node name

    Patch flattened() const;
    // The nodes of flattened(), in order, without joining a single link.
    std::vector<Node> flattenedNodes() const;
    // Whether flattened() would hold maxFlatLinks links or more: counted without making them, in
    // time and memory in proportion to the patch, so that a sound the load refuses costs nothing.
    bool flattensPastLinkLimit() const;
    // The flattened patch named for the engine: a member is known by its own id when no other flat
    // node ends in the same id, else by its path. The map is empty when no groups are used.
    std::pair<Patch, EngineNames> flattenedForEngine() const;
    // flattened() and flattenedForEngine() made once, their links counted before any is joined:
    // none when they would hold maxFlatLinks links or more (flattensPastLinkLimit).
    std::optional<Patch> flattenedUnderLinkLimit() const;
    std::optional<std::pair<Patch, EngineNames>> flattenedForEngineUnderLinkLimit() const;
    // The node and output port that really produce the signal of an output: followed into modules
    // and out through input members, at most 64 steps (then the answer is where the walk stands).
    std::pair<std::string, std::string> resolvePort(std::string_view path, std::string_view port) const;

    // Queries and edits.

    // The module types of nodes at any depth that the catalogue does not list, each once, in path
    // order; modules of your own and their port members are exempt.
    std::vector<std::string> unknownTypes(const ModuleCatalog& catalog) const;
    // Node::setParam on the node at a path; false (nothing changed) when there is none.
    bool setParam(std::string_view path, const std::string& name, float value);
    // A setting's current value: the plug-in knob, else params, else the shared catalogue's default
    // for the node's own type; none when the node or the setting does not exist.
    std::optional<float> paramValue(std::string_view path, std::string_view name) const;
    // The same for a node already found (a pass over many nodes finds them without a path).
    static std::optional<float> paramValueOf(const Node& node, std::string_view name);
    // Removes the links that end at an input port of the node at a path (inside its module for a member).
    void removeLinks(std::string_view path, std::string_view port);
    // Whether a link of the flattened patch ends at this input; node is a flattened id (a node path).
    // Flattens the patch once a call: a caller with many questions asks drivenInputs().
    bool isDriven(std::string_view node, std::string_view port) const;
    // The inputs that links of the flattened patch end at, found with one flattening.
    class DrivenInputs {
    public:
        // Whether a link ends at this input; node is a flattened id (a node path).
        bool contains(std::string_view node, std::string_view port) const {
            return inputs_.contains({std::string(node), std::string(port)});
        }

    private:
        friend struct Patch;
        std::set<std::pair<std::string, std::string>> inputs_; // node, port
    };
    DrivenInputs drivenInputs() const;
    // The hosted plug-in nodes ("au.instrument@1", "au.effect@1") of the flattened patch, in order,
    // with their flattened ids.
    std::vector<std::pair<std::string, Node>> hostedNodes() const;
    // Whether a voice or hosted instrument at the top level gets notes from a note module of the
    // patch (directly or through a performer fed by one), not only from the track's clip notes.
    bool playsByItself() const;

    // Track notes: a sound given to a song track takes the notes of the track's clip through a
    // node of this type (SynthEngine::trackNotesType).
    static constexpr std::string_view trackNotesType = "notes.in@1";

    // Whether a node has the track-notes type, at the top level or inside a module of your own.
    bool hasTrackNotes() const;
    // The sound with a track-notes node ("track", else "track2", "track3"...) put first (its rack
    // order one below the smallest), wired, together with every note source that already feeds a
    // voice or hosted instrument, into every top-level "voice@1" and "au.instrument@1" ("track-1",
    // "track-2"... for the new links, each source once per target). Unchanged when it has track
    // notes already, has no such target, or has one inside a module of your own. Never fails. A
    // sound given over (std::move(sound).withTrackNotes()) is wired where it stands, without a copy.
    Patch withTrackNotes() const&;
    Patch withTrackNotes() &&;

    // Plug-in latency, in frames: the largest sum of the latencies met on a chain of links of the
    // flattened patch that ends at a "master@1" node. latencies holds flattened node ids; values of
    // 0 or less add nothing. Every node of a feedback loop counts once, however often the loop turns.
    std::int64_t pluginLatency(const std::map<std::string, std::int64_t>& latencies) const;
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
        const std::size_t node = std::hash<vl::ShortText>()(endpoint.node);
        return node ^
               (std::hash<vl::ShortText>()(endpoint.port) + 0x9e3779b97f4a7c15ull + (node << 6) + (node >> 2));
    }
};
