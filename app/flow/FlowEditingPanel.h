// The panel at the top of the flow canvas in editing mode: the editing bar (a hint saying what to do
// next, a button that deletes the selected wire, the "+" menu that adds a module or puts one into the
// selected wire, and Done) over the message line, which shows the last editing action's refusal for
// five seconds. It reads and acts on the canvas's state; the canvas places it and refreshes it.
//
// Threads: main thread.
#pragma once

#include "app/flow/FlowCanvasState.h"

#include <QWidget>

class QLabel;
class QMenu;
class QPushButton;
class QToolButton;

namespace vl {

class FlowEditingPanel : public QWidget {
    Q_OBJECT

public:
    FlowEditingPanel(FlowCanvasState& state, QWidget* parent);

    // Reads the hint, the selected wire and the message again.
    void refresh();
    // The panel's height when it is this wide.
    int heightFor(int width) const;

    QLabel* hint() const { return hint_; }
    QToolButton* deleteButton() const { return delete_; }
    QToolButton* addButton() const { return add_; }
    QMenu* addMenu() const { return addMenu_; }
    QPushButton* doneButton() const { return done_; }
    QLabel* messageLine() const { return message_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void buildAddMenu();

    FlowCanvasState& state_;
    QLabel* hint_ = nullptr;
    QToolButton* delete_ = nullptr;
    QToolButton* add_ = nullptr;
    QMenu* addMenu_ = nullptr;
    QAction* addHeader_ = nullptr;
    QPushButton* done_ = nullptr;
    QLabel* message_ = nullptr;
};

} // namespace vl
