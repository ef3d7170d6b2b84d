/*
 * Holds the widget-free logic of an inspector for one view of a module's face. Every getter reads
 * the stored view again through view(), which follows the model's node, its group and the group's
 * panel to the view with viewID_. Only the text buffer and the lower_/upper_ slider positions are
 * kept here, and load() fills them at construction, on setViewID and after pickTarget. Edits
 * either pass a PanelView mutation to the model's changeFaceView through edit(), or call
 * setKnobTarget and setViewBackground directly. quietly() drops any std::exception those calls
 * throw. The constructor forwards the model's patchChanged as changed.
 */
#include "app/faceeditor/ViewInspectorModel.h"

#include "SynthEngine/catalog/ModuleCatalog.h"
#include "SynthEngine/patch/PatchOperationError.h"
#include "app/faceeditor/FaceText.h"
#include "app/model/MacroEditing.h"
#include "app/model/SynthModel.h"
#include "app/values/KnobScale.h"
#include "app/values/ReadableName.h"

#include <algorithm>
#include <cmath>
#include <exception>

namespace vl {

namespace {

using Kind = PanelView::Kind;

// One stepper's move: the value one step along, kept within the range.
double stepped(double value, double step, double low, double high, int direction) {
    // Only the sign of direction counts: a negative value steps down once, and zero or positive
    // steps up once. For example, value 58 with step 2 in 0…60 gives 60 going up, and stepping up
    // again gives 62, which is clamped to 60.
    return std::clamp(value + step * (direction < 0 ? -1 : 1), low, high);
}

} // namespace

std::vector<PanelModifier> ViewInspectorModel::modifierEntries() {
    // addModifierMenu cuts each entry's codeText at the first '(' to make its menu title. The
    // arguments here are the values a newly added modifier starts with.
    return {PanelModifier::padding(8),
            PanelModifier::frame({80.0f, std::nullopt}),
            PanelModifier::background("orange"),
            PanelModifier::foregroundStyle("secondary"),
            PanelModifier::font("caption"),
            PanelModifier::opacity(0.8f)};
}

ViewInspectorModel::ViewInspectorModel(SynthModel& model, std::string module, std::string viewID, QObject* parent)
    : QObject(parent), model_(model), module_(std::move(module)), viewID_(std::move(viewID)) {
    // Every patch change re-emits changed, including changes made by this object's own edits. The
    // buffers are not reloaded on this path, so uncommitted text survives a redraw.
    connect(&model_, &SynthModel::patchChanged, this, &ViewInspectorModel::changed);
    // model_, module_ and viewID_ are already set by the initializer list, which load needs.
    load();
}

template <class Operation>
void ViewInspectorModel::quietly(Operation&& operation) {
    // Only std::exception and its subclasses are swallowed; any other thrown type still propagates
    // to the caller.
    try {
        operation();
    } catch (const std::exception&) {
        // The pane shows the stored face again; nothing is said.
    }
}

void ViewInspectorModel::setViewID(std::string viewID) {
    // Choosing the same id keeps the uncommitted text buffer and emits nothing.
    if (viewID == viewID_) return;
    viewID_ = std::move(viewID);
    load();
    Q_EMIT changed();
}

const PanelView* ViewInspectorModel::view() const {
    // The lookup runs on every call, and the methods here fetch the pointer again each time rather
    // than holding it.
    const Patch::Node* node = model_.node(module_);
    // Null comes back for a missing node, a node with no group, a group with no panel, or a panel
    // without this id.
    if (node == nullptr || !node->group() || !node->group()->panel) return nullptr;
    return node->group()->panel->view(viewID_);
}

void ViewInspectorModel::load() {
    const PanelView* shown = view();
    if (shown == nullptr) return;
    // A missing text loads as an empty buffer, so commitText checks shown->text itself to tell "no
    // text" from "empty text".
    text_ = shown->text.value_or("");
    // With no targets or no scale, lower_ and upper_ keep their previous values, which are 0 and 1
    // on a fresh object.
    if (!shown->targets || shown->targets->empty()) return;
    const std::optional<KnobScale> scale = targetScale();
    if (!scale) return;
    const MacroTarget& target = shown->targets->front();
    // The stored from/to values are mapped to slider positions, and upper is raised to at least
    // lower. For example, positions 0.7 and 0.4 load as 0.7 and 0.7.
    lower_ = scale->positionOf(target.from);
    upper_ = std::max(lower_, scale->positionOf(target.to));
}

std::string ViewInspectorModel::header() const {
    const PanelView* shown = view();
    if (shown == nullptr) return {};
    return std::string(PanelView::rawValue(shown->kind)) + " " + shown->id;
}

std::optional<std::string> ViewInspectorModel::textLabel() const {
    const PanelView* shown = view();
    if (shown == nullptr) return std::nullopt;
    if (shown->kind == Kind::text) return std::string("Text");
    // Controls have a title row, Text views have a text row, and every other kind gets no text
    // row.
    if (PanelView::isControl(shown->kind)) return std::string("Title");
    return std::nullopt;
}

void ViewInspectorModel::edit(const std::string& actionName, const std::function<void(PanelView&)>& change) {
    // Capturing by reference holds because quietly runs the lambda before edit returns. The model
    // applies change to the stored view under module_ and viewID_.
    quietly([&] { model_.changeFaceView(viewID_, module_, actionName, {}, change); });
}

void ViewInspectorModel::commitText() {
    const PanelView* shown = view();
    if (shown == nullptr) return;
    // A view without a text counts as changed: committing stores the text, even an empty one.
    if (shown->text && *shown->text == text_) return;
    // Kinds without a text row never write text, even when a buffer has been set.
    if (shown->kind != Kind::text && !PanelView::isControl(shown->kind)) return;
    // A Text view gets "Change Text". A control gets "Rename " plus its raw kind name.
    const std::string action = shown->kind == Kind::text
                                   ? std::string("Change Text")
                                   : "Rename " + std::string(PanelView::rawValue(shown->kind));
    // The buffer is copied so that the change closure owns its string and does not read text_
    // later.
    const std::string text = text_;
    edit(action, [text](PanelView& view) { view.text = text; });
}

// ---- Stack fields ---------------------------------------------------------------------------

bool ViewInspectorModel::hasStackFields() const {
    const PanelView* shown = view();
    // Only VStack and HStack views show the alignment and spacing rows.
    return shown != nullptr && (shown->kind == Kind::vStack || shown->kind == Kind::hStack);
}

std::vector<std::string> ViewInspectorModel::alignmentChoices() const {
    const PanelView* shown = view();
    if (shown == nullptr) return {};
    // The choices are copied from the class's constant arrays, and kinds other than the two stacks
    // get none.
    if (shown->kind == Kind::vStack) return {vStackAlignments.begin(), vStackAlignments.end()};
    if (shown->kind == Kind::hStack) return {hStackAlignments.begin(), hStackAlignments.end()};
    return {};
}

std::string ViewInspectorModel::alignment() const {
    const PanelView* shown = view();
    // An unset alignment reads as "center", which matches chooseAlignment clearing the field
    // rather than storing "center".
    return shown != nullptr && shown->alignment ? *shown->alignment : std::string("center");
}

void ViewInspectorModel::chooseAlignment(const std::string& choice) {
    edit("Alignment", [choice](PanelView& view) {
        // Storing the default as absence gives it a single representation, so alignment() and the
        // stored view always agree.
        if (choice == "center") view.alignment.reset();
        else view.alignment = choice;
    });
}

std::string ViewInspectorModel::spacingTitle() const {
    const PanelView* shown = view();
    // Unset spacing is shown as 8, the same value stepSpacing starts from, so the first step is
    // taken from the number on screen.
    const double spacing = shown != nullptr && shown->spacing ? double(*shown->spacing) : 8.0;
    return "Spacing " + wholeNumberText(spacing);
}

void ViewInspectorModel::stepSpacing(int direction) {
    const PanelView* shown = view();
    if (shown == nullptr) return;
    const double value = shown->spacing ? double(*shown->spacing) : 8.0;
    // For example, with unset spacing and direction -1, 8 becomes 6 and 6 is stored; the result is
    // always within 0…60.
    const float next = float(stepped(value, 2, 0, 60, direction));
    edit("Spacing", [next](PanelView& view) { view.spacing = next; });
}

bool ViewInspectorModel::hasMinLength() const {
    const PanelView* shown = view();
    return shown != nullptr && shown->kind == Kind::spacer;
}

std::string ViewInspectorModel::minLengthTitle() const {
    const PanelView* shown = view();
    // A spacer's minimum length is kept in the same spacing field, and unset reads as 0 here
    // instead of 8.
    const double length = shown != nullptr && shown->spacing ? double(*shown->spacing) : 0.0;
    return "Min length " + wholeNumberText(length);
}

void ViewInspectorModel::stepMinLength(int direction) {
    const PanelView* shown = view();
    if (shown == nullptr) return;
    const double value = shown->spacing ? double(*shown->spacing) : 0.0;
    // Steps are ±4 within 0…200. For example, 198 stepped up gives 202, which is clamped to 200.
    const float next = float(stepped(value, 4, 0, 200, direction));
    edit("Min length", [next](PanelView& view) { view.spacing = next; });
}

// ---- Target and range -----------------------------------------------------------------------

bool ViewInspectorModel::hasTarget() const {
    const PanelView* shown = view();
    // Only control kinds show the target row; showsRange adds its own further condition.
    return shown != nullptr && PanelView::isControl(shown->kind);
}

std::optional<KnobScale> ViewInspectorModel::targetScale() const {
    const PanelView* shown = view();
    if (shown == nullptr || !shown->targets || shown->targets->empty()) return std::nullopt;
    const MacroTarget& target = shown->targets->front();
    // Only the first target is used. Its node path is taken relative to the module and joined with
    // "/".
    const std::optional<KnobScale> scale = knobScaleOf(model_.patch(), module_ + "/" + target.node, target.param);
    if (!scale) return std::nullopt;
    // The returned scale is rebuilt by forSetting from the found scale's param and module, not
    // returned as found.
    return KnobScale::forSetting(scale->param, scale->module);
}

std::string ViewInspectorModel::targetTitle() const {
    const PanelView* shown = view();
    if (shown == nullptr || !shown->targets || shown->targets->empty()) return chooseTargetTitle;
    const MacroTarget& target = shown->targets->front();
    return targetModuleTitle(model_.patch(), module_, target) + " \u203A " + readableName(target.param);
}

std::vector<FaceMenuItem> ViewInspectorModel::targetMenu() {
    // Each item calls pickTarget with its target string when chosen, and the callback captures
    // this.
    return knobTargetMenu(model_, module_, [this](const std::string& target) { pickTarget(target); });
}

void ViewInspectorModel::pickTarget(const std::string& target) {
    // After the target is set the buffers are reloaded from the new target's stored from/to.
    // changed is emitted even when the model refused the change, so the pane redraws either way.
    quietly([&] { model_.setKnobTarget(viewID_, module_, target); });
    load();
    Q_EMIT changed();
}

// The range rows need both a control kind and a target whose setting has a scale.
bool ViewInspectorModel::showsRange() const { return hasTarget() && targetScale().has_value(); }

std::string ViewInspectorModel::fromText() const {
    const std::optional<KnobScale> scale = targetScale();
    // The position is clamped to 0…1 before valueAt, so a buffer outside the slider's range still
    // maps to an end of the scale.
    return scale ? scale->textFor(scale->valueAt(std::clamp(lower_, 0.0, 1.0))) : std::string();
}

std::string ViewInspectorModel::toText() const {
    const std::optional<KnobScale> scale = targetScale();
    return scale ? scale->textFor(scale->valueAt(std::clamp(upper_, 0.0, 1.0))) : std::string();
}

std::string ViewInspectorModel::rangeText() const { return "Range: " + fromText() + " to " + toText(); }

void ViewInspectorModel::dragLower(double position) {
    // lower never passes upper. For example, dragging lower to 0.9 while upper is 0.6 leaves lower
    // at 0.6.
    lower_ = std::min(position, upper_);
    Q_EMIT rangeChanged();
}

void ViewInspectorModel::dragUpper(double position) {
    // upper never drops below lower, mirroring dragLower.
    upper_ = std::max(position, lower_);
    Q_EMIT rangeChanged();
}

void ViewInspectorModel::commitRange() {
    const PanelView* shown = view();
    const std::optional<KnobScale> scale = targetScale();
    if (shown == nullptr || !scale) return;
    // front() has a target here because targetScale only returns a value when targets is
    // non-empty.
    const MacroTarget& target = shown->targets->front();
    // The same target is stored again as "node.param", now with the buffer's from and to values.
    const std::string text = target.node + "." + target.param;
    const float from = scale->valueAt(std::clamp(lower_, 0.0, 1.0));
    const float to = scale->valueAt(std::clamp(upper_, 0.0, 1.0));
    quietly([&] { model_.setKnobTarget(viewID_, module_, text, from, to); });
}

// ---- Pictures and modifiers -----------------------------------------------------------------

bool ViewInspectorModel::hasPictureFields() const {
    const PanelView* shown = view();
    // Containers, controls and images show the picture section; other kinds such as text and
    // spacers do not.
    return shown != nullptr && (PanelView::isContainer(shown->kind) || PanelView::isControl(shown->kind) ||
                                shown->kind == Kind::image);
}

std::vector<ModifierRow> ViewInspectorModel::modifierRows() const {
    std::vector<ModifierRow> rows;
    const PanelView* shown = view();
    if (shown == nullptr) return rows;
    const Patch::Node* node = model_.node(module_);
    // A static empty list gives pictures something to bind to when the group has no images.
    static const std::vector<PanelImage> none;
    const std::vector<PanelImage>& pictures =
        node != nullptr && node->group() && node->group()->images ? *node->group()->images : none;
    const int count = int(shown->modifiers.size());
    for (int i = 0; i < count; ++i) {
        const PanelModifier& modifier = shown->modifiers[std::size_t(i)];
        ModifierRow row;
        row.code = modifier.codeText();
        // The first row cannot move up and the last cannot move down, so a single modifier has
        // both set to false.
        row.canMoveUp = i > 0;
        row.canMoveDown = i + 1 < count;
        row.moveUpLabel = "Move " + row.code + " up";
        row.moveDownLabel = "Move " + row.code + " down";
        row.removeLabel = "Remove " + row.code;
        // Rows keep the stepper editor for padding, frame and opacity; only the cases below change
        // it.
        switch (modifier.kind()) {
        case PanelModifier::Kind::padding:
            row.label = ".padding(" + wholeNumberText(modifier.number()) + ")";
            break;
        case PanelModifier::Kind::frame: {
            const auto& width = modifier.size().width;
            // An unset width is shown as 0 in the label.
            row.label = ".frame(width: " + wholeNumberText(width ? double(*width) : 0.0) + ")";
            break;
        }
        case PanelModifier::Kind::background:
        case PanelModifier::Kind::foregroundStyle:
            row.editor = ModifierRow::Editor::picker;
            row.label = modifier.kind() == PanelModifier::Kind::background ? ".background" : ".foregroundStyle";
            // Both colour modifiers offer the same colour list, and the stored text is
            // preselected.
            row.choices.assign(colourNames.begin(), colourNames.end());
            row.choice = modifier.text();
            break;
        case PanelModifier::Kind::font:
            row.editor = ModifierRow::Editor::picker;
            row.label = ".font";
            row.choices.assign(fontNames.begin(), fontNames.end());
            row.choice = modifier.text();
            break;
        case PanelModifier::Kind::opacity:
            row.label = ".opacity(" + oneDecimalText(modifier.number()) + ")";
            break;
        case PanelModifier::Kind::backgroundImage:
            row.editor = ModifierRow::Editor::text;
            // A background image row is read-only text, whose code is built against the group's
            // images.
            row.label = modifier.backgroundImageCode(pictures);
            break;
        }
        rows.push_back(std::move(row));
    }
    return rows;
}

std::vector<FaceMenuItem> ViewInspectorModel::addModifierMenu() {
    std::vector<FaceMenuItem> menu;
    for (const PanelModifier& modifier : modifierEntries()) {
        std::string title = modifier.codeText();
        // Cutting at the first '(' drops the argument list from the title. If there is no '(',
        // find returns npos and substr keeps the whole text.
        title = title.substr(0, title.find('('));
        menu.push_back(FaceMenuItem::action(title, {}, [this, modifier] { addModifier(modifier); }));
    }
    const Patch::Node* node = model_.node(module_);
    std::vector<FaceMenuItem> pictures;
    if (node != nullptr && node->group() && node->group()->images)
        for (const PanelImage& picture : *node->group()->images) {
            // Only pictures with exactly one frame are offered as backgrounds.
            if (picture.frames != 1) continue;
            pictures.push_back(FaceMenuItem::action(picture.name, {}, [this, picture] {
                // This goes straight to the model's setViewBackground rather than through edit,
                // though failures are still dropped.
                quietly([&] { model_.setViewBackground(viewID_, module_, picture); });
            }));
        }
    // The submenu only appears when at least one picture qualifies.
    if (!pictures.empty()) menu.push_back(FaceMenuItem::submenu(".background(Image)", std::move(pictures)));
    return menu;
}

void ViewInspectorModel::addModifier(const PanelModifier& modifier) {
    edit("Add " + modifier.codeText(), [modifier](PanelView& view) { view.modifiers.push_back(modifier); });
}

void ViewInspectorModel::changeModifier(int index, const PanelModifier& modifier) {
    edit("Change modifier", [index, modifier](PanelView& view) {
        // The index is checked against the view the model passes in, so an index that no longer
        // exists changes nothing.
        if (index >= 0 && index < int(view.modifiers.size())) view.modifiers[std::size_t(index)] = modifier;
    });
}

void ViewInspectorModel::moveModifier(int index, int step) {
    edit("Move modifier", [index, step](PanelView& view) {
        const int other = index + step;
        const int count = int(view.modifiers.size());
        // A swap that would reach past either end is ignored, so moving the first row up or the
        // last row down does nothing.
        if (index >= 0 && index < count && other >= 0 && other < count)
            std::swap(view.modifiers[std::size_t(index)], view.modifiers[std::size_t(other)]);
    });
}

void ViewInspectorModel::removeModifier(int index) {
    edit("Remove modifier", [index](PanelView& view) {
        // An index out of range leaves the modifiers as they are.
        if (index >= 0 && index < int(view.modifiers.size()))
            view.modifiers.erase(view.modifiers.begin() + index);
    });
}

void ViewInspectorModel::stepModifier(int index, int direction) {
    const PanelView* shown = view();
    // An index past the stored modifiers does nothing; the same index is checked again later
    // inside changeModifier.
    if (shown == nullptr || index < 0 || index >= int(shown->modifiers.size())) return;
    const PanelModifier& modifier = shown->modifiers[std::size_t(index)];
    switch (modifier.kind()) {
    case PanelModifier::Kind::padding:
        // Padding steps by ±2 within 0…64, and the step replaces the whole modifier.
        changeModifier(index, PanelModifier::padding(float(stepped(modifier.number(), 2, 0, 64, direction))));
        break;
    case PanelModifier::Kind::frame: {
        PanelModifier::Size size = modifier.size();
        // An unset width steps from 80, so one step up stores 90; widths stay within 20…400.
        const double width = size.width ? double(*size.width) : 80.0;
        size.width = float(stepped(width, 10, 20, 400, direction));
        changeModifier(index, PanelModifier::frame(size));
        break;
    }
    case PanelModifier::Kind::opacity: {
        // Kept on the tenths, so that steps add up without drift.
        const double next = std::round(stepped(modifier.number(), 0.1, 0, 1, direction) * 10) / 10;
        changeModifier(index, PanelModifier::opacity(float(next)));
        break;
    }
    // Picker and background image modifiers have no stepper.
    default: break;
    }
}

void ViewInspectorModel::pickModifier(int index, const std::string& choice) {
    const PanelView* shown = view();
    if (shown == nullptr || index < 0 || index >= int(shown->modifiers.size())) return;
    // Only the three picker kinds take a choice, and the choice is not checked against the offered
    // lists.
    switch (shown->modifiers[std::size_t(index)].kind()) {
    case PanelModifier::Kind::background: changeModifier(index, PanelModifier::background(choice)); break;
    case PanelModifier::Kind::foregroundStyle: changeModifier(index, PanelModifier::foregroundStyle(choice)); break;
    case PanelModifier::Kind::font: changeModifier(index, PanelModifier::font(choice)); break;
    default: break;
    }
}

} // namespace vl
