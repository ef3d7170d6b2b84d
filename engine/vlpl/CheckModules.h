// The shared front of the module language's entry points: a module text read and resolved, and
// optionally a patch of its modules.
#pragma once

#include "vlpl/Module.h"
#include "vlpl/ModulePatch.h"
#include "vlpl/Problem.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace se::dsp_level {

// Reads `moduleText` into `modules` and, when `patchText` is given, the patch into `patch` (empty on
// entry). True when both read; false with the first fault in `problem`, and `inPatch` set when the
// fault lies in the patch text. The empty patch text gives an empty patch. Any thread.
bool checkModules(std::string_view moduleText, std::optional<std::string_view> patchText,
                  std::vector<Module>& modules, ModulePatch& patch, Problem& problem, bool& inPatch);

// "E ", the line, a blank and the message: "E 12 out y is never set".
std::string formatProblem(const Problem& problem);

} // namespace se::dsp_level
