/*
 * Linear searches over the constant tables of Builtins.h: each compares the whole text exactly and
 * returns the first entry that matches, or null (-1 for a voice signal) when none does.
 */
#include "vlpl/Builtins.h"

namespace se::dsp_level {

const BuiltinFunction* findBuiltin(std::string_view name) {
    for (const BuiltinFunction& function : builtinFunctions)
        if (function.name == name) return &function;
    return nullptr;
}

const Unit* findUnit(std::string_view text) {
    for (const Unit& unit : unitTable)
        if (unit.text == text) return &unit;
    return nullptr;
}

int32_t voiceSignalIndex(std::string_view name) {
    for (size_t i = 0; i < voiceSignalNames.size(); ++i)
        if (voiceSignalNames[i] == name) return int32_t(i);
    return -1;
}

} // namespace se::dsp_level
