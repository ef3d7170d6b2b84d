// The macros card and its editor without widgets. The card shows one knob per macro of the sound, four
// to a row; a knob drag is a macro gesture of the editing model (beginMacroEdit, moveMacro,
// endMacroEdit), one undo step "Macro " + name. The editor works on a copy of the sound's macros: a
// name reaches the sound when submitted or when the editor closes, a target's range when a slider is
// let go, removals and deletions at once; whenever the sound's macros change the copy is taken anew.
//
// Threads: main thread (it reads and edits the editing model).
#pragma once

#include "SynthEngine/patch/Patch.h"
#include "app/rack/KnobDrag.h"

#include <QColor>

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace vl {

class SynthModel;

// The colour of everything about macros.
QColor macroTint();
// The scale of every macro knob: 0…1, continuous, default 0.
const KnobScale& macroKnobScale();
// "macro." + the macro's index.
std::string macroKnobIdentifier(std::size_t index);

// The card: what its knobs show, and what they do.
class MacrosCardModel {
public:
    static constexpr std::size_t columns = 4;

    explicit MacrosCardModel(SynthModel& model) : model_(model) {}

    std::size_t count() const;
    // The look of the knob of the macro at the index: its name, its value, the macro tint, dial 58,
    // default 0.
    KnobLook look(std::size_t index) const;
    // The knobs' indices in rows of four.
    std::vector<std::vector<std::size_t>> rows() const;

    // A knob gesture of the macro at the index (nothing for an index past the macros).
    void begin(std::size_t index);
    void change(std::size_t index, float value);
    void end(std::size_t index);
    // A change in one step: a typed value, or "Reset to" 0.
    void adjust(std::size_t index, float value);

private:
    std::optional<std::string> idAt(std::size_t index) const;
    SynthModel& model_;
};

// One target as the editor shows it.
struct MacroTargetRow {
    std::string key;        // node path + "." + setting: what tells it apart in its macro
    std::string title;      // "Filter · Cutoff"
    bool hasScale = false;  // false when the module or setting is gone: no range, no sliders
    std::string rangeText;  // "100 Hz → 10.0 kHz"; empty without a scale
    double fromPosition = 0; // the sliders' positions along the knob's travel
    double toPosition = 0;
};

class MacroEditorModel {
public:
    static constexpr int macroLimit = 8;

    explicit MacroEditorModel(SynthModel& model) : model_(model) {}

    // Takes a copy of the sound's macros (on showing, and whenever they change).
    void load();
    const std::vector<Patch::Macro>& draft() const { return draft_; }
    // Whether the copy differs from the sound (an edit not yet stored).
    bool edited() const;

    std::vector<MacroTargetRow> rows(std::size_t macro) const;
    // "Moves nothing yet." for a macro without targets; empty otherwise.
    std::string emptyText(std::size_t macro) const;
    static std::string footer();

    // The name field: typing changes the copy; submitting stores it ("Rename macro").
    void setName(std::size_t macro, std::string name);
    void submitName(std::size_t macro);
    // A slider of a target (end 0: "At 0", 1: "At 1") moved to a position: the copy only.
    void moveSlider(std::size_t macro, std::size_t target, int end, double position);
    // The slider let go: stores the macro ("Edit " + name).
    void releaseSlider(std::size_t macro);
    // Takes the targets at the indices off the macro, one undo step ("Remove from " + name).
    void removeTargets(std::size_t macro, std::vector<std::size_t> targets);
    // "Delete this macro".
    void deleteMacro(std::size_t macro);
    // The editor closes: every macro of the copy is stored ("Rename macro"); nothing for those that
    // did not change.
    void close();

private:
    SynthModel& model_;
    std::vector<Patch::Macro> draft_;
};

// ---- The macro items of a setting knob's menu ----------------------------------------------------

// One item: put the setting on the face of the module of your own around it, add it to a macro (or a
// new one), open the "Add to macro" submenu, or take it off a macro that moves it.
struct MacroMenuItem {
    enum class Kind { face, addTo, addToNew, submenu, removeFrom };
    Kind kind = Kind::addTo;
    std::string label;
    std::optional<std::string> macroID;  // the macro it adds to or removes from
    std::vector<MacroMenuItem> items;    // the submenu's items
    bool operator==(const MacroMenuItem&) const = default;
};

// The items for the knob of the setting `param` of the module at the path `node`, in order: the face
// item (inside a module of your own), then the add items (flat: "Add to " + name per macro that does
// not move the setting and "Add to a new macro" below 8 macros; nested: the submenu "Add to macro"
// with those names and "New macro"), then "Remove from " + name per macro that moves it.
std::vector<MacroMenuItem> macroMenuItems(const SynthModel& model, std::string_view node, std::string_view param,
                                          bool flat);
// Does what the item says (a refused face change is dropped; a submenu does nothing).
void chooseMacroMenuItem(SynthModel& model, const MacroMenuItem& item, std::string_view node, std::string_view param);

} // namespace vl
