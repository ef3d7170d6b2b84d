/*
 * Reads the module text and then, only when a patch text is given, reads the patch against those
 * modules, stopping at the first fault.
 */
#include "vlpl/CheckModules.h"

#include "vlpl/ModuleParser.h"
#include "vlpl/PatchParser.h"

namespace se::dsp_level {

bool checkModules(std::string_view moduleText, std::optional<std::string_view> patchText,
                  std::vector<Module>& modules, ModulePatch& patch, Problem& problem, bool& inPatch) {
    // Cleared first so that a fault in the module text reports false; it turns true only once the
    // module text has read.
    inPatch = false;
    if (!parseModules(moduleText, modules, problem)) return false;
    if (!patchText) return true;
    inPatch = true;
    return parsePatch(*patchText, modules, patch, problem);
}

std::string formatProblem(const Problem& problem) {
    return "E " + std::to_string(problem.line) + " " + problem.message;
}

} // namespace se::dsp_level
