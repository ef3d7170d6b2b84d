// Which nodes and outputs of one level of a patch carry audio, as the flow graph draws their wires:
// the sound sources, and everything they feed, directly or on through further nodes, at ports named
// "in". The input of a module of your own counts as a source when its level marks it with the
// setting "flow.carriesAudio" 1. A module of your own passes audio on only where it reaches from
// inside: an output of it carries audio exactly when audio reaches that output from its members,
// those of its inputs that audio reaches at its level counting as sources, by the same rule at every
// level of nesting. Pure functions; any thread.
#pragma once

#include "SynthEngine/patch/Patch.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace vl {

// The setting by which a level marks an input of a module of your own that audio reaches outside.
inline constexpr std::string_view carriesAudioSetting = "flow.carriesAudio";

// Whether a node makes sound of its own: an oscillator ("osc." types), a string, FM operator,
// exciter, hammer or cello string, an input of a module of your own marked as carrying audio, or a
// module of your own with an output that audio reaches from inside it.
bool isSoundSource(const Patch::Node& node);

// The outputs of a module of your own (the ids of its output port members) that audio reaches from
// inside it, with the inputs named in carryingInputs (ids of its input port members) counting as
// sources besides the sound sources among its members; none for any other node.
std::set<std::string> audioOutputs(const Patch::Node& module, const std::set<std::string>& carryingInputs);
// The same with no input counting as a source: what the module sounds of its own.
std::set<std::string> audioOutputsFromInside(const Patch::Node& module);

// What audio reaches at one level: its nodes and links as they are stored there, the inputs of a
// module of your own named in carryingInputs counting as marked. It holds views into the nodes and
// links, valid while they live and are not changed.
class AudioReach {
public:
    AudioReach(const std::vector<Patch::Node>& nodes, const std::vector<Patch::Link>& links,
               const std::set<std::string>* carryingInputs = nullptr);
    // A link between two nodes given by their places.
    struct Wire {
        std::uint32_t from = 0, to = 0;
        const Patch::Link* link = nullptr;
    };
    // Nodes given by address, each id once, and the wires between them: for a caller that has placed
    // them already. Such a reach answers by place only.
    AudioReach(std::vector<const Patch::Node*> nodes, const std::vector<Wire>& wires);

    // Whether audio leaves by this output: any output of a node that carries audio, but of a module
    // of your own only the outputs that audio reaches inside it.
    bool carries(const Patch::Link::Endpoint& output) const;
    // The same for the output of the node at this place.
    bool carries(std::size_t node, std::string_view port) const;
    // Whether a node carries audio: a sound source, a node fed audio at a port named "in", or a
    // module of your own with an output that carries audio.
    bool carries(std::string_view node) const;
    // The ids of the nodes that carry audio.
    std::unordered_set<std::string_view> carryingNodes() const;
    // The outputs of a module of your own at this level that carry audio; empty for any other node.
    std::set<std::string> moduleOutputs(std::string_view node) const;
    // The same for the node at this place.
    std::set<std::string> moduleOutputs(std::size_t node) const;

private:
    void spread(const std::vector<Wire>& wires, const std::set<std::string>* carryingInputs);
    std::optional<std::size_t> placeOf(std::string_view id) const;

    std::vector<const Patch::Node*> nodes_;
    std::unordered_map<std::string_view, std::uint32_t> places_; // by id, for a reach of nodes and links
    std::vector<bool> carrying_;                                 // by place
    // Modules of your own with an output that carries audio, by place, and which.
    std::unordered_map<std::uint32_t, std::set<std::string>> moduleOutputs_;
};

// The ids of the level's nodes that carry audio, as views into the patch (valid while it lives and
// is not changed).
std::unordered_set<std::string_view> audioCarryingNodeIDs(const Patch& level);

} // namespace vl
