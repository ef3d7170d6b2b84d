// The face editor without widgets: for the module of your own whose face is edited, its name and the
// header, preview and code titles; the outline rows (label, spoken description, depth, parent,
// selection, whether the row can be dragged); the row menus and the add menu; the five accessibility
// actions of a row; the selection and the inspector sheet; where a dragged row lands; and every
// gesture as one face operation of the editing model with its action name. The model validates,
// commits and names the undo step; a refusal is kept as the message of the "Can't do that" alert until
// it is dismissed. Everything is read afresh from the open sound, so an undo shows at once; `changed`
// tells the view to read again.
//
// Threads: main thread.
#pragma once

#include "app/faceeditor/FaceMenus.h"

#include <QObject>
#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vl {

class SynthModel;

// One row of the outline.
struct FaceOutlineRow {
    std::string id;
    PanelView::Kind kind = PanelView::Kind::vStack;
    int depth = 0;
    std::optional<std::string> parent;
    std::string label;       // the row's text
    std::string description; // its accessibility label
    bool selected = false;
    bool draggable = false;  // every row but the outer stack's
    std::string anchor;      // "face.<module>.<view id>"
    bool operator==(const FaceOutlineRow&) const = default;
};

class FaceEditorModel : public QObject {
    Q_OBJECT

public:
    static constexpr const char* alertTitle = "Can't do that";
    // The named accessibility actions of a row, in order.
    static constexpr std::array<const char*, 5> rowActions = {"Move up", "Move down", "Move out", "Embed in HStack",
                                                              "Inspect"};

    // The editor of the face of the module at the path; `isInline`: the inspector shows below the
    // outline, else in a sheet.
    FaceEditorModel(SynthModel& model, std::string module, bool isInline, QObject* parent = nullptr);

    SynthModel& model() const { return model_; }
    const std::string& module() const { return module_; }
    bool isInline() const { return inline_; }

    // The module node's name, else the path.
    std::string moduleName() const;
    // "<name>'s face".
    std::string headerTitle() const;
    // "Preview of <name>'s face".
    std::string previewLabel() const;
    // The code view's title.
    std::string codeTitle() const;
    // The module's group and face; null when the path names no module with a face (then only the
    // header shows).
    const Patch::Group* group() const;
    const PanelView* face() const;

    bool showsCode() const;
    void setShowsCode(bool code);

    // ---- Outline ----
    std::vector<FaceOutlineRow> rows() const;
    // A row's text and accessibility label.
    static std::string rowLabel(const PanelView& view, const Patch& patch, std::string_view module);
    static std::string rowDescription(const PanelView& view, const PanelView* parent, const Patch& patch,
                                      std::string_view module);
    // The menu of the row of the view: none for the outer stack or a view not on the face.
    std::vector<FaceMenuItem> rowMenu(std::string_view id);
    // Runs a row's named accessibility action; false for an unknown name or view.
    bool performRowAction(std::string_view id, std::string_view name);

    // ---- Selection and inspector ----
    const std::optional<std::string>& selection() const;
    // A tap on a row: selects it, nothing else.
    void select(const std::string& id);
    // "Inspect": selects it and, in the sheet form, opens the inspector sheet.
    void inspect(const std::string& id);
    const std::optional<std::string>& inspecting() const { return inspecting_; }
    void setInspecting(std::optional<std::string> id);
    // The view the inline inspector shows: the selection while it names a view of the face (inline
    // form only).
    std::optional<std::string> inlineInspectorView() const;
    // Whether the bottom bar shows the delete button: a selection other than the outer stack.
    bool showsDeleteButton() const;

    // ---- Gestures ----
    std::vector<FaceMenuItem> addMenu();
    // Adds a view of the kind (a Knob or Switch with the setting it turns) where the selection says,
    // then selects it.
    void addView(PanelView::Kind kind, std::optional<std::string> target);
    // The bottom bar's delete button: deletes the selected view and clears the selection.
    void deleteSelection();
    // The view a row dropped at the destination (an offset among the rows, 0 above the first) goes
    // after, or into when it is a stack: the row above, the outer stack at the top.
    std::optional<std::string> dropTarget(int destination) const;
    // Moves the row at the first source offset to the destination.
    void dropRows(const std::vector<int>& sources, int destination);
    // One place up (-1) or down (+1) in its stack.
    void shiftView(const std::string& id, int offset);

    // ---- Refusals ----
    const std::optional<std::string>& refusal() const { return refusal_; }
    void refuse(std::string message);
    // The alert's OK: clears the refusal.
    void dismissRefusal();

Q_SIGNALS:
    void changed();
    void refusalChanged();
    void inspectingChanged();

private:
    SynthModel& model_;
    std::string module_;
    bool inline_;
    std::optional<std::string> inspecting_;
    std::optional<std::string> refusal_;

    // Runs one operation of the editing model; a refusal goes to the alert. False when refused.
    template <class Operation>
    bool attempt(Operation&& operation);
};

} // namespace vl
