// Why a patch could not be built or compiled, and the explanations the load path gives people.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "synthengine.h"

namespace se::graph {

// The first problem of a load: the builder and the compile keep only the first one they find.
struct LoadError {
    se_load_code code = SE_LOAD_OK;
    std::string node;   // a node id, a type or a list of ids
    std::string item;   // a link id, a port or a setting name
    std::string detail; // the explanation for people
    // For SE_LOAD_CYCLE: the ids of the nodes on the refused loops, whole, in builder order (node
    // lists every node left out, those downstream of a loop too, and is cut to fit its record).
    std::vector<std::string> loop = {};
};

// Every explanation the builder, the compile and the load write into `detail`, in one place; the
// functions below make those that hold a name. Several explanations share one code.
namespace loadText {
inline constexpr std::string_view nodeIdUsedTwice = "node id used twice";
inline constexpr std::string_view linkIdUsedTwice = "link id used twice";
inline constexpr std::string_view noSuchNodeIndex = "bad index";
inline constexpr std::string_view linkSourceMissing = "link source does not exist";
inline constexpr std::string_view linkTargetMissing = "link target does not exist";
inline constexpr std::string_view noOutput = "the patch has no output";
inline constexpr std::string_view severalOutputs = "more than one output";
inline constexpr std::string_view effectsNeedMaster = "effects need a Master module";
inline constexpr std::string_view cycle = "feedback loop without a delay";
inline constexpr std::string_view visualInTwoSections = SE_LOAD_TEXT_VISUAL_IN_ONE_SECTION;
inline constexpr std::string_view wireFromVoiceSection = SE_LOAD_TEXT_SETTING_FROM_VOICE;
inline constexpr std::string_view trackNotesTargets = SE_LOAD_TEXT_TRACK_NOTES_TARGETS;
inline constexpr std::string_view notesReachVoicesThroughVoice = SE_LOAD_TEXT_NOTES_THROUGH_VOICE;
inline constexpr std::string_view sectionsMeetAtVoices = SE_LOAD_TEXT_SECTIONS_MEET_AT_VOICES;
inline constexpr std::string_view stillLoading = "a previous patch is still being loaded";
inline constexpr std::string_view outOfMemory = "memory ran out while the patch was loaded";
inline constexpr std::string_view needsMoreMemory = SE_LOAD_TEXT_NEEDS_MORE_MEMORY;

// "more than one master@1"
std::string severalOf(std::string_view type);
// "no output 'x'"
std::string noOutputNamed(std::string_view port);
// "no input 'x'"
std::string noInputNamed(std::string_view port);
// "out → in": the ports of a link whose types do not fit
std::string portsOfLink(std::string_view fromPort, std::string_view toPort);
// "Granular can't be in a feedback loop (only modules that run one sample at a time can)"
std::string cannotLoop(std::string_view title);
} // namespace loadText

} // namespace se::graph
