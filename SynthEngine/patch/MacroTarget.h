// One setting that a macro, or a knob or switch of a face, moves: known in a sound as
// Patch::Macro::Target. It lives apart from Patch because faces (PanelView) use it too.
#pragma once

#include "SynthEngine/json/JsonField.h"
#include "SynthEngine/patch/FiniteFloat.h"

#include <string>

namespace vl {

struct MacroTarget {
    std::string node;  // the id of the node whose setting moves (a node path inside a face)
    std::string param; // the setting's name
    FiniteFloat from;  // the setting's value at position 0
    FiniteFloat to;    // the setting's value at position 1

    bool operator==(const MacroTarget&) const = default;

    // The JSON object {"from", "node", "param", "to"}, all four required.
    static MacroTarget fromJson(const JsonField& field);
    Json toJson() const;
};

} // namespace vl
