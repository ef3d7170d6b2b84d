/*
 * Editing model for one module's face, working over the SynthModel that owns the patch. It looks
 * up the module's node, its group and the group's panel, and builds outline rows, row descriptions
 * and menus from them. Selection and the code toggle live in SynthModel, and all three of its
 * change signals are re-emitted as `changed`. Every edit runs through `attempt`, so a failed face
 * operation becomes a refusal message and signal instead of an exception. The inspected view is
 * kept here only when the model is not inline.
 */
#include "app/faceeditor/FaceEditorModel.h"

#include "SynthEngine/patch/PatchOperationError.h"
#include "app/faceeditor/FaceText.h"
#include "app/model/SynthModel.h"
#include "app/ownmodules/FaceSourceModel.h"

#include <algorithm>
#include <exception>

namespace vl {

FaceEditorModel::FaceEditorModel(SynthModel& model, std::string module, bool isInline, QObject* parent)
    : QObject(parent), model_(model), module_(std::move(module)), inline_(isInline) {
    // Patch edits, selection moves and the Views/Code toggle all re-emit one `changed`, so a
    // listener only needs to reread everything on that single signal.
    connect(&model_, &SynthModel::patchChanged, this, &FaceEditorModel::changed);
    connect(&model_, &SynthModel::faceSelectionChanged, this, &FaceEditorModel::changed);
    connect(&model_, &SynthModel::faceShowsCodeChanged, this, &FaceEditorModel::changed);
}

// Runs the operation and returns true; a PatchOperationError refuses with its message and any
// other std::exception with what(), both returning false. Exceptions of other types are not caught
// here.
template <class Operation>
bool FaceEditorModel::attempt(Operation&& operation) {
    try {
        operation();
        return true;
    } catch (const PatchOperationError& error) {
        refuse(error.message);
    } catch (const std::exception& error) {
        refuse(error.what());
    }
    return false;
}

std::string FaceEditorModel::moduleName() const {
    const Patch::Node* node = model_.node(module_);
    // Falls back to the module's id when the node is missing or has no name.
    return node != nullptr && node->name() ? *node->name() : module_;
}

std::string FaceEditorModel::headerTitle() const { return moduleName() + "'s face"; }

std::string FaceEditorModel::previewLabel() const { return "Preview of " + moduleName() + "'s face"; }

std::string FaceEditorModel::codeTitle() const { return FaceSourceModel::titleFor(moduleName()); }

const Patch::Group* FaceEditorModel::group() const {
    const Patch::Node* node = model_.node(module_);
    // Null when the node is missing or is not a group, so face() is null too.
    if (node == nullptr || !node->group()) return nullptr;
    return &*node->group();
}

const PanelView* FaceEditorModel::face() const {
    const Patch::Group* found = group();
    return found != nullptr && found->panel ? &*found->panel : nullptr;
}

bool FaceEditorModel::showsCode() const { return model_.faceShowsCode(); }

void FaceEditorModel::setShowsCode(bool code) { model_.setFaceShowsCode(code); }

// ---- Outline -------------------------------------------------------------------------------

std::string FaceEditorModel::rowLabel(const PanelView& view, const Patch& patch, std::string_view module) {
    std::string mods;
    // Each modifier's code text is appended with no separator, and the whole run follows the label
    // after one space; with no modifiers, nothing is added.
    for (const PanelModifier& modifier : view.modifiers) mods += modifier.codeText();
    const std::string suffix = mods.empty() ? std::string() : " " + mods;
    const std::string quote = "\"";
    using Kind = PanelView::Kind;
    switch (view.kind) {
    // A text view with no text shows empty quotes, as in `Text ""`.
    case Kind::text: return "Text " + quote + view.text.value_or("") + quote + suffix;
    case Kind::spacer: return "Spacer" + suffix;
    case Kind::divider: return "Divider" + suffix;
    case Kind::knob:
    case Kind::switch_: {
        // Knobs and switches read as kind, quoted title, an arrow, then the first target's module
        // title and parameter, or "nothing"; any further targets are not shown.
        std::string label = std::string(PanelView::rawValue(view.kind)) + " " + quote + view.text.value_or("") +
                            quote + " \u2192 ";
        if (view.targets && !view.targets->empty()) {
            const MacroTarget& target = view.targets->front();
            label += targetModuleTitle(patch, module, target) + " " + target.param;
        } else {
            label += "nothing";
        }
        return label + suffix;
    }
    case Kind::image: {
        const Patch::Node* node = patch.node(module);
        const PanelImage* picture = nullptr;
        // The picture is found by the view's image id among the group's images, and "no picture"
        // covers a missing node, group, image id or match.
        if (node != nullptr && node->group() && view.image) picture = node->group()->image(*view.image);
        return "Image " + quote + (picture != nullptr ? picture->name : std::string("no picture")) + quote + suffix;
    }
    case Kind::vStack:
    case Kind::hStack:
    case Kind::zStack: {
        std::string label(PanelView::rawValue(view.kind));
        // The root stack's id "face" is left out; other stacks show their id, then spacing and
        // alignment when set.
        if (view.id != "face") label += " " + view.id;
        if (view.spacing) label += " spacing " + wholeNumberText(*view.spacing);
        if (view.alignment) label += " " + *view.alignment;
        return label + suffix;
    }
    }
    // Reached only for a kind that none of the cases above handles.
    return suffix;
}

std::string FaceEditorModel::rowDescription(const PanelView& view, const PanelView* parent, const Patch& patch,
                                            std::string_view module) {
    std::string first(PanelView::rawValue(view.kind));
    if (view.text) first += " " + *view.text;
    std::vector<std::string> parts{first};
    if (PanelView::isControl(view.kind) && view.targets && !view.targets->empty()) {
        const MacroTarget& target = view.targets->front();
        parts.push_back("turns " + targetModuleTitle(patch, module, target) + " " + target.param);
    }
    std::string place = "the face's outer stack";
    // The position is 1-based among the parent's children, matched by id, e.g. the second of three
    // in a stack "col" reads "in <kind> col, 2 of 3"; with no parent, or no match, it stays "the
    // face's outer stack".
    if (parent != nullptr && !parent->children.empty()) {
        const auto found = std::find_if(parent->children.begin(), parent->children.end(),
                                        [&](const PanelView& child) { return child.id == view.id; });
        if (found != parent->children.end())
            place = "in " + std::string(PanelView::rawValue(parent->kind)) + " " + parent->id + ", " +
                    std::to_string(found - parent->children.begin() + 1) + " of " +
                    std::to_string(parent->children.size());
    }
    parts.push_back(place);
    std::string joined;
    for (const std::string& part : parts) joined += (joined.empty() ? "" : ", ") + part;
    return joined;
}

namespace {

// Pre-order walk: each view is appended before its children, so row order is outline order and
// rows()[0] is always the root. Only the root has depth 0, and it is the one row that is not
// draggable.
void collectRows(const PanelView& view, const PanelView* parent, int depth, const Patch& patch,
                 const std::string& module, const std::optional<std::string>& selection,
                 std::vector<FaceOutlineRow>& rows) {
    FaceOutlineRow row;
    row.id = view.id;
    row.kind = view.kind;
    row.depth = depth;
    if (parent != nullptr) row.parent = parent->id;
    row.label = FaceEditorModel::rowLabel(view, patch, module);
    row.description = FaceEditorModel::rowDescription(view, parent, patch, module);
    row.selected = selection == view.id;
    row.draggable = depth > 0;
    row.anchor = "face." + module + "." + view.id;
    rows.push_back(std::move(row));
    for (const PanelView& child : view.children) collectRows(child, &view, depth + 1, patch, module, selection, rows);
}

} // namespace

// Empty when the module has no face.
std::vector<FaceOutlineRow> FaceEditorModel::rows() const {
    std::vector<FaceOutlineRow> rows;
    if (const PanelView* shown = face()) collectRows(*shown, nullptr, 0, model_.patch(), module_, selection(), rows);
    return rows;
}

std::vector<FaceMenuItem> FaceEditorModel::rowMenu(std::string_view id) {
    std::vector<FaceMenuItem> menu;
    const PanelView* shown = face();
    // The root and ids not in the face get no menu.
    if (shown == nullptr || shown->id == id || shown->view(id) == nullptr) return menu;
    // The id is copied into a std::string because the menu actions run later, after the caller's
    // string_view may be gone.
    const std::string view(id);
    const PanelView* parent = shown->parent(id);
    using Kind = PanelView::Kind;

    std::vector<FaceMenuItem> embed;
    for (Kind kind : {Kind::vStack, Kind::hStack, Kind::zStack})
        embed.push_back(FaceMenuItem::action(std::string(PanelView::rawValue(kind)), {}, [this, view, kind] {
            attempt([&] { model_.embedFaceView(module_, view, kind); });
        }));
    menu.push_back(FaceMenuItem::submenu("Embed in", std::move(embed)));

    // Views directly in the root stack get no "Move out" entry.
    if (parent != nullptr && parent->id != shown->id)
        menu.push_back(FaceMenuItem::action("Move out of " + std::string(PanelView::rawValue(parent->kind)), {},
                                            [this, view] {
                                                attempt([&] { model_.moveFaceViewOut(module_, view, "Move view out"); });
                                            }));
    if (parent != nullptr) {
        std::vector<FaceMenuItem> into;
        for (const PanelView& sibling : parent->children) {
            // "Move into" offers only sibling containers, never the view itself; the submenu is
            // left out when there are none.
            if (sibling.id == view || !PanelView::isContainer(sibling.kind)) continue;
            const std::string stack = sibling.id;
            into.push_back(FaceMenuItem::action(std::string(PanelView::rawValue(sibling.kind)) + " " + sibling.id, {},
                                                [this, view, stack] {
                                                    attempt([&] { model_.moveFaceViewInto(module_, view, stack, "Move view"); });
                                                }));
        }
        if (!into.empty()) menu.push_back(FaceMenuItem::submenu("Move into", std::move(into)));
    }
    menu.push_back(FaceMenuItem::divider());
    menu.push_back(FaceMenuItem::action("Duplicate", "plus.square.on.square", [this, view] {
        attempt([&] { model_.duplicateFaceView(module_, view, "Duplicate view"); });
    }));
    menu.push_back(FaceMenuItem::action("Delete", "trash", [this, view] {
        attempt([&] { model_.deleteFaceView(module_, view, "Delete view"); });
    }, true));
    return menu;
}

// The indices into rowActions map to up, down, move out, embed in an HStack and inspect. It
// returns true for any known action on an existing view, even when the edit is refused.
bool FaceEditorModel::performRowAction(std::string_view id, std::string_view name) {
    const PanelView* shown = face();
    if (shown == nullptr || shown->view(id) == nullptr) return false;
    const std::string view(id);
    if (name == rowActions[0]) shiftView(view, -1);
    else if (name == rowActions[1]) shiftView(view, +1);
    else if (name == rowActions[2]) attempt([&] { model_.moveFaceViewOut(module_, view, "Move view out"); });
    else if (name == rowActions[3]) attempt([&] { model_.embedFaceView(module_, view, PanelView::Kind::hStack); });
    else if (name == rowActions[4]) inspect(view);
    else return false;
    return true;
}

// ---- Selection and inspector ----------------------------------------------------------------

const std::optional<std::string>& FaceEditorModel::selection() const { return model_.faceSelection(); }

void FaceEditorModel::select(const std::string& id) { model_.setFaceSelection(id); }

// Selecting always happens; only in non-inline mode is the view also recorded as inspected.
void FaceEditorModel::inspect(const std::string& id) {
    model_.setFaceSelection(id);
    if (!inline_) setInspecting(id);
}

void FaceEditorModel::setInspecting(std::optional<std::string> id) {
    // Inline mode forces nullopt, and the signal fires only when the value really changes.
    if (inline_) id.reset();
    if (id == inspecting_) return;
    inspecting_ = std::move(id);
    Q_EMIT inspectingChanged();
}

std::optional<std::string> FaceEditorModel::inlineInspectorView() const {
    const PanelView* shown = face();
    const std::optional<std::string>& selected = selection();
    // The inline inspector shows only when the selection names a view still present in the face.
    if (!inline_ || shown == nullptr || !selected || shown->view(*selected) == nullptr) return std::nullopt;
    return selected;
}

bool FaceEditorModel::showsDeleteButton() const {
    const std::optional<std::string>& selected = selection();
    if (!selected) return false;
    const PanelView* shown = face();
    // Hidden with nothing selected or with the root selected; with no face, any selection shows
    // it.
    return shown == nullptr || *selected != shown->id;
}

// ---- Gestures -------------------------------------------------------------------------------

std::vector<FaceMenuItem> FaceEditorModel::addMenu() {
    return addViewMenu(model_, module_, [this](PanelView::Kind kind, std::optional<std::string> target) {
        addView(kind, std::move(target));
    });
}

void FaceEditorModel::addView(PanelView::Kind kind, std::optional<std::string> target) {
    // Where the new view goes comes from the current selection; with no insertion point the
    // gesture does nothing.
    const std::optional<FaceInsertionPoint> point = model_.insertionPoint(module_, selection());
    if (!point) return;
    FaceViewRequest request;
    request.kind = kind;
    request.parent = point->stack;
    request.index = point->index;
    if (kind == PanelView::Kind::text) request.text = "Text";
    // Vertical and horizontal stacks start with spacing 12; a ZStack gets none.
    if (kind == PanelView::Kind::vStack || kind == PanelView::Kind::hStack) request.spacing = 12.0f;
    request.target = std::move(target);
    std::string made;
    // The new view is selected only when the add succeeds.
    if (attempt([&] { made = model_.addFaceView(module_, request); })) model_.setFaceSelection(made);
}

void FaceEditorModel::deleteSelection() {
    const std::optional<std::string> selected = selection();
    if (selected) attempt([&] { model_.deleteFaceView(module_, *selected, "Delete view"); });
    // The selection is cleared even when nothing was selected or the delete was refused.
    model_.setFaceSelection(std::nullopt);
}

// `destination` is the row index the drop lands before: 0 or less means the root, and otherwise it
// is the row just above, clamped to the last row. With 5 rows, 3 gives row 2 and 9 gives row 4.
// The rows are never empty here, because a face always yields its root row.
std::optional<std::string> FaceEditorModel::dropTarget(int destination) const {
    const PanelView* shown = face();
    if (shown == nullptr) return std::nullopt;
    if (destination <= 0) return shown->id;
    const std::vector<FaceOutlineRow> all = rows();
    const int above = std::min<int>(destination, int(all.size())) - 1;
    return all[std::size_t(above)].id;
}

// Only the first dragged row moves, and an out-of-range source index is ignored.
void FaceEditorModel::dropRows(const std::vector<int>& sources, int destination) {
    if (sources.empty()) return;
    const std::vector<FaceOutlineRow> all = rows();
    const int source = sources.front();
    if (source < 0 || source >= int(all.size())) return;
    const std::optional<std::string> target = dropTarget(destination);
    if (!target) return;
    const std::string view = all[std::size_t(source)].id;
    attempt([&] { model_.placeFaceView(module_, view, *target, "Move view"); });
}

void FaceEditorModel::shiftView(const std::string& id, int offset) {
    // A negative offset is recorded as "Move view up" and any other as "Move view down".
    attempt([&] { model_.moveFaceView(module_, id, offset, offset < 0 ? "Move view up" : "Move view down"); });
}

// ---- Refusals -------------------------------------------------------------------------------

void FaceEditorModel::refuse(std::string message) {
    // Replaces any earlier message and emits each time, even for the same text.
    refusal_ = std::move(message);
    Q_EMIT refusalChanged();
}

void FaceEditorModel::dismissRefusal() {
    // Emits only when a refusal was actually showing.
    if (!refusal_) return;
    refusal_.reset();
    Q_EMIT refusalChanged();
}

} // namespace vl
