/*
 * Serves the macro card, the macro editor and the right-click macro menu from the SynthModel. The
 * card reads macros straight from the patch by index and turns knob gestures into begin, move and
 * end edits. The editor works on draft_, a copy of the patch's macros made by load. It writes a
 * macro back through updateMacro when a name is submitted, a slider is released, targets are
 * removed or the editor closes. The menu functions build items from all macros and from those
 * already using a setting, then carry out the chosen item on the model.
 */
#include "app/ownmodules/MacrosModel.h"

#include "SynthEngine/catalog/ModuleCatalog.h"
#include "app/model/MacroEditing.h"
#include "app/model/ModulePaths.h"
#include "SynthEngine/patch/PatchOperationError.h"
#include "app/model/SynthModel.h"
#include "app/values/ReadableName.h"

#include <algorithm>
#include <cmath>

namespace vl {

// A function-local static, built on the first call and returned as a copy afterwards.
QColor macroTint() {
    static const QColor tint = QColor::fromRgbF(0.36f, 0.84f, 0.78f, 1.0f);
    return tint;
}

const KnobScale& macroKnobScale() {
    // Built once from a 0..1 setting with default 0; every macro knob on the card shares this
    // scale.
    static const KnobScale scale = [] {
        ModuleCatalog::Param param;
        param.name = "macro";
        param.defaultValue = 0;
        param.min = 0;
        param.max = 1;
        param.step = 0;
        return KnobScale::forSetting(param, std::nullopt);
    }();
    return scale;
}

// Index 3 gives "macro.3".
std::string macroKnobIdentifier(std::size_t index) {
    return "macro." + std::to_string(index);
}

// ---- MacrosCardModel ----------------------------------------------------------------------------

std::size_t MacrosCardModel::count() const {
    return model_.patch().macros.size();
}

// An index past the end gives a default look rather than failing.
KnobLook MacrosCardModel::look(std::size_t index) const {
    KnobLook look;
    const auto& macros = model_.patch().macros;
    if (index >= macros.size()) return look;
    look.title = ShortText(macros[index].name);
    look.scale = macroKnobScale();
    look.value = float(macros[index].value);
    look.tint = macroTint();
    look.dial = 58;
    look.defaultValue = 0.0f;
    return look;
}

// Groups indices into rows of columns each. For example, with columns at 4, six macros give
// {0,1,2,3} and {4,5}. With no macros there are no rows.
std::vector<std::vector<std::size_t>> MacrosCardModel::rows() const {
    std::vector<std::vector<std::size_t>> rows;
    for (std::size_t index = 0; index < count(); ++index) {
        if (index % columns == 0) rows.emplace_back();
        rows.back().push_back(index);
    }
    return rows;
}

// Maps an index to its id, or nullopt when out of range, so begin, change and end ignore stale
// indices.
std::optional<std::string> MacrosCardModel::idAt(std::size_t index) const {
    const auto& macros = model_.patch().macros;
    if (index >= macros.size()) return std::nullopt;
    return macros[index].id;
}

void MacrosCardModel::begin(std::size_t index) {
    if (const auto id = idAt(index)) model_.beginMacroEdit(*id);
}

void MacrosCardModel::change(std::size_t index, float value) {
    if (const auto id = idAt(index)) model_.moveMacro(*id, value);
}

void MacrosCardModel::end(std::size_t index) {
    const auto id = idAt(index);
    if (!id) return;
    // Indexing is safe here because idAt just checked the range.
    const std::string name = model_.patch().macros[index].name;
    model_.endMacroEdit(*id, "Macro " + name);
}

// A whole gesture in one call, ending in a single endMacroEdit labelled with the macro's name.
void MacrosCardModel::adjust(std::size_t index, float value) {
    begin(index);
    change(index, value);
    end(index);
}

// ---- MacroEditorModel ---------------------------------------------------------------------------

void MacroEditorModel::load() {
    // The draft lets the editor change names and ranges without touching the patch until a name is
    // submitted, a slider is released, targets are removed or the editor closes.
    draft_ = model_.patch().macros;
}

bool MacroEditorModel::edited() const {
    // Also true when the patch changed underneath a draft that was left alone.
    return draft_ != model_.patch().macros;
}

std::vector<MacroTargetRow> MacroEditorModel::rows(std::size_t macro) const {
    std::vector<MacroTargetRow> rows;
    if (macro >= draft_.size()) return rows;
    const Patch& patch = model_.patch();
    for (const Patch::Macro::Target& target : draft_[macro].targets) {
        MacroTargetRow row;
        // For example, node "osc1" and param "pitch" give the key "osc1.pitch".
        row.key = target.node + "." + target.param;
        // Falls back to the node id when the node is gone or the catalog has no module for it.
        std::string moduleTitle = target.node;
        if (const Patch::Node* node = patch.node(target.node))
            if (const auto module = ModuleCatalog::shared().moduleForNode(*node)) moduleTitle = module->title;
        row.title = moduleTitle + " \u00B7 " + readableName(target.param);
        // A setting without a scale gets a row with no range text and no slider positions.
        if (const std::optional<KnobScale> scale = knobScaleOf(patch, target.node, target.param)) {
            row.hasScale = true;
            row.rangeText = scale->textFor(float(target.from)) + " \u2192 " + scale->textFor(float(target.to));
            row.fromPosition = scale->positionOf(float(target.from));
            row.toPosition = scale->positionOf(float(target.to));
        }
        rows.push_back(std::move(row));
    }
    return rows;
}

std::string MacroEditorModel::emptyText(std::size_t macro) const {
    // Only an existing macro with no targets gets the text; an out-of-range index gives an empty
    // string.
    if (macro < draft_.size() && draft_[macro].targets.empty()) return "Moves nothing yet.";
    return {};
}

std::string MacroEditorModel::footer() {
    return "To put a setting on a macro, right-click its knob, then choose Add to macro. Up to " +
           std::to_string(macroLimit) + " macros.";
}

void MacroEditorModel::setName(std::size_t macro, std::string name) {
    if (macro < draft_.size()) draft_[macro].name = std::move(name);
}

void MacroEditorModel::submitName(std::size_t macro) {
    if (macro >= draft_.size()) return;
    // Writes the whole draft macro, so slider moves not yet released go along with the rename.
    const Patch::Macro edited = draft_[macro];
    model_.updateMacro(edited, "Rename macro");
}

void MacroEditorModel::moveSlider(std::size_t macro, std::size_t target, int end, double position) {
    if (macro >= draft_.size() || target >= draft_[macro].targets.size()) return;
    Patch::Macro::Target& edited = draft_[macro].targets[target];
    const std::optional<KnobScale> scale = knobScaleOf(model_.patch(), edited.node, edited.param);
    if (!scale) return;
    // A non-finite position reads as 0 and is then clamped to 0..1, so a NaN drag sets that end to
    // the scale's start.
    if (!std::isfinite(position)) position = 0;
    const float value = scale->valueAt(std::clamp(position, 0.0, 1.0));
    // end 0 moves from; any other value moves to.
    if (end == 0) edited.from = value;
    else edited.to = value;
}

void MacroEditorModel::releaseSlider(std::size_t macro) {
    if (macro >= draft_.size()) return;
    const std::string id = draft_[macro].id;
    const auto found = std::ranges::find(draft_, id, &Patch::Macro::id);
    if (found == draft_.end()) return;
    const Patch::Macro edited = *found;
    // Only the released macro is written; the step's label uses the draft's current name.
    model_.updateMacro(edited, "Edit " + edited.name);
}

void MacroEditorModel::removeTargets(std::size_t macro, std::vector<std::size_t> targets) {
    if (macro >= draft_.size() || targets.empty()) return;
    Patch::Macro edited = draft_[macro];
    // Sorting in descending order and removing duplicates means erasing one index never shifts
    // another still to be erased. For example, {1,3,3} becomes {3,1}, which removes 3 and then 1.
    std::ranges::sort(targets, std::greater<>());
    const auto [first, last] = std::ranges::unique(targets);
    targets.erase(first, last);
    for (std::size_t index : targets)
        if (index < edited.targets.size()) edited.targets.erase(edited.targets.begin() + std::ptrdiff_t(index));
    // The undo step names the macro as the sound knows it.
    const auto stored = std::ranges::find(model_.patch().macros, edited.id, &Patch::Macro::id);
    const std::string name = stored != model_.patch().macros.end() ? stored->name : edited.name;
    model_.updateMacro(edited, "Remove from " + name);
}

void MacroEditorModel::deleteMacro(std::size_t macro) {
    if (macro >= draft_.size()) return;
    const std::string id = draft_[macro].id;
    model_.deleteMacro(id);
}

void MacroEditorModel::close() {
    const std::vector<Patch::Macro> copy = draft_;
    // Every draft macro is written back, edited or not, and each write is labelled as a rename.
    for (const Patch::Macro& macro : copy) model_.updateMacro(macro, "Rename macro");
}

// ---- Macro menu items ---------------------------------------------------------------------------

std::vector<MacroMenuItem> macroMenuItems(const SynthModel& model, std::string_view node, std::string_view param,
                                          bool flat) {
    using Kind = MacroMenuItem::Kind;
    const Patch& patch = model.patch();
    // using_ holds the macros that already move this setting; available keeps the others, in patch
    // order.
    const std::vector<Patch::Macro> using_ = macrosUsing(patch, node, param);
    const auto uses = [&using_](const Patch::Macro& macro) {
        return std::ranges::any_of(using_, [&macro](const Patch::Macro& each) { return each.id == macro.id; });
    };
    std::vector<const Patch::Macro*> available;
    for (const Patch::Macro& macro : patch.macros)
        if (!uses(macro)) available.push_back(&macro);
    const std::size_t count = patch.macros.size();
    // New-macro items appear only while the macro count is below this limit.
    const std::size_t limit = std::size_t(MacroEditorModel::macroLimit);

    std::vector<MacroMenuItem> items;
    const std::string level = splitModulePath(node).first;
    // When the first part of the split path names a group node, the menu offers the group's face.
    // The item uses the group's name, or the path part when the name is missing or empty.
    if (!level.empty())
        if (const Patch::Node* around = patch.node(level); around != nullptr && around->type == Patch::groupType) {
            std::string name = around->name() ? std::string(*around->name()) : std::string();
            if (name.empty()) name = level;
            items.push_back({Kind::face, "Put on " + name + "'s Face", std::nullopt, {}});
        }
    // The flat form lists the add items at the top level. Otherwise they go into one submenu,
    // which is left out entirely when there is no macro to add to and no room for a new one.
    if (flat) {
        for (const Patch::Macro* macro : available) items.push_back({Kind::addTo, "Add to " + macro->name, macro->id, {}});
        if (count < limit) items.push_back({Kind::addToNew, "Add to a new macro", std::nullopt, {}});
    } else if (!available.empty() || count < limit) {
        MacroMenuItem submenu{Kind::submenu, "Add to macro", std::nullopt, {}};
        for (const Patch::Macro* macro : available) submenu.items.push_back({Kind::addTo, macro->name, macro->id, {}});
        if (count < limit) submenu.items.push_back({Kind::addToNew, "New macro", std::nullopt, {}});
        items.push_back(std::move(submenu));
    }
    // Remove items come last, one for each macro that uses the setting.
    for (const Patch::Macro& macro : using_)
        items.push_back({Kind::removeFrom, "Remove from " + macro.name, macro.id, {}});
    return items;
}

void chooseMacroMenuItem(SynthModel& model, const MacroMenuItem& item, std::string_view node, std::string_view param) {
    using Kind = MacroMenuItem::Kind;
    switch (item.kind) {
    case Kind::face:
        try {
            model.putSettingOnFace(node, param);
        } catch (const PatchOperationError&) {
            // Refused: the face stays as it was, and the menu says nothing.
        }
        break;
    case Kind::addTo:
        // addTo and removeFrom need macroID; an item without one does nothing.
        if (item.macroID) model.addToMacro(std::string_view(*item.macroID), node, param);
        break;
    case Kind::addToNew: model.addToMacro(std::nullopt, node, param); break;
    case Kind::removeFrom:
        if (item.macroID) model.removeFromMacro(*item.macroID, node, param);
        break;
    // A submenu only holds items; choosing it does nothing.
    case Kind::submenu: break;
    }
}

} // namespace vl
