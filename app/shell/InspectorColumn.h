// The inspector column of the main window: the rack of the current level's module cards, or, while
// the face of a module of your own is edited, the face editor of that face (inline inspector).
// While a module of your own is open, a switch at the top moves between "Knobs" and "Face"; while
// modules are being picked for a module of your own, a bar stands at the bottom.
//
// Threads: main thread.
#pragma once

#include "app/ui/FrameTicker.h"

#include <QWidget>
#include <optional>
#include <string>

class QVBoxLayout;

namespace vl {

class RackView;
class FaceEditor;
class ShellButton;
class SelectionBar;
class SynthModel;

class InspectorColumn : public QWidget {
    Q_OBJECT

public:
    InspectorColumn(SynthModel& model, QWidget* parent = nullptr, FrameTicker& ticker = FrameTicker::shared());

    // Brings the module's card into view and marks it.
    void setFocusNode(const std::optional<std::string>& id);

    RackView* rack() const { return rack_; }
    // The Knobs and Face switch, shown only inside a module of your own.
    QWidget* picker() const { return picker_; }
    ShellButton* knobsButton() const { return knobs_; }
    ShellButton* faceButton() const { return face_; }
    // The face editor, shown while a face is edited; null otherwise.
    FaceEditor* faceEditor() const { return faceEditor_; }
    SelectionBar* selectionBar() const { return selectionBar_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void follow();

    SynthModel& model_;
    QWidget* picker_;
    ShellButton* knobs_;
    ShellButton* face_;
    RackView* rack_;
    FrameTicker& ticker_;
    QVBoxLayout* column_;
    FaceEditor* faceEditor_ = nullptr;
    SelectionBar* selectionBar_;
};

} // namespace vl
