// What a module card of the rack shows, worked out from the open sound without a widget: its title and
// tint, whether it has a scope and a context menu, which insert it carries (a plug-in's controls, the
// track's notes, an analyzer, an XY plot, a Euclid ring, step bars) with its size and lesson anchor,
// and the grid of knobs for its settings with what each knob shows and the undo name of its edits.
//
// Knobs: the Euclid shows steps, hits and rotate; the step sequencer steps, rate, length, attack,
// release and depth; every other module each setting of its catalogue entry, in catalogue order.
// Names the entry lacks are skipped. The knobs stand in rows of four; when there are two rows or more
// a short row is filled up with empty cells so that the knobs of every row stand in four columns.
//
// Threads: main thread (it reads the editing model).
#pragma once

#include "SynthEngine/catalog/ModuleCatalog.h"
#include "SynthEngine/patch/Patch.h"
#include "app/values/Spotlight.h"
#include "app/rack/KnobDrag.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vl {

class SynthModel;

// The views some module kinds carry between the card's header and its knobs, and the rack's rows
// that are not module cards. Subsystems register their views for them (CardInserts.h).
enum class InsertKind {
    pluginBody,      // a hosted plug-in's state, window and knobs
    trackNotesBody,  // what the track plays and where its notes go
    analyzer,        // the analyzer's display
    xyPlot,          // the XY plot
    euclidRing,      // the Euclid's ring of steps
    stepBars,        // the step sequencer's bars
    scope,           // the small scope in a card's header
    macrosCard,      // the rack's card of macro knobs
    synthPanel,      // a fixed synth's front panel
    moduleOfYourOwn, // a module of your own's row
    moduleLevel,     // the inside of an open module of your own
    breadcrumb,      // where the user is among the open levels, above the rack's cards
};

// How an insert is sized in its card.
struct InsertPlacement {
    InsertKind kind;
    std::optional<double> height;        // a fixed height, in points; none: its natural height
    std::optional<double> squareLimit;   // a square no wider or taller than this, centred (the XY plot)
    std::string anchor;                  // "ring." + node id; empty without one
};

// What people call an insert in the line shown while nothing draws it: "The Euclid ring".
std::string_view insertName(InsertKind kind);

// The insert a module type carries; none for most types.
std::optional<InsertPlacement> cardInsert(std::string_view type, std::string_view nodeID);
// Whether the card's header has a scope: not for the analyzer, the screen and note modules.
bool cardHasScope(std::string_view type);
// Whether the card's header has the context menu ("Select for a Module", "Make Module…"): not for
// the types a patch holds only once.
bool cardHasContextMenu(std::string_view type);
// The title in the card's header: the hosted plug-in's name when the node has one, else the
// catalogue title.
std::string cardTitle(const Patch::Node& node, const ModuleCatalog::Module& module);

// The settings names a type shows as knobs (before they are looked up in its entry).
std::vector<std::string> rackKnobNames(std::string_view type);
// The settings that get knobs, in order: the names above found in the entry.
std::vector<const ModuleCatalog::Param*> knobParams(const ModuleCatalog::Module& module);

// The grid: rows of up to four cells, each a knob's index or none for a filler.
using KnobGrid = std::vector<std::vector<std::optional<std::size_t>>>;
KnobGrid knobGrid(std::size_t count);

// The undo name of a knob's edits: the catalogue title, a blank and the setting's identifier.
std::string knobActionName(const ModuleCatalog::Module& module, std::string_view param);
// Whether the spotlight lights the knob: it names the node and the setting and no port.
bool knobSpotlit(const std::optional<Spotlight>& spotlight, std::string_view node, std::string_view param);
// "knob." + node id + "." + setting name: the knob's accessibility identifier and lesson anchor.
std::string knobIdentifier(std::string_view node, std::string_view param);

// What one knob of a card shows: the setting's readable name, its scale, its value in the open sound
// (0 without one), the family's tint, the spotlight, the note of a setting another overrides, and as
// its default the value when the sound was opened, else the catalogue default.
KnobLook cardKnobLook(const SynthModel& model, const Patch::Node& node, const ModuleCatalog::Param& param);

} // namespace vl
