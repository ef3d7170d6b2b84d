// What a fixed synth's front panel shows, worked out from the open sound without a widget: one cell
// per control of the sound's model, in panel order, each a knob bound to the setting of the module
// the control finds in the sound (Synth::Control::target), or an "off" cell when the sound lacks that
// module, its type is unknown to the catalogue or its entry has no such setting. Computed afresh from
// the sound every time, so the panel follows every edit made elsewhere.
//
// Threads: main thread (it reads the editing model).
#pragma once

#include "app/designs/Synth.h"
#include "app/rack/KnobDrag.h"

#include <QColor>

#include <optional>
#include <string>
#include <vector>

namespace vl {

class SynthModel;

// A cell's knob: the setting it moves and how it looks.
struct SynthPanelKnob {
    std::string node;       // the module's path (ids joined by "/" into modules of your own)
    std::string setting;    // the setting's name
    KnobLook look;          // title, scale, value, the accent tint, the 58-point dial, spotlight, note, default
    std::string actionName; // the undo name of its edits: "Analog Cutoff"
    bool operator==(const SynthPanelKnob&) const = default;
};

struct SynthPanelCell {
    Synth::Control control;
    std::optional<SynthPanelKnob> knob; // none: an "off" cell

    // "panel." and the control's raw value: the knob's accessibility identifier ("panel.cutoff").
    std::string identifier() const;
    // The off cell's accessibility label: "Attack, not used by this preset".
    std::string offLabel() const;
    bool operator==(const SynthPanelCell&) const = default;
};

// The panel's accent colour (an orange), shared by every panel.
QColor synthPanelAccent();
// The side of a cell's dial, in points.
inline constexpr double synthPanelDial = 58;

// The card's accessibility label: the model's title and " synth front panel" ("Analog synth front panel").
std::string synthPanelLabel(Synth synth);
// The header's title: the model's title and " synth".
std::string synthPanelTitle(Synth synth);

// The cells of the model's panel over the open sound, in panel order.
std::vector<SynthPanelCell> synthPanelCells(const SynthModel& model, Synth synth);

} // namespace vl
