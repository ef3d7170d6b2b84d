// The steps of se-probe edit: operations on the open sound, each a name, its argument count and what
// it does to the model. Steps of other concerns go in files of their own and join the table in
// EditSteps.cpp.
#pragma once

#include "Commands.h"
#include "app/model/SynthModel.h"

#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace probe {

struct EditStep {
    std::string_view name;
    std::size_t arguments;  // how many words follow the name
    std::string_view usage; // the step as the help text shows it
    // Runs the step; throws the model's PatchOperationError when it is refused. Returns the name of the
    // step it undid or redid (empty when there was none), or none: then what it registered is printed.
    std::optional<std::string> (*run)(vl::SynthModel& model, Args arguments);
    // For a step with optional words after its arguments: whether a word is one of them (the step
    // takes the words that follow while this says yes). None: the step takes no optional words.
    bool (*takesWord)(std::string_view word) = nullptr;
};

// Every step, in the order the help text lists them.
std::span<const EditStep> editSteps();

// The wiring and module steps (EditModuleSteps.cpp).
std::span<const EditStep> moduleEditSteps();
// The steps of modules of your own: make, levels, face, selection, state (EditOwnModuleSteps.cpp).
std::span<const EditStep> ownModuleEditSteps();
// The steps that build, dress and play a face of a module of your own (EditFaceSteps.cpp).
std::span<const EditStep> faceEditSteps();
// The plug-in module and card knob steps (EditPluginSteps.cpp).
std::span<const EditStep> pluginEditSteps();
// code TEXTFILE (CodeEditSteps.cpp).
std::optional<std::string> applyCodeStep(vl::SynthModel& model, Args arguments);

} // namespace probe
