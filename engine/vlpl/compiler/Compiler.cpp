/*
 * Drives one compile through its fixed steps and holds small helpers shared with the plan and
 * writer code. compile runs the planning passes in order, each reading what the earlier ones left
 * in plan_. layOut is the only step that can fail before code is written. After render fills out,
 * a steady value read without being kept still fails the compile. compileToBytes wraps one
 * Compiler per call.
 */
#include "vlpl/compiler/Compiler.h"

#include "vlpl/Messages.h"

namespace se::dsp_level {

Compiler::Compiler(const ModulePatch& patch, double rate) : patch_(patch), rate_(rate) {}

bool Compiler::compile(Compiled& out, Problem& problem) {
    findFunctions();
    makeImports();
    makeGroups();
    findSteady();
    findInvariants();
    findKept();
    if (!layOut(problem)) return false;
    out.stateBytes = plan_.stateBytes;
    out.instanceState = plan_.instanceState;
    out.bytes = render();
    if (readUnkept_) {
        problem = {0, std::string(messages::readUnkept)};
        return false;
    }
    return true;
}

bool Compiler::latched(const ModulePatch::Wire& wire) const {
    // A wire from the previous sample that feeds an instance with a module.
    return wire.fromPrevious != 0 && wire.from >= 0 && wire.to >= 0 &&
           size_t(wire.to) < patch_.instances.size() && moduleOf(size_t(wire.to)) != nullptr;
}

int32_t Compiler::importIndex(const std::string& module, const std::string& field) const {
    // Linear search over the imports; -1 when the pair is not imported.
    for (size_t k = 0; k < plan_.imports.size(); ++k)
        if (plan_.imports[k].module == module && plan_.imports[k].field == field) return int32_t(k);
    return -1;
}

std::vector<uint8_t> compileToBytes(const ModulePatch& patch, Problem& problem, double rate) {
    Compiled compiled;
    Compiler compiler(patch, rate);
    if (!compiler.compile(compiled, problem)) return {};
    return std::move(compiled.bytes);
}

std::vector<float> settingArray(const ModulePatch& patch) {
    std::vector<float> values;
    for (const ModulePatch::Instance& instance : patch.instances) {
        // Instances without a module or with an engine setting table add nothing; settings without
        // a given value use their default.
        if (instance.module == nullptr || instance.settingTable != 0) continue;
        for (size_t k = 0; k < instance.module->settings.size(); ++k)
            values.push_back(float(k < instance.settingValues.size()
                                       ? instance.settingValues[k]
                                       : instance.module->settings[k].defaultValue));
    }
    return values;
}

} // namespace se::dsp_level
