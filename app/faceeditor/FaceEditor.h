// The face editor: the pane in which the user builds the face of a module of your own. From top to
// bottom: the header (the module's name and "'s face", and "Done" when given an action for it), the
// live face on an accent panel, the Views/Code switch, the outline of views (or the face as code),
// the inspector of the selected view below the outline (inline) or in a sheet titled "View", and the
// bottom bar with the add menu and the delete button. Every gesture is one face operation of the
// editing model; a refusal shows in an alert titled "Can't do that". The pane is drawn again from the
// open sound after every change. The main window shows it in place of the rack while a face is edited.
//
// Threads: main thread.
#pragma once

#include "app/faceeditor/FaceEditorModel.h"
#include "app/ui/FrameTicker.h"

#include <QWidget>
#include <functional>
#include <string>

class QDialog;
class QLabel;
class QMessageBox;
class QPushButton;
class QScrollArea;
class QStackedWidget;
class QToolButton;

namespace vl {

class ControlLibrary;
class FaceOutlineView;
class FaceSourceView;
class PanelFaceView;
class ViewInspectorView;

class FaceEditor : public QWidget {
    Q_OBJECT

public:
    // The most room the live face takes; a taller face scrolls there.
    static constexpr int maxPreviewHeight = 520;

    // `onDone`, when given, puts a "Done" button in the header that runs it.
    FaceEditor(SynthModel& model, std::string module, bool isInline, std::function<void()> onDone = {},
               QWidget* parent = nullptr, FrameTicker& ticker = FrameTicker::shared(),
               ControlLibrary* library = nullptr);
    ~FaceEditor() override;

    FaceEditorModel& editor() { return editor_; }
    const std::string& module() const { return editor_.module(); }

    // Reads everything again now (it does so by itself on the next turn after a change).
    void refresh();

    QLabel* header() const { return title_; }
    PanelFaceView* preview() const { return preview_; }
    FaceOutlineView* outline() const { return outline_; }
    QToolButton* addButton() const { return add_; }
    QToolButton* deleteButton() const { return delete_; }
    QPushButton* viewsButton() const { return views_; }
    QPushButton* codeButton() const { return code_; }
    FaceSourceView* codeView() const { return source_; }
    // The inspector shown: inline below the outline, or in the sheet; null when none shows.
    ViewInspectorView* inspector() const;
    // The "Can't do that" alert while it shows.
    QMessageBox* alert() const { return alert_; }
    QDialog* sheet() const { return sheet_; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    FaceEditorModel editor_;
    FrameTicker& ticker_;
    ControlLibrary& library_;
    QLabel* title_;
    QWidget* body_;
    QScrollArea* previewScroll_;
    QWidget* previewFrame_;
    PanelFaceView* preview_ = nullptr;
    QPushButton* views_;
    QPushButton* code_;
    QStackedWidget* pages_;
    QScrollArea* outlineScroll_;
    FaceOutlineView* outline_;
    QWidget* inlineBox_;
    QScrollArea* inlineScroll_;
    ViewInspectorView* inline_ = nullptr;
    QScrollArea* codeScroll_;
    FaceSourceView* source_ = nullptr;
    QToolButton* add_;
    QToolButton* delete_;
    QMessageBox* alert_ = nullptr;
    QDialog* sheet_ = nullptr;
    ViewInspectorView* sheetInspector_ = nullptr;
    bool pending_ = false;

    void schedule();
    void showRefusal();
    void followSheet();
    void fitPanes();
};

} // namespace vl
