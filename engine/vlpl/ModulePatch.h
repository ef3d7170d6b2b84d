// A small patch of module-language instances and the wires between them, the voice's signals and the
// voice's sound. parsePatch fills it from a patch text; the engine may fill it directly, with the
// fields that only it sets. The interpreter and the compiler run it.
#pragma once

#include "vlpl/Module.h"

#include <cstdint>
#include <string>
#include <vector>

namespace se::dsp_level {

struct ModulePatch {
    struct Instance {
        std::string name;                   // as written on its line
        const Module* module = nullptr;     // not owned: the module list must outlive the patch
        std::vector<double> settingValues;  // one per Module::settings entry, in its order, base units
        int32_t engineNode = -1;            // the engine's plan position; -1 from a text
        int32_t groupKey = -1;              // the engine's group number; -1 from a text
        std::vector<int32_t> outputBuffers; // per output, the engine's buffer address; empty from a text
        int32_t settingTable = 0;           // address of the engine's live setting values; 0 from a text
        std::vector<int32_t> settingIndex;  // per setting, the engine kind's setting index; empty from a text
        std::vector<double> inputValues;    // per input, the engine's unwired value; empty from a text
    };

    struct Wire {
        int32_t from = -1;         // source instance, or -1 for the voice
        int32_t fromPort = 0;      // output index (Module::outputs), or the voice signal 0..6
        int32_t to = -1;           // target instance, or -1 for out, the voice's sound
        int32_t toPort = 0;        // input index (Module::inputs); 0 for out
        uint8_t fromPrevious = 0;  // 1: the source's value of one sample ago (a' -> b)
        int32_t line = 0;          // the line that made the wire
        int32_t engineAddress = 0; // set by the engine only
        uint8_t outside = 0;       // set by the engine only
    };

    // After parsePatch succeeds, in an order where every wire without fromPrevious between two
    // instances runs from an earlier instance to a later one.
    std::vector<Instance> instances;
    std::vector<Wire> wires;  // in the order they were made
    uint8_t groupByKey = 0;   // set by the engine only
    int32_t clockAddress = 0; // set by the engine only
};

} // namespace se::dsp_level
