// The level of what a part plays, as the visuals and the audio host's loudest level read it: the
// peak of the master's left output over the engine's last buffer, or, in a patch without a master,
// the peak of the signal wired into the output times 2.5, at most 1.
//
// Threads: any thread but the audio thread.
#pragma once

#include "SynthEngine/bridge/SynthEngine.h"
#include "SynthEngine/patch/Patch.h"

namespace vl {

// The level of a patch played by an engine: 0 and up; 0 when the engine publishes no such reading
// or the patch has neither a master nor a link into its output.
float patchOutputLevel(const Patch& patch, const SynthEngine& engine);

} // namespace vl
