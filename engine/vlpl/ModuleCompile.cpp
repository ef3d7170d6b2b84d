/*
 * Both entries first read the module and patch texts through checkModules into a resolved patch
 * and stop with its problem if either text does not read. compileModules also rejects an
 * out-of-range sample rate before reading and refuses a patch whose delay lines for renderLanes
 * voices at that rate exceed renderHistoryLimit, then hands the patch to the compiler.
 * moduleSettingValues stops after the check and returns the patch's setting array. The modules
 * vector must outlive the patch's use, so each function keeps it alive until it returns.
 */
#include "vlpl/ModuleCompile.h"

#include "vlpl/CheckModules.h"
#include "vlpl/Interpreter.h"
#include "vlpl/Messages.h"
#include "vlpl/ModuleRender.h"
#include "vlpl/compiler/Compiler.h"

namespace se::dsp_level {

std::vector<uint8_t> compileModules(std::string_view moduleText, std::string_view patchText, double rate,
                                    Problem& problem) {
    // The condition is written as a negated range test so that a NaN rate, which fails both
    // comparisons, is refused too.
    if (!(rate >= lowestRenderRate && rate <= highestRenderRate)) { // NaN fails too
        problem = {0, std::string(messages::renderRate)};
        return {};
    }
    std::vector<Module> modules;
    ModulePatch patch;
    bool inPatch = false;
    if (!checkModules(moduleText, patchText, modules, patch, problem, inPatch)) return {};
    // The same history bound a render applies, checked before compiling so the compile refuses
    // what a render would.
    if (Interpreter::historyBytes(patch, renderLanes, rate) > renderHistoryLimit) {
        problem = {0, std::string(messages::tooMuchHistory)};
        return {};
    }
    return compileToBytes(patch, problem, rate);
}

bool moduleSettingValues(std::string_view moduleText, std::string_view patchText, std::vector<float>& values,
                         Problem& problem) {
    std::vector<Module> modules;
    ModulePatch patch;
    bool inPatch = false;
    if (!checkModules(moduleText, patchText, modules, patch, problem, inPatch)) return false;
    values = settingArray(patch);
    return true;
}

} // namespace se::dsp_level
