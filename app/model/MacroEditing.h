// What the macro operations of the editing model work out on a patch, without state: the knob scale of
// a setting, the macros that move it, where a target stands at a macro value, the range a setting gets
// when it joins a macro, and the name of a new macro. Pure functions of the patch and the shared
// catalogue; any thread.
#pragma once

#include "SynthEngine/patch/Patch.h"
#include "app/values/KnobScale.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vl {

// The scale of a setting as its knob shows it: a hosted plug-in's knob with that key, else the
// catalogue setting of the node's type; none when the path names no node or neither has the setting.
std::optional<KnobScale> knobScaleOf(const Patch& patch, std::string_view node, std::string_view param);
// The same for a node already found.
std::optional<KnobScale> knobScaleOf(const Patch::Node& node, std::string_view param);

// The macros with at least one target on the node and setting, in the patch's order, each once.
std::vector<Patch::Macro> macrosUsing(const Patch& patch, std::string_view node, std::string_view param);

// The value of a target whose knob has the scale at a macro value (kept within 0…1, NaN as 0): the
// same share of the knob's travel from `from` to `to`, so a logarithmic setting moves geometrically.
float placeTarget(const KnobScale& scale, float from, float to, float macroValue);

// The target a setting gets when it joins a macro standing at the value: half the knob's travel,
// upwards from the lower half and downwards from the upper, placed so that at the macro's value the
// setting stays where it is, and shifted back inside the travel. None without a scale or a value.
std::optional<Patch::Macro::Target> macroTargetRange(const Patch& patch, std::string_view node,
                                                     std::string_view param, float macroValue);

// The value a face knob at the value gives the target; none without a scale for it.
std::optional<float> macroTargetRangeForFace(const Patch& patch, const Patch::Macro::Target& target,
                                             float knobValue);

// The setting's name with its first character upper-cased ("cutoff" gives "Cutoff"); when a macro
// has that name already, the name followed by " 2", " 3", … the first that none has.
std::string newMacroName(const Patch& patch, std::string_view setting);

// A fresh macro id: a UUID, upper-case, with its four hyphens.
std::string newMacroID();

} // namespace vl
