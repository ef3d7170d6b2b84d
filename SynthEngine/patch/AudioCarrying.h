// Which nodes of one level of a patch carry audio, as the flow graph draws their wires: the sound
// sources, and everything they feed, directly or on through further nodes, at ports named "in". The
// input of a module of your own counts as a source when its level marks it with the setting
// "flow.carriesAudio" 1; a module of your own counts as one when audio reaches one of its outputs
// from inside it. Pure functions; any thread.
#pragma once

#include "SynthEngine/patch/Patch.h"

#include <set>
#include <string>
#include <string_view>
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
// inside it, from the sound sources among its members; none for any other node.
std::set<std::string> audioOutputsFromInside(const Patch::Node& module);

// The ids of the level's nodes that carry audio, as views into the patch (valid while it lives and
// is not changed).
std::unordered_set<std::string_view> audioCarryingNodeIDs(const Patch& level);
// The same for the nodes and links of one level (the inside of a module of your own, its ids as they
// are stored there), with the inputs named in carryingInputs counting as marked.
std::unordered_set<std::string_view> audioCarryingNodeIDs(const std::vector<Patch::Node>& nodes,
                                                          const std::vector<Patch::Link>& links,
                                                          const std::set<std::string>& carryingInputs);

} // namespace vl
