// The check every new patch passes before it may become the open sound. validatePatch looks, in a
// fixed order and stopping at the first fault, at the face pictures, the count of links its
// flattening would join (refused at Patch::maxFlatLinks as the engine refuses it), then (on the patch
// flattened through its modules of your own) unique module ids, known types and settings within their
// ranges, every link's ports and port types, the one out@1 and what feeds it, the macros, and last a
// trial load into a scratch engine, whose compile refuses feedback loops without a delay and effects
// outside voices@1 … master@1. A refusal is a PatchOperationError that names the thing and the rule
// (RefusalMessages.h holds the words). The check changes nothing.
//
// Threads: any thread; the editing model calls it on the main thread. The scratch engine belongs to
// one call and never renders.
#pragma once

#include "SynthEngine/catalog/ModuleCatalog.h"
#include "SynthEngine/patch/Patch.h"
#include "SynthEngine/patch/PatchOperationError.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>

namespace vl {

// The type ids and limits the check knows by name.
struct PatchRules {
    static constexpr std::string_view outputType = "out@1";
    static constexpr std::string_view outputPort = "in";
    static constexpr std::string_view instrumentType = "au.instrument@1";
    static constexpr std::string_view voiceType = "voice@1";
    static constexpr std::string_view performerType = "perform@1";
    static constexpr std::string_view notesPortType = "notes";
    static constexpr std::size_t maxMacros = 8;
    // The scratch engine of the trial load.
    static constexpr std::uint32_t trialFrames = 4096;
    static constexpr double trialSampleRate = 48000;
};

// Loads a flattened patch into an engine, throwing the engine's PatchError (or any other error)
// when it is refused.
using TrialLoad = std::function<void(const Patch& flattened)>;

// Loads the patch into a new SynthEngine of 4096 frames at 48000 Hz, made and released in the call.
void scratchEngineLoad(const Patch& flattened);

// None when the patch may be committed, else the first refusal. The trial load is the scratch
// engine's unless another is given (tests give one that reports what an engine would).
std::optional<PatchOperationError> validatePatch(const Patch& patch, const ModuleCatalog& catalog,
                                                 const TrialLoad& trialLoad = scratchEngineLoad);

// The port rules of one link, existing or about to be made, between two top-level nodes of the patch:
// the nodes and their entries exist, the ports are an output and an input (or a setting a link may
// drive, which only a once-per-patch module may turn), the port types match, and the track's notes
// go only into a voice, a Plugin or the Player. None when the link may be made.
std::optional<PatchOperationError> checkLinkPorts(std::string_view fromNode, std::string_view fromPort,
                                                  std::string_view toNode, std::string_view toPort,
                                                  const Patch& patch, const ModuleCatalog& catalog);
// The same with the two nodes already found (each the first top-level node of its id, or null when
// there is none), for a caller checking many links that looks nodes up by id once.
std::optional<PatchOperationError> checkLinkPorts(std::string_view fromNode, std::string_view fromPort,
                                                  std::string_view toNode, std::string_view toPort,
                                                  const Patch::Node* from, const Patch::Node* to,
                                                  const Patch& patch, const ModuleCatalog& catalog);

// At most 8 macros, each at a value from 0 to 1, each target on a module that exists, within a
// plug-in knob's range or a setting's range. None when the macros pass.
std::optional<PatchOperationError> checkMacros(const Patch& patch, const ModuleCatalog& catalog);

} // namespace vl
