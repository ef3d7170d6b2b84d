/*
 * Plays one buffer of a module patch. The rate and buffer pointers are checked first, then
 * checkModules reads both texts into a module list and a patch, and the delay-line memory is sized
 * before anything large is built; only then is an interpreter made for eight lanes.
 */
#include "vlpl/ModuleRender.h"

#include "vlpl/CheckModules.h"
#include "vlpl/Interpreter.h"
#include "vlpl/Messages.h"

#include <vector>

namespace se::dsp_level {

bool renderModules(std::string_view moduleText, std::string_view patchText, int32_t frames, const float* input,
                   float* output, double rate, Problem& problem) {
    if (!(rate >= lowestRenderRate && rate <= highestRenderRate)) { // NaN fails too
        problem = {0, std::string(messages::renderRate)};
        return false;
    }
    if (frames > 0 && (input == nullptr || output == nullptr)) {
        problem = {0, std::string(messages::renderBuffers)};
        return false;
    }
    std::vector<Module> modules;
    ModulePatch patch;
    bool inPatch = false;
    if (!checkModules(moduleText, patchText, modules, patch, problem, inPatch)) return false;
    // Checked before the interpreter is built, so an over-long delay fails without ever allocating
    // its lines.
    if (Interpreter::historyBytes(patch, renderLanes, rate) > renderHistoryLimit) {
        problem = {0, std::string(messages::tooMuchHistory)};
        return false;
    }

    Interpreter interpreter(patch, renderLanes, rate);
    for (int32_t lane = 0; lane < renderLanes; ++lane) interpreter.startVoice(lane, true);
    if (frames <= 0) return true;
    VoiceInputs inputs;
    // Computed in size_t so frames * 8 cannot overflow int32; with 4 frames a plane is 32 floats
    // and the gate plane starts at input + 32.
    const size_t plane = size_t(frames) * size_t(renderLanes);
    for (size_t signal = 0; signal < inputs.signals.size(); ++signal) inputs.signals[signal] = input + signal * plane;
    interpreter.render(inputs, output, frames);
    return true;
}

} // namespace se::dsp_level
