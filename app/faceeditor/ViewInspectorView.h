// The view inspector on screen, for one view of a face: the header; the text or title field (Return
// commits, and so does the pane going away); a stack's alignment picker and spacing stepper; a
// spacer's minimum length; a control's "Turns" menu, its range text and the From and To sliders
// (committed once, when a drag ends); the picture section; and the modifiers with their editors, move
// and remove buttons and the "Add modifier" menu. Drawn again from the open sound after every change.
//
// Threads: main thread.
#pragma once

#include "app/faceeditor/ViewInspectorModel.h"

#include <QWidget>
#include <string>

class QLabel;
class QLineEdit;
class QSlider;
class QVBoxLayout;

namespace vl {

class ControlLibrary;
class PictureFieldsView;

class ViewInspectorView : public QWidget {
    Q_OBJECT

public:
    ViewInspectorView(SynthModel& model, ControlLibrary& library, std::string module, std::string viewID,
                      QWidget* parent = nullptr);
    ~ViewInspectorView() override;

    ViewInspectorModel& inspector() { return inspector_; }
    // Another view: the text is not written to the one before.
    void setViewID(const std::string& viewID);
    // Builds the pane again from the model now (it does so by itself on the next turn).
    void rebuild();

    QLineEdit* textField() const { return text_; }
    QSlider* fromSlider() const { return from_; }
    QSlider* toSlider() const { return to_; }
    PictureFieldsView* pictures() const { return pictures_; }
    // The rows' texts, top to bottom (tests and the probe).
    QStringList texts() const;

private:
    SynthModel& model_;
    ControlLibrary& library_;
    ViewInspectorModel inspector_;
    QVBoxLayout* layout_;
    QLineEdit* text_ = nullptr;
    QSlider* from_ = nullptr;
    QSlider* to_ = nullptr;
    QLabel* range_ = nullptr;
    PictureFieldsView* pictures_ = nullptr;
    bool pending_ = false;

    void schedule();
    void showRange();
};

} // namespace vl
