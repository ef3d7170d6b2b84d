// The view inspector without widgets: for one view of the face of a module of your own, which rows
// it shows (header, text or title, a stack's alignment and spacing, a spacer's minimum length, a
// control's setting and range, the picture section, the modifiers), their texts and values, and the
// edits, each one face operation of the editing model with its action name (one undo step). The text
// and range buffers live here while the pane does; refusals are dropped, as the pane shows the stored
// face again when it next draws.
//
// Threads: main thread.
#pragma once

#include "app/faceeditor/FaceMenus.h"

#include <QObject>
#include <array>
#include <optional>
#include <string>
#include <vector>

namespace vl {

class SynthModel;
struct KnobScale;

// One row of the modifiers section.
struct ModifierRow {
    enum class Editor { stepper, picker, text };
    Editor editor = Editor::stepper;
    std::string code;                 // the modifier's code text
    std::string label;                // the stepper's title, the picker's label or the shown text
    std::vector<std::string> choices; // of a picker
    std::string choice;               // a picker's present choice
    bool canMoveUp = false;
    bool canMoveDown = false;
    std::string moveUpLabel;   // "Move <code> up"
    std::string moveDownLabel; // "Move <code> down"
    std::string removeLabel;   // "Remove <code>"
};

class ViewInspectorModel : public QObject {
    Q_OBJECT

public:
    static constexpr std::array<const char*, 3> vStackAlignments = {"leading", "center", "trailing"};
    static constexpr std::array<const char*, 3> hStackAlignments = {"top", "center", "bottom"};
    static constexpr std::array<const char*, 17> colourNames = {
        "primary", "secondary", "red",    "orange", "yellow", "green", "mint",  "teal", "cyan",
        "blue",    "indigo",    "purple", "pink",   "brown",  "white", "gray",  "black"};
    static constexpr std::array<const char*, 11> fontNames = {"largeTitle", "title",   "title2",   "title3",
                                                              "headline",   "subheadline", "body", "callout",
                                                              "footnote",   "caption", "caption2"};
    static constexpr const char* noModifiersText = "None. Modifiers apply in order, the first innermost.";
    static constexpr const char* chooseTargetTitle = "Choose\u2026";
    // The entries of "Add modifier", in order.
    static std::vector<PanelModifier> modifierEntries();

    ViewInspectorModel(SynthModel& model, std::string module, std::string viewID, QObject* parent = nullptr);

    const std::string& module() const { return module_; }
    const std::string& viewID() const { return viewID_; }
    // Another view: its text and range are loaded; text typed and not committed is dropped.
    void setViewID(std::string viewID);
    // The view as stored; null when the module, its face or the view is missing (the pane is empty).
    const PanelView* view() const;

    // "<Kind> <id>".
    std::string header() const;
    // "Text" for a Text view, "Title" for a Knob or Switch; none for the others.
    std::optional<std::string> textLabel() const;
    const std::string& text() const { return text_; }
    void setText(std::string text) { text_ = std::move(text); }
    // Return, or the pane going away: writes the buffer when it differs from the view's text; a
    // view without a text gets the buffer, even an empty one.
    void commitText();

    // ---- A VStack's or HStack's alignment and spacing ----
    bool hasStackFields() const;
    std::vector<std::string> alignmentChoices() const;
    // The stored alignment, "center" without one.
    std::string alignment() const;
    void chooseAlignment(const std::string& choice);
    std::string spacingTitle() const; // "Spacing <n>"
    void stepSpacing(int direction);  // ±2 within 0…60

    // ---- A spacer's minimum length ----
    bool hasMinLength() const;
    std::string minLengthTitle() const; // "Min length <n>"
    void stepMinLength(int direction);  // ±4 within 0…200

    // ---- A control's setting and range ----
    bool hasTarget() const;
    // "Choose…" without a target, else "<module title> › <Readable setting>".
    std::string targetTitle() const;
    std::vector<FaceMenuItem> targetMenu();
    void pickTarget(const std::string& target);
    // Whether the range rows show: a target whose setting has a scale.
    bool showsRange() const;
    double lower() const { return lower_; }
    double upper() const { return upper_; }
    std::string fromText() const;
    std::string toText() const;
    std::string rangeText() const; // "Range: <from> to <to>"
    // A slider moving: only the buffer changes, each end kept on its side of the other.
    void dragLower(double position);
    void dragUpper(double position);
    // A slider's drag ended: the range becomes the target's from and to.
    void commitRange();

    // ---- Pictures and modifiers ----
    bool hasPictureFields() const;
    std::vector<ModifierRow> modifierRows() const;
    std::vector<FaceMenuItem> addModifierMenu();
    void addModifier(const PanelModifier& modifier);
    void changeModifier(int index, const PanelModifier& modifier);
    void moveModifier(int index, int step);
    void removeModifier(int index);
    // A stepper of a modifier row one step up (+1) or down (-1).
    void stepModifier(int index, int direction);
    // A picker of a modifier row set to the choice.
    void pickModifier(int index, const std::string& choice);

    // Fills the text and range from the view as stored.
    void load();

Q_SIGNALS:
    void changed();
    // The range buffer moved (a slider dragged); nothing stored changed.
    void rangeChanged();

private:
    SynthModel& model_;
    std::string module_;
    std::string viewID_;
    std::string text_;
    double lower_ = 0;
    double upper_ = 1;

    std::optional<KnobScale> targetScale() const;
    void edit(const std::string& actionName, const std::function<void(PanelView&)>& change);
    template <class Operation>
    void quietly(Operation&& operation);
};

} // namespace vl
