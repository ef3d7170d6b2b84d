// The module registry: every module kind the engine knows, filled once on first use.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "lanes/LaneKernel.h"
#include "modules/Module.h"

namespace se::graph {

// What a port carries, as the catalogue names it.
enum class PortType : uint8_t {
    Signal = 0, // a float per frame
    Midi = 1,   // unused by the registered kinds
    Notes = 2,  // note events
    Value = 3,  // one value per step of the note section
    Visual = 4, // the visual chain of the visual modules
};

// What a port means to the host's editors.
enum class PortRole : uint8_t {
    None = 0,
    Audio = 1,
    Control = 2,
    Gate = 3,
    Trigger = 4,
    Notes = 5,
    Through = 6,
    Visual = 7,
};

struct PortInfo {
    std::string name;
    PortType type = PortType::Signal;
    float defaultValue = 0; // what an unlinked input reads in every frame; 0 for outputs
    PortRole role = PortRole::None;
};

struct ParamInfo {
    std::string name;
    float defaultValue = 0;
    float min = 0;
    float max = 0;
    float step = 0;                   // 0: continuous; else values snap to min + step * n
    std::vector<std::string> options; // names of the values 0, 1, 2 ... of a choice setting
};

struct ModuleInfo {
    std::string type;  // "osc.basic@1": family, optional variant, "@", version
    std::string title; // the name people see, "Oscillator"
    std::vector<PortInfo> inputs;
    std::vector<PortInfo> outputs;
    std::vector<ParamInfo> params;
    ModuleMaker maker;                 // a fresh instance of the kind's class
    bool global = false;               // once per patch, after the voices are mixed
    bool notes = false;                // a note module of the note section
    bool any = false;                  // joins the section of its neighbours
    bool hosted = false;               // runs a plug-in of the host
    LaneKernelMaker laneKernelMaker;   // empty for kinds without a lane kernel
    // Whether the lane kernel writes every lane of the width (active or not) of every output it writes
    // each call; only such outputs may share their buffers with other outputs (core/LaneBuffers.h).
    bool laneWritesEveryLane = false;
    // Whether the kind's module writes every frame of every signal output each call, whatever they
    // held before and whatever its settings; only such outputs may share their buffers in a section
    // record (core/SectionRecord.cpp). No module writes a visual output (the visual chain is drawn by
    // the application): a record lets it read as silence.
    bool writesEveryFrame = false;
    // Bytes one instance holds once prepared at a sample rate (Hz), for kinds whose buffers grow with
    // the rate (recording rings, delay lines, strings): the class's static `bytesFor` (see Module.h).
    // Null for kinds whose instances are small whatever the rate. Compile adds these up over a whole
    // patch before it makes any instance, and refuses a patch that would pass the sound memory budget.
    MemoryEstimate bytesFor = nullptr;

    // Index of the first input, output or setting with exactly that name, or -1.
    int32_t findInput(std::string_view name) const;
    int32_t findOutput(std::string_view name) const;
    int32_t findSetting(std::string_view name) const;
};

// The registry, in registry order; the first call fills it. Any thread.
const std::vector<ModuleInfo>& moduleInfos();

// The entry with exactly this type name, or null. Any thread.
const ModuleInfo* findModuleInfo(std::string_view type);

// The fillers, called once by the registry's one-time initialisation, in this order.
void registerModules(std::vector<ModuleInfo>& registry);
void registerNoteModules(std::vector<ModuleInfo>& registry);
void registerCelloModules(std::vector<ModuleInfo>& registry);
void registerLaneKernels(std::vector<ModuleInfo>& registry);
void applyPortRoles(std::vector<ModuleInfo>& registry);

} // namespace se::graph
