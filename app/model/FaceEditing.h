// What the face edits of the editing model take and work out without state: a new face view's
// request, a further setting a new face control turns, the setting text of a target, and where a
// control stands for its target's present value. Plain values and pure functions; any thread.
#pragma once

#include "SynthEngine/faces/PanelView.h"
#include "SynthEngine/patch/Patch.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vl {

struct KnobScale;

// A further setting a new face control turns: the setting text ("lfo.rate", relative to the module
// of your own) and its values at positions 0 and 1 (none: the setting's minimum and maximum).
struct PanelTargetSpec {
    std::string target;
    std::optional<float> from;
    std::optional<float> to;
    bool operator==(const PanelTargetSpec&) const = default;
};

// A view to add to a face: everything but the kind may be left out.
struct FaceViewRequest {
    PanelView::Kind kind = PanelView::Kind::text;
    std::optional<std::string> parent; // the stack that takes it; none: the outer stack
    std::optional<std::string> id;     // none: the kind's title in lower case, made unique
    std::optional<std::string> text;
    std::optional<float> spacing;
    std::optional<std::string> target; // a Knob's or Switch's setting text
    std::optional<float> from;
    std::optional<float> to;
    std::vector<PanelTargetSpec> also; // further settings it turns
    std::vector<PanelModifier> modifiers;
    std::optional<std::int64_t> index; // among the stack's children, kept within them; none: last
    std::optional<PanelImage> picture;
    std::optional<std::int64_t> states;
    std::optional<float> size;
};

// Where the face editor puts a new view: the stack and the index in it (none: at the end).
struct FaceInsertionPoint {
    std::string stack;
    std::optional<std::int64_t> index;
    bool operator==(const FaceInsertionPoint&) const = default;
};

// One setting a face control writes: the node path inside the sound, the setting, the value.
struct FaceSettingChange {
    std::string node;
    std::string param;
    float value = 0;
    bool operator==(const FaceSettingChange&) const = default;
};

// A setting text cut at its last "." into node and setting; none without a "." or when the last
// "." is its first or last character.
std::optional<std::pair<std::string, std::string>> splitSettingPath(std::string_view text);

// Where a control stands, 0…1, when its target's setting has the value: the value's share of the
// knob travel from `from` to `to` (through the scale's span when it has one); 0 when from and to
// sit at one place.
double faceControlPosition(const KnobScale& scale, float from, float to, float value);

// A Switch's number of states: its states when 3 or more, else 2.
std::int64_t switchStateCount(const PanelView& control);

// A Switch's position snapped to the nearest of its states (fewer than 2 count as 2), halves away
// from zero.
double snapToSwitchStates(double value, std::int64_t states);

} // namespace vl
