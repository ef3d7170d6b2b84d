/*
 * Ties the code pane's text to the sound in a SynthModel. A draft that differs from the sound's
 * text is applied after applyDelay; a sound changed from elsewhere resets the draft to the sound's
 * text; and the pane keeps its own undo and redo stacks of typing, grouped into runs. The flags
 * applying_, steppingTyping_ and editing_ let the signal handlers tell apart the pane's own
 * changes from the user's: soundChanged ignores the pane's own apply, and draftChanged records no
 * step for resets and undo steps. Copy and share refuse a sound that holds modules of its own and
 * show a confirmation that a timer takes back.
 */
#include "app/codepane/CodePaneModel.h"

#include "SynthEngine/patchtext/Vlpl.h"
#include "app/model/CodeEditorState.h"
#include "app/model/ShareLink.h"
#include "app/model/SynthModel.h"

#include <algorithm>
#include <exception>
#include <utility>

namespace vl {

const QString CodePaneModel::keepsLastVersion = QStringLiteral("The sound keeps the last version that worked.");

CodePaneModel::CodePaneModel(SynthModel& model, Clock& clock, QObject* parent)
    : QObject(parent), model_(model), clock_(clock), lastDraft_(model.code().draft()),
      lastSelection_(model.code().selectedRange()) {
    connect(&model_, &SynthModel::patchChanged, this, &CodePaneModel::soundChanged);
    connect(&model_.code(), &CodeEditorState::draftChanged, this, &CodePaneModel::draftChanged);
    connect(&model_.code(), &CodeEditorState::selectedRangeChanged, this, &CodePaneModel::selectionChanged);
}

CodePaneModel::~CodePaneModel() = default;

// The text is rebuilt only when model_.sharedPatch() no longer equals the value it was made from,
// so repeated calls for an unchanged sound reuse the cached string.
const QString& CodePaneModel::soundText() const {
    if (textOf_ != model_.sharedPatch()) {
        textOf_ = model_.sharedPatch();
        soundText_ = QString::fromStdString(Vlpl::text(*textOf_));
    }
    return soundText_;
}

std::map<QString, QString> CodePaneModel::types() const {
    std::map<QString, QString> types;
    // try_emplace keeps the first type seen for an id that appears twice.
    for (const Patch::Node& node : model_.patch().nodes)
        types.try_emplace(QString::fromUtf8(node.id.data(), qsizetype(node.id.size())),
                          QString::fromUtf8(node.type.data(), qsizetype(node.type.size())));
    return types;
}

void CodePaneModel::appear() {
    CodeEditorState& code = model_.code();
    // A draft is replaced only when it is empty or no applied text is recorded; a text the pane
    // applied stays as the user typed it.
    if (code.draft().isEmpty() || !code.applied()) code.setDraft(soundText());
    if (!editing_) selectDeclaringLine();
}

void CodePaneModel::setSelected(std::optional<QString> id) {
    if (id == selected_) return;
    selected_ = std::move(id);
    Q_EMIT selectedChanged();
    // While editing, the caret is not moved, so a selection from elsewhere does not jump the text
    // under the user's hands.
    if (selected_ && !editing_) selectDeclaringLine();
}

void CodePaneModel::selectDeclaringLine() {
    if (!selected_) return;
    CodeEditorState& code = model_.code();
    if (const std::optional<TextRange> line = lineDefining(*selected_, code.draft())) code.setSelectedRange(line);
}

void CodePaneModel::setEditing(bool editing) {
    if (editing == editing_) return;
    editing_ = editing;
    Q_EMIT editingChanged();
    // Leaving the text drops what was typed and not yet applied.
    if (!editing_) resetToSound();
}

void CodePaneModel::resetToSound() {
    pending_.cancel();
    // steppingTyping_ keeps draftChanged from recording the reset as typing; the history is then
    // emptied anyway.
    steppingTyping_ = true;
    model_.code().setDraft(soundText());
    steppingTyping_ = false;
    clearTyping();
    setProblem(std::nullopt);
}

void CodePaneModel::soundChanged() {
    // A refusal stands while the sound it was about holds modules of its own; it names them as they
    // are now.
    if (refusal_)
        setRefusal(model_.patch().id == refusedSound_ ? cannotTravelAsText(model_.patch()) : std::nullopt);
    // applying_ is true only inside model_.applyCode in apply, which records the applied text
    // itself afterwards.
    if (applying_) return;
    const std::optional<QString>& applied = model_.code().applied();
    // The pane's own apply: the text stays as the user typed it.
    if (applied && *applied == soundText()) return;
    // A change from elsewhere: the text applied last no longer stands for the sound, so that a later
    // return to it (a redo) shows the sound's text too.
    model_.code().setApplied(std::nullopt);
    resetToSound();
}

void CodePaneModel::draftChanged() {
    // lastDraft_ is updated even when not editing, so `before` is always the draft just replaced.
    const QString before = std::exchange(lastDraft_, model_.code().draft());
    if (!editing_) return;
    const QString& draft = model_.code().draft();
    if (!steppingTyping_) recordTyping(before, draft);
    // A draft equal to the sound's text needs no apply; a pending one is cancelled and any problem
    // cleared.
    if (draft == soundText()) {
        pending_.cancel();
        setProblem(std::nullopt);
        return;
    }
    pending_ = Task::start(
        this,
        [text = draft](TaskContext<CodePaneModel> task) -> QCoro::Task<> {
            co_await task.sleep(applyDelay);
            task.owner().apply(text);
        },
        clock_);
}

void CodePaneModel::apply(const QString& text) {
    const std::string copy = text.toStdString();
    applying_ = true;
    try {
        model_.applyCode(copy, actionName);
    } catch (const std::exception& error) {
        // applying_ is reset on both paths before anything else can emit. On failure the draft and
        // the typing history stay, and no applied text is recorded.
        applying_ = false;
        setProblem(CodeProblem::from(error, copy));
        return;
    }
    applying_ = false;
    model_.code().setApplied(soundText());
    // What was typed is now the sound's: its own undo takes it back from here.
    clearTyping();
    setProblem(std::nullopt);
}

void CodePaneModel::recordTyping(const QString& before, const QString& after) {
    // The changed middle: `removed` units of `before` at `at` became `inserted` units.
    const qsizetype shorter = std::min(before.size(), after.size());
    // Worked example: "abc" to "abXc" gives at = 2, suffix = 1, removed = 0, inserted = 1, and
    // typingRunEnd_ = 3; typing "Y" next gives at = 3, which equals the run's end, so it joins.
    qsizetype at = 0;
    while (at < shorter && before[at] == after[at]) ++at;
    qsizetype suffix = 0;
    while (suffix < shorter - at && before[before.size() - 1 - suffix] == after[after.size() - 1 - suffix]) ++suffix;
    const qsizetype removed = before.size() - at - suffix;
    const qsizetype inserted = after.size() - at - suffix;
    if (removed == 0 && inserted == 0) return;
    // One character is at most two units; a new line typed begins a step of its own.
    const bool oneCharacter = std::max(removed, inserted) <= 2;
    bool joins = false;
    TypingRun run = TypingRun::none;
    if (removed == 0 && oneCharacter && !after.mid(at, inserted).contains(u'\n')) {
        run = TypingRun::inserting;
        joins = typingRun_ == run && at == typingRunEnd_;
        typingRunEnd_ = at + inserted;
    } else if (inserted == 0 && oneCharacter) {
        run = TypingRun::deleting;
        // Backspace takes the character before the run's place, Delete the one after it.
        joins = typingRun_ == run && (at + removed == typingRunEnd_ || at == typingRunEnd_);
        typingRunEnd_ = at;
    }
    typingRun_ = run;
    typingRedo_.clear();
    // An undo step is pushed only when a run begins, holding the draft before that run and the
    // selection last reported.
    if (!joins) typingUndo_.push_back({before, lastSelection_});
}

void CodePaneModel::clearTyping() {
    typingUndo_.clear();
    typingRedo_.clear();
    typingRun_ = TypingRun::none;
}

bool CodePaneModel::undoTyping() { return stepTyping(true); }

bool CodePaneModel::redoTyping() { return stepTyping(false); }

bool CodePaneModel::stepTyping(bool back) {
    std::vector<TypedText>& from = back ? typingUndo_ : typingRedo_;
    std::vector<TypedText>& to = back ? typingRedo_ : typingUndo_;
    if (from.empty()) return false;
    CodeEditorState& code = model_.code();
    // The present state goes onto the other stack so that the step can be taken back.
    to.push_back({code.draft(), code.selectedRange()});
    const TypedText state = std::move(from.back());
    from.pop_back();
    // The next character typed begins a step of its own.
    typingRun_ = TypingRun::none;
    // draftChanged then neither records typing nor empties the redo stack; it may still schedule
    // an apply while editing.
    steppingTyping_ = true;
    code.setDraft(state.draft);
    code.setSelectedRange(state.selection);
    steppingTyping_ = false;
    return true;
}

void CodePaneModel::selectionChanged() {
    const CodeEditorState& code = model_.code();
    // Recorded even when not editing, for the undo step of the next change.
    lastSelection_ = code.selectedRange();
    if (!editing_) return;
    const std::optional<TextRange>& range = code.selectedRange();
    if (!range) return;
    const std::optional<QString> name = moduleNameAt(range->start, code.draft());
    if (!name || name == selected_) return;
    const std::string id = name->toStdString();
    for (const Patch::Node& node : model_.patch().nodes)
        if (node.id == id) {
            // selected_ is set directly, not through setSelected, so the caret is not moved to the
            // declaring line.
            selected_ = *name;
            Q_EMIT selectedChanged();
            return;
        }
}

QString CodePaneModel::problemText() const {
    return problem_ ? QString::fromStdString(problem_->text()) : QString();
}

void CodePaneModel::setProblem(std::optional<CodeProblem> problem) {
    if (problem == problem_) return;
    problem_ = std::move(problem);
    Q_EMIT problemChanged();
}

QString CodePaneModel::copyTitle() const { return copied_ ? QStringLiteral("Copied") : QStringLiteral("Copy"); }
QString CodePaneModel::shareTitle() const { return shared_ ? QStringLiteral("Link copied") : QStringLiteral("Share"); }

QString CodePaneModel::shareHelp() const {
    return QStringLiteral("Copy a ") + shareHost +
           QStringLiteral(" link that opens this sound, on the web or in the desktop app (Edit › Paste as New Sound)");
}

std::optional<QString> CodePaneModel::cannotTravelAsText(const Patch& sound) {
    QStringList names;
    for (const Patch::Node& node : sound.nodes)
        if (node.type == Patch::groupType)
            names << QStringLiteral("\u201C") + QString::fromStdString(node.name().value_or(node.id.str())) +
                         QStringLiteral("\u201D");
    if (names.isEmpty()) return std::nullopt;
    const bool one = names.size() == 1;
    const QString last = names.takeLast();
    // For three groups A, B and C this gives "“A”, “B” and “C”", followed by the plural wording; a
    // single group takes the singular.
    const QString listed = names.isEmpty() ? last : names.join(QStringLiteral(", ")) + QStringLiteral(" and ") + last;
    return listed + (one ? QStringLiteral(" is a module of your own. Its inside travels") :
                           QStringLiteral(" are modules of your own. Their insides travel")) +
           QStringLiteral(" only in the sound's file, so this sound can't be copied or shared as text: a copy "
                          "would name a module nobody else has.");
}

bool CodePaneModel::refuseWhenStuck() {
    std::optional<QString> why = cannotTravelAsText(model_.patch());
    if (!why) return false;
    // The sound's id is kept so that soundChanged can drop the refusal once another sound is
    // shown.
    refusedSound_ = model_.patch().id;
    setRefusal(std::move(why));
    return true;
}

void CodePaneModel::setRefusal(std::optional<QString> refusal) {
    if (refusal == refusal_) return;
    refusal_ = std::move(refusal);
    Q_EMIT refusalChanged();
}

void CodePaneModel::copy() {
    if (refuseWhenStuck()) return;
    // Without writeClipboard, nothing is written, yet the confirmation still shows.
    if (writeClipboard) writeClipboard(soundText());
    setCopied(true);
    // Finished timers are dropped first, so the list holds only timers still pending.
    std::erase_if(confirmations_, [](const Clock::Timer& timer) { return !timer.isPending(); });
    confirmations_.push_back(clock_.singleShot(confirmationDuration, [this] { setCopied(false); }));
}

void CodePaneModel::share() {
    if (refuseWhenStuck()) return;
    const std::optional<std::string> link = shareLink(soundText().toStdString());
    // With no link, nothing is copied and no confirmation shows.
    if (!link) return;
    if (writeClipboard) writeClipboard(QString::fromStdString(*link));
    setShared(true);
    std::erase_if(confirmations_, [](const Clock::Timer& timer) { return !timer.isPending(); });
    confirmations_.push_back(clock_.singleShot(confirmationDuration, [this] { setShared(false); }));
}

void CodePaneModel::setCopied(bool copied) {
    if (copied == copied_) return;
    copied_ = copied;
    Q_EMIT copiedChanged();
}

void CodePaneModel::setShared(bool shared) {
    if (shared == shared_) return;
    shared_ = shared;
    Q_EMIT sharedChanged();
}

} // namespace vl
