/*
 * Keeps the undo and redo stacks and the step being collected. beginGroup and endGroup count
 * nesting, and registerUndo adds to collecting_ or files a step of its own. perform runs a step's
 * handlers inside a group it holds at level 1, so what they register becomes a step on the
 * opposite stack. file pushes a step and trims to the depth limit, and each filing, run, rename or
 * drop emits changed.
 */
#include "platform/foundation/UndoManager.h"

#include "platform/foundation/Log.h"
#include "platform/foundation/MainThread.h"

#include <algorithm>
#include <utility>

namespace vl {

UndoManager::UndoManager(QObject* parent) : QObject(parent) {}

UndoManager::~UndoManager() = default;

void UndoManager::beginGroup() {
    Q_ASSERT_X(mayActAsMainThread(), "UndoManager", "main thread only");
    ++groupingLevel_;
}

void UndoManager::endGroup() {
    // Inside an undo or redo the outermost group is the one perform opened, and perform closes it.
    const int outermost = undoing_ || redoing_ ? 1 : 0;
    // With no open group, or only perform's own group open, there is nothing to close. A handler's
    // unmatched endGroup during an undo therefore leaves the undo's step collecting.
    if (groupingLevel_ <= outermost) return;
    // Only the outermost group files a step; inner ones just lower the level.
    if (--groupingLevel_ > 0) return;
    Step step = std::exchange(collecting_, Step{});
    nameLevel_ = 0;
    // A group that registered nothing files no step and leaves the redo steps as they are.
    if (step.handlers.empty()) return;
    redoSteps_.clear();
    file(undoSteps_, std::move(step));
    Q_EMIT changed();
}

void UndoManager::registerUndo(Handler handler) {
    Q_ASSERT_X(mayActAsMainThread(), "UndoManager", "main thread only");
    // During an undo or redo, perform holds the level at 1, so a handler's registration lands in
    // the step collected for the other stack.
    if (groupingLevel_ > 0) {
        collecting_.handlers.push_back(std::move(handler));
        return;
    }
    redoSteps_.clear();
    file(undoSteps_, Step{QString(), {std::move(handler)}});
    Q_EMIT changed();
}

void UndoManager::setActionName(const QString& name) {
    if (groupingLevel_ > 0) {
        // The first name set, or a later one from the same or an outer level, wins. If the outer
        // group (level 1) names "A" and then the inner group (level 2) sets "B", 2 <= 1 fails and
        // "A" stays. If the inner group names "B" first, the outer group's "A" replaces it, since
        // 1 <= 2.
        if (nameLevel_ == 0 || groupingLevel_ <= nameLevel_) {
            collecting_.name = name;
            nameLevel_ = groupingLevel_;
        }
        return;
    }
    // Outside a group the name goes to the top undo step; an equal name emits nothing.
    if (undoSteps_.empty() || undoSteps_.back().name == name) return;
    undoSteps_.back().name = name;
    Q_EMIT changed();
}

QString UndoManager::undoActionName() const { return undoSteps_.empty() ? QString() : undoSteps_.back().name; }

QStringList UndoManager::undoActionNames() const {
    QStringList names;
    for (const Step& step : undoSteps_) names << step.name;
    return names;
}

QString UndoManager::redoActionName() const { return redoSteps_.empty() ? QString() : redoSteps_.back().name; }

void UndoManager::undo() { perform(undoSteps_, redoSteps_, undoing_); }

void UndoManager::redo() { perform(redoSteps_, undoSteps_, redoing_); }

void UndoManager::perform(std::vector<Step>& from, std::vector<Step>& to, bool& flag) {
    Q_ASSERT_X(mayActAsMainThread(), "UndoManager", "main thread only");
    // A handler that calls undo or redo while one runs is ignored.
    if (undoing_ || redoing_) return;
    if (groupingLevel_ > 1) {
        qCWarning(modelLog, "Undo and redo wait for %d open undo groups to close", groupingLevel_);
        return;
    }
    // A single open group is filed first, so an undo takes back that very step. For a redo, filing
    // a non-empty group clears the redo steps, so nothing is redone.
    if (groupingLevel_ == 1) endGroup();
    if (from.empty()) return;

    // The step leaves its stack before its handlers run. collecting_ starts with its name, and
    // nameLevel_ 0 lets a handler's name replace it.
    const Step step = std::move(from.back());
    from.pop_back();
    collecting_ = Step{step.name, {}};
    nameLevel_ = 0;
    // Level 1 makes registerUndo collect and makes endGroup leave this group open.
    groupingLevel_ = 1;
    flag = true;
    // Files what the handlers registered, also when one of them throws.
    struct Finish {
        UndoManager& undo;
        std::vector<Step>& to;
        bool& flag;
        ~Finish() {
            undo.groupingLevel_ = 0;
            undo.nameLevel_ = 0;
            flag = false;
            Step collected = std::exchange(undo.collecting_, Step{});
            // A step whose handlers register nothing leaves no reverse step, so it cannot be
            // brought back.
            if (!collected.handlers.empty()) undo.file(to, std::move(collected));
            Q_EMIT undo.changed();
        }
    } finish{*this, to, flag};
    // The last handler registered runs first, taking changes back in the reverse of the order they
    // were made.
    for (auto handler = step.handlers.rbegin(); handler != step.handlers.rend(); ++handler) (*handler)();
}

void UndoManager::removeAllActions() {
    const bool hadSteps = !undoSteps_.empty() || !redoSteps_.empty();
    undoSteps_.clear();
    redoSteps_.clear();
    collecting_.handlers.clear();
    // During an undo or redo, the level and name belong to perform, whose Finish resets them; only
    // the handlers collected so far are dropped here.
    if (!undoing_ && !redoing_) {
        groupingLevel_ = 0;
        nameLevel_ = 0;
        collecting_.name.clear();
    }
    if (hadSteps) Q_EMIT changed();
}

void UndoManager::setLevelsOfUndo(int levels) {
    // A negative limit counts as 0, which means no limit.
    levelsOfUndo_ = std::max(levels, 0);
    const auto before = undoSteps_.size() + redoSteps_.size();
    trim(undoSteps_);
    trim(redoSteps_);
    if (undoSteps_.size() + redoSteps_.size() != before) Q_EMIT changed();
}

void UndoManager::file(std::vector<Step>& steps, Step step) {
    steps.push_back(std::move(step));
    trim(steps);
}

void UndoManager::trim(std::vector<Step>& steps) {
    // Keeps the newest levelsOfUndo_ steps: with a limit of 3 and 5 steps, the oldest 2 are
    // erased.
    if (levelsOfUndo_ > 0 && steps.size() > std::size_t(levelsOfUndo_))
        steps.erase(steps.begin(), steps.end() - levelsOfUndo_);
}

} // namespace vl
