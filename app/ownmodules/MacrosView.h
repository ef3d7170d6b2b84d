// The macros card at the top of the rack and its editor.
//
// MacrosCard: "Macros" with an "Edit" button, then one knob per macro of the sound, four to a row, on a
// rounded card in the macro tint. A knob drag plays the macro (its settings follow at once) and is one
// undo step "Macro " + name; "Reset to 0" and typed values are one step too. The card follows the
// sound's macros; the rack shows it while the sound has one and no module of your own is open.
//
// MacroEditor: a window-modal dialog over the card: per macro a name field, one row per target with
// its range and the sliders "At 0" and "At 1", and "Delete this macro"; a footer says how settings
// join macros. Target rows are selected with a click (Ctrl adds) and taken off with Delete or their
// menu. What is stored when: see MacroEditorModel.
//
// Threads: main thread.
#pragma once

#include "app/ownmodules/MacrosModel.h"
#include "app/ui/FrameTicker.h"

#include <QDialog>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <vector>

class QLabel;
class QMenu;
class QLineEdit;
class QSlider;
class QToolButton;
class QVBoxLayout;

namespace vl {

class KnobView;
struct KnobEntry;
class MacroEditor;

class MacrosCard : public QWidget {
    Q_OBJECT

public:
    static constexpr double inset = 14;
    static constexpr double headerHeight = 22;
    static constexpr double spacing = 10;
    static constexpr double rowSpacing = 12;
    static constexpr double columnSpacing = 4;
    static constexpr double cornerRadius = 16;

    MacrosCard(SynthModel& model, QWidget* parent = nullptr, FrameTicker& ticker = FrameTicker::shared());

    // The asking action of the rack for typed values.
    void setAskValue(std::function<void(KnobEntry)> ask);

    const std::vector<KnobView*>& knobs() const { return knobs_; }
    QToolButton* editButton() const { return edit_; }
    // Opens the editor (the "Edit" button); the open editor, else null.
    void openEditor();
    MacroEditor* editor() const { return editor_; }

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override { return {360, heightForWidth(360)}; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void sync();
    void place();

    SynthModel& model_;
    FrameTicker& ticker_;
    MacrosCardModel card_;
    QToolButton* edit_;
    std::vector<KnobView*> knobs_;
    std::function<void(KnobEntry)> ask_;
    QPointer<MacroEditor> editor_;
};

class MacroEditor : public QDialog {
    Q_OBJECT

public:
    static constexpr int leastWidth = 420;
    static constexpr int leastHeight = 480;

    explicit MacroEditor(SynthModel& model, QWidget* parent = nullptr);

    const MacroEditorModel& state() const { return editor_; }

    // For tests and the probe: the editor's controls by macro and target index.
    QLineEdit* nameField(std::size_t macro) const;
    QSlider* slider(std::size_t macro, std::size_t target, int end) const;
    QLabel* rangeLabel(std::size_t macro, std::size_t target) const;
    QWidget* targetRow(std::size_t macro, std::size_t target) const;
    QWidget* deleteButton(std::size_t macro) const;

    // Selects target rows of a macro (a click; `add` as with Ctrl) and takes the selected off (Delete).
    void selectTarget(std::size_t macro, std::size_t target, bool add);
    void removeSelected(std::size_t macro);

    void done(int result) override;

protected:
    void keyPressEvent(QKeyEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    struct Section {
        QLineEdit* name = nullptr;
        QWidget* deleteButton = nullptr;
        struct Row {
            QWidget* widget = nullptr;
            QLabel* range = nullptr;
            QSlider* from = nullptr;
            QSlider* to = nullptr;
            bool selected = false;
        };
        std::vector<Row> rows;
    };

    void follow();
    void rebuild();
    void refreshRow(std::size_t macro, std::size_t target);
    void paintSelection(std::size_t macro);

    SynthModel& model_;
    MacroEditorModel editor_;
    std::vector<Patch::Macro> shown_; // the sound's macros the copy was taken from
    QVBoxLayout* column_ = nullptr;
    QWidget* content_ = nullptr;
    std::vector<Section> sections_;
    bool closing_ = false;
};

// Registers the card as the rack's macros card.
void registerMacrosCardInsert();
// Gives every setting knob of the module cards and the synth panel the macro items: nested in its
// context menu after its own items, flat among its accessibility actions.
void registerMacroMenuItems();
// The nested items into a menu (a separator first when the menu holds items already).
void addMacroMenuItems(QMenu& menu, SynthModel& model, const std::string& node, const std::string& param);

} // namespace vl
