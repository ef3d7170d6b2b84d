// The words of refused edits: the small builders with which every editing operation names a missing
// module, an unknown type, a bad setting value or a list of ports the same way, the wording of each
// PatchError the engine can give, and the literal pieces of the validation's own refusals. A
// refusal's `message` names modules by id, ports as "node.port" and speaks of links; its
// `forPeople`, where there is one, names modules by title and ports by their bare name and speaks
// of wires. Tests match these texts exactly. Free functions without state; any thread.
#pragma once

#include "SynthEngine/catalog/ModuleCatalog.h"
#include "SynthEngine/patch/Patch.h"
#include "SynthEngine/patch/PatchError.h"
#include "SynthEngine/patch/PatchOperationError.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vl {

// A setting value as a refusal writes it: a whole number below 10,000,000 in magnitude as plain
// digits ("3", "-12", "0" for -0), anything else as the shortest text that reads back as the same
// 32-bit float ("0.5", "1e-07", "1e+10").
std::string formatNumber(float value);
// A plug-in knob's bound as a refusal writes it: the shortest text of the 32-bit float, with ".0"
// kept on whole numbers ("0.0", "1.0", "0.25").
std::string formatKnobBound(float value);

// How a module is called for people: the top-level node's name when it has one, else its entry's
// title (a module of your own has an entry made from its inside), else the id. An id that names no
// top-level node is given back as it is.
std::string moduleDisplayName(std::string_view id, const Patch& patch, const ModuleCatalog& catalog);

// A name between the refusals' quotation marks: “name”.
std::string inQuotes(std::string_view value);

// The names of ports in order joined by ", ", or "none" for no ports.
std::string portList(const std::vector<ModuleCatalog::Port>& ports);

// "Unknown module type “{type}”. Known types: {every catalogue type, in order}."
PatchOperationError unknownModuleTypeError(std::string_view type, const ModuleCatalog& catalog);
// "There is no module “{id}”. Modules: {the patch's top-level ids, in order}."
PatchOperationError missingModuleError(std::string_view id, const Patch& patch);
// None when min ≤ value ≤ max; "{node}.{setting} must be a number." for a value that is not
// finite; else "{value} is out of range for {node}.{setting}: use {min}…{max}."
std::optional<PatchOperationError> parameterValueError(const ModuleCatalog::Param& param,
                                                       std::string_view nodeID, float value);
// "Module “{node}” ({type}) has no parameter “{name}”. Its parameters: {names}.", or "… has no
// parameters." for a module without settings.
PatchOperationError missingParameterError(std::string_view name, std::string_view nodeID,
                                          const ModuleCatalog::Module& module);

// The sentence for people of an engine refusal, one for each case ("That would make a feedback loop
// (a, b), which needs a delay module.").
std::string engineRefusalMessage(const PatchError& error);

// The literal pieces of the refusals. Pieces that begin with a mark or a blank follow a value.
namespace refusalText {
inline constexpr std::string_view openQuote = "“";
inline constexpr std::string_view closeQuote = "”";
inline constexpr std::string_view ellipsis = "…";

inline constexpr std::string_view twoModulesShare = "Two modules share the id “";
inline constexpr std::string_view twoLinksShare = "Two links share the id “";
inline constexpr std::string_view noOutput = "The patch needs exactly one out@1 module, or it is silent.";
inline constexpr std::string_view silentForPeople =
    "That would leave the sound silent: nothing would be wired into the Output. Wire something else into "
    "it first.";
inline constexpr std::string_view tooManyMacros = "A patch has at most 8 macros.";
inline constexpr std::string_view trackNotesForPeople =
    "The track's notes go into the Voice, a Plugin or the Player.";
inline constexpr std::string_view engineBusy = "The engine is busy loading the previous patch. Try again.";
inline constexpr std::string_view tooLarge = "The patch needs more sound memory than the engine allows";
inline constexpr std::string_view tooLargeAdvice =
    "Use fewer modules that hold sound, such as delays, reverbs and grain clouds.";
inline constexpr std::string_view engineRefused = "The engine refused the patch: ";
} // namespace refusalText

} // namespace vl
