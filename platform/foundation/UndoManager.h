// An undo history of steps. A step is what one explicit group collects: every handler registered
// between the outermost beginGroup and its endGroup, with the group's action name. Groups nest and
// fold into the outermost one; a group that registers nothing leaves no step. Undo runs the top step's
// handlers, the last registered first; whatever they register meanwhile becomes one redo step (under
// the same name unless they set another), and what a redo registers becomes an undo step again, so a
// handler that puts the old value back and registers its own reverse serves both ways. A new step
// clears the redo steps. A depth limit, when set, drops the oldest steps.
//
//     undo.beginGroup();
//     undo.registerUndo([this, old] { setPatch(old); });
//     undo.setActionName(u"Connect osc → filter"_s);
//     undo.endGroup();
//
// Threads: main thread. Handlers run on it, inside undo and redo.
#pragma once

#include <QObject>
#include <QString>
#include <QStringList>
#include <functional>
#include <vector>

namespace vl {

class UndoManager : public QObject {
    Q_OBJECT

public:
    using Handler = std::function<void()>;

    explicit UndoManager(QObject* parent = nullptr);
    ~UndoManager() override;

    // ---- Registering ------------------------------------------------------------------------

    // Opens a group, inside any open one.
    void beginGroup();
    // Closes the innermost group; closing the outermost files what it collected as one step (none
    // when it collected nothing). Without an open group it does nothing.
    void endGroup();
    // How many groups are open.
    int groupingLevel() const { return groupingLevel_; }
    // Adds a handler to the open group, to the step that an undo or redo is collecting, or, when
    // neither exists, files it as a step of its own without a name.
    void registerUndo(Handler handler);
    // Names the step being collected (the open group's, or the undo's or redo's), else the top undo
    // step; tells `changed` when a filed step's name changed. In nested groups the outermost group's
    // name holds: a name set in an inner group names the step only when no outer group sets one.
    // An undo's or redo's step is named as the step it runs unless a handler names it.
    void setActionName(const QString& name);

    // ---- Undoing ----------------------------------------------------------------------------

    bool canUndo() const { return !undoSteps_.empty(); }
    bool canRedo() const { return !redoSteps_.empty(); }
    // The name of the step that undo would take back, and that redo would bring back; empty when
    // there is none.
    QString undoActionName() const;
    QString redoActionName() const;
    // How many steps can be undone and redone.
    int undoCount() const { return int(undoSteps_.size()); }
    int redoCount() const { return int(redoSteps_.size()); }
    // The names of the undo steps, the oldest first.
    QStringList undoActionNames() const;

    // Takes back the top undo step: runs its handlers, last registered first. An open group is closed
    // first when it is the only one; with nested groups open, or while an undo or redo runs, nothing
    // happens. A handler's exception is passed on, after what was registered so far is filed.
    void undo();
    // The same for the top redo step.
    void redo();
    bool isUndoing() const { return undoing_; }
    bool isRedoing() const { return redoing_; }

    // Forgets every step and closes any open group, dropping what it collected.
    void removeAllActions();

    // The most undo steps kept (the oldest go first), the same for redo steps; 0 for no limit, the
    // default. A smaller limit drops steps at once.
    int levelsOfUndo() const { return levelsOfUndo_; }
    void setLevelsOfUndo(int levels);

Q_SIGNALS:
    // The steps, or the name of one, changed: a step was filed, undone, redone, renamed or dropped.
    void changed();

private:
    struct Step {
        QString name;
        std::vector<Handler> handlers; // in the order registered
    };

    // Runs the top step of `from`; what its handlers register is filed on `to`.
    void perform(std::vector<Step>& from, std::vector<Step>& to, bool& flag);
    void file(std::vector<Step>& steps, Step step);
    void trim(std::vector<Step>& steps);

    std::vector<Step> undoSteps_; // the top is the last
    std::vector<Step> redoSteps_;
    Step collecting_;             // the open group's step, or the one an undo or redo collects
    int nameLevel_ = 0;           // the grouping level that named collecting_; 0: a name that any may replace
    int groupingLevel_ = 0;
    bool undoing_ = false;
    bool redoing_ = false;
    int levelsOfUndo_ = 0;
};

} // namespace vl
