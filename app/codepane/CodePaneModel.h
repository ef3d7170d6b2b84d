// The code pane without a window: the open sound shown as patch text that the user edits, applied to
// the sound once typing pauses for 0.6 s (one undo step "Edit code"), with the reason shown when the
// text cannot be applied; the caret selecting the module its line declares; and the two copy buttons
// with their short confirmations. A sound holding a module of your own cannot travel as text (its
// line names the module, whose inside lives only in the sound's file): Copy and Share then put
// nothing on the clipboard and say so, naming the modules, until the sound holds none or another
// sound opens. While the user types, the typing not yet taken by the sound can be
// taken back and redone step by step, as in any text field; once an edit is applied it is one of the
// sound's own undo steps.
//
// The text shown and edited lives in the sound model's code state (SynthModel::code: draft, selection,
// applied text, message, toast); the pane decides when that text is replaced by the sound's own and
// when an edit is applied. Edits from anywhere else (a knob, the flow editor, undo, another sound)
// replace the text; the pane's own apply leaves the text as the user typed it.
//
// Threads: main thread only. The apply and the confirmations' ends are tasks on the clock.
#pragma once

#include "app/model/CodeForm.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/Task.h"

#include <QObject>
#include <QString>

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace vl {

class Patch;
class SynthModel;

class CodePaneModel : public QObject {
    Q_OBJECT

public:
    // The pause in typing after which an edit is applied.
    static constexpr Clock::Duration applyDelay = std::chrono::milliseconds(600);
    // How long "Copied" and "Link copied" show.
    static constexpr Clock::Duration confirmationDuration = std::chrono::milliseconds(1500);
    // The undo step of an applied edit.
    static constexpr const char* actionName = "Edit code";
    // The line under a problem.
    static const QString keepsLastVersion;

    explicit CodePaneModel(SynthModel& model, Clock& clock = Clock::current(), QObject* parent = nullptr);
    ~CodePaneModel() override;

    SynthModel& model() const { return model_; }

    // Where the pane puts text on the clipboard (the view gives the system's; none: nowhere).
    std::function<void(const QString& text)> writeClipboard;
    // The host of share links, as the Share button's help names it.
    QString shareHost = QStringLiteral("vellora.app");

    // The pane appears: an empty draft, or one never applied, becomes the sound's text; then, unless
    // the user is editing, the line that declares the selected module is selected.
    void appear();

    // The module in focus in the window (the flow canvas marks it too). Set from outside while the
    // user is not editing, the line that declares it becomes the text's selection.
    const std::optional<QString>& selected() const { return selected_; }
    void setSelected(std::optional<QString> id);

    // Whether the text has the keyboard focus. Losing it drops an edit not yet applied.
    bool editing() const { return editing_; }
    void setEditing(bool editing);

    // Why the last apply failed, and its one line ("Line 3 · text: reason").
    const std::optional<CodeProblem>& problem() const { return problem_; }
    QString problemText() const;
    std::optional<std::int64_t> problemLine() const { return problem_ ? problem_->line : std::nullopt; }
    // Whether an apply waits for the pause to end.
    bool isApplyPending() const { return pending_.isRunning(); }

    // The sound's text, written afresh for every new version of the sound.
    const QString& soundText() const;
    // The module type of every top-level module by id (the first of a repeated id).
    std::map<QString, QString> types() const;

    // The typing the sound has not taken yet (pending, or refused with a problem), in steps: a run of
    // characters typed one after another, or deleted one after another, is one step. The history
    // begins when the user starts editing and starts afresh whenever the sound takes the text or
    // the text is replaced by the sound's.
    bool canUndoTyping() const { return !typingUndo_.empty(); }
    bool canRedoTyping() const { return !typingRedo_.empty(); }
    // Puts the draft and its selection back as they were before the last step (undo), or forward
    // again (redo); the draft then applies after the pause as typing does. False when there was no
    // step to take.
    bool undoTyping();
    bool redoTyping();

    bool copied() const { return copied_; }
    bool shared() const { return shared_; }
    // "Copy" or "Copied", "Share" or "Link copied".
    QString copyTitle() const;
    QString shareTitle() const;
    QString shareHelp() const;
    // Copies the sound's text; "Copied" for 1.5 s.
    void copy();
    // Copies the sound's share link; "Link copied" for 1.5 s. Nothing when no link can be made.
    void share();
    // Why Copy or Share just put nothing on the clipboard; none unless one of them was refused.
    const std::optional<QString>& refusal() const { return refusal_; }
    // Why a sound cannot travel as text, naming its modules of your own; none when it can.
    static std::optional<QString> cannotTravelAsText(const Patch& sound);

Q_SIGNALS:
    void selectedChanged();
    void editingChanged();
    void problemChanged();
    void copiedChanged();
    void sharedChanged();
    void refusalChanged();

private:
    void soundChanged();
    void draftChanged();
    void selectionChanged();
    void selectDeclaringLine();
    void apply(const QString& text);
    void setProblem(std::optional<CodeProblem> problem);
    void setCopied(bool copied);
    void setShared(bool shared);
    // Refuses Copy or Share when the sound cannot travel as text; true when it refused.
    bool refuseWhenStuck();
    void setRefusal(std::optional<QString> refusal);
    void resetToSound();
    void recordTyping(const QString& before, const QString& after);
    void clearTyping();
    bool stepTyping(bool back);

    SynthModel& model_;
    Clock& clock_;
    std::optional<QString> selected_;
    bool editing_ = false;
    std::optional<CodeProblem> problem_;
    bool copied_ = false;
    bool shared_ = false;
    std::optional<QString> refusal_;
    std::string refusedSound_; // the id of the sound refused
    bool applying_ = false;
    Task pending_;
    std::vector<Clock::Timer> confirmations_;
    // A state of the typed text: the draft and its selection.
    struct TypedText {
        QString draft;
        std::optional<TextRange> selection;
    };
    // How the last typing step changed the text: characters inserted or removed at a place.
    enum class TypingRun { none, inserting, deleting };
    std::vector<TypedText> typingUndo_;
    std::vector<TypedText> typingRedo_;
    TypingRun typingRun_ = TypingRun::none;
    qsizetype typingRunEnd_ = 0; // where the next character must go (or go from) to join the run
    bool steppingTyping_ = false;
    QString lastDraft_;
    std::optional<TextRange> lastSelection_;
    mutable std::shared_ptr<const Patch> textOf_;
    mutable QString soundText_;
};

} // namespace vl
